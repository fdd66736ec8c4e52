// The floating scope window as the plug-in window drives it: made on first use and kept, its
// hooks reading the processor, its place and options kept in the "scopeUI" child of the host
// state, and the poll step that keeps it in step with this window and with a restored state.

#include "PluginEditor.h"
#include "X11Connection.h"

#include "processor/PluginProcessor.h"

namespace
{
// The "open" flag of the state's "scopeUI" child (false when there is none). The host may load
// a state on another thread, so the tree is read under the state lock.
bool stateSaysScopeOpen (PluginProcessor& p)
{
    const juce::ScopedLock sl (p.stateLock);
    return ScopeState::read (p.parameters.state.getChildWithName (Product::scopeUiKey)).open;
}
} // namespace

void PluginEditor::toggleScopeWindow()
{
    if (scopeWindow == nullptr || !scopeWindow->isVisible())
    {
        openScope();
        return;
    }

    // A click raises a window that other windows hide and closes one in front. "In front" is
    // what the screen shows, not which window is active: the click itself moves the focus to this
    // window, so the scope window is almost never the active one when it arrives. A pinned window
    // can be hidden too (by another window kept on top). Where the window system cannot be asked,
    // the click closes.
    if (!scopeWindow->isActiveWindow() && scopeIsCovered())
        bringScopeToFront();
    else
        closeScopeWindow();
}

bool PluginEditor::scopeIsCovered() const
{
    auto* peer = scopeWindow != nullptr ? scopeWindow->getPeer() : nullptr;
    return peer != nullptr &&
           X11Connection::get().isCovered (X11Connection::windowOf (peer->getNativeHandle())).value_or (false);
}

void PluginEditor::openScope()
{
    if (scopeWindow == nullptr)
    {
        scopeWindow = std::make_unique<ScopeWindow>();
        auto& scope = scopeWindow->view;
        ScopeHooks::connect (scope, processor);
        loadScopeConstants();

        scope.onMeterSourceChanged = [this] { saveScopeState (true, true); };
        scopeWindow->onClose = [this]
        {
            if (scopeWindow != nullptr)
                closeScopeWindow();
        };
        scopeWindow->onBoundsChanged = [this]
        {
            // The placement made while opening is recorded by the open itself.
            if (scopeWindow != nullptr && scopeWindow->isVisible())
                saveScopeState (true, false);
        };
        scope.pinButton.onClick = [this]
        {
            scopeWindow->setAlwaysOnTop (scopeWindow->view.pinButton.getToggleState());
            saveScopeState (true, true);
        };
        scope.flatButton.onClick = [this]
        {
            scopeWindow->view.refreshCurves();
            saveScopeState (true, true);
        };
        scope.zoomButton.onClick = [this]
        {
            scopeWindow->view.stepZoom (+1);
            saveScopeState (true, true);
        };
        scope.zoomButton.onRightClick = [this]
        {
            scopeWindow->view.stepZoom (-1);
            saveScopeState (true, true);
        };

        ScopeState stored;
        {
            const juce::ScopedLock sl (processor.stateLock);
            stored = ScopeState::read (ScopeState::getOrCreateChild (processor.parameters.state));
        }
        scopeWindow->applyState (stored, getScreenBounds());
        scope.repaint();
    }

    // An existing window is only shown again: its place and options are the user's latest.
    scopeWindow->setVisible (true);
    bringScopeToFront();
    scopeWindow->view.refreshCurves();
    lastScopeInputs = ScopeHooks::readCurveInputs (processor);
    scopeButton.setToggleState (true, juce::dontSendNotification);
    saveScopeState (true, true);
}

void PluginEditor::saveScopeState (bool open, bool tellHost)
{
    {
        const juce::ScopedLock sl (processor.stateLock);
        auto child = ScopeState::getOrCreateChild (processor.parameters.state);
        if (scopeWindow != nullptr)
        {
            scopeWindow->captureState (open).write (child, true);
        }
        else
        {
            ScopeState s;
            s.open = open;
            s.write (child, false);
        }
    }

    // The host may call back into the state at once; the lock is not held across that.
    if (tellHost)
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
}

void PluginEditor::bringScopeToFront()
{
    // After the current event: a window raised inside the click that opened it would lose the
    // focus again to the window that was clicked.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<PluginEditor> (this)]
        {
            if (safe == nullptr || safe->scopeWindow == nullptr || !safe->scopeWindow->isVisible())
                return;
            // The framework asks the window manager to raise it; without a manager the window
            // raises itself.
            safe->scopeWindow->toFront (true);
            if (auto* peer = safe->scopeWindow->getPeer())
                X11Connection::get().raise (X11Connection::windowOf (peer->getNativeHandle()));
        });
}

void PluginEditor::closeScopeWindow()
{
    saveScopeState (false, true);
    scopeWindow->setVisible (false);
    scopeButton.setToggleState (false, juce::dontSendNotification);
}

void PluginEditor::loadScopeConstants()
{
    // The serial is read first: constants that change during the copy are fetched again next time.
    scopeConstantSerial = view.getModelConstantSerial();
    std::array<double, ToneCircuit::kNumConstants> constants {};
    scopeWindow->view.setModelConstants (view.copyModelConstants (constants.data()) ? constants.data() : nullptr);
}

void PluginEditor::refreshScopeCurvesIfChanged()
{
    const auto inputs = ScopeHooks::readCurveInputs (processor);
    if (inputs == lastScopeInputs)
        return;
    lastScopeInputs = inputs;
    scopeWindow->view.refreshCurves();
}

void PluginEditor::followScopeState (bool showingNow)
{
    // The scope window leaves the screen with this window and comes back with it, unless the
    // user closed it meanwhile.
    if (scopeWindow != nullptr && (showingNow || scopeSawShowing))
    {
        if (showingNow && editorHidScope)
        {
            editorHidScope = false;
            if (scopeButton.getToggleState())
            {
                scopeWindow->setVisible (true);
                bringScopeToFront();
            }
        }
        else if (!showingNow && scopeWindow->isVisible())
        {
            scopeWindow->setVisible (false);
            editorHidScope = true;
        }
    }
    scopeSawShowing = showingNow;

    if (scopeWindow != nullptr && view.getModelConstantSerial() != scopeConstantSerial)
        loadScopeConstants();

    // A restored state opens or closes the window as it says.
    const bool open = stateSaysScopeOpen (processor);
    const bool visible = scopeWindow != nullptr && scopeWindow->isVisible();

    if (visible && !open)
    {
        closeScopeWindow();
    }
    else if (visible)
    {
        refreshScopeCurvesIfChanged();
        // The meters step on this poll instead of a timer of their own.
        scopeWindow->view.followClock (nowMs());
    }
    else if (open && !editorHidScope)
    {
        openScope();
        if (scopeWindow != nullptr && scopeWindow->isVisible())
            refreshScopeCurvesIfChanged();
    }
    else if (!open && editorHidScope)
    {
        // Closed by the state while this window kept it off screen. Once is enough: the flag
        // goes, so the host is not told again at every poll while this window stays hidden.
        editorHidScope = false;
        if (scopeWindow != nullptr)
            closeScopeWindow();
        scopeButton.setToggleState (false, juce::dontSendNotification);
    }
}
