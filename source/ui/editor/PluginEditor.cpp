/*
 * Builds the plug-in window over a PluginProcessor. The constructor creates the knobs, switches
 * and mode buttons, ties each to its parameter by attachment or by hand, and wires the preset bar,
 * bank browser, A/B strip, MIDI learn hooks and hover help. A control's parameter ID comes from
 * its component name, or for three controls from its address, and feeds attachments, learn hooks
 * and the host's parameter index. A map of parameter values, taken when a preset loads or kept
 * with an A/B slot, is what updateModifiedMark compares live values against. The poll rides on the
 * processor's tick client list, joined near the end of the constructor and left first in the
 * destructor, which then takes everything down in a set order.
 */
#include "PluginEditor.h"

#include "EditorArt.h"
#include "HelpTexts.h"
#include "KnobTexts.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/Palette.h"

#include <cmath>

namespace
{
// Passed to holdStatus when the view hands over a startup message, which then takes the place of
// the welcome text in the status strip.
constexpr juce::uint32 kStartupMessageHoldMs = 8000;
// The alpha of the amber selection colour in each knob's value-box editor, set on each knob's look
// in setUpKnob.
constexpr float kEditorHighlightAlpha = 0.45f;

// A control that stands for a parameter without carrying its ID as its name.
juce::String idForUnnamed (const PluginEditor& e, const juce::Component& c)
{
    // Matched by address, not by name; any other control yields an empty string, and
    // parameterIdFor then falls back to its component name.
    if (&c == &e.inOutSwitch)
        return ParamIDs::inOut;
    if (&c == &e.matchButton)
        return ParamIDs::match;
    if (&c == &e.ampButton)
        return ParamIDs::amp;
    return {};
}

// Buttons never take the keyboard focus: the host's keys (transport, shortcuts) must keep
// working while the mouse rests on the window.
void refuseFocusBelow (juce::Component& parent)
{
    // Walks every level, not just direct children, so buttons inside child components are covered
    // too.
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setWantsKeyboardFocus (false);
        refuseFocusBelow (*child);
    }
}
} // namespace

//==============================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), view (p), startedWithoutUiWidth (p.stateLacksUiWidth()),
      aboutWindow (std::make_unique<VersionWindowGui> (p)),
      hostRules (HostRules::make (p.wrapperType, HostRules::hostExecutableName())), midiFiles (p.midiMap)
{
    // The editor's own circuit copy for the live readouts.
    modelConstantSerialSeen = view.getModelConstantSerial();
    loadReadoutConstants();

    // Under VST3 and LV2 the processor applied the startup Default itself; AAX leaves it to the
    // first window of an instance whose state has no window width yet.
    if (hostRules.aax && startedWithoutUiWidth)
        processor.applyStartupDefault();

    setLookAndFeel (&sharedLook->lookAndFeel);

    // The art decodes in the background while the window is built and shown.
    artListener = std::make_unique<ArtListener> (*art, [this] { takeReadyArt(); });
    // Called once directly as well as from the listener, so art that is already decoded when the
    // listener is made is taken now.
    takeReadyArt();

    // The Circuit value is rounded and clamped: 1.6 gives int (2.1) = 2, anything past 2 gives 2,
    // and a missing parameter leaves index 0.
    if (const auto* circuit = processor.parameters.getRawParameterValue (ParamIDs::circuit))
        circuitIndex = juce::jlimit (0, 2, static_cast<int> (circuit->load() + 0.5f));
    else
        circuitIndex = 0;
    // The art is swapped only when the index differs from the art already shown.
    if (circuitIndex != shownCircuitArt)
        setCircuitArt (circuitIndex);

    // The titles are accessible names only; each knob's parameter is found through its component
    // name, which setUpKnob reads for the attachment.
    setUpKnob (bassKnob, knobLafs[0], "Bass");
    setUpKnob (trebleKnob, knobLafs[1], "Treble");
    setUpKnob (shelfKnob, knobLafs[2], "Shelf");
    setUpKnob (sourceKnob, knobLafs[3], "Source impedance");
    setUpKnob (inputKnob, knobLafs[4], "Input");
    setUpKnob (outputKnob, knobLafs[5], "Output");

    inOutSwitch.setClickingTogglesState (true);
    inOutSwitch.setLookAndFeel (&powerLaf);
    inOutSwitch.setWantsKeyboardFocus (false);
    addAndMakeVisible (inOutSwitch);
    // The attachment keeps the switch's toggle state and the parameter in step; a click flips it
    // because of setClickingTogglesState above.
    inOutAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, ParamIDs::inOut, inOutSwitch);

    // Named by its parameter ID so parameterIdFor finds it by name; inOutSwitch, which has no such
    // name, is matched by address in idForUnnamed.
    bypassSwitch.setName (ParamIDs::bypass);
    bypassSwitch.setLookAndFeel (&bypassLaf);
    bypassSwitch.setWantsKeyboardFocus (false);
    addAndMakeVisible (bypassSwitch);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        processor.parameters, ParamIDs::bypass, bypassSwitch);

    addAndMakeVisible (matchButton);
    matchButton.setClickingTogglesState (true);
    // MATCH has no attachment: its state is read once here (above 0.5 means on) and written by
    // onClick below.
    if (const auto* match = processor.parameters.getRawParameterValue (ParamIDs::match))
        matchButton.setToggleState (match->load() > 0.5f, juce::dontSendNotification);
    matchButton.onClick = [this]
    {
        auto* parameter = processor.parameters.getParameter (ParamIDs::match);
        // A missing MATCH parameter leaves the click with nothing but the button's own toggle.
        if (parameter == nullptr)
            return;
        const bool on = matchButton.getToggleState();
        // Switching MATCH off folds its correction into OUTPUT, so the level does not jump.
        view.setMatchCommitRequest (!on);
        // The commit request is set before the value changes, so it is in place when MATCH goes
        // off, and switching on clears it; the begin/end pair makes the host see the click as one
        // gesture.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    };

    addAndMakeVisible (ampButton);
    ampButton.paletteLook = true;
    ampButton.setClickingTogglesState (true);
    ampAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters,
                                                                                            ParamIDs::amp, ampButton);

    addAndMakeVisible (valveAreaLeft);
    // The area takes clicks itself while its children take none, so it acts as one target.
    valveAreaLeft.setInterceptsMouseClicks (true, false);
    addAndMakeVisible (valveAreaRight);
    valveAreaRight.setInterceptsMouseClicks (true, false);
    // The lamp and ISOL start hidden, unlike the controls added with addAndMakeVisible.
    addChildComponent (inputLamp);
    inputLamp.setInterceptsMouseClicks (true, false);
    addChildComponent (isolButton);

    scopeButton.setTitle ("Scope");
    matchButton.setTitle ("Gain match");
    bypassSwitch.setTitle ("Bypass");
    circuitButton.setTitle ("Circuit");
    channelModeButton.setTitle ("Channel mode");
    loadButton.setTitle ("Load");
    isolButton.setTitle ("Isolate");
    menuButton.setTitle ("Menu");
    inOutSwitch.setTitle ("Power");

    isolButton.setClickingTogglesState (true);
    isolButton.onClick = [this]
    {
        // ISOL only means something when this instance processes one part of the image.
        if (view.getEffectiveChannelMode() == static_cast<int> (ChannelMode::stereo))
        {
            // In stereo the click is undone without notification, so the button springs back and
            // the view's ISOL setting stays as it was.
            isolButton.setToggleState (false, juce::dontSendNotification);
            return;
        }
        view.setIsolEnabled (isolButton.getToggleState());
        // ISOL is not a parameter, so the host hears of the change only through the non-parameter
        // state flag.
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    };
    // The lambda reads the atomic on each call, so turning help texts on or off takes effect
    // without rebuilding the window.
    tooltipsEnabled() = [] { return PluginProcessor::helpTextsOn.load(); };

    // The bank browser starts hidden over the face; the bar steps through it and opens it.
    browser = std::make_unique<KVBankBrowser> (processor);
    addChildComponent (*browser);
    // The bar is made after the browser because it is given the browser.
    bar = std::make_unique<KVBankBar> (processor, *browser);
    addAndMakeVisible (*bar);

    // The slot index is clamped to 0..1 before indexing; a slot without a name falls back to the
    // view's loaded preset name, and if both are empty the bar and browser keep their own.
    auto startName =
        processor.abSlots.slotNames[static_cast<size_t> (juce::jlimit (0, 1, processor.abSlots.currentSlot))];
    if (startName.isEmpty())
        startName = view.getLoadedPreset().name;
    if (startName.isNotEmpty())
    {
        bar->setPresetName (startName);
        browser->setLoadedName (startName);
    }

    bar->onStep = [this] (int direction) { browser->stepPreset (direction); };
    bar->onOpenBrowser = [this] { browser->setShown (!browser->isVisible()); };
    // A loaded preset becomes the new comparison base: its values are snapshotted, stored as the
    // current slot's references, and the modified mark is cleared.
    browser->onPresetLoaded = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->setLoadedName (name);
        rememberReferenceValues();
        processor.abSlots.slotReferences[static_cast<size_t> (juce::jlimit (0, 1, processor.abSlots.currentSlot))] =
            referenceValues;
        bar->setModified (false);
    };
    // A rename changes only the shown names; the reference values and modified mark stay.
    browser->onPresetRenamed = [this] (const juce::String& name)
    {
        bar->setPresetName (name);
        browser->setLoadedName (name);
    };
    browser->onStatus = [this] (const juce::String& message) { showStatusMessage (message); };
    // The browser's context and tag menus open inside this window, scaled with it.
    browser->showMenu =
        [this] (juce::Component* anchor, juce::Point<int> at, MenuItems items, std::function<void (int)> onResult)
    { showInlineMenuFor (*this, anchor, at, std::move (items), std::move (onResult)); };

    addAndMakeVisible (abStrip);
    abStrip.setActiveSlot (processor.abSlots.currentSlot);
    abStrip.onSlotClicked = [this] (int slot) { switchABSlot (slot); };
    abStrip.onCopy = [this] { copyABSlot(); };

    scopeButton.paletteLook = true;
    matchButton.paletteLook = true;
    circuitButton.paletteLook = true;
    channelModeButton.paletteLook = true;
    loadButton.paletteLook = true;
    isolButton.paletteLook = true;

    addAndMakeVisible (circuitButton);
    // Left click steps forward and right click back, the same for channel mode and load below.
    circuitButton.onClick = [this] { stepCircuit (+1); };
    circuitButton.onRightClick = [this] { stepCircuit (-1); };
    updateCircuitButton();
    addAndMakeVisible (channelModeButton);
    channelModeButton.onClick = [this] { stepChannelMode (+1); };
    channelModeButton.onRightClick = [this] { stepChannelMode (-1); };
    addAndMakeVisible (loadButton);
    loadButton.onClick = [this] { stepLoad (+1); };
    loadButton.onRightClick = [this] { stepLoad (-1); };
    addAndMakeVisible (scopeButton);
    scopeButton.onClick = [this] { toggleScopeWindow(); };

    // Runs after setUpKnob made the attachments, so the product texts replace the ones the
    // attachments installed rather than being replaced by them.
    bindKnobTexts();

    // Each listed control reports its own mouse events to this editor, not its children's (the
    // false flag); the destructor removes these listeners again through hoverTargets.
    for (auto* target : std::initializer_list<juce::Component*> {
             &bassKnob, &trebleKnob, &shelfKnob, &sourceKnob, &inputKnob, &outputKnob, &inOutSwitch, &bypassSwitch,
             &scopeButton, &matchButton, &channelModeButton, &loadButton, &circuitButton, &isolButton })
    {
        hoverTargets.add (target);
        target->addMouseListener (this, false);
    }
    if (bar != nullptr)
    {
        hoverTargets.add (bar.get());
        bar->addMouseListener (this, false);
    }
    hoverTargets.add (&abStrip);
    abStrip.addMouseListener (this, false);
    // Found by the hover poll alone: they take no listener.
    hoverTargets.addArray (
        std::initializer_list<juce::Component*> { &ampButton, &inputLamp, &valveAreaLeft, &valveAreaRight });
    // A pointer already resting on the strip when the window opens gets no enter event, so its
    // help is shown here at once.
    if (isUnderMouse (abStrip))
        showHelpFor (abStrip);

    followHeaderState();

    // Both links live in one heap block, so their addresses stay fixed while the knob lambdas
    // below hold references to them; each pairs a knob with the opposite gain parameter.
    ioLinks = std::make_unique<std::array<InputOutputLink, 2>>();
    (*ioLinks)[0].source = &inputKnob;
    (*ioLinks)[0].other = processor.parameters.getParameter (ParamIDs::outputDb);
    (*ioLinks)[1].source = &outputKnob;
    (*ioLinks)[1].other = processor.parameters.getParameter (ParamIDs::inputDb);
    for (size_t i = 0; i < 2; ++i)
    {
        auto& link = (*ioLinks)[i];
        auto& knob = i == 0 ? inputKnob : outputKnob;
        // The modifiers held when the drag starts are passed in; valueChanged and dragEnded take
        // none.
        knob.onDragStart = [&link] { link.dragStarted (juce::ModifierKeys::currentModifiers); };
        knob.onValueChange = [&link] { link.valueChanged(); };
        knob.onDragEnd = [&link] { link.dragEnded(); };
    }
    // Shift + double-click resets both gains together, inside the other one's own gesture.
    const auto resetOther = [] (T46Slider& other)
    {
        // A knob with no parameter is left alone, since there is no gesture to wrap the change in.
        auto* parameter = other.parameter;
        if (parameter == nullptr)
            return;
        parameter->beginChangeGesture();
        // Synchronous notification lets the attachment pass the value to the parameter before
        // endChangeGesture runs, so the change falls inside the gesture.
        other.setValue (other.getDoubleClickReturnValue(), juce::sendNotificationSync);
        parameter->endChangeGesture();
    };
    inputKnob.doubleClickHook = [this, resetOther] { resetOther (outputKnob); };
    outputKnob.doubleClickHook = [this, resetOther] { resetOther (inputKnob); };

    // The welcome text shows only with help texts on; a startup message from the view replaces it
    // either way and is held.
    if (PluginProcessor::helpTextsOn.load())
        statusText = HelpTexts::welcome;
    if (auto message = view.takeStartupMessage(); message.isNotEmpty())
    {
        statusText = message;
        holdStatus (kStartupMessageHoldMs);
    }

    configureWindow();

    addAndMakeVisible (menuButton);
    menuButton.setWantsKeyboardFocus (false);
    menuButton.onClick = [this] { showMenu(); };
    hoverTargets.add (&menuButton);
    menuButton.addMouseListener (this, false);

    addAndMakeVisible (midiLearnButton);
    midiLearnButton.setWantsKeyboardFocus (false);
    midiLearnButton.setClickingTogglesState (true);
    buildMidiLearnRegistry();
    // The button starts in the map's learn state, and the blink timer starts too when a window
    // opens while learning is already on.
    midiLearnButton.setToggleState (processor.midiMap.learnMode.load(), juce::dontSendNotification);
    if (processor.midiMap.learnMode.load())
        startTimer (learnBlinkTimer, learnBlinkIntervalMs);
    midiLearnButton.onClick = [this]
    {
        const bool on = midiLearnButton.getToggleState();
        // exchange stores the new state; the old value it returns is not used.
        processor.midiMap.learnMode.exchange (on);
        if (on)
        {
            startTimer (learnBlinkTimer, learnBlinkIntervalMs);
        }
        else
        {
            // Leaving learn mode disarms any armed control (-1), writes the map if learning
            // changed it, and stops the blink.
            processor.midiMap.armedIndex = -1;
            processor.midiMap.saveIfDirty();
            stopTimer (learnBlinkTimer);
        }
        repaint();
    };
    hoverTargets.add (&midiLearnButton);
    midiLearnButton.addMouseListener (this, false);

    // The about window starts hidden as a child; overlayShowing reports it once it is visible.
    if (aboutWindow != nullptr)
        addChildComponent (*aboutWindow);
    connectMidiFiles();

    // Called after every child above has been added, so all their buttons are reached; a child
    // added later would not be.
    refuseFocusBelow (*this);

    // The poll rides on the processor's 30 ms tick: a second periodic timer would wake the host's
    // GUI thread as often again while the window sits idle.
    processor.addTickClient (this);

    // The slot index is clamped to 0..1; a slot that already holds references keeps them as the
    // comparison base, otherwise the current values become it.
    const auto& slotValues =
        processor.abSlots.slotReferences[static_cast<size_t> (juce::jlimit (0, 1, processor.abSlots.currentSlot))];
    if (!slotValues.empty())
        referenceValues = slotValues;
    else
        rememberReferenceValues();

    presetSerialSeen = view.getStateGeneration();
    // The mark is worked out only when there is something to compare against.
    if (bar != nullptr && !referenceValues.empty())
        updateModifiedMark();

    lastScopeInputs = ScopeHooks::readCurveInputs (processor);

    bool scopeWasOpen = false;
    {
        // The state tree is shared with the processor, so the scope flag is read under its state
        // lock; a missing child or property reads as false.
        const juce::ScopedLock sl (processor.stateLock);
        scopeWasOpen = processor.parameters.state.getChildWithName (Product::scopeUiKey)
                           .getProperty (Product::scopeOpenKey, false);
    }
    if (scopeWasOpen)
        openScope();
}

PluginEditor::~PluginEditor()
{
    // Removed first, so no tick reaches the poll while the members below are being torn down.
    processor.removeTickClient (this);

    // A control still held down (the host closes the window in the middle of a drag) is let go
    // first, while the attachments and the INPUT/OUTPUT link that its release reaches are all
    // here: every gesture the host saw begin ends.
    for (auto* knob : knobs())
        knob->endPress();
    inOutSwitch.endPress();
    bypassSwitch.endPress();

    // No control stays auditioned once the window is gone.
    view.setAuditionMask ({});

    // The slot keeps the name the bar shows, for the next window and the next A/B switch.
    if (bar != nullptr)
        processor.abSlots.slotNames[static_cast<size_t> (juce::jlimit (0, 1, processor.abSlots.currentSlot))] =
            bar->getPresetName();

    // Every hover target loses the listener, including the four polled ones that never had it.
    for (auto* target : hoverTargets)
        if (target != nullptr)
            target->removeMouseListener (this);

    // A scope window that this window hid (the host hid the editor before closing it) was open
    // for the user, and opens again with the next window.
    if (scopeWindow != nullptr)
        saveScopeState (scopeWindow->isVisible() || editorHidScope, false);

    // The MIDI file question, dialog and chooser are ended here, before the map panel and the rest
    // go.
    midiFiles.question.reset();
    midiFiles.fileDialog.reset();
    midiFiles.fileChooser.reset();
    midiMapPanel.reset();

    learnableControls.clear();
    hoverTargets.clear();
    statusText.clear();
    // The attachments go before the controls they point at are destroyed with the editor's
    // members; knobAttachments empties from the last one added back.
    ampAttachment.reset();
    bypassAttachment.reset();
    inOutAttachment.reset();
    while (!knobAttachments.isEmpty())
        knobAttachments.removeLast();

    // Reset only after saveScopeState above has read whether the scope was showing.
    scopeWindow.reset();
    referenceValues.clear();
    // The bar goes before the browser it was given.
    bar.reset();
    browser.reset();

    // The looks outlive their controls (they are declared first), but the controls must not
    // point at them while the rest is torn down.
    for (auto* knob : knobs())
        knob->setLookAndFeel (nullptr);
    // After every control's look, the editor's own shared look is released last.
    inOutSwitch.setLookAndFeel (nullptr);
    bypassSwitch.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void PluginEditor::bindKnobTexts()
{
    // The attachments installed the parameters' own texts; the value boxes show the product's.
    for (auto* knob : { &bassKnob, &trebleKnob })
    {
        // Both tone knobs share one text pair; SHELF has its own below.
        knob->textFromValueFunction = [] (double v) { return KnobTexts::toneText (v); };
        knob->valueFromTextFunction = [] (const juce::String& t) { return KnobTexts::toneValue (t); };
    }
    shelfKnob.textFromValueFunction = [] (double v) { return KnobTexts::shelfText (v); };
    shelfKnob.valueFromTextFunction = [] (const juce::String& t) { return KnobTexts::shelfValue (t); };

    for (auto* knob : { &inputKnob, &outputKnob })
    {
        // The range is read once, here; a missing parameter reads as INPUT's.
        auto range = juce::NormalisableRange<float> (-12.0f, 12.0f);
        // The knob's name is taken as the parameter ID; with no such parameter the -12..12 default
        // stands.
        if (auto* parameter = processor.parameters.getParameter (knob->getName()))
            range = parameter->getNormalisableRange();
        const double lo = range.start, hi = range.end;
        // Display needs no range, but parsing gets the bounds lo and hi copied by value into its
        // lambda.
        knob->textFromValueFunction = [] (double v) { return KnobTexts::decibelText (v); };
        knob->valueFromTextFunction = [lo, hi] (const juce::String& t) { return KnobTexts::decibelValue (t, lo, hi); };
    }

    // The live readouts of BASS, TREBLE and SOURCE hang on these knobs' value changes.
    bassKnob.onValueChange = [this]
    {
        // Only a change for which userIsTurning holds puts a readout on the strip; other value
        // changes of the knob show none.
        if (userIsTurning (bassKnob))
            showBassReadout();
    };
    trebleKnob.onValueChange = [this]
    {
        if (userIsTurning (trebleKnob))
            showTrebleReadout();
    };
    sourceKnob.onValueChange = [this]
    {
        if (userIsTurning (sourceKnob))
            showSourceReadout();
    };

    // A knob whose name is no parameter ID gets a null parameter, which resetOther in the
    // constructor checks for.
    for (auto* knob : knobs())
        knob->parameter = processor.parameters.getParameter (knob->getName());
    // Refreshes every value box now, so each shows the product's text before the first value
    // change.
    for (auto* knob : knobs())
        knob->updateText();
}

void PluginEditor::rememberReferenceValues()
{
    // Cleared first, so IDs the processor no longer has do not linger.
    referenceValues.clear();
    // Only ranged parameters with a raw value in the tree are kept, keyed by ID, as the plain
    // values getRawParameterValue holds.
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            if (const auto* raw = processor.parameters.getRawParameterValue (ranged->getParameterID()))
                referenceValues[ranged->getParameterID()] = raw->load();
}

void PluginEditor::updateModifiedMark()
{
    if (bar == nullptr)
        return;

    bool modified = false;
    // Stops at the first difference; the comparison is exact, so 0.5 against 0.5000001 is a
    // change, and parameters absent from the map are never checked.
    for (const auto& [id, stored] : referenceValues)
    {
        const auto* raw = processor.parameters.getRawParameterValue (id);
        if (raw == nullptr)
            continue; // a parameter this build does not have
        const float now = raw->load();
        // NaN on either side counts as a change: the comparison below would call it equal to nothing.
        if (std::isnan (now) || std::isnan (stored) || now != stored)
        {
            modified = true;
            break;
        }
    }
    // An empty map leaves modified false and so clears the mark.
    bar->setModified (modified);
}

float PluginEditor::liveHelpValue (const juce::String& key) const
{
    // The tt_live keys are no parameter IDs and are answered from the editor and view first; any
    // other key is read as a raw parameter value, and an unknown one gives 0.
    if (key == "tt_live_buschans")
        return static_cast<float> (busChannelCount());
    // Flags come back as 1 or 0.
    if (key == "tt_live_ampsupported")
        return view.isAmpRateAllowed() ? 1.0f : 0.0f;
    if (key == "tt_live_compmode")
        return view.getEffectiveChannelMode() != static_cast<int> (ChannelMode::stereo) ? 1.0f : 0.0f;
    if (key == "tt_live_abslot")
        return static_cast<float> (processor.abSlots.currentSlot);
    if (const auto* raw = processor.parameters.getRawParameterValue (key))
        return raw->load();
    return 0.0f;
}

//==============================================================================
juce::String PluginEditor::parameterIdFor (juce::Component& control) const
{
    // The address match comes first, then the component name; a control with neither yields an
    // empty ID.
    if (auto id = idForUnnamed (*this, control); id.isNotEmpty())
        return id;
    return control.getName();
}

int PluginEditor::getControlParameterIndex (juce::Component& control)
{
    // With no ID the search is skipped and -1 returned.
    const auto id = parameterIdFor (control);
    if (id.isEmpty())
        return -1;

    const auto& parameters = processor.getParameters();
    // A linear search over the processor's parameter list; the result is that list's index, and -1
    // when no parameter carries the ID.
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            if (withId->paramID.isNotEmpty() && withId->paramID == id)
                return i;
    return -1;
}

bool PluginEditor::overlayShowing() const
{
    // True while either the about window or the MIDI map panel is visible; a panel never made
    // counts as not showing.
    return (aboutWindow != nullptr && aboutWindow->isVisible()) ||
           (midiMapPanel != nullptr && midiMapPanel->isVisible());
}

void PluginEditor::installLearnHooks (juce::Component& control, const juce::String& parameterId)
{
    // clickHook asks whether learn mode is on at click time; afterClickHook then arms learning for
    // this control's parameter and repaints.
    auto learnModeOn = [this] { return processor.midiMap.learnMode.load(); };
    auto arm = [this, parameterId]
    {
        processor.midiMap.armLearn (parameterId);
        repaint();
    };

    if (auto* slider = dynamic_cast<MSlider*> (&control))
    {
        slider->clickHook = learnModeOn;
        slider->afterClickHook = arm;
        // The right-click hook returns whatever showMidiForgetMenu returns for this control and
        // ID.
        slider->rightClickHook = [this, slider, parameterId] { return showMidiForgetMenu (*slider, parameterId); };
    }
    else if (auto* toggle = dynamic_cast<MToggleButton*> (&control))
    {
        toggle->clickHook = learnModeOn;
        toggle->afterClickHook = arm;
        toggle->rightClickHook = [this, toggle, parameterId] { return showMidiForgetMenu (*toggle, parameterId); };
    }
    else if (auto* mode = dynamic_cast<ModeButton*> (&control))
    {
        // The mode buttons keep their own right click: it steps backwards.
        mode->clickHook = learnModeOn;
        mode->afterClickHook = arm;
    }
}

void PluginEditor::buildMidiLearnRegistry()
{
    // Cleared first, so a rebuild does not list a control twice.
    learnableControls.clear();

    // The nine learnable controls, each with the parameter ID its hooks arm.
    const std::initializer_list<LearnableControl> candidates {
        { &bassKnob, ParamIDs::bass },     { &trebleKnob, ParamIDs::treble }, { &shelfKnob, ParamIDs::shelf },
        { &sourceKnob, ParamIDs::source }, { &inputKnob, ParamIDs::inputDb }, { &outputKnob, ParamIDs::outputDb },
        { &inOutSwitch, ParamIDs::inOut }, { &loadButton, ParamIDs::load },   { &circuitButton, ParamIDs::circuit },
    };

    for (const auto& candidate : candidates)
    {
        // A candidate whose parameter the map does not know is skipped and gets no hooks.
        if (processor.midiMap.indexOfParameter (candidate.parameterId) < 0)
            continue;
        learnableControls.push_back (candidate);
        installLearnHooks (*candidate.control, candidate.parameterId);
    }
}

void PluginEditor::setUpKnob (T46Slider& knob, LAFs::SliderLAF& laf, const juce::String& title)
{
    const auto& palette = Palette::get();
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setLookAndFeel (&laf);
    // The colours are set on this knob's own look and cover the selection and caret of its value
    // box.
    laf.setColour (juce::TextEditor::highlightColourId, palette.amberDark.withAlpha (kEditorHighlightAlpha));
    laf.setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    laf.setColour (juce::CaretComponent::caretColourId, palette.amber);
    // The value box sits below, 80 by 16, and is editable (the false turns read-only off).
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
    laf.attachTo (knob);
    knob.setWantsKeyboardFocus (false);
    addAndMakeVisible (knob);
    knob.setTitle (title);

    // An attachment is made only for a name the parameter tree knows; knobAttachments owns it and
    // the destructor deletes it before the knobs.
    if (processor.parameters.getParameter (knob.getName()) != nullptr)
        knobAttachments.add (
            new juce::AudioProcessorValueTreeState::SliderAttachment (processor.parameters, knob.getName(), knob));

    // Double-click resets to the default the attachment set; a modifier-click does nothing.
    knob.setDoubleClickReturnValue (true, knob.getDoubleClickReturnValue(), juce::ModifierKeys());
}
