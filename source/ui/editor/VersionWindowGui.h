#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// The About window: a panel drawn inside the editor over a blurred picture of it, with the logo,
// the product name and version, the build date, the wrapper line and a link to the installed
// user guide. The editor shows it by setting `shown` and polls that flag; a click anywhere but the
// link clears it. Message thread only.
class VersionWindowGui : public juce::AudioProcessorEditor
{
public:
    // A link to the English user guide, found where the Manuals entries find it. It opens the file
    // through the desktop's opener started directly, never through a shell (the framework's own
    // link runs "/bin/sh -c" on Linux). The maker keeps no web site, so the guide that ships with
    // the plug-in is what the link offers; without an installed guide it is hidden.
    class GuideLink : public juce::HyperlinkButton
    {
    public:
        GuideLink();

        // The guide's path where it is installed; empty when it is not.
        juce::File findGuide() const;

    protected:
        void clicked() override;
    };

    explicit VersionWindowGui (PluginProcessor& processor);
    ~VersionWindowGui() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // Shows the link when the guide is installed, hides it otherwise; run whenever the panel opens,
    // so a guide installed meanwhile is offered.
    void refreshLink();

    // The three paragraphs: name and version, build date, wrapper line.
    juce::String getText() const;

    // Where paint puts the logo and the text for the current size.
    juce::Rectangle<float> getLogoBounds() const noexcept;
    juce::Rectangle<int> getTextBounds() const noexcept;

    static inline const juce::String resourceName { "T46_logo_png" };

    GuideLink link;
    const juce::String version;
    const juce::String buildDate; // as the compiler writes it: "Nov  6 2026"
    int shown = 0;                // 1 while the editor shows the panel
    const int baseWidth = 480, baseHeight = 250;
    PluginProcessor* const pluginProcessor; // the owning editor's processor; outlives the panel
    juce::Image logo;                       // from the art manifest; left out if it cannot be decoded

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionWindowGui)
};
