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
    // The thread that makes the faces. Every instance's destructor joins it, which a host's
    // teardown reaches before the framework shuts down. A process that ends with an instance
    // still alive (a scanner that quits without releasing it) joins it here, when the library's
    // statics go: a std::thread destroyed unjoined would end the process instead.
    struct Preparation
    {
        ~Preparation() { finish(); }

        void finish()
        {
            const std::lock_guard<std::mutex> l (lock);
            if (thread.joinable())
                thread.join();
        }

        std::mutex lock;
        std::thread thread;
    } preparation;
} // namespace

void prepareInBackground()
{
    const std::lock_guard<std::mutex> l (preparation.lock);
    if (preparation.thread.joinable())
        return;
    preparation.thread = std::thread (
        []
        {
            regular();
            bold();
            boldItalic();
        });
}

void finishPreparing() { preparation.finish(); }
} // namespace EmbeddedFonts
