#include "EmbeddedFonts.h"

#include "BinaryData.h"

#include <mutex>
#include <thread>

namespace EmbeddedFonts
{
juce::Typeface::Ptr regular()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterRegular_otf, (size_t)BinaryData::InterRegular_otfSize);
    return face;
}

juce::Typeface::Ptr bold()
{
    static const juce::Typeface::Ptr face =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_otf, (size_t)BinaryData::InterBold_otfSize);
    return face;
}

juce::Typeface::Ptr boldItalic()
{
    static const juce::Typeface::Ptr face = juce::Typeface::createSystemTypefaceFor (
        BinaryData::InterBoldItalic_otf, (size_t)BinaryData::InterBoldItalic_otfSize);
    return face;
}

juce::Typeface::Ptr typefaceFor (const juce::Font& font)
{
    const auto name = font.getTypefaceName();

    if (name != juce::Font::getDefaultSansSerifFontName() && name != "Inter")
        return nullptr;

    if (font.isBold())
        return font.isItalic() ? boldItalic() : bold();

    return regular();
}

namespace
{
    std::mutex preparingLock;
    std::thread preparing;
} // namespace

void prepareInBackground()
{
    const std::lock_guard<std::mutex> l (preparingLock);
    if (preparing.joinable())
        return;
    preparing = std::thread (
        []
        {
            regular();
            bold();
            boldItalic();
        });
}

void finishPreparing()
{
    const std::lock_guard<std::mutex> l (preparingLock);
    if (preparing.joinable())
        preparing.join();
}
} // namespace EmbeddedFonts
