#include "ControlArt.h"

#include "BinaryData.h"

namespace ControlArt
{
const std::vector<Filmstrip>& allStrips()
{
    static const std::vector<Filmstrip> strips {
        { 15, "T46_knob_small1_141f_png", 141, 123, 17343 }, // BASS
        { 16, "T46_knob_small2_141f_png", 141, 123, 17484 }, // TREBLE
        { 17, "T46_knob_mid_141f_png", 141, 156, 22137 },    // SHELF
        { 18, "T46_knob_big_141f_png", 141, 213, 30033 },    // SOURCE
        { 19, "T46_knob_small3_141f_png", 141, 123, 17343 }, // INPUT
        { 20, "T46_knob_small4_141f_png", 141, 123, 17484 }, // OUTPUT
        { 48, "T46_button_power_2f_png", 2, 158, 524 },      // IN/OUT
    };
    return strips;
}

const Filmstrip* findStrip (int styleId)
{
    for (const auto& strip : allStrips())
        if (strip.styleId == styleId)
            return &strip;

    return nullptr;
}

juce::Image loadStrip (const Filmstrip& strip)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (strip.resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

juce::Array<juce::Image> cutFrames (const juce::Image& strip, int frameCount)
{
    juce::Array<juce::Image> frames;

    if (!strip.isValid() || frameCount <= 0)
        return frames;

    const int frameHeight = strip.getHeight() / frameCount;

    for (int i = 0; i < frameCount; ++i)
        frames.add (strip.getClippedImage ({ 0, i * frameHeight, strip.getWidth(), frameHeight }));

    return frames;
}
} // namespace ControlArt
