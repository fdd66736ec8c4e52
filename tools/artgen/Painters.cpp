/*
 * Supplies the images named by the art manifest, one painter per image, mostly by handing fixed
 * arguments to the circuit, switch, symbol and knob drawing helpers. Multi-frame images go through
 * renderStrip, which calls a lambda with each frame's rectangle and index. The six background
 * bands are cut from one rendered face. The circuit overlays and the valve glows are picked by
 * circuit index (0 to 2, in the order 1952, 1957, 1957 ALT), and the glows also by side (0 left, 1
 * right) and by a 1 or 2 matching the name's suffix.
 */
#include "Painters.h"

#include "ArtCanvas.h"
#include "CircuitArt.h"
#include "FaceplateArt.h"
#include "SwitchArt.h"
#include "SymbolArt.h"
#include "ui/art/KnobPainting.h"

namespace artgen::painters
{
juce::Image powerSwitch()
{
    // Two frames at 158 x 262, the size drawPowerSwitch treats as its reference, so its unit works
    // out to 1; frame 0 is drawn off and frame 1 on.
    return renderStrip (158, 262, 2,
                        [] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
                        { drawPowerSwitch (g, frame, index == 1); });
}

namespace
{
    // The faceplate's rows of one of its six stored bands.
    juce::Image backgroundBand (int band)
    {
        // The bands are always cut from circuit 0's face, so they are the same whichever circuit
        // is shown.
        const auto& face = circuitFace (0);
        // Integer division: a 990-row face gives six bands of 165 rows, and for a height that is
        // not a multiple of six the leftover bottom rows fall in no band.
        const int rows = face.getHeight() / 6;
        // getClippedImage shares the face's pixels, and createCopy gives the band its own, so the
        // returned image does not depend on the face staying unchanged.
        return face.getClippedImage ({ 0, band * rows, face.getWidth(), rows }).createCopy();
    }
} // namespace

juce::Image backgroundBand0() { return backgroundBand (0); }
juce::Image backgroundBand1() { return backgroundBand (1); }
juce::Image backgroundBand2() { return backgroundBand (2); }
juce::Image backgroundBand3() { return backgroundBand (3); }
juce::Image backgroundBand4() { return backgroundBand (4); }
juce::Image backgroundBand5() { return backgroundBand (5); }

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

juce::Image knobStrip (int frameWidth, int frameHeight, int frames, const KnobPainting::Look& look)
{
    // The look is captured by value so every frame uses the same look, and frames is captured so
    // angleForFrame can space the angles over the whole strip.
    return renderStrip (frameWidth, frameHeight, frames,
                        [look, frames] (juce::Graphics& g, juce::Rectangle<float> frame, int index)
                        { KnobPainting::drawKnob (g, frame, look, KnobPainting::angleForFrame (index, frames)); });
}
} // namespace artgen::painters
