// The status strip: the help of the control under the mouse, status messages and how long they
// hold the strip, the help-text switch and the strip's geometry.

#include "PluginEditor.h"
#include "StatusStripLayout.h"

#include "EditorLayout.h"
#include "HelpTexts.h"
#include "WindowSizing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorStartup.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kStatusMessageHoldMs = 4000;
// Presses on the strip this soon after an accepted one are the same click bouncing, or a double
// click, and must not switch help straight back.
constexpr juce::int32 kStripClickIgnoreMs = 60;
} // namespace

juce::uint32 PluginEditor::nowMs() const { return clock ? clock() : juce::Time::getMillisecondCounter(); }

juce::ModifierKeys PluginEditor::modifiersNow() const
{
    return modifierSource ? modifierSource() : juce::ModifierKeys::getCurrentModifiersRealtime();
}

bool PluginEditor::isUnderMouse (const juce::Component& c) const
{
    // The component the framework last delivered the pointer's events to, or one inside it. The
    // framework keeps it current as the pointer moves, enters and leaves the window, so this is
    // read from the component tree alone. (Component::isShowing would also ask the X server
    // whether the window is minimised: one round trip per control, every poll tick.)
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (!p->isVisible())
            return false;
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == &c || c.isParentOf (under)))
            return true;
    return false;
}

//==============================================================================
juce::String PluginEditor::helpKeyFor (const juce::Component& c) const
{
    if (&c == &ampButton)
        return "tt_amp";
    if (&c == &bypassSwitch)
        return "tt_bypass";
    if (&c == &isolButton)
        return "tt_isol";
    if (&c == &matchButton)
        return "tt_match";
    if (&c == &menuButton)
        return "tt_menu";
    if (&c == &midiLearnButton)
        return "tt_midilearn";
    if (&c == &scopeButton)
        return "tt_scope";
    if (&c == &inOutSwitch)
        return "tt_inout";
    if (&c == &valveAreaLeft || &c == &valveAreaRight)
        return "tt_valve";
    if (&c == &inputLamp)
        return "tt_inputlamp";
    if (bar != nullptr && &c == bar.get())
        return "tt_preset";
    if (&c == &abStrip)
        return "tt_ab";
    return c.getName();
}

juce::String PluginEditor::helpFor (juce::Component& control) const
{
    return HelpTexts::tooltipText (helpKeyFor (control),
                                   [this] (const juce::String& key) { return liveHelpValue (key); });
}

void PluginEditor::showHelpFor (juce::Component& control)
{
    if (!PluginProcessor::helpTextsOn.load() || !hoverTargets.contains (&control))
        return;
    statusText = helpFor (control);
    shownHelp = statusText;
    repaintStatusStrip();
}

void PluginEditor::refreshHelpIfShown (juce::Component& control)
{
    if (!PluginProcessor::helpTextsOn.load() || !hoverTargets.contains (&control) || !isUnderMouse (control))
        return;
    if (statusHeld (nowMs()))
        return;

    auto text = helpFor (control);
    if (text == shownHelp)
        return;
    statusText = text;
    shownHelp = std::move (text);
    hoveredControl = &control;
    repaintStatusStrip();
}

void PluginEditor::mouseEnter (const juce::MouseEvent& e)
{
    if (statusHeld (nowMs()))
        return;

    auto* entered = e.eventComponent;
    if (entered == nullptr || !hoverTargets.contains (entered))
        return;

    hoveredControl = entered;
    // With help off the strip empties as it would at the next poll; otherwise a help text shown
    // before another window switched help off would stay, since the poll sees no new control.
    statusText = PluginProcessor::helpTextsOn.load() ? helpFor (*entered) : juce::String();
    shownHelp = statusText;
    repaintStatusStrip();
}

void PluginEditor::mouseExit (const juce::MouseEvent&) {}

void PluginEditor::updateStatusStrip()
{
    // The browser has its own status line for what lies under the mouse there.
    if (browser != nullptr && browser->isVisible() && isUnderMouse (*browser))
        return;

    juce::Component* under = nullptr;
    for (auto* target : hoverTargets)
        if (target != nullptr && isUnderMouse (*target))
        {
            under = target;
            break;
        }

    if (under == hoveredControl && !rereadHover)
        return;
    if (statusHeld (nowMs()))
        return;

    rereadHover = false;
    hoveredControl = under;
    if (!PluginProcessor::helpTextsOn.load())
        statusText.clear();
    else
        statusText = under != nullptr ? helpFor (*under) : HelpTexts::welcome;
    shownHelp = statusText;
    repaintStatusStrip();
}

//==============================================================================
void PluginEditor::holdStatus (juce::uint32 milliseconds)
{
    statusHoldUntil = nowMs() + milliseconds;
    // 0 means no hold; a hold that happens to end exactly there ends a millisecond later.
    if (statusHoldUntil == 0)
        statusHoldUntil = 1;
}

bool PluginEditor::statusHeld (juce::uint32 now)
{
    if (statusHoldUntil == 0)
        return false;
    // The counter wraps every 49.7 days: only the signed difference says which time is later.
    if (static_cast<juce::int32> (statusHoldUntil - now) > 0)
        return true;
    statusHoldUntil = 0;
    return false;
}

void PluginEditor::showStatusMessage (const juce::String& message)
{
    statusText = message;
    holdStatus (kStatusMessageHoldMs);
    repaintStatusStrip();
}

//==============================================================================
void PluginEditor::toggleHelpTexts()
{
    auto on = PluginProcessor::helpTextsOn.load();
    while (!PluginProcessor::helpTextsOn.compare_exchange_weak (on, !on))
    {
    }

    // Every instance reads the switch when the next one starts; a settings file that cannot be
    // written leaves only this process's switch changed, and the user is told so.
    juce::String whyNot;
    const bool stored = ProcessorStartup::storeHelpTextSwitch (PresetStore::globalsSettingsOptions(), !on, &whyNot);

    rereadHover = true;
    hoveredControl = nullptr;
    repaint();
    if (!stored)
        showStatusMessage (juce::String ("HELP TEXTS - switched ") + (on ? "off" : "on") +
                           " for now, but NOT stored for the next start: " + whyNot);
}

void PluginEditor::mouseDown (const juce::MouseEvent& e)
{
    // A click beside the About window (it handles clicks on itself) closes it at the next poll.
    if (aboutWindow != nullptr && aboutWindow->isVisible())
    {
        aboutWindow->shown = 0;
        return;
    }

    // Presses on the hover targets arrive here too (the editor listens to them): only a press on
    // the face itself can be a click in the strip.
    if (e.eventComponent != this || e.mods.isRightButtonDown())
        return;
    if (aboutWindow->shown != 0 || (midiMapPanel != nullptr && midiMapPanel->isVisible()) ||
        (browser != nullptr && browser->isVisible()) || inlineMenu.isVisible() || processor.midiMap.learnMode.load())
        return;
    if (!statusStripArea().contains (e.position))
        return;

    const auto now = nowMs();
    if (stripClickSeen)
    {
        const auto since = static_cast<juce::int32> (now - lastStripClickMs);
        if (since >= 0 && since <= kStripClickIgnoreMs)
            return;
    }

    toggleHelpTexts();
    lastStripClickMs = now;
    stripClickSeen = true;
}

//==============================================================================
juce::Rectangle<float> PluginEditor::statusStripArea() const
{
    return EditorLayout::Frame (contentArea()).artF (EditorLayout::kStatusStrip);
}

void PluginEditor::repaintStatusStrip()
{
    // A long text makes the strip taller, and the next one may be short: repaint all it can take.
    const auto strip = StatusStripLayout::largestArea (contentArea(), statusStripArea());
    const auto area = juce::Rectangle<int>::leftTopRightBottom (
        static_cast<int> (std::floor (strip.getX())), static_cast<int> (std::floor (strip.getY())),
        static_cast<int> (std::ceil (strip.getRight())), static_cast<int> (std::ceil (strip.getBottom())));
    repaint (area.expanded (1));
}

int PluginEditor::statusStripTop() const
{
    const auto content = contentArea();
    const float y0 = static_cast<float> (content.getY());
    const float top = std::floor (y0 + EditorLayout::kStatusStrip.y * static_cast<float> (content.getHeight()) /
                                           static_cast<float> (WindowSizing::kArtHeight));
    const float scale = scaleFactor > 0.0f ? scaleFactor : 1.0f;
    return juce::jlimit (1, WindowSizing::kDesignHeight, static_cast<int> (std::floor ((top - y0) / scale)));
}
