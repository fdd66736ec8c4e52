// The inline menu, placed in design units and scaled with the face, and the overlays that take
// the window over (the About window and the MIDI-mapping panel): the face's
// children are hidden and a blurred picture of the face is painted behind them. Also the MIDI map
// file dialogs, which the main menu and the panel's buttons open.

#include "PluginEditor.h"

#include "WindowSizing.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int kBlurKernelSize = 7;
constexpr float kBlurRadius = 3.0f;

void refuseFocusBelow (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
            button->setWantsKeyboardFocus (false);
        refuseFocusBelow (*child);
    }
}

juce::Image blurred (const juce::Image& snapshot)
{
    auto result = snapshot.createCopy();
    juce::ImageConvolutionKernel kernel (kBlurKernelSize);
    kernel.createGaussianBlur (kBlurRadius);
    kernel.applyToImage (result, snapshot, result.getBounds());
    return result;
}
} // namespace

void showInlineMenuFor (PluginEditor& editor, juce::Component* anchor, juce::Point<int> at, MenuItems page,
                        std::function<void (int)> onResult)
{
    MenuPages pages;
    pages.push_back (std::move (page));
    editor.showInlineMenu (anchor, at, std::move (pages), std::move (onResult));
}

void PluginEditor::showInlineMenu (juce::Component* anchor, juce::Point<int> at, MenuPages pages,
                                   std::function<void (int)> onResult)
{
    const float s = scaleFactor > 0.0f ? scaleFactor : 1.0f;
    const auto origin = contentArea().getPosition();

    // The menu lives in design units, like everything on the face, and the transform that places
    // the face scales it.
    const auto p = anchor != nullptr ? getLocalPoint (anchor, at) : at;
    const juce::Point<int> designAnchor (juce::roundToInt (static_cast<float> (p.x - origin.x) / s),
                                         juce::roundToInt (static_cast<float> (p.y - origin.y) / s));

    const auto t =
        juce::AffineTransform::scale (s).translated (static_cast<float> (origin.x), static_cast<float> (origin.y));
    inlineMenu.setTransform (t);
    inlineMenu.getBackdrop().setTransform (t);

    // The menu never covers the status strip, which may be explaining the entry under the mouse.
    const int stripTop = statusStripTop();
    inlineMenu.show (*this, { designAnchor.x, juce::jmin (designAnchor.y, stripTop) },
                     { 0, 0, WindowSizing::kDesignWidth, stripTop }, std::move (pages), std::move (onResult));
    layoutMenuBackdrop();
}

//==============================================================================
void PluginEditor::hideChildrenForOverlay()
{
    for (auto* child : getChildren())
    {
        if (child == aboutWindow.get() || child == midiMapPanel.get() || !child->isVisible() ||
            dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            continue;
        hiddenForOverlay.emplace_back (child);
        child->setVisible (false);
    }
}

void PluginEditor::setChildrenShown (bool shown)
{
    if (!shown)
    {
        inlineMenu.dismiss();
        juce::PopupMenu::dismissAllActiveMenus();
        hideChildrenForOverlay();
        return;
    }

    const bool panelUp = midiMapPanel != nullptr && midiMapPanel->isVisible();
    if (aboutWindow->shown != 0 || panelUp)
        return;

    for (auto& child : hiddenForOverlay)
        if (child != nullptr)
            child->setVisible (true);
    hiddenForOverlay.clear();
}

void PluginEditor::syncAboutOverlay()
{
    const bool open = aboutWindow->shown != 0;
    if (open == aboutShownApplied)
        return;

    aboutWindow->setVisible (open);
    if (open)
        aboutWindow->toFront (false);
    setChildrenShown (!open);
    aboutShownApplied = open;
    repaint();
}

void PluginEditor::showAbout()
{
    const bool panelUp = midiMapPanel != nullptr && midiMapPanel->isVisible();
    const bool keepPicture = (aboutWindow->shown != 0 || panelUp) && backdrop.isValid();

    juce::Image snapshot;
    if (!keepPicture)
        snapshot = createComponentSnapshot (contentArea().getIntersection (getLocalBounds()), true, 1.0f);

    // Bring the window in line with the flag as it is, so the next poll sees it change.
    aboutWindow->setVisible (aboutWindow->shown != 0);
    setChildrenShown (aboutWindow->shown == 0);
    aboutShownApplied = aboutWindow->shown != 0;
    aboutWindow->shown = 1;

    if (snapshot.isValid())
        backdrop = blurred (snapshot);
    repaint();
}

void PluginEditor::showMidiManagePanel()
{
    const bool panelUp = midiMapPanel != nullptr && midiMapPanel->isVisible();
    const bool keepPicture = (aboutWindow->isVisible() || panelUp) && backdrop.isValid();

    juce::Image snapshot;
    if (!keepPicture)
        snapshot = createComponentSnapshot (contentArea().getIntersection (getLocalBounds()), true, 1.0f);

    if (midiMapPanel == nullptr)
    {
        midiMapPanel = std::make_unique<t46p::MidiMapManagePanel> (processor);
        midiMapPanel->onLoad = [this] { loadMidiMappingsDialog(); };
        midiMapPanel->onSave = [this] { saveMidiMappingsDialog(); };
        midiMapPanel->onClose = [this] { onMidiPanelClosed(); };
        addChildComponent (*midiMapPanel);
        refuseFocusBelow (*midiMapPanel);
    }

    layoutMidiPanel();

    inlineMenu.dismiss();
    juce::PopupMenu::dismissAllActiveMenus();
    hideChildrenForOverlay();
    midiMapPanel->refresh();
    midiMapPanel->setVisible (true);
    midiMapPanel->toFront (false);

    if (snapshot.isValid())
        backdrop = blurred (snapshot);
    repaint();
}

void PluginEditor::onMidiPanelClosed()
{
    if (midiMapPanel != nullptr)
        midiMapPanel->setVisible (false);
    setChildrenShown (true);
    repaint();
}

void PluginEditor::connectMidiFiles()
{
    midiFiles.onMapLoaded = [this]
    {
        if (midiMapPanel != nullptr)
            midiMapPanel->refresh();
        repaint();
    };
    midiFiles.onStatus = [this] (const juce::String& message)
    {
        // The status strip is covered while the panel is up; the panel shows the message itself.
        if (midiMapPanel != nullptr && midiMapPanel->isVisible())
            midiMapPanel->showNotice (message);
        else
            showStatusMessage (message);
    };
}

void PluginEditor::loadMidiMappingsDialog() { midiFiles.loadMidiMappingsDialog(); }

void PluginEditor::saveMidiMappingsDialog() { midiFiles.saveMidiMappingsDialog(); }
