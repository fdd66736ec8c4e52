#pragma once

#include "ControlArt.h"
#include "ui/art/ArtCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace LAFs
{
// The look of one knob: the frame of its travel picked by the slider's position, the value box in
// the band under the image, a value text that fades in while the mouse is over the knob, and fine
// (velocity) dragging with Ctrl or the right button.
//
// The frames come from the process's art store, drawn there when first shown. Until the exact
// frame is ready the knob shows the nearest one that is (none at all on a window's very first
// frame) and repaints when it comes; a knob that moves, or that the pointer comes over, has its
// neighbouring frames drawn ahead.
//
// It is a component only so that it can listen to the slider's mouse; it is never shown. The
// owner builds it before the slider it styles and destroys it after, and attaches it to the slider
// once. Painting only draws: the slider's value box is set up when the look is attached and when
// its layout changes, never while the slider paints (a paint that rebuilt the box changed the
// slider's children while the window's layout could be running on another thread).
class SliderLAF : public juce::Component,
                  public juce::LookAndFeel_V4,
                  public juce::MultiTimer,
                  public juce::Label::Listener,
                  public juce::KeyListener,
                  public juce::Slider::Listener
{
public:
    // Timer ids of the value text's fade.
    enum FadeTimer
    {
        fadeInTimer = 0,
        fadeOutTimer = 1,
        hideDelayTimer = 2
    };

    // styleId picks the strip (15 BASS, 16 TREBLE, 17 SHELF, 18 SOURCE, 19 INPUT, 20 OUTPUT);
    // an unknown id draws no knob. The flag is accepted for callers that pass it and changes
    // nothing.
    explicit SliderLAF (int styleId, bool unusedFlag = false);
    ~SliderLAF() override;

    // Listens to the slider's mouse, keys and value, and sets up its value box for the layout
    // stored so far. Once, after the slider has taken this look.
    void attachTo (juce::Slider&);

    // Knob size, the size at which the frame is to appear and its centre as fractions; image
    // values of 0 or less keep what was stored. The attached slider's value box is set up for it
    // and laid out again; the value text hides again until the mouse comes.
    void setLayout (float knobWidth, float knobHeight, float imageWidth, float imageHeight, float centreX,
                    float centreY);

    // Frame shown for a proportional slider position (0..1), halves rounded away from zero.
    static int frameIndexFor (double proportion, int frameCount) noexcept;

    int getStyleId() const noexcept { return styleId; }
    int getFrameCount() const noexcept { return frameCount; }
    // A frame of this knob, drawn now if the store does not hold it yet; invalid for an unknown
    // style or index.
    juce::Image getFrame (int index) const;
    juce::Rectangle<float> getDrawnRectangle() const noexcept { return drawn; }
    juce::Label* getValueLabel() const noexcept { return valueLabel.getComponent(); }
    const juce::Font& getLabelFont() const noexcept { return labelFont; }

    // The text-editor colours the owner sets belong to this look-and-feel, not to the component.
    using juce::LookAndFeel::findColour;
    using juce::LookAndFeel::isColourSpecified;
    using juce::LookAndFeel::setColour;

    // LookAndFeel
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // Mouse events of the slider (and of its value box).
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    void timerCallback (int timerId) override;

    // Listener interfaces: registered so the slider's events reach this object; they do nothing.
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    void labelTextChanged (juce::Label*) override {}
    void sliderValueChanged (juce::Slider*) override {}

private:
    void setUpValueBox();
    void placeFrame();
    void startFadeIn();
    void drawAheadOf (int index);

    int styleId;
    const KnobArt* knob; // null for a style without a knob
    int frameCount = 0;
    juce::SharedResourcePointer<ArtCache> art;
    std::unique_ptr<ArtListener> artListener;
    bool waitingForFrame = false; // the last paint lacked its frame
    int lastIndex = -1;           // the frame asked for at the last paint
    float knobWidth = 90.0f, knobHeight = 90.0f;
    float imageWidth = 0.0f, imageHeight = 0.0f;
    float centreX = 0.0f, centreY = 0.0f;           // placing the frame: a default one (0) is worked out
    float givenCentreX = 0.0f, givenCentreY = 0.0f; // the centres a layout gave, kept until another does
    // The knob has drawn: the centres worked out for the layout it drew with stay for later ones.
    std::atomic<bool> centresKept { false };
    juce::Rectangle<float> drawn;
    juce::Component::SafePointer<juce::Slider> slider;
    juce::Component::SafePointer<juce::Label> valueLabel;
    juce::Font labelFont { 17.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderLAF)
};
} // namespace LAFs
