/*
 * Draws the About panel: a translucent rounded black background, the logo, three centred
 * paragraphs of version, build date and wrapper, and a link to the user guide along the bottom.
 * The layout follows the orientation: wider than high puts the logo in the left half and the text
 * in the right half; otherwise the logo sits near the top and the text fills the lower 80 percent.
 * Sizes scale with the window from a 480 × 250 base. The link shows only while the guide exists as
 * a file, checked at construction and each time the panel becomes visible; a click anywhere off
 * the link clears shown.
 */
#include "VersionWindowGui.h"

#include "UserGuides.h"
#include "processor/PluginProcessor.h"
#include "shared/ExternalProgram.h"
#include "ui/controls/ControlArt.h"
#include "ui/controls/EmbeddedFonts.h"
#include "ui/controls/Palette.h"

#ifndef T46_PRODUCT_VERSION
#error "T46_PRODUCT_VERSION comes from the build (the project's version)"
#endif

namespace
{
constexpr float kBackgroundOpacity = 0.8f;
constexpr float kCornerShare = 0.02f;    // corner size as a share of the width
constexpr float kBaseFontHeight = 12.0f; // at the base height
constexpr float kLogoShare = 0.3f;       // side of the logo square as a share of the width
constexpr int kMaxLines = 10;
constexpr int kOsNameLength = 7;

} // namespace

// Built with an empty URL; clicked is overridden, so the button's own URL handling never runs.
VersionWindowGui::GuideLink::GuideLink() : juce::HyperlinkButton (Product::name + " User Guide (PDF)", juce::URL()) {}

juce::File VersionWindowGui::GuideLink::findGuide() const
{
    const auto guide = UserGuides::find (UserGuides::mainGuideCode(), UserGuides::searchFolders());
    // A folder at the guide's path does not count; only an existing file is returned.
    return guide.existsAsFile() ? guide : juce::File();
}

void VersionWindowGui::GuideLink::clicked()
{
    // The guide is looked up again on each click, so one removed since the panel opened is simply
    // not opened.
    if (const auto guide = findGuide(); guide != juce::File())
        ExternalProgram::openWithDesktop (guide.getFullPathName());
}

VersionWindowGui::VersionWindowGui (PluginProcessor& p)
    : juce::AudioProcessorEditor (p), version (T46_PRODUCT_VERSION), buildDate (__DATE__), pluginProcessor (&p),
      logo (ControlArt::loadImage (resourceName))
{
    // The base size; the font and the layout scale from baseWidth and baseHeight as the size
    // changes.
    setSize (baseWidth, baseHeight);

    link.setColour (juce::HyperlinkButton::textColourId, Palette::get().linkText);
    if (const auto face = EmbeddedFonts::regular())
        link.setFont (juce::Font (face), true); // scaled to the link's height
    addChildComponent (link);
    // Checked here as well, since visibilityChanged rechecks only when the panel becomes visible.
    refreshLink();
}

VersionWindowGui::~VersionWindowGui() = default;

juce::String VersionWindowGui::getText() const
{
    // Only the first kOsNameLength (7) characters of the processor's OS name are kept.
    return Product::name + " v" + version + "\n\n" + "Build date: " + buildDate + "\n\n" +
           pluginProcessor->wrapperName + " plug-in for " + pluginProcessor->osName.substring (0, kOsNameLength);
}

juce::Rectangle<float> VersionWindowGui::getLogoBounds() const noexcept
{
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    // Example at 480 × 250: a side of 144 with the centre at (120, 125), so the square starts at
    // (48, 53).
    const float side = kLogoShare * w;
    if (getWidth() > getHeight())
        return { 0.25f * w - 0.5f * side, 0.5f * h - 0.5f * side, side, side };
    return { 0.5f * w - 0.5f * side, 0.15f * h - 0.5f * side, side, side };
}

juce::Rectangle<int> VersionWindowGui::getTextBounds() const noexcept
{
    const int w = getWidth(), h = getHeight();
    if (w > h)
    {
        // Landscape: the right half of the width at full height; portrait, below: the lower 80
        // percent at full width.
        const int boxWidth = juce::jmin (w, static_cast<int> (0.5 * w));
        return { w - boxWidth, 0, boxWidth, h };
    }
    const int boxHeight = juce::jmin (h, static_cast<int> (0.8 * h));
    return { 0, h - boxHeight, w, boxHeight };
}

void VersionWindowGui::resized()
{
    const int w = getWidth(), h = getHeight();
    // 90 percent of the width and 6 percent of the height, centred at 95 percent of the height: at
    // 480 × 250, 432 × 15 at (24, 230).
    const int linkWidth = static_cast<int> (0.9 * w);
    const int linkHeight = static_cast<int> (0.06 * h);
    link.setBounds (static_cast<int> (0.5 * w) - linkWidth / 2, static_cast<int> (0.95 * h) - linkHeight / 2, linkWidth,
                    linkHeight);
}

void VersionWindowGui::paint (juce::Graphics& g)
{
    const auto& palette = Palette::get();
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    g.setColour (palette.black);
    g.setOpacity (kBackgroundOpacity);
    // The corner radius is 2 percent of the width; the opacity is then reset so that logo and text
    // draw fully opaque.
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kCornerShare * w);
    g.setOpacity (1.0f);

    // The art is drawn for this square; until it exists the logo is left out.
    if (logo.isValid())
        g.drawImage (logo, getLogoBounds(), juce::RectanglePlacement::stretchToFit);

    // 12 px at the base height of 250, so 24 px at a height of 500.
    const float fontHeight = kBaseFontHeight * h / static_cast<float> (baseHeight);
    const auto face = EmbeddedFonts::regular();
    g.setFont (face != nullptr ? juce::Font (face).withHeight (fontHeight) : juce::Font (fontHeight));
    g.setColour (palette.aboutText);
    // Up to kMaxLines lines, and a minimum horizontal scale of 1 means the text is never squeezed
    // narrower.
    g.drawFittedText (getText(), getTextBounds(), juce::Justification::centred, kMaxLines, 1.0f);
}

void VersionWindowGui::visibilityChanged()
{
    // Only on showing, so a guide installed while the panel was hidden is offered at its next
    // opening.
    if (isVisible())
        refreshLink();
}

void VersionWindowGui::refreshLink() { link.setVisible (link.findGuide() != juce::File()); }

void VersionWindowGui::mouseDown (const juce::MouseEvent& e)
{
    // The link takes its own clicks; anything else on the panel (the place of a hidden link too)
    // closes it at the editor's next poll.
    if (!link.isVisible() || !link.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        shown = 0;
}
