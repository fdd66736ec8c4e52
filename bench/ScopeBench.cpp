// Cost of the scope: one full paint of the window's content (grid, curves with the FLAT ghost,
// red dot, legend, meters, buttons) at the default 640 x 360 and at 1920 x 1080, and one curve
// refresh (600 circuit responses plus the red-dot search). Painting only replays cached paths and
// text layouts, so it should stay well under a millisecond at the default size.
// Run: build/bench/t46_bench --benchmark_filter=Scope
#include "engine/ModelConstantTable.h"
#include "ui/panels/ScopeView.h"

#include <benchmark/benchmark.h>

namespace
{
std::unique_ptr<ScopeView> makeScope (int width, int height)
{
    static const auto table = ModelConstantTable::fromEmbedded();
    auto view = std::make_unique<ScopeView>();
    view->stopTimer();
    view->setSize (width, height);
    view->settingsSource = []
    {
        ModelSettings s;
        s.bass = -0.4;
        s.treble = 0.7;
        s.sourceOhms = 600.0;
        return s;
    };
    view->loadOhmsSource = [] { return 2.5; };
    view->flatButton.setToggleState (true, juce::dontSendNotification);
    view->setModelConstants (table.constants.data());
    return view;
}

void ScopePaint (benchmark::State& state)
{
    const auto width = static_cast<int> (state.range (0));
    const auto height = static_cast<int> (state.range (1));
    auto view = makeScope (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (width / 2, height / 2));
    }
}
BENCHMARK (ScopePaint)->Args ({ 640, 360 })->Args ({ 1920, 1080 })->Unit (benchmark::kMicrosecond);

// What the 30 Hz meter tick repaints when a level moved: the 92-pixel meter column.
void ScopePaintMeterColumn (benchmark::State& state)
{
    const auto width = static_cast<int> (state.range (0));
    const auto height = static_cast<int> (state.range (1));
    auto view = makeScope (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (width - ScopeView::kMeterColumnWidth, 0, ScopeView::kMeterColumnWidth, height);
        view->paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (width - 40, height / 2));
    }
}
BENCHMARK (ScopePaintMeterColumn)->Args ({ 640, 360 })->Args ({ 1920, 1080 })->Unit (benchmark::kMicrosecond);

void ScopeRefreshCurves (benchmark::State& state)
{
    auto view = makeScope (640, 360);
    for (auto _ : state)
    {
        view->refreshCurves();
        benchmark::DoNotOptimize (view->getCurve (0)[75]);
    }
}
BENCHMARK (ScopeRefreshCurves)->Unit (benchmark::kMicrosecond);
} // namespace
