// The window never listens to the processor; it polls it. The poll (id 0) runs on the processor's
// 30 ms housekeeping tick and keeps the face in step, timer 3 (100 ms) repaints the learn outlines
// while learn mode is on, timer 4 (500 ms) watches the display's usable area.

#include "PluginEditor.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kBreathPeriodMs = 4000;
constexpr double kMatchLimitDb = 23.95;      // the correction has reached its 24 dB end
constexpr juce::int32 kReadoutSettleMs = 40; // a held-back live readout is shown once changes rest this long

// 0 -> 1 -> 0 over one breath, the same phase for every button.
float breath (juce::uint32 nowMs)
{
    const double phase = static_cast<double> (nowMs % kBreathPeriodMs) / kBreathPeriodMs;
    return static_cast<float> (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * phase));
}
} // namespace

void PluginEditor::timerCallback (int timerId)
{
    switch (timerId)
    {
    case pollTimer:
        pollTick();
        break;

    case learnBlinkTimer:
        if (processor.midiMap.learnMode.load())
            repaint();
        else
            stopTimer (learnBlinkTimer);
        break;

    case displayTimer:
        watchDisplay();
        break;

    default:
        break;
    }
}

void PluginEditor::pollTick()
{
    followHostWindow();
    reapplySavedWidth();

    const bool showing = showingNow();
    // The scope window follows this window's visibility and a restored state.
    followScopeState (showing);
    wasShowing = showing;

    // The About window follows its flag; while an overlay is up, whatever other code made visible
    // on the face is hidden again.
    syncAboutOverlay();
    if (overlayShowing())
        hideChildrenForOverlay();

    refreshModelConstants();
    updateStatusStrip();
    followStateRestore();

    if (const auto* match = processor.parameters.getRawParameterValue (ParamIDs::match))
        if ((match->load() > 0.5f) != matchButton.getToggleState())
            matchButton.setToggleState (match->load() > 0.5f, juce::dontSendNotification);

    followHeaderState();

    followIsol (showing);
    followBreathing (showing);
    runDeferredReadout();
    followCircuit();

    if (showing)
        updateValveGlows();
}

// Whether the window is really on the screen costs an X round trip (its map state). A tick asks
// only when something depends on the answer: a scope window to follow, a button breathing, the
// valves' glow moving. Otherwise every step below does the same whatever the answer, and a window
// at rest asks the X server nothing. What the framework knows (the host hid or removed the window)
// counts at once; what only the X server knows (a host unmapped a window further up) is asked
// again four times a second: a round trip on every tick kept the X server busy while audio played.
bool PluginEditor::showingNow()
{
    if (!visibleInTree())
    {
        showingAnswerValid = false;
        return false;
    }
    if (!needsShowingAnswer())
        return true;

    const auto now = nowMs();
    if (!showingAnswerValid || static_cast<juce::uint32> (now - showingAskedMs) >= kShowingRecheckMs)
    {
        showingAnswer = isShowingAndViewable();
        showingAskedMs = now;
        showingAnswerValid = true;
    }
    return showingAnswer;
}

bool PluginEditor::needsShowingAnswer()
{
    const bool matchAtLimit = matchButton.getToggleState() && std::abs (view.getMatchAmountDb()) >= kMatchLimitDb;
    return scopeWindow != nullptr || view.isIsolEnabled() || isolButton.breatheActive ||
           isolButton.breatheLevel > 0.0f || bypassSwitch.getToggleState() || bypassLaf.glowLevel > 0.0f ||
           matchAtLimit || matchButton.glowLevel > 0.0f ||
           !valveGlow.atRest (view.getDriveLamps (juce::Time::getMillisecondCounter()));
}

bool PluginEditor::visibleInTree() const
{
    if (getPeer() == nullptr)
        return false;
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    return true;
}

void PluginEditor::runDeferredReadout()
{
    if (pendingReadoutKnob == 0)
        return;
    if (static_cast<juce::int32> (nowMs() - lastReadoutMs) <= kReadoutSettleMs)
        return;

    const int knob = pendingReadoutKnob;
    pendingReadoutKnob = 0;
    lastReadoutMs = 0;
    // The last change came too soon after the one before to be shown; show where it settled,
    // even if the pointer has left the knob since.
    if (knob == 1)
        showBassReadout();
    else if (knob == 2)
        showTrebleReadout();
    else if (knob == 3)
        showSourceReadout();
}

void PluginEditor::refreshModelConstants()
{
    const int serial = view.getModelConstantSerial();
    if (serial == modelConstantSerialSeen)
        return;

    modelConstantSerialSeen = serial;
    loadReadoutConstants();
    // An open scope window takes the same constants once it exists.
    repaint();
}

void PluginEditor::loadReadoutConstants()
{
    std::array<double, ToneCircuit::kNumConstants> constants {};
    if (view.copyModelConstants (constants.data()))
        readoutCircuit.setParameters (constants.data());
    else
        readoutCircuit.clearParameters();
}

void PluginEditor::followStateRestore()
{
    const int generation = view.getStateGeneration();
    if (generation == presetSerialSeen)
        return;

    presetSerialSeen = generation;
    const auto current = static_cast<size_t> (juce::jlimit (0, 1, processor.abSlots.currentSlot));
    referenceValues = processor.abSlots.slotReferences[current];
    auto name = view.getLoadedPreset().name;
    if (name.isEmpty())
        name = "INIT";
    if (bar != nullptr)
        bar->setPresetName (name);
    if (browser != nullptr)
    {
        browser->setLoadedName (name);
        browser->closePanels();
    }
    abStrip.setActiveSlot (processor.abSlots.currentSlot);
    if (bar != nullptr && !referenceValues.empty())
        updateModifiedMark();

    // A restored state carries the width of the window that saved it; this window's stands.
    juce::var restoredWidth;
    {
        const juce::ScopedLock sl (processor.stateLock);
        restoredWidth = processor.parameters.state.getProperty (Product::uiWidthKey);
    }
    saveUiWidth();

    // The host already holds the state it just restored. Telling it of a change that did not
    // happen would mark a project modified the moment it is opened with the window showing.
    if (restoredWidth.isVoid() || static_cast<int> (restoredWidth) != contentArea().getWidth())
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void PluginEditor::followIsol (bool showing)
{
    const int mode = view.getEffectiveChannelMode();
    const bool component = mode >= 1 && mode <= 4;
    bool needsRepaint = false;

    if (component != isolIsComponentMode)
    {
        isolIsComponentMode = component;
        needsRepaint = true;
    }
    if (isolButton.modeAllowsIsol != component)
    {
        isolButton.modeAllowsIsol = component;
        needsRepaint = true;
    }

    if (!overlayShowing() && isolButton.isVisible() != component)
        isolButton.setVisible (component);

    const bool isolOn = view.isIsolEnabled();
    if (isolOn && showing)
    {
        isolButton.breatheLevel = breath (nowMs());
        isolButton.breatheActive = true;
        needsRepaint = true;
    }
    else if (!isolOn && (isolButton.breatheActive || isolButton.breatheLevel > 0.0f))
    {
        isolButton.breatheActive = false;
        isolButton.breatheLevel = 0.0f;
        needsRepaint = true;
    }

    if (isolButton.getToggleState() != isolOn)
    {
        isolButton.setToggleState (isolOn, juce::dontSendNotification);
        needsRepaint = true;
    }

    if (needsRepaint)
        isolButton.repaint();
}

void PluginEditor::followBreathing (bool showing)
{
    const auto now = nowMs();

    if (showing && bypassSwitch.getToggleState())
    {
        bypassLaf.glowLevel = breath (now);
        bypassSwitch.repaint();
    }
    else if (!bypassSwitch.getToggleState() && bypassLaf.glowLevel > 0.0f)
    {
        bypassLaf.glowLevel = 0.0f;
        bypassSwitch.repaint();
    }

    // MATCH breathes while its correction sits at the 24 dB limit and can level no further.
    if (showing && matchButton.getToggleState() && std::abs (view.getMatchAmountDb()) >= kMatchLimitDb)
    {
        matchButton.glowLevel = breath (now);
        matchButton.repaint();
    }
    else if (!(matchButton.getToggleState() && std::abs (view.getMatchAmountDb()) >= kMatchLimitDb) &&
             matchButton.glowLevel > 0.0f)
    {
        matchButton.glowLevel = 0.0f;
        matchButton.repaint();
    }
}

void PluginEditor::followCircuit()
{
    const auto* raw = processor.parameters.getRawParameterValue (ParamIDs::circuit);
    if (raw == nullptr)
        return;

    const int circuit = juce::jlimit (0, 2, static_cast<int> (raw->load() + 0.5f));
    if (circuit == circuitIndex)
        return;

    circuitIndex = circuit;
    if (circuit != shownCircuitArt)
        setCircuitArt (circuit);
    updateCircuitButton();
    repaint();
}
