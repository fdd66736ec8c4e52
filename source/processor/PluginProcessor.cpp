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
    // From here on this instance stops its worker itself.
    workerThreads.leave();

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
    return &switches.bypass;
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

        // The switches' atomics follow every write of either switch (SwitchPair); the tree's copy
        // of the partner can lag behind them for a timer tick.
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

    switches.settle();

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
