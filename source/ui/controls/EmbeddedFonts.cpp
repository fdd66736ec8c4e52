#include "EmbeddedFonts.h"

#include "BinaryData.h"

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
} // namespace EmbeddedFonts
