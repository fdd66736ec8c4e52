#include "PluginProcessor.h"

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
    midiMap.saveIfDirty();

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

        const float old = (this->*slot.value).exchange (newValue);
        if (slot.value == &PluginProcessor::ampValue)
            ampOn = newValue > 0.5f;
        else if (slot.value == &PluginProcessor::circuitValue && old != newValue)
            ++circuitChangeCount;
        else if (slot.value == &PluginProcessor::inOutValue || slot.value == &PluginProcessor::bypassValue)
            mirrorSwitches (parameterID, newValue);
        return;
    }
}

void PluginProcessor::mirrorSwitches (const juce::String& changedId, float newValue)
{
    // In/Out on always means Bypass off and the reverse; the guard stops the echo of our own set.
    if (mirrorGuard.exchange (true))
        return;

    auto* other = (changedId == ParamIDs::inOut) ? bypassParameter : inOutParameter;
    const float wanted = newValue > 0.5f ? 0.0f : 1.0f;
    if (other != nullptr && other->getValue() != wanted)
    {
        other->setValueNotifyingHost (wanted);
        switchAnnouncer.triggerAsyncUpdate();
    }

    mirrorGuard = false;
}

void PluginProcessor::SwitchAnnouncer::handleAsyncUpdate()
{
    for (auto* p : { owner.inOutParameter, owner.bypassParameter })
        if (p != nullptr)
            p->sendValueChangedMessageToListeners (p->getValue());
}

void PluginProcessor::repairNonFiniteParameters()
{
    for (const auto& id : parameterIds)
        if (auto* p = parameters.getParameter (id))
            if (!std::isfinite (p->getValue()))
                p->setValueNotifyingHost (p->getDefaultValue());
}

void PluginProcessor::timerCallback()
{
    trySyncWorkerPriority();

    if (nonFiniteSeen.exchange (false))
        repairNonFiniteParameters();

    if (lv2AnnounceDue.exchange (false))
        for (const auto& id : parameterIds)
            if (auto* p = parameters.getParameter (id))
                p->sendValueChangedMessageToListeners (p->getValue());

    midiMap.saveIfDirty();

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
}
