/*
 * Builds the circuit-dependent layers by comparing whole-face renders. circuitFace renders each
 * face at most once, even with concurrent callers. The overlay compares a circuit's face against
 * circuit 0, and each glow compares that face with and without valve light added.
 */
#include "CircuitArt.h"

#include "ArtPixels.h"
#include "FaceLayout.h"
#include "FaceplateArt.h"
#include "ValveArt.h"

#include <array>
#include <mutex>

namespace artgen
{
const juce::Image& circuitFace (int circuit)
{
    static std::array<std::once_flag, 3> once;
    static std::array<juce::Image, 3> faces;
    // Out-of-range circuits clamp to the nearest of 0..2, so circuit 5 returns the circuit 2 face.
    const auto index = (size_t)juce::jlimit (0, 2, circuit);
    std::call_once (once[index], [index] { faces[index] = renderFace ((int)index); });
    return faces[index];
}

juce::Image circuitOverlay (int circuit)
{
    // A change below the overlay's rows could never be shown: refuse to draw such art.
    const auto& base = circuitFace (0);
    const auto& variant = circuitFace (circuit);
    // With tolerance 0, a one-step difference in any channel anywhere in the lower rows aborts the
    // process.
    const auto below =
        coverLayer (base.getClippedImage ({ 0, face::kUpperRows, face::kWidth, face::kHeight - face::kUpperRows }),
                    variant.getClippedImage ({ 0, face::kUpperRows, face::kWidth, face::kHeight - face::kUpperRows }),
                    face::kHeight - face::kUpperRows, 0, 0);
    // coverLayer returns a new image; the const_cast only lets BitmapData read it.
    const juce::Image::BitmapData data (const_cast<juce::Image&> (below), juce::Image::BitmapData::readOnly);
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            if (data.getPixelPointer (x, y)[3] != 0)
            {
                std::fprintf (stderr, "t46_artgen: circuit %d changes the face below row %d\n", circuit,
                              face::kUpperRows);
                std::abort();
            }

    // Edges grow by a pixel so that the window's resampling never lets the 1952 art show through.
    return coverLayer (base, variant, face::kUpperRows, 0, 1);
}

juce::Image valveGlow (int circuit, int side, int level)
{
    const auto& face = circuitFace (circuit);
    const juce::Rectangle<int> area (0, 0, side == 0 ? face::kLeftGlowWidth : face::kWidth, face::kUpperRows);

    auto lit = face.getClippedImage ({ 0, 0, face::kWidth, face::kUpperRows }).createCopy();
    auto under = lit.createCopy();
    addLight (lit, valveLight (circuit, side, 1), 1.0f);

    // For level 2 the baseline becomes the face already lit by light 1, so the layer holds only
    // what light 2 adds. Any level below 2 is treated as level 1.
    if (level >= 2)
    {
        under = lit.createCopy();
        addLight (lit, valveLight (circuit, side, 2), 1.0f);
    }

    return differenceLayer (under, lit, area);
}
} // namespace artgen
