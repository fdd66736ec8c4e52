/*
 * Gives the window lock-free, read-only access to values the processor and its engine publish, and
 * passes the window's few requests back to them. Most methods are one atomic load or store on the
 * owning PluginProcessor, or a call into it. The meter and drive-lamp readers share one block
 * stamp and one staleness limit. The loaded-preset record and the start-up message are the only
 * parts that take the processor's state lock.
 */
#include "ProcessorView.h"

#include "PluginProcessor.h"

#include <algorithm>

bool ProcessorView::isIsolEnabled() const noexcept { return owner.isolEnabled.load(); }
void ProcessorView::setIsolEnabled (bool enabled) noexcept { owner.isolEnabled = enabled; }
void ProcessorView::setMatchCommitRequest (bool commit) noexcept { owner.engine.requests.matchCommit = commit; }
bool ProcessorView::isMatchCommitRequested() const noexcept { return owner.engine.requests.matchCommit.load(); }

AuditionMask ProcessorView::getAuditionMask() const noexcept
{
    // The processor keeps the mask as an int; this cast and the one in setAuditionMask convert
    // between that int and the mask's bits.
    return AuditionMask { static_cast<std::uint32_t> (owner.auditionMask.load()) };
}

void ProcessorView::setAuditionMask (AuditionMask mask) noexcept { owner.auditionMask = static_cast<int> (mask.bits); }

ProcessorView::MeterLevels ProcessorView::getMeterLevels() const noexcept
{
    const auto& readings = owner.engine.readings;
    MeterLevels m;
    // These four loads are separate and take no lock, so a block published between them can mix
    // values from two blocks.
    m.stampMs = readings.meterTimeMs.load();
    m.dryDb = readings.dryDb.load();
    m.inputDb = readings.inputDb.load();
    m.outputDb = readings.outputDb.load();
    return m;
}

ProcessorView::MeterLevels ProcessorView::getFreshMeterLevels (juce::uint32 nowMs) const noexcept
{
    auto m = getMeterLevels();
    // Unsigned subtraction survives the counter's wrap: with a stamp of 4294967040 and nowMs 100,
    // the difference is 356. That is at least 251, so the levels read as stale.
    if (static_cast<juce::uint32> (nowMs - m.stampMs) >= meterStaleMs)
        m.dryDb = m.inputDb = m.outputDb = -100.0f;
    return m;
}

std::array<float, 2> ProcessorView::getDriveLamps (juce::uint32 nowMs) const noexcept
{
    const auto& readings = owner.engine.readings;
    // The lamps use the meters' stamp and the same limit, so lamps and meters go stale together.
    if (static_cast<juce::uint32> (nowMs - readings.meterTimeMs.load()) >= meterStaleMs)
        return { 0.0f, 0.0f };
    return { std::clamp (readings.driveLamps[0].load(), 0.0f, 1.0f),
             std::clamp (readings.driveLamps[1].load(), 0.0f, 1.0f) };
}

double ProcessorView::getMatchAmountDb() const noexcept { return owner.engine.readings.matchAmountDb.load(); }
bool ProcessorView::isAmpOverloaded() const noexcept { return owner.engine.readings.ampOverload.load(); }
bool ProcessorView::isAmpRateAllowed() const noexcept { return owner.engine.readings.ampRateAllowed.load(); }
bool ProcessorView::isAmpOn() const noexcept { return owner.ampOn.load(); }
int ProcessorView::getEffectiveChannelMode() const noexcept { return owner.getEffectiveChannelMode(); }
int ProcessorView::getBusChannelCount() const noexcept { return owner.busChannelCount.load(); }
int ProcessorView::getStateGeneration() const noexcept { return owner.stateGeneration.load(); }
int ProcessorView::getLoadStep() const noexcept { return owner.getLoadStep(); }
double ProcessorView::getSampleRate() const noexcept { return owner.getSampleRate(); }
bool ProcessorView::isNonRealtime() const noexcept { return owner.isNonRealtime(); }

int ProcessorView::getModelConstantSerial() const noexcept { return owner.engine.getModelData().serial.load(); }
bool ProcessorView::copyModelConstants (double* destination45) const
{
    return owner.engine.getModelData().copyConstants (destination45);
}
ModelSettings ProcessorView::getModelSettings() const noexcept { return owner.makeModelSettings(); }
double ProcessorView::responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept
{
    return owner.engine.getModelData().responseCurveLookup (loadStep, highRateTable, hz);
}

ProcessorView::LoadedPreset ProcessorView::getLoadedPreset() const
{
    // The copy is made under the lock, so the six fields come from a single setLoadedPreset call.
    const juce::ScopedLock sl (owner.stateLock);
    return { owner.loadedFile,  owner.loadedModTime, owner.loadedName,
             owner.missingFile, owner.missingName,   owner.loadedIdentity };
}

void ProcessorView::setLoadedPreset (const LoadedPreset& r)
{
    const juce::ScopedLock sl (owner.stateLock);
    owner.loadedFile = r.file;
    owner.loadedModTime = r.modTime;
    owner.loadedIdentity = r.identity;
    owner.loadedName = r.name;
    owner.missingFile = r.missingFile;
    owner.missingName = r.missingName;
}

juce::String ProcessorView::takeStartupMessage()
{
    const juce::ScopedLock sl (owner.stateLock);
    // The copy and the clear happen under one lock, so two callers can never both receive the
    // message.
    auto message = owner.startupMessage;
    owner.startupMessage.clear();
    return message;
}
