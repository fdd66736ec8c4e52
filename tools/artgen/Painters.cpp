#include "Painters.h"

#include "ArtCanvas.h"
#include "CircuitArt.h"
#include "FaceplateArt.h"
#include "KnobArt.h"
#include "SwitchArt.h"
#include "SymbolArt.h"

namespace artgen::painters
{
namespace
{
    constexpr int kKnobFrames = 141;

    juce::Image knobStrip (int width, int frameHeight, const KnobLook& look)
    {
        return renderStrip (width, frameHeight, kKnobFrames,
                            [look] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
                            { drawKnob (g, frame, look, knobAngleForFrame (index, kKnobFrames)); });
    }

    // Tone knobs wear a plain turned-aluminium insert, the gain knobs a brass one, so the two
    // groups read apart at a glance.
    KnobLook toneLook (juce::uint32 seed)
    {
        KnobLook look;
        look.grainSeed = seed;
        return look;
    }

    KnobLook gainLook (juce::uint32 seed)
    {
        KnobLook look;
        look.insertLight = juce::Colour (0xfff0d8a0);
        look.insertDark = juce::Colour (0xff7a5a26);
        look.grainSeed = seed;
        return look;
    }

    KnobLook largeLook (int flutes, int knurls, juce::uint32 seed)
    {
        KnobLook look;
        look.flutes = flutes;
        look.knurls = knurls;
        look.bodyRadius = 0.68f;
        look.insertRadius = 0.44f;
        look.grainSeed = seed;
        return look;
    }
} // namespace

juce::Image knobSmall1() { return knobStrip (123, 123, toneLook (11)); }
juce::Image knobSmall2() { return knobStrip (123, 124, toneLook (12)); }
juce::Image knobMid() { return knobStrip (156, 157, largeLook (28, 72, 13)); }
juce::Image knobBig() { return knobStrip (213, 213, largeLook (32, 90, 14)); }
juce::Image knobSmall3() { return knobStrip (123, 123, gainLook (15)); }
juce::Image knobSmall4() { return knobStrip (123, 124, gainLook (16)); }

juce::Image powerSwitch()
{
    return renderStrip (158, 262, 2,
                        [] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
                        { drawPowerSwitch (g, frame, index == 1); });
}

juce::Image background() { return circuitFace (0).createCopy(); }

juce::Image overlay1952() { return circuitOverlay (0); }
juce::Image overlay1957() { return circuitOverlay (1); }
juce::Image overlay1957Alt() { return circuitOverlay (2); }

juce::Image glow1952Left1() { return valveGlow (0, 0, 1); }
juce::Image glow1952Left2() { return valveGlow (0, 0, 2); }
juce::Image glow1952Right1() { return valveGlow (0, 1, 1); }
juce::Image glow1952Right2() { return valveGlow (0, 1, 2); }
juce::Image glow1957Left1() { return valveGlow (1, 0, 1); }
juce::Image glow1957Left2() { return valveGlow (1, 0, 2); }
juce::Image glow1957Right1() { return valveGlow (1, 1, 1); }
juce::Image glow1957Right2() { return valveGlow (1, 1, 2); }
juce::Image glow1957AltLeft1() { return valveGlow (2, 0, 1); }
juce::Image glow1957AltLeft2() { return valveGlow (2, 0, 2); }
juce::Image glow1957AltRight1() { return valveGlow (2, 1, 1); }
juce::Image glow1957AltRight2() { return valveGlow (2, 1, 2); }

juce::Image shelfSymbol() { return drawShelfSymbols(); }
juce::Image logo() { return drawLogo(); }
} // namespace artgen::painters
