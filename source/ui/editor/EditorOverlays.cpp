// What floats above the face inside the window: the inline menu, placed in design units and
// scaled with the face, and the overlays (About, the MIDI-mapping panel), which hide the face's
// controls behind a blurred picture of it and give back exactly what they hid.

#include "PluginEditor.h"

#include "WindowSizing.h"
#include "processor/PluginProcessor.h"

namespace
{
// The blur behind an overlay: the framework's Gaussian kernel of this size and radius.
constexpr int kBlurKernelSize = 7;
constexpr float kBlurRadius = 3.0f;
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

    // The menu lives in design units, like everything on the face, and the same transform that
    // scales the face scales it.
    const auto p = anchor != nullptr ? getLocalPoint (anchor, at) : at;
    const juce::Point<int> designAnchor (juce::roundToInt (static_cast<float> (p.x - origin.x) / s),
                                         juce::roundToInt (static_cast<float> (p.y - origin.y) / s));

    const auto t =
        juce::AffineTransform::scale (s).translated (static_cast<float> (origin.x), static_cast<float> (origin.y));
    inlineMenu.setTransform (t);
    inlineMenu.getBackdrop().setTransform (t);

    // The menu never covers the status strip: it may say what the highlighted entry does.
    const int stripTop = statusStripTop();
    inlineMenu.show (*this, { designAnchor.x, juce::jmin (designAnchor.y, stripTop) },
                     { 0, 0, WindowSizing::kDesignWidth, stripTop }, std::move (pages), std::move (onResult));
    layoutMenuBackdrop();
}

//==============================================================================
bool PluginEditor::aboutFlag() const
{
    // The About window keeps its own open flag and clears it when it closes.
    return aboutWindow != nullptr && static_cast<bool> (aboutWindow->getProperties()["shown"]);
}

void PluginEditor::setAboutFlag (bool open)
{
    if (aboutWindow != nullptr)
        aboutWindow->getProperties().set ("shown", open);
}

void PluginEditor::hideChildrenForOverlay()
{
    for (auto* child : getChildren())
    {
        if (child == aboutWindow.get() || child == midiMapPanel.get() || !child->isVisible() ||
            dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            continue;
        // Only visible children are taken, so none is listed twice.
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

    if (aboutFlag() || (midiMapPanel != nullptr && midiMapPanel->isVisible()))
        return;

    for (auto& child : hiddenForOverlay)
        if (child != nullptr)
            child->setVisible (true);
    hiddenForOverlay.clear();
}

void PluginEditor::syncAboutOverlay()
{
    const bool open = aboutFlag();
    if (open == aboutFlagApplied)
        return;

    if (aboutWindow != nullptr)
        aboutWindow->setVisible (open);
    setChildrenShown (!open);
    aboutFlagApplied = open;
    repaint();
}

void PluginEditor::showAbout()
{
    const bool overlayUp = aboutFlag() || (midiMapPanel != nullptr && midiMapPanel->isVisible());
    const bool newPicture = !(overlayUp && backdrop.isValid());

    // Taken before anything is hidden: the picture is of the face as the user left it.
    juce::Image snapshot;
    if (newPicture)
        snapshot = createComponentSnapshot (contentArea(), true, 1.0f);

    // Bring the window in line with the flag as it stands, then raise it; the next poll tick shows
    // the About window and hides the face.
    const bool current = aboutFlag();
    if (aboutWindow != nullptr)
        aboutWindow->setVisible (current);
    setChildrenShown (!current);
    setAboutFlag (true);

    if (snapshot.isValid())
    {
        backdrop = snapshot.createCopy();
        juce::ImageConvolutionKernel kernel (kBlurKernelSize);
        kernel.createGaussianBlur (kBlurRadius);
        kernel.applyToImage (backdrop, snapshot, backdrop.getBounds());
    }
    repaint();
}

void PluginEditor::onMidiPanelClosed()
{
    if (midiMapPanel != nullptr)
        midiMapPanel->setVisible (false);

    if (!aboutFlag() && (midiMapPanel == nullptr || !midiMapPanel->isVisible()))
    {
        for (auto& child : hiddenForOverlay)
            if (child != nullptr)
                child->setVisible (true);
        hiddenForOverlay.clear();
    }
    repaint();
}
