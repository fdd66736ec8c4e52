// t46_artgen: draws the product's control art (knob and switch filmstrips) into PNG files.
// The build runs it and embeds its output; the PNGs are never edited by hand.
//
// Usage: t46_artgen <output folder>

#include "ArtCanvas.h"
#include "KnobArt.h"
#include "SwitchArt.h"

#include <iostream>

namespace
{
struct Strip
{
    const char* fileName;
    int frameWidth, frameHeight, frameCount;
    artgen::FramePainter paint;
};

artgen::FramePainter knob (artgen::KnobLook look, int frameCount)
{
    return [look, frameCount] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
    { artgen::drawKnob (g, frame, look, artgen::knobAngleForFrame (index, frameCount)); };
}

// Tone knobs wear a plain turned-aluminium insert, the gain knobs a brass one, so the two
// groups read apart at a glance.
artgen::KnobLook toneLook (juce::uint32 seed)
{
    artgen::KnobLook look;
    look.grainSeed = seed;
    return look;
}

artgen::KnobLook gainLook (juce::uint32 seed)
{
    artgen::KnobLook look;
    look.insertLight = juce::Colour (0xfff0d8a0);
    look.insertDark = juce::Colour (0xff7a5a26);
    look.grainSeed = seed;
    return look;
}

artgen::KnobLook largeLook (int flutes, int knurls, juce::uint32 seed)
{
    artgen::KnobLook look;
    look.flutes = flutes;
    look.knurls = knurls;
    look.bodyRadius = 0.68f;
    look.insertRadius = 0.44f;
    look.grainSeed = seed;
    return look;
}

constexpr int kKnobFrames = 141;

std::vector<Strip> allStrips()
{
    return {
        {"T46_knob_small1_141f.png", 123, 123, kKnobFrames, knob (toneLook (11), kKnobFrames)},
        {"T46_knob_small2_141f.png", 123, 124, kKnobFrames, knob (toneLook (12), kKnobFrames)},
        {"T46_knob_mid_141f.png", 156, 157, kKnobFrames, knob (largeLook (28, 72, 13), kKnobFrames)},
        {"T46_knob_big_141f.png", 213, 213, kKnobFrames, knob (largeLook (32, 90, 14), kKnobFrames)},
        {"T46_knob_small3_141f.png", 123, 123, kKnobFrames, knob (gainLook (15), kKnobFrames)},
        {"T46_knob_small4_141f.png", 123, 124, kKnobFrames, knob (gainLook (16), kKnobFrames)},
        {"T46_button_power_2f.png", 158, 262, 2,
         [] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
         { artgen::drawPowerSwitch (g, frame, index == 1); }},
    };
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: t46_artgen <output folder>\n";
        return 2;
    }

    const juce::File outDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));

    if (!outDir.createDirectory())
    {
        std::cerr << "t46_artgen: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    for (const auto& strip : allStrips())
    {
        const auto image = artgen::renderStrip (strip.frameWidth, strip.frameHeight, strip.frameCount, strip.paint);
        const auto file = outDir.getChildFile (strip.fileName);

        if (!artgen::writePng (image, file))
        {
            std::cerr << "t46_artgen: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
