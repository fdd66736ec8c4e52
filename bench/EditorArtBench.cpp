// Cost of scaling the window's art to a new window size: the faceplate (1818 x 990) and one
// right-valve glow (1818 x 512), at the design width, a middle width and the art's own width.
// They are scaled once per size, so this is what a host's resize drag costs per step. Goal: the
// faceplate under 15 ms at any width, so a drag stays smooth.
// Run: build/bench/t46_bench --benchmark_filter=Art
#include "ui/art/KnobPainting.h"
#include "ui/controls/ControlArt.h"
#include "ui/editor/ScaledArt.h"
#include "ui/editor/WindowSizing.h"

#include <benchmark/benchmark.h>

namespace
{
// Opaque noise stands for the faceplate: no run of equal pixels for the scaler to profit from.
juce::Image faceplate (juce::Image::PixelFormat format)
{
    juce::Image image (format, WindowSizing::kArtWidth, WindowSizing::kArtHeight, false);
    juce::Random random (46);
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            data.setPixelColour (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt()) | 0xff000000u));
    return image;
}

void ArtFaceplate (benchmark::State& state)
{
    static const auto argb = faceplate (juce::Image::ARGB);
    static const auto rgb = faceplate (juce::Image::RGB);
    const auto& source = state.range (1) != 0 ? rgb : argb;
    const int width = static_cast<int> (state.range (0));
    const float scale = static_cast<float> (width) / WindowSizing::kArtWidth;

    for (auto _ : state)
        benchmark::DoNotOptimize (
            ScaledArt::resample (source, scale, scale, width, WindowSizing::heightForWidth (width)));
}
BENCHMARK (ArtFaceplate)->ArgsProduct ({ { 909, 1400, 1818 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
} // namespace

// What opening a window costs in art before this process has any: decoding each embedded still
// from its PNG, and drawing one knob frame of each style at run time. Goal: the whole first
// window's worth (six frames, the faceplate, one circuit's overlay and glows) well under the
// 300 ms in which its face must be on screen, and, spread over the art threads, no wait at all for
// the host's GUI thread.
namespace
{
void ArtDecodeStill (benchmark::State& state)
{
    const auto& image = ControlArt::allImages()[static_cast<size_t> (state.range (0))];
    state.SetLabel (image.resourceName);
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::ImageFileFormat::loadFrom (image.data, static_cast<size_t> (image.dataSize)));
}
BENCHMARK (ArtDecodeStill)
    ->DenseRange (0, static_cast<int> (ControlArt::allImages().size()) - 1)
    ->Unit (benchmark::kMillisecond);

void ArtDrawKnobFrame (benchmark::State& state)
{
    const auto& knob = ControlArt::allKnobs()[static_cast<size_t> (state.range (0))];
    state.SetLabel (knob.name);
    for (auto _ : state)
        benchmark::DoNotOptimize (
            KnobPainting::renderFrame (knob.look(), knob.frameWidth, knob.frameHeight, 70, knob.frameCount));
}
BENCHMARK (ArtDrawKnobFrame)->DenseRange (0, 5)->Unit (benchmark::kMillisecond);
} // namespace
