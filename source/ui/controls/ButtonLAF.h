#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace LAFs
{
// The look of the two toggle switches: style 48 draws the IN/OUT power switch from its two-frame
// strip (frame 0 off, frame 1 on); style 49 draws the BYPASS pill in the header pills' look
// (HeaderPill), with a lamp that is lit when the switch is on and, while glowLevel is above 0,
// breathes a halo around it.
//
// A component only so that it can listen to the switch; it is never shown. The owner builds it
// before the switch it styles and destroys it after.
class ButtonLAF : public juce::Component,
                  public juce::LookAndFeel_V4,
                  public juce::MultiTimer,
                  public juce::Button::Listener
{
public:
    static constexpr int powerSwitchStyle = 48;
    static constexpr int bypassPillStyle = 49;

    // The flags are accepted for callers that pass them and change nothing.
    explicit ButtonLAF (int styleId, bool unusedFlag1 = false, bool unusedFlag2 = false);
    ~ButtonLAF() override;

    // Control size; image size (the control size when imageWidth is 0 or less); centre in pixels
    // (half the control size when 0 or less).
    void setLayout (float controlWidth, float controlHeight, float imageWidth, float imageHeight, float centreX,
                    float centreY);

    // The BYPASS lamp's halo, 0..1; the owner animates it and repaints the switch.
    float glowLevel = 0.0f;

    int getStyleId() const noexcept { return styleId; }
    const juce::Image& getOffImage() const noexcept { return offImage; }
    const juce::Image& getOnImage() const noexcept { return onImage; }
    juce::Rectangle<float> getDrawnRectangle() const noexcept { return drawn; }

    using juce::LookAndFeel::findColour;
    using juce::LookAndFeel::isColourSpecified;
    using juce::LookAndFeel::setColour;

    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void timerCallback (int) override {}
    void buttonClicked (juce::Button*) override {}

private:
    void drawPill (juce::Graphics&, juce::ToggleButton&, bool highlighted);
    void listenTo (juce::Button&);

    // The switches this object listens to, registered once each on their first paint and left
    // again when it is destroyed (a switch that outlived it would otherwise call a dead object).
    std::vector<juce::Component::SafePointer<juce::Button>> listenedTo;

    int styleId;
    juce::Array<juce::Image> frames;
    juce::Image offImage, onImage;
    float controlWidth = 90.0f, controlHeight = 90.0f;
    float imageWidth = 0.0f, imageHeight = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;
    juce::Rectangle<float> drawn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonLAF)
};
} // namespace LAFs
