#include "PluginProcessor.h"

#include "ui/controls/EmbeddedFonts.h"

#include "ui/editor/PluginEditor.h"

#include <cmath>

std::atomic<bool> PluginProcessor::helpTextsOn { false };

namespace
{
// The order in which parameterChanged compares IDs; the most frequently automated come first.
struct AtomicSlot
{
    const juce::String& id;
    std::atomic<float> PluginProcessor::*value;
};
} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (Product::stateType), createParameterLayout (*this))
{
    if (auto* range = parameters.getParameter (ParamIDs::outputDb))
    {
        outputRangeStart = static_cast<double> (range->getNormalisableRange().start);
        outputRangeEnd = static_cast<double> (range->getNormalisableRange().end);
    }
    engine.setOutputRange (outputRangeStart, outputRangeEnd);
    engine.setWorker (&wetWorker);
    inOutParameter = parameters.getParameter (ParamIDs::inOut);
    bypassParameter = parameters.getParameter (ParamIDs::bypass);
    for (auto* p : { inOutParameter, bypassParameter })
        if (p != nullptr)
            p->addListener (&switchListener);

    for (const auto& id : parameterIds)
        parameters.addParameterListener (id, this);

    // Settings migration and help-text switch (once per process), the MIDI map, then the startup
    // Default: written when the bank has none, and applied here except under AAX, where the editor
    // does it.
    runProcessWideSettingsSteps();
    midiMap.rebuild();
    writeStartupDefaultIfMissing();
    if (wrapperType != wrapperType_AAX)
        applyStartupDefault();
    if (wrapperType == wrapperType_LV2)
        lv2AnnounceCountdown = 4;

    startTimer (30);
    setLatencySamples (182);
    setProcessingPrecision (juce::AudioProcessor::doublePrecision);

    // Tell the host and any attachment the values the switches and every learnable parameter
    // start with, since the startup Default or a mapped controller may have set them.
    for (const auto& id : parameterIds)
        if (midiMap.indexOfParameter (id) >= 0 || id == ParamIDs::inOut || id == ParamIDs::bypass)
            if (auto* p = parameters.getParameter (id))
                p->sendValueChangedMessageToListeners (p->getValue());
}

PluginProcessor::~PluginProcessor()
{
    // The window's typefaces may still be being made in the background (the plug-in's entry point
    // starts that); it ends before the framework can shut down with this instance.
    EmbeddedFonts::finishPreparing();

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && !mm->isThisTheMessageThread() && !mm->hasStopMessageBeenSent())
    {
        // A host may already hold the message-thread lock while it deletes us; waiting for the
        // message thread would then only time out.
        if (!mm->currentThreadHasLockedMessageManager() && t46MessageThreadIsResponsive (500))
            messageThreadLock.enter();
    }

    stopTimer();

    {
        const juce::ScopedLock sl (priorityLock);
        stopWorker();
    }

    // Last chance to keep a mapping learned since the final timer tick.
    midiMap.saveIfDirty (true);

    for (const auto& id : parameterIds)
        parameters.removeParameterListener (id, this);
    for (auto* p : { inOutParameter, bypassParameter })
        if (p != nullptr)
            p->removeListener (&switchListener);
}

bool PluginProcessor::t46MessageThreadIsResponsive (int timeoutMs)
{
    // The event is shared so that a call that runs after we stopped waiting touches live memory.
    auto answered = std::make_shared<juce::WaitableEvent>();
    if (!juce::MessageManager::callAsync ([answered] { answered->signal(); }))
        return false;
    return answered->wait (timeoutMs);
}

const juce::String PluginProcessor::getName() const { return Product::name; }

void PluginProcessor::reset() { engine.requests.reset = true; }

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return bypassParameter;
}

juce::AudioProcessorEditor* PluginProcessor::createEditor() { return new PluginEditor (*this); }

// getStateInformation and setStateInformation are in ProcessorState.cpp.

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && in.size() > 0;
}

void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (!std::isfinite (newValue))
    {
        nonFiniteSeen = true;
        return;
    }

    static const AtomicSlot slots[] = {
        { ParamIDs::bass, &PluginProcessor::bassValue },
        { ParamIDs::treble, &PluginProcessor::trebleValue },
        { ParamIDs::shelf, &PluginProcessor::shelfValue },
        { ParamIDs::source, &PluginProcessor::sourceValue },
        { ParamIDs::inputDb, &PluginProcessor::inputDbValue },
        { ParamIDs::outputDb, &PluginProcessor::outputDbValue },
        { ParamIDs::inOut, &PluginProcessor::inOutValue },
        { ParamIDs::bypass, &PluginProcessor::bypassValue },
        { ParamIDs::match, &PluginProcessor::matchValue },
        { ParamIDs::amp, &PluginProcessor::ampValue },
        { ParamIDs::load, &PluginProcessor::loadValue },
        { ParamIDs::circuit, &PluginProcessor::circuitValue },
        { ParamIDs::channelMode, &PluginProcessor::channelModeValue },
    };

    for (const auto& slot : slots)
    {
        if (parameterID != slot.id)
            continue;

        // The switches' atomics follow every write of either switch (noteSwitchWrite, through
        // switchListener); the tree's copy of the partner can lag behind them for a timer tick.
        if (slot.value == &PluginProcessor::inOutValue || slot.value == &PluginProcessor::bypassValue)
            return;

        const float old = (this->*slot.value).exchange (newValue);
        if (slot.value == &PluginProcessor::ampValue)
            ampOn = newValue > 0.5f;
        else if (slot.value == &PluginProcessor::circuitValue && old != newValue)
            ++circuitChangeCount;
        return;
    }
}

juce::uint32 PluginProcessor::SwitchWrite::pack (int writer, bool effectOn, juce::uint32 serial) noexcept
{
    return (serial << 3) | (effectOn ? 4u : 0u) | static_cast<juce::uint32> (writer & 3);
}

PluginProcessor::SwitchWrite PluginProcessor::SwitchWrite::unpack (juce::uint32 packed) noexcept
{
    SwitchWrite w;
    w.writer = static_cast<int> (packed & 3u);
    w.effectOn = (packed & 4u) != 0;
    w.serial = packed >> 3;
    return w;
}

void PluginProcessor::SwitchListener::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!std::isfinite (newValue))
        return; // parameterChanged flags it for the timer's repair
    auto* inOut = owner.inOutParameter;
    const bool isInOut = inOut != nullptr && parameterIndex == inOut->getParameterIndex();
    owner.noteSwitchWrite (isInOut ? ParamIDs::inOut : ParamIDs::bypass, newValue);
}

bool PluginProcessor::onHostUiThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == creationThread || juce::MessageManager::existsAndIsCurrentThread();
}

void PluginProcessor::noteSwitchWrite (const juce::String& changedId, float newValue) noexcept
{
    // settleSwitches' own writes only follow what is recorded already.
    if (settlingThread.load() == juce::Thread::getCurrentThreadId())
        return;

    // The audio path's atomics follow at once, on any thread.
    const bool inOutWritten = changedId == ParamIDs::inOut;
    const bool effectOn = inOutWritten ? newValue > 0.5f : !(newValue > 0.5f);
    inOutValue = effectOn ? 1.0f : 0.0f;
    bypassValue = effectOn ? 0.0f : 1.0f;

    const int writer = inOutWritten ? SwitchWrite::inOut : SwitchWrite::bypass;
    auto previous = lastSwitchWrite.load();
    while (!lastSwitchWrite.compare_exchange_weak (
        previous, SwitchWrite::pack (writer, effectOn, SwitchWrite::unpack (previous).serial + 1)))
    {
    }
    switchSettleDue = true;

    // On the host's UI thread the partner parameter follows in this same call, and the host is told
    // before its own call returns. On the audio thread the partner's value follows without a lock
    // or a message, and the timer's next tick tells the host.
    if (onHostUiThread())
    {
        settleSwitches();
        return;
    }
    if (auto* partner = inOutWritten ? bypassParameter : inOutParameter)
        partner->setValue ((inOutWritten != effectOn) ? 1.0f : 0.0f);
}

void PluginProcessor::settleSwitches()
{
    if (!switchSettleDue.exchange (false) || inOutParameter == nullptr || bypassParameter == nullptr)
        return;

    // A host value can arrive on the audio thread while we set the partner; we then go round again
    // with the newer write, which also puts back a written switch our set overwrote.
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        const auto packed = lastSwitchWrite.load();
        const auto write = SwitchWrite::unpack (packed);
        if (write.writer == SwitchWrite::none)
            return;

        const bool inOutWritten = write.writer == SwitchWrite::inOut;
        auto* written = inOutWritten ? inOutParameter : bypassParameter;
        auto* partner = inOutWritten ? bypassParameter : inOutParameter;
        const float writtenOn = (inOutWritten == write.effectOn) ? 1.0f : 0.0f;
        const float partnerValue = 1.0f - writtenOn;
        // Both switches are announced, even where the values agree: a host that queues its writes
        // and applies them later may have taken an older announcement of ours over a write of its
        // own that reached us only afterwards. Inside a host's own call the framework keeps the
        // echo of the host's value from it.
        settlingThread = juce::Thread::getCurrentThreadId();
        written->setValueNotifyingHost (writtenOn);
        partner->setValueNotifyingHost (partnerValue);
        settlingThread = nullptr;

        if (lastSwitchWrite.load() == packed)
            return;
    }
    switchSettleDue = true; // still being written to: the next tick takes the newest write
}

void PluginProcessor::repairNonFiniteParameters()
{
    for (const auto& id : parameterIds)
        if (auto* p = parameters.getParameter (id))
            if (!std::isfinite (p->getValue()))
                p->setValueNotifyingHost (p->getDefaultValue());
}

void PluginProcessor::dropPendingMatchCommit() noexcept
{
    engine.requests.matchCommit = false;
    auto& commit = engine.getMatch().result;
    if (commit.ready.exchange (false))
        commit.applied = true;
}

void PluginProcessor::timerCallback()
{
    trySyncWorkerPriority();

    if (nonFiniteSeen.exchange (false))
        repairNonFiniteParameters();

    settleSwitches();

    if (lv2AnnounceDue.exchange (false))
        for (const auto& id : parameterIds)
            if (auto* p = parameters.getParameter (id))
                p->sendValueChangedMessageToListeners (p->getValue());

    midiMap.saveIfDirty();
    if (midiMap.takeSaveFailureNotice())
    {
        // Said once; the map keeps working and the write is retried less and less often.
        const juce::String text = "The MIDI map could not be saved to " + MidiMap::getCurrentFile().getFullPathName() +
                                  ". Your mappings work in this session; saving is tried again later.";
        const juce::ScopedLock sl (stateLock);
        startupMessage = startupMessage.isEmpty() ? text : startupMessage + "\n" + text;
    }

    auto& commit = engine.getMatch().result;
    if (commit.ready.exchange (false))
    {
        if (auto* p = parameters.getParameter (ParamIDs::outputDb))
        {
            p->beginChangeGesture();
            p->setValueNotifyingHost (p->convertTo0to1 (commit.outputDb.load()));
            p->endChangeGesture();
        }
        commit.applied = true;
    }

    // In real time the response data follows the controls from here; never waits for the lock.
    engine.refreshMatchResponse (makeEngineSettings(), false);

    // A client may remove itself (or another) from its callback.
    for (int i = tickClients.size(); --i >= 0;)
        if (i < tickClients.size())
            tickClients.getUnchecked (i)->processorTicked();
}
