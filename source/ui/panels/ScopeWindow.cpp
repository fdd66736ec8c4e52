/*
 * Hosts the scope view in a native-titled, resizable floating window whose size limits come from
 * ScopeState. applyState and captureState translate between a stored ScopeState and the window's
 * bounds plus the view's PIN, FLAT, zoom and meter-source options. Moving, resizing and the close
 * button only report to the owner through onBoundsChanged and onClose.
 */
#include "ScopeWindow.h"

ScopeWindow::ScopeWindow()
    : juce::DocumentWindow ("T46 SCOPE", ScopeColours::background, juce::DocumentWindow::closeButton, true)
{
    setUsingNativeTitleBar (true);
    // The view is a member, so the window must show it without taking ownership; false keeps the
    // window's size rather than fitting it to the view.
    setContentNonOwned (&view, false);
    setResizable (true, false);
    setResizeLimits (ScopeState::kMinWidth, ScopeState::kMinHeight, ScopeState::kMaxWidth, ScopeState::kMaxHeight);
    // The style flags (resizable, no key presses) are read when the native window is made.
    recreateDesktopWindow();
}

ScopeWindow::~ScopeWindow()
{
    // Taking the window off the desktop moves and resizes it; the owner must not record that.
    onClose = nullptr;
    onBoundsChanged = nullptr;
    clearContentComponent();
}

void ScopeWindow::applyState (const ScopeState& state, juce::Rectangle<int> editorOnScreen)
{
    setBounds (state.placeWindow (displayUserAreas(), editorOnScreen));

    view.pinButton.setToggleState (state.pin, juce::dontSendNotification);
    view.setZoom (state.zoom);
    view.flatButton.setToggleState (state.ghost, juce::dontSendNotification);
    // This repaints the meters but does not call onMeterSourceChanged.
    view.setMeterShowsInput (state.meterIn);
    // PIN both sets the toggle and keeps the window above others.
    setAlwaysOnTop (state.pin);
}

ScopeState ScopeWindow::captureState (bool open) const
{
    ScopeState s;
    s.open = open;
    s.x = getX();
    s.y = getY();
    s.w = getWidth();
    s.h = getHeight();
    s.pin = view.pinButton.getToggleState();
    s.ghost = view.flatButton.getToggleState();
    s.zoom = view.getZoomDb();
    s.meterIn = view.isMeterShowingInput();
    // The window's live bounds are a real position, so the state records one.
    s.hasPosition = true;
    return s;
}

juce::Array<juce::Rectangle<int>> ScopeWindow::displayUserAreas()
{
    juce::Array<juce::Rectangle<int>> areas;
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        areas.add (d.userArea);
    return areas;
}

void ScopeWindow::resized()
{
    juce::DocumentWindow::resized();
    if (onBoundsChanged)
        onBoundsChanged();
}

void ScopeWindow::moved()
{
    juce::DocumentWindow::moved();
    if (onBoundsChanged)
        onBoundsChanged();
}

int ScopeWindow::getDesktopWindowStyleFlags() const
{
    // Key presses are always refused, and the resizable flag is added only when resizing is on.
    auto styleFlags = juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
    if (isResizable())
        styleFlags |= juce::ComponentPeer::windowIsResizable;
    return styleFlags;
}

void ScopeWindow::closeButtonPressed()
{
    // The window is neither hidden nor deleted here; the owner decides what closing means.
    if (onClose)
        onClose();
}
