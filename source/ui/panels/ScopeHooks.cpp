#include "ScopeHooks.h"

#include "engine/NetworkModel.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "shared/SharedConstants.h"

namespace
{
// The second response table was measured at the high rates.
constexpr double kHighRateTableAboveHz = 50000.0;

float rawValue (PluginProcessor& p, const juce::String& id)
{
    if (auto* v = p.parameters.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}
} // namespace

namespace ScopeHooks
{
bool ampPathActive (const ProcessorView& p) noexcept
{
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
    view.ampTableSelector = [p] { return ProcessorView (*p).getSampleRate() > kHighRateTableAboveHz; };
    view.ampResponseSource = [p] (int step, double hz, bool table)
    { return ProcessorView (*p).responseCurveLookup (step, table, hz); };
    view.valveTypeSource = [p] { return ScopeMath::valveTypeForCircuit (rawValue (*p, ParamIDs::circuit)); };
    view.meterSource = [p] {
        return readMeters (ProcessorView (*p), rawValue (*p, ParamIDs::match) > 0.5f,
                           juce::Time::getMillisecondCounter());
    };
}
} // namespace ScopeHooks
