// Cost of scaling the window's art to a new window size: the faceplate (1818 x 990) and one
// right-valve glow (1818 x 512), at the design width, a middle width and the art's own width.
// They are scaled once per size, so this is what a host's resize drag costs per step. Goal: the
// faceplate under 15 ms at any width, so a drag stays smooth.
// Run: build/bench/t46_bench --benchmark_filter=Art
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
