#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostRules.h"
#include "InputOutputLink.h"
#include "MidiMappingFiles.h"
#include "ScaledArt.h"
#include "SharedEditorLookAndFeel.h"
#include "ValveGlow.h"
#include "VersionWindowGui.h"
#include "engine/ToneCircuit.h"
#include "processor/ProcessorTickClient.h"
#include "processor/ProcessorView.h"
#include "ui/art/ArtCache.h"
#include "ui/browser/KVBankBar.h"
#include "ui/browser/KVBankBrowser.h"
#include "ui/controls/ABStrip.h"
#include "ui/controls/ButtonLAF.h"
#include "ui/controls/HeaderButtons.h"
#include "ui/controls/InlineMenu.h"
#include "ui/controls/MToggleButton.h"
#include "ui/controls/ModeButton.h"
#include "ui/controls/SliderLAF.h"
#include "ui/controls/T46Slider.h"
#include "ui/controls/TooltipsEnabled.h"
#include "ui/panels/MidiMapManagePanel.h"
#include "ui/panels/ScopeHooks.h"
#include "ui/panels/ScopeWindow.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PluginProcessor;

// The plug-in window. The processor builds it, the host destroys it before the processor, so it
// holds the processor by plain reference. It owns every control, binds them to the parameters,
// sizes itself for the display and the host, paints the face and polls the processor (it never
// listens to it) on the message thread.
//
// The members are public because the window's other pieces (the scope window, the preset bar, the
// bank browser, the panels) reach the controls and the few shared values through the editor.
// They are declared in construction order; destruction runs the other way and the destructor's
// own steps come first (see the .cpp).
class PluginEditor : public juce::AudioProcessorEditor, public juce::MultiTimer, private ProcessorTickClient
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    //==============================================================================
    // Framework overrides.
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void parentSizeChanged() override;
    int getControlParameterIndex (juce::Component&) override;
    void setScaleFactor (float newScale) override;
    void timerCallback (int timerId) override;

    enum TimerId
    {
        pollTimer = 0,       // keeps the window in step with the processor (the processor's tick)
        learnBlinkTimer = 3, // repaints the MIDI-learn outlines while learn mode is on
        displayTimer = 4     // watches the display's usable area
    };
    static constexpr int learnBlinkIntervalMs = 100;
    static constexpr int displayIntervalMs = 500;

    //==============================================================================
    // Size and host rules (EditorSizing.cpp).
    const juce::Displays::Display* displayForEditor() const;
    int fittedWidth (const juce::Displays::Display*) const;
    juce::Rectangle<int> contentArea() const;
    int initialWidth() const;
    void applySizeLimits();
    void configureWindow();
    void reapplySavedWidth();
    void followHostWindow();
    bool isShowingAndViewable() const;
    void applyX11MinSizeHint();
    void saveUiWidth();
    // Stores the current width as the size new windows open at; false when the Default preset
    // could not be written.
    bool setDefaultSize();
    // The native window's and its parent's sizes in device pixels (the host window under LV2).
    bool queryHostWindowSizes (juce::ComponentPeer* peer, juce::Point<int>& windowSize,
                               juce::Point<int>& parentSize) const;
    // The editor's own scale (its host-set transform), never below 0.1.
    float editorScale() const noexcept;

    //==============================================================================
    // Layout and painting (EditorPainting.cpp).
    void setCircuitArt (int index);
    // Takes the images the art store has finished (asking for those it has not) and repaints when
    // any arrived.
    void takeReadyArt();
    // For tools and tests that draw the window without a message loop: waits until every image
    // the face shows, knob frames included, is ready and taken.
    void waitForArt();
    void updateValveGlows();
    void placeKnob (float x, float y, float w, float h, T46Slider& knob, float imageWidth, float imageHeight,
                    float centreX, float centreY, LAFs::SliderLAF& laf);
    void placeSwitch (float x, float y, float w, float h, MToggleButton& button, float imageWidth, float imageHeight,
                      float centreX, float centreY, LAFs::ButtonLAF& laf);
    void layoutMenuBackdrop();
    void layoutMidiPanel();
    void setUpKnob (T46Slider& knob, LAFs::SliderLAF& laf, const juce::String& title);
    void buildMidiLearnRegistry();

    //==============================================================================
    // Header state, stepping and the audition mask (EditorHeader.cpp).
    void updateLoadButton();
    void updateCircuitButton();
    void followHeaderState();
    void updateChannelModeButton();
    void updateAmpButton();
    void updateAuditionMask();
    void stepLoad (int direction);
    void stepCircuit (int direction);
    void stepChannelMode (int direction);
    // The main bus's channel count: the one the processor was prepared with, or before the first
    // prepare the one the host's bus layout gives.
    int busChannelCount() const;

    //==============================================================================
    // Construction helpers and the callbacks of the controls (PluginEditor.cpp).
    void rememberReferenceValues();
    void updateModifiedMark();
    void switchABSlot (int slot);
    void copyABSlot();

    //==============================================================================
    // The main menu and the MIDI-forget menu (EditorMenus.cpp).
    void showMenu(); // MENU's click
    // The main menu's three pages as they stand now: the help tick and the enabled state of
    // "Clear Default MIDI Mappings" follow the moment of opening.
    MenuPages buildMainMenu() const;
    void onMenuResult (int id);
    // Appends language + " - Dark" (darkId) and language + " - Print" (printId).
    static void addGuideItems (MenuItems& page, const juce::String& language, int darkId, int printId);
    // The full path of a guide ("EN", "DE_D", ...): where it is installed, else where it would be
    // in the user's data folder.
    static juce::String findUserGuide (const juce::String& code);
    // Opens the guide with the desktop's viewer, or says in the strip that it is not installed.
    void openUserGuide (const juce::String& code);
    // A learnable control's right click: offers to forget its controllers; false (no menu) when
    // none is learned, so the control's own right click runs.
    bool showMidiForgetMenu (juce::Component& control, const juce::String& parameterId);

    //==============================================================================
    // Live readouts of BASS, TREBLE and SOURCE (EditorReadouts.cpp).
    double knobResponseDb (bool isBass, double v, double hz);
    double sourceResponseDb (double normalisedSource, double hz);
    juce::String trebleHingeText (double v);
    // Each writes its readout to the strip, at most once every 33 ms; a change that comes sooner
    // is marked pending and shown by the poll once the turn rests.
    void showBassReadout();
    void showTrebleReadout();
    void showSourceReadout();
    // Whether the knob's value change comes from the user's hand (pointer on it or dragging).
    bool userIsTurning (const juce::Component& knob) const;

    //==============================================================================
    // The floating scope window (EditorScope.cpp).
    void toggleScopeWindow(); // the SCOPE button
    void openScope();         // makes the window on first use, shows it and records "open"
    // Writes the "scopeUI" child: "open" always, the window's place and options when it exists.
    // The host is told afterwards, outside the state lock, when tellHost is set.
    void saveScopeState (bool open, bool tellHost);
    void bringScopeToFront(); // soon, if this window and the scope window still exist
    // Whether other windows hide the scope window (false when the window system cannot tell).
    bool scopeIsCovered() const;
    // The poll's scope step: the scope window hides while this window is not on screen and comes
    // back with it, takes new model constants, opens or closes as the state's "open" flag says
    // (a host restore) and redraws its curves when what they are drawn from changed.
    void followScopeState (bool showingNow);
    float liveHelpValue (const juce::String& key) const;

    //==============================================================================
    // Help texts and the status strip (EditorHelp.cpp).
    juce::String helpFor (juce::Component& control) const;
    // The key of a control's help text: "tt_..." for the controls without a parameter, else the
    // control's component name (the parameter ID for knobs and mode buttons).
    juce::String helpKeyFor (const juce::Component& control) const;
    void showHelpFor (juce::Component& control);
    void updateStatusStrip();
    void toggleHelpTexts();
    void repaintStatusStrip();
    // The status strip's top edge in design units, 1..495: the lowest edge the inline menu may use.
    int statusStripTop() const;
    // Shows a message that hover help leaves alone for a few seconds.
    void showStatusMessage (const juce::String& message);
    void holdStatus (juce::uint32 milliseconds);
    // Whether a status message still holds the strip at nowMs; a hold found ended is cleared, so
    // it cannot come back when the 32-bit counter has gone half way round.
    bool statusHeld (juce::uint32 nowMs);
    // The strip's area in editor coordinates (fractional, as painted).
    juce::Rectangle<float> statusStripArea() const;
    // When help is on and the control is the hovered target, shows its help again if that text
    // changed since it was last shown (a header button stepped, the circuit changed).
    void refreshHelpIfShown (juce::Component& control);

    // The millisecond counter the status hold and the strip clicks read.
    juce::uint32 nowMs() const;
    // Whether the pointer is over the control or one of its children.
    bool isUnderMouse (const juce::Component& control) const;
    // The modifier keys held right now (the audition mask reads them).
    juce::ModifierKeys modifiersNow() const;

    //==============================================================================
    // The inline menu (EditorOverlays.cpp): opens the pages in design units, scaled with the face,
    // above the status strip. `at` is in the anchor's coordinates, or the editor's without one.
    void showInlineMenu (juce::Component* anchor, juce::Point<int> at, MenuPages pages,
                         std::function<void (int)> onResult);

    // The control's parameter ID for the host, or empty (SCOPE, ISOL, the A/B strip, MENU...).
    juce::String parameterIdFor (juce::Component& control) const;
    // Whether the window's face is covered by the About window or the MIDI-mapping panel.
    bool overlayShowing() const;

    //==============================================================================
    // Overlays, the MIDI-mapping panel and the MIDI map files (EditorOverlays.cpp).
    void showAbout();
    // Hides the face's visible children (not the overlays or the corner resizer) and remembers them.
    void hideChildrenForOverlay();
    // false: closes the menus and hides the face; true: brings it back once no overlay is left.
    void setChildrenShown (bool shown);
    // The About window follows its open flag; called by every poll.
    void syncAboutOverlay();
    void showMidiManagePanel();
    void onMidiPanelClosed();
    void loadMidiMappingsDialog();
    void saveMidiMappingsDialog();
    // Points the MIDI map files' results at the panel and the status strip (construction).
    void connectMidiFiles();

    //==============================================================================
    // Members, in construction order.

    PluginProcessor& processor;
    ProcessorView view;
    bool startedWithoutUiWidth;

    // The type of every window: installed as the framework's default while a window is open.
    juce::SharedResourcePointer<SharedEditorLookAndFeel> sharedLook;

    // The About window (an overlay), added hidden; its `shown` flag opens and closes it.
    std::unique_ptr<VersionWindowGui> aboutWindow;
    bool aboutShownApplied = false; // the About flag the face was last brought in line with
    HamburgerButton menuButton { "MENU" };
    InlineMenu inlineMenu;
    juce::Image backdrop; // blurred picture of the face behind an overlay
    std::vector<juce::Component::SafePointer<juce::Component>> hiddenForOverlay;

    // Art: the faceplate, the circuit's overlay and valve glows, the SHELF-type symbol. They come
    // from the process's art store, decoded in the background: each is invalid until it is ready,
    // and the face repaints as they arrive.
    juce::SharedResourcePointer<ArtCache> art;
    juce::Image backgroundImage, circuitOverlay, leftGlow1, leftGlow2, rightGlow1, rightGlow2, shelfSymbol;
    std::unique_ptr<ArtListener> artListener;
    bool glowsWanted = false;       // the valves have glowed: their images are needed
    bool awaitingComposite = false; // the face at this size is being made

    // Size-rule state.
    int shownCircuitArt = -1;
    HostRules hostRules;
    juce::Rectangle<int> lastUserArea;
    int minWidth = 0, minHeight = 0;
    int lv2FittedWidth = 0, lv2FittedHeight = 0;
    juce::ComponentBoundsConstrainer ownConstrainer;
    std::unique_ptr<juce::ResizableCornerComponent> cornerResizer; // LV2 in REAPER only
    bool inFitDown = false;
    int savedWidthAtOpen = 0;
    int widthRestoreRef = 0, widthRestoreTicks = 0, widthRestoreStable = 0, widthRestoreAttempts = 0;
    int reaperNudgeTicks = 0, nudgeWidth = 0, nudgeHeight = 0, nudgeDelta = 0;
    int hostFollowGraceTicks = 0, hostStableTicks = 0, lastParentWidth = 0, lastParentHeight = 0;
    int appliedParentWidth = 0, appliedParentHeight = 0;
    bool wasShowing = false;      // the window's showing state at the last poll
    bool editorHidScope = false;  // the scope window was hidden by the window, not by the user
    bool scopeSawShowing = false; // the showing state the scope step saw at the last poll
    int modelConstantSerialSeen = 0;
    int scopeConstantSerial = 0; // the model-constant serial the scope window's copy came from

    juce::Component valveAreaLeft, valveAreaRight; // hover areas over the two valves
    InputOverloadLamp inputLamp;

    // The INPUT/OUTPUT link (INPUT -> OUTPUT, OUTPUT -> INPUT). Declared before the knobs whose
    // drag callbacks reach it, so that it outlives them.
    std::unique_ptr<std::array<InputOutputLink, 2>> ioLinks;

    // Knob looks, in the order BASS, TREBLE, SHELF, SOURCE, INPUT, OUTPUT.
    std::array<LAFs::SliderLAF, 6> knobLafs { { LAFs::SliderLAF (15), LAFs::SliderLAF (16), LAFs::SliderLAF (17),
                                                LAFs::SliderLAF (18), LAFs::SliderLAF (19), LAFs::SliderLAF (20) } };
    T46Slider bassKnob { "kv_t46_bass_s" };
    T46Slider trebleKnob { "kv_t46_treble_s" };
    T46Slider shelfKnob { "kv_t46_ztap_s" };
    T46Slider sourceKnob { "kv_t46_source_s" };
    T46Slider inputKnob { "kv_t46_input_s" };
    T46Slider outputKnob { "kv_t46_output_s" };

    ScopeButton scopeButton { "SCOPE" };
    ScopeButton matchButton { "MATCH" };
    ScopeButton ampButton { "AMP" };
    LAFs::ButtonLAF bypassLaf { LAFs::ButtonLAF::bypassPillStyle };
    MToggleButton bypassSwitch;
    ModeButton circuitButton { "kv_t46_version_s" };
    ModeButton channelModeButton { "kv_t46_chanmode_s" };
    ModeButton loadButton { "kv_t46_load_s" };
    IsolButton isolButton { "ISOL" };
    MidiLearnButton midiLearnButton { "MIDI LEARN" };
    ABStrip abStrip;
    LAFs::ButtonLAF powerLaf { LAFs::ButtonLAF::powerSwitchStyle };
    MToggleButton inOutSwitch;

    // The bank browser (hidden until the bar opens it) and the preset bar, kept for the window's life.
    std::unique_ptr<KVBankBrowser> browser;
    std::unique_ptr<KVBankBar> bar;

    std::map<juce::String, float> referenceValues; // what the modified mark compares against

    juce::Component* hoveredControl = nullptr;
    bool rereadHover = false;
    juce::String shownHelp; // the help text hover help last put in the strip

    std::unique_ptr<ScopeWindow> scopeWindow; // made on first open, kept when closed

    ScopeHooks::CurveInputs lastScopeInputs; // what the scope's curves were last drawn from
    int circuitIndex = -1;
    int presetSerialSeen = 0;
    float scaleFactor = 1.0f; // content width / 909, set by every layout

    juce::OwnedArray<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachments;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> inOutAttachment, bypassAttachment,
        ampAttachment;

    juce::String statusText;
    juce::uint32 statusHoldUntil = 0; // hover help does not replace statusText before this time; 0 none
    juce::uint32 lastStripClickMs = 0;
    bool stripClickSeen = false; // a strip click was accepted before (lastStripClickMs is valid)

    // The clocks the window reads; empty means the system's. Tests put their own in.
    std::function<juce::uint32()> clock;
    std::function<juce::ModifierKeys()> modifierSource;

    juce::Array<juce::Component*> hoverTargets;

    struct LearnableControl
    {
        juce::Component* control;
        juce::String parameterId;
    };
    std::vector<LearnableControl> learnableControls;

    // The MIDI-mapping panel, made on first use; the MIDI map file dialogs with their slots for one
    // file dialog, one question and one framework chooser.
    std::unique_ptr<t46p::MidiMapManagePanel> midiMapPanel;
    MidiMappingFiles midiFiles;

    ToneCircuit readoutCircuit; // the live readouts' own circuit copy, never prepared for audio

    int pendingReadoutKnob = 0; // 0 none, 1 BASS, 2 TREBLE, 3 SOURCE
    juce::uint32 lastReadoutMs = 0;

    // Valve glow and the header buttons' breathing.
    ValveGlow valveGlow;
    bool isolIsComponentMode = false;
    int lastLampState = -1;

    // The face's images at the current content size (EditorPainting.cpp).
    struct FaceCache
    {
        juce::Image composite; // background with the circuit overlay, at the content area's size
        juce::Rectangle<int> compositeArea;
        juce::Image compositeBackground, compositeOverlay; // what the composite was made from
        std::array<ScaledArt::Slot, 4> glows;              // left 1, left 2, right 1, right 2
        std::array<juce::Image, 2> shelfFrames;            // 1952 type, 1957 type
        std::array<ScaledArt::Slot, 2> shelfSymbol;
    } faceCache;

    // The knobs in their table order, and their looks.
    std::array<T46Slider*, 6> knobs() noexcept
    {
        return { &bassKnob, &trebleKnob, &shelfKnob, &sourceKnob, &inputKnob, &outputKnob };
    }

private:
    // The poll runs on the processor's housekeeping tick rather than on a timer of its own.
    void processorTicked() override { pollTick(); }
    void pollTick();
    // Whether the window is on the screen, as the poll needs it (see EditorPoll.cpp).
    bool showingNow();
    bool needsShowingAnswer();
    static constexpr juce::uint32 kShowingRecheckMs = 250;
    bool showingAnswer = false, showingAnswerValid = false;
    juce::uint32 showingAskedMs = 0;
    // Visible, with every parent, on a desktop window: what the framework knows without asking
    // the X server.
    bool visibleInTree() const;
    void followStateRestore();
    void followIsol (bool showing);
    void followBreathing (bool showing);
    void followCircuit();
    void runDeferredReadout();
    ModelSettings readoutSettings();
    bool readoutDeferred (int knob);
    void showReadoutText (juce::String text);
    void closeScopeWindow();
    void refreshScopeCurvesIfChanged();
    void loadScopeConstants();
    void refreshModelConstants();
    void loadReadoutConstants();
    void watchDisplay();
    void applyScaleCheck();
    void bindKnobTexts();
    void installLearnHooks (juce::Component& control, const juce::String& parameterId);
    void paintStatusStrip (juce::Graphics&, const juce::Rectangle<int>& content);
    bool statusStripOverChildren (const juce::Rectangle<int>& content) const;
    static void paintHeaderBand (juce::Graphics&, const juce::Rectangle<int>& content);
    // The face at a size: the background scaled, the header band, the circuit's overlay. Any thread.
    static juce::Image composeFace (const juce::Image& background, const juce::Image& overlay, int width, int height);
    void paintLearnOverlay (juce::Graphics&);
    const juce::Image& faceComposite (const juce::Rectangle<int>& content);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

// Opens the window's inline menu with one page, for callers outside the editor (the bank
// browser's context and tag menus, the MIDI-forget menu). `at` is in the anchor's coordinates, or
// the editor's when the anchor is null.
void showInlineMenuFor (PluginEditor& editor, juce::Component* anchor, juce::Point<int> at, MenuItems page,
                        std::function<void (int)> onResult);
