/*
 * Connects a scope view's hooks to the processor and gathers the inputs the curves depend on. Each
 * hook captures only a pointer to the processor and builds a fresh ProcessorView on every call, so
 * it reads the state at that moment rather than a copy taken when connect ran. readCurveInputs
 * reads the same values as the curve hooks, so the window can compare two snapshots and redraw
 * only when one differs.
 */
#include "ScopeHooks.h"

#include "engine/NetworkModel.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/SharedConstants.h"

namespace
{
// The second response table was measured at the high rates.
constexpr double kHighRateTableAboveHz = 50000.0;

// An ID the parameter tree does not know reads as 0, which makes a missing circuit read as the
// first circuit and a missing MATCH read as off.
float rawValue (PluginProcessor& p, const juce::String& id)
{
    if (auto* v = p.parameters.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

// The comparison is strict: 48 kHz and exactly 50 kHz use the first table, and 96 kHz uses the
// second.
bool usesHighRateTable (const ProcessorView& p) noexcept { return p.getSampleRate() > kHighRateTableAboveHz; }
} // namespace

namespace ScopeHooks
{
bool ampPathActive (const ProcessorView& p) noexcept
{
    // All three checks on the left must pass. An offline render can override only the rate check,
    // not the Amp, LOAD or channel-mode checks.
    return p.isAmpOn() && p.getLoadStep() > 0 && p.getEffectiveChannelMode() == 0 &&
           (p.isAmpRateAllowed() || p.isNonRealtime());
}

ScopeMeterLevels readMeters (const ProcessorView& p, bool matchOn, juce::uint32 nowMs) noexcept
{
    const auto m = p.getFreshMeterLevels (nowMs);
    ScopeMeterLevels levels;
    levels.dryDb = m.dryDb;
    levels.inDb = m.inputDb;
    levels.outDb = m.outputDb;
    // The MATCH amount is taken from the processor whether or not the switch is on; matchOn is
    // passed in separately.
    levels.matchDb = static_cast<float> (p.getMatchAmountDb());
    levels.matchOn = matchOn;
    return levels;
}

void connect (ScopeView& view, PluginProcessor& processor)
{
    auto* p = &processor;
    view.settingsSource = [p] { return ProcessorView (*p).getModelSettings(); };
    view.loadOhmsSource = [p] { return loadOhmsForStep (ProcessorView (*p).getLoadStep()); };
    view.ampActiveSource = [p] { return ampPathActive (ProcessorView (*p)); };
    view.loadStepSource = [p] { return ProcessorView (*p).getLoadStep(); };
    view.ampTableSelector = [p] { return usesHighRateTable (ProcessorView (*p)); };
    // The hook's arguments come in the order (step, hz, table), while the lookup takes (step,
    // table, hz).
    view.ampResponseSource = [p] (int step, double hz, bool table)
    { return ProcessorView (*p).responseCurveLookup (step, table, hz); };
    view.valveTypeSource = [p] { return ScopeMath::valveTypeForCircuit (rawValue (*p, ParamIDs::circuit)); };
    view.meterSource = [p] {
        // A raw switch value above one half counts as on, so 1.0 is on and 0.0 is off.
        return readMeters (ProcessorView (*p), rawValue (*p, ParamIDs::match) > 0.5f,
                           juce::Time::getMillisecondCounter());
    };
}

bool CurveInputs::operator== (const CurveInputs& o) const noexcept
{
    const auto& a = settings;
    const auto& b = o.settings;
    // Floats are compared exactly, so even the smallest change to a setting counts as a change and
    // triggers a redraw.
    return a.bass == b.bass && a.treble == b.treble && a.shelfEnd == b.shelfEnd && a.shelfTapOhms == b.shelfTapOhms &&
           a.sourceOhms == b.sourceOhms && a.gm == b.gm && a.rp == b.rp && loadStep == o.loadStep &&
           circuit == o.circuit && ampPath == o.ampPath && highRateTable == o.highRateTable;
}

CurveInputs readCurveInputs (PluginProcessor& processor)
{
    const ProcessorView p (processor);
    CurveInputs in;
    in.settings = p.getModelSettings();
    in.loadStep = p.getLoadStep();
    // Rounds to the nearest index and clamps to 0..2: 1.4 gives 1, 1.6 gives 2, and 3.7 is held at
    // 2.
    in.circuit = juce::jlimit (0, 2, static_cast<int> (rawValue (processor, ParamIDs::circuit) + 0.5f));
    in.ampPath = ampPathActive (p);
    in.highRateTable = usesHighRateTable (p);
    return in;
}
} // namespace ScopeHooks
