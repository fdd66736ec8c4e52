// The window's size: its first size, its limits, display and scale changes, the width kept in the
// host state and in the startup Default, and the rules that depend on the wrapper and the host.

#include "PluginEditor.h"

#include "WindowSizing.h"
#include "X11Connection.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int kLv2MaximumSize = 16384;
constexpr int kWidthRestoreTicks = 90; // about 3 s of polls
constexpr int kWidthRestoreMaxAttempts = 2;
constexpr int kReaperNudgeTicks = 9;
constexpr int kHostFollowGraceTicks = 60;
constexpr int kHostFollowThreshold = 3;
constexpr int kHostFollowLateThreshold = 9;
constexpr int kIsViewable = 2;

unsigned long nativeWindowOf (const juce::ComponentPeer& peer)
{
    return X11Connection::windowOf (peer.getNativeHandle());
}

bool anyMouseButtonHeld() { return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown(); }
} // namespace

float PluginEditor::editorScale() const noexcept { return WindowSizing::transformScale (getTransform()); }

const juce::Displays::Display* PluginEditor::displayForEditor() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (displays.displays.isEmpty())
        return nullptr;

    if (isShowing() && getPeer() != nullptr)
    {
        const auto bounds = getScreenBounds();
        if (bounds.getWidth() > 0 && bounds.getHeight() > 0)
        {
            // The display that holds most of the window; on a tie the later one.
            const juce::Displays::Display* best = nullptr;
            juce::int64 bestArea = -1;
            for (const auto& display : displays.displays)
            {
                const auto overlap = display.userArea.getIntersection (bounds);
                const auto area =
                    static_cast<juce::int64> (juce::jmax (0, overlap.getWidth())) * juce::jmax (0, overlap.getHeight());
                if (area >= bestArea)
                {
                    best = &display;
                    bestArea = area;
                }
            }
            return best;
        }
    }

    const auto mouse = juce::Desktop::getMousePosition();
    for (const auto& display : displays.displays)
        if (display.userArea.contains (mouse))
            return &display;

    return displays.getPrimaryDisplay();
}

int PluginEditor::fittedWidth (const juce::Displays::Display* display) const
{
    const auto area =
        display != nullptr ? display->userArea : juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    return WindowSizing::fittedWidth (area, editorScale());
}

juce::Rectangle<int> PluginEditor::contentArea() const
{
    return WindowSizing::contentArea (getWidth(), getHeight(), hostRules.lv2, lv2FittedWidth);
}

int PluginEditor::initialWidth() const
{
    int saved = 0;
    {
        const juce::ScopedLock sl (processor.stateLock);
        saved = processor.parameters.state.getProperty (Product::uiWidthKey, 0);
    }
    const int stored = saved > 0 ? 0 : PresetStore::readDefaultUiWidth();
    return WindowSizing::initialWidth (saved, stored, fittedWidth (displayForEditor()));
}

void PluginEditor::applySizeLimits()
{
    const auto* display = displayForEditor();
    lastUserArea =
        display != nullptr ? display->userArea : juce::Desktop::getInstance().getDisplays().getTotalBounds (true);

    const int fitted = fittedWidth (display);
    const int fittedHeight = WindowSizing::heightForWidth (fitted);
    const auto minimum =
        WindowSizing::minimumSize (hostRules.reaperHost, WindowSizing::effectiveScale (editorScale()), fitted);
    minWidth = minimum.x;
    minHeight = minimum.y;

    if (hostRules.lv2)
    {
        // The host owns an LV2 window's size; the content area is capped instead.
        lv2FittedWidth = fitted;
        lv2FittedHeight = fittedHeight;
        setResizeLimits (minWidth, minHeight, kLv2MaximumSize, juce::jmax (fittedHeight, kLv2MaximumSize));
    }
    else
    {
        setResizeLimits (minWidth, minHeight, fitted, fittedHeight);
    }
    ownConstrainer.setSizeLimits (minWidth, minHeight, fitted, fittedHeight);

    if (hostRules.hostMayNotResize())
        setResizable (false, true);

    if (!hostRules.lv2 && fitted < getWidth())
        setSize (fitted, fittedHeight);
}

void PluginEditor::configureWindow()
{
    if (hostRules.lv2)
    {
        reaperNudgeTicks = hostRules.isReaperLv2() ? kReaperNudgeTicks : 0;
        hostFollowGraceTicks = hostRules.isArdourOrMixbusLv2() ? kHostFollowGraceTicks : 0;
    }

    setResizable (true, !hostRules.lv2);

    if (hostRules.isReaperLv2())
    {
        ownConstrainer.setFixedAspectRatio (WindowSizing::kAspect);
        cornerResizer = std::make_unique<juce::ResizableCornerComponent> (this, &ownConstrainer);
        addAndMakeVisible (*cornerResizer);
    }
    if (!hostRules.lv2)
        if (auto* frameworkConstrainer = getConstrainer())
            frameworkConstrainer->setFixedAspectRatio (WindowSizing::kAspect);

    {
        const juce::ScopedLock sl (processor.stateLock);
        savedWidthAtOpen = processor.parameters.state.getProperty (Product::uiWidthKey, 0);
    }

    const int width = initialWidth();
    const int height = WindowSizing::heightForWidth (width);
    setSize (width, height);
    applySizeLimits();

    if (!hostRules.lv2)
    {
        // Some hosts size their frame only on a change they see; one real change makes every
        // host take the window's size.
        setSize (getWidth() + 1, getHeight() + 1);
        setSize (width, height);
    }

    if (hostRules.reaperHost && savedWidthAtOpen > 0 && savedWidthAtOpen < getWidth() - 1)
    {
        widthRestoreRef = getWidth();
        widthRestoreTicks = kWidthRestoreTicks;
    }

    startTimer (displayTimer, displayIntervalMs);
}

void PluginEditor::setScaleFactor (float newScale)
{
    // Wrappers also hand over the scale the window already has (the VST3 client does so for every
    // new window); only a real change needs the hosts' frames to be nudged.
    const bool scaleChanged = std::abs (newScale - editorScale()) > 1.0e-4f;
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    applySizeLimits();

    const int fitted = fittedWidth (displayForEditor());
    if (fitted < getWidth())
        setSize (fitted, WindowSizing::heightForWidth (fitted));

    if (!hostRules.lv2 && scaleChanged)
    {
        juce::Component::SafePointer<PluginEditor> safe (this);
        juce::MessageManager::callAsync (
            [safe]
            {
                if (auto* editor = safe.getComponent())
                    editor->applyScaleCheck();
            });
    }
}

void PluginEditor::applyScaleCheck()
{
    // Hosts apply a new scale in steps; checked again once they are done.
    const int fitted = fittedWidth (displayForEditor());
    const int width = getWidth(), height = getHeight();

    if (fitted < width)
    {
        setSize (fitted, WindowSizing::heightForWidth (fitted));
    }
    else if (!hostRules.lv2 && width > 1)
    {
        setSize (width - 1, height);
        setSize (width, height);
    }
}

void PluginEditor::watchDisplay()
{
    if (const auto* display = displayForEditor(); display != nullptr && display->userArea != lastUserArea)
        applySizeLimits();
}

void PluginEditor::moved()
{
    juce::AudioProcessorEditor::moved();
    watchDisplay();
}

void PluginEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    if (hostRules.lv2 && minWidth > 0)
        applyX11MinSizeHint();
}

void PluginEditor::parentSizeChanged()
{
    juce::AudioProcessorEditor::parentSizeChanged();
    if (hostRules.lv2 && minWidth > 0)
        applyX11MinSizeHint();
}

void PluginEditor::reapplySavedWidth()
{
    if (widthRestoreTicks <= 0)
        return;

    if (--widthRestoreTicks == 0 || widthRestoreAttempts > kWidthRestoreMaxAttempts)
    {
        widthRestoreTicks = 0;
        return;
    }

    const float sPrime = WindowSizing::effectiveScale (editorScale());
    const bool settled = hostRules.reaperHost && sPrime > 1.0f && reaperNudgeTicks <= 0 && nudgeWidth == 0 &&
                         nudgeHeight == 0 && !anyMouseButtonHeld() && std::abs (getWidth() - widthRestoreRef) <= 1;
    if (!settled)
    {
        widthRestoreStable = 0;
        return;
    }

    if (++widthRestoreStable <= 2)
        return;
    widthRestoreStable = 0;

    const int fitted = fittedWidth (displayForEditor());
    const int lowest = juce::jmin (WindowSizing::roundHalfEven (WindowSizing::kReaperMinimumWidth / sPrime), fitted);
    const int target = juce::jlimit (lowest, fitted, savedWidthAtOpen);

    if (std::abs (target - getWidth()) <= 1)
        return;

    ++widthRestoreAttempts;
    setSize (target, WindowSizing::heightForWidth (target));
}

void PluginEditor::followHostWindow()
{
    const bool reaper = hostRules.isReaperLv2();
    if (!reaper && !hostRules.isArdourOrMixbusLv2())
        return;

    if (reaper)
    {
        if (reaperNudgeTicks > 0 && isShowing())
        {
            // REAPER draws a freshly opened LV2 window at a stale size until it sees a resize.
            if (--reaperNudgeTicks == 0)
            {
                nudgeDelta = minWidth >= getWidth() ? 1 : -1;
                nudgeWidth = getWidth();
                nudgeHeight = getHeight();
                setSize (getWidth() + nudgeDelta, getHeight());
                return;
            }
        }
        else if (nudgeWidth != 0 || nudgeHeight != 0)
        {
            if (getWidth() == nudgeWidth + nudgeDelta && getHeight() == nudgeHeight)
                setSize (nudgeWidth, nudgeHeight);
            nudgeWidth = nudgeHeight = 0;
        }
    }

    if (reaperNudgeTicks != 0 || nudgeWidth != 0 || nudgeHeight != 0)
        return;

    const auto forget = [this] { hostStableTicks = lastParentWidth = lastParentHeight = 0; };
    juce::Point<int> window, parent;
    auto* peer = getPeer();

    if (peer == nullptr || anyMouseButtonHeld() || !queryHostWindowSizes (peer, window, parent) || parent.x <= 0 ||
        parent.y <= 0)
    {
        forget();
        return;
    }

    const int ew = window.x, eh = window.y, pw = parent.x, ph = parent.y;
    const bool shrunk = ew - 1 > pw || eh - 1 > ph;
    bool goOn = false;
    int threshold = kHostFollowThreshold;

    if (pw > ew + 1)
    {
        if (hostFollowGraceTicks > 0)
            --hostFollowGraceTicks;
        goOn = reaper ? shrunk : true;
    }
    else
    {
        bool late = false;
        if (hostFollowGraceTicks > 0)
        {
            --hostFollowGraceTicks;
            late = shrunk && ph <= eh + 1;
        }
        if (reaper)
        {
            goOn = shrunk;
        }
        else
        {
            goOn = ph > eh + 1 || late;
            threshold = late ? kHostFollowLateThreshold : kHostFollowThreshold;
        }
    }

    if (!goOn)
    {
        forget();
        return;
    }

    if (pw != lastParentWidth || ph != lastParentHeight)
    {
        lastParentWidth = pw;
        lastParentHeight = ph;
        hostStableTicks = 1;
        return;
    }

    if (++hostStableTicks < threshold || (pw == appliedParentWidth && ph == appliedParentHeight) || ew <= 0 ||
        getWidth() <= 0)
        return;

    const double ratio = static_cast<double> (ew) / getWidth(); // device pixels per logical pixel
    appliedParentWidth = pw;
    appliedParentHeight = ph;
    const int width = juce::jmax (minWidth, WindowSizing::roundHalfEven (pw / ratio));
    const int height = juce::jmax (minHeight, WindowSizing::roundHalfEven (ph / ratio));
    if (width != getWidth() || height != getHeight())
        setSize (width, height);
}

bool PluginEditor::queryHostWindowSizes (juce::ComponentPeer* peer, juce::Point<int>& windowSize,
                                         juce::Point<int>& parentSize) const
{
    if (peer == nullptr)
        return false;

    const auto sizes = X11Connection::get().hostWindowSizes (nativeWindowOf (*peer));
    if (!sizes)
        return false;

    windowSize = { sizes->width, sizes->height };
    parentSize = { sizes->parentWidth, sizes->parentHeight };
    return true;
}

bool PluginEditor::isShowingAndViewable() const
{
    // A host may unmap its window while every component still counts as showing. The X server's
    // map state answers both questions, minimised included, in the one round trip this poll makes;
    // Component::isShowing would ask it a second time (for the window-manager state).
    if (const auto* peer = getPeer())
    {
        if (!visibleInTree())
            return false;
        if (const auto state = X11Connection::get().mapState (nativeWindowOf (*peer)))
            return *state == kIsViewable;
    }

    return isShowing();
}

void PluginEditor::applyX11MinSizeHint()
{
    auto* peer = getPeer();
    if (peer == nullptr)
        return;

    const auto area = peer->getComponent().getLocalArea (
        this, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (minWidth), static_cast<float> (minHeight)));
    const double scale = peer->getPlatformScaleFactor();
    X11Connection::get().setMinimumSizeHint (nativeWindowOf (*peer),
                                             WindowSizing::roundHalfEven (area.getWidth() * scale),
                                             WindowSizing::roundHalfEven (area.getHeight() * scale));
}

void PluginEditor::saveUiWidth()
{
    const juce::ScopedLock sl (processor.stateLock);
    processor.parameters.state.setProperty (Product::uiWidthKey, contentArea().getWidth(), nullptr);
}

bool PluginEditor::setDefaultSize()
{
    saveUiWidth();

    const PresetStore::BankLock bankLock; // lessens contention; the rewrite is right without it
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    const auto record = view.getLoadedPreset();
    const bool defaultLoaded = record.file == defaultFile;
    // Only a record that still matches the file may follow this rewrite: had the Default been
    // edited outside since it was loaded, taking the new time would hide that edit from SAVE.
    const auto seen = PresetStore::identityWithContent (defaultFile);
    const bool recordWasCurrent = defaultLoaded && (record.modTime != 0 || record.identity.isKnown()) &&
                                  !PresetStore::changedOnDisk (record.file, record.modTime, record.identity);

    PresetStore::FileIdentity replaced, written;
    const bool ok = PresetStore::storeWindowWidth (contentArea().getWidth(), &replaced, &written);

    // The same goes for another instance's Default written between that look and the rewrite: the
    // width went into theirs, which this instance never loaded.
    if (ok && recordWasCurrent && PresetStore::describesSameContents (replaced, seen))
        processor.setCurrentPreset (record.file, record.name, written);

    // The Default's file just changed: an open, idle browser shows it at once.
    if (browser != nullptr && browser->isVisible() && !browser->isPanelOpen())
        browser->refresh();

    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
    return ok;
}
