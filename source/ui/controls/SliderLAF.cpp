#include "SliderLAF.h"

#include "ControlArt.h"

#include <cmath>

namespace LAFs
{
namespace
{
    constexpr int kFadeInIntervalMs = 25;
    constexpr int kFadeOutIntervalMs = 50;
    constexpr int kHideDelayIntervalMs = 50;
    constexpr float kFadeInStep = 0.2f;  // five ticks to full
    constexpr float kFadeOutStep = 0.1f; // ten ticks to gone
    constexpr float kEditableAlpha = 0.01f;

    // Fine drag: the framework's velocity mode, swapped in by a key or by the right button.
    constexpr double kVelocitySensitivity = 0.01;
    constexpr int kVelocityThreshold = 0;
    constexpr double kVelocityOffset = 0.1;
} // namespace

SliderLAF::SliderLAF (int styleIdToUse, bool /*unusedFlag*/)
    : styleId (styleIdToUse), knob (ControlArt::findKnob (styleIdToUse)),
      frameCount (knob != nullptr ? knob->frameCount : 0)
{
    if (knob != nullptr)
        placeFrame();
    artListener = std::make_unique<ArtListener> (*art,
                                                 [this]
                                                 {
                                                     if (waitingForFrame)
                                                         if (auto* s = slider.getComponent())
                                                             s->repaint();
                                                 });
}

SliderLAF::~SliderLAF()
{
    stopTimer (fadeInTimer);
    stopTimer (fadeOutTimer);
    stopTimer (hideDelayTimer);

    // The owner normally destroys the slider first; if it is still alive, it must not call back
    // into this object once it is gone.
    if (auto* s = slider.getComponent())
    {
        s->removeListener (this);
        s->removeMouseListener (this);
        s->removeKeyListener (this);
    }
}

juce::Image SliderLAF::getFrame (int index) const { return art->knobFrameNow (styleId, index); }

void SliderLAF::drawAheadOf (int index)
{
    constexpr int kAhead = 6; // frames either side; a brisk turn moves a few per mouse event
    art->prefetchKnobFrames (styleId, index - kAhead, index + kAhead);
}

void SliderLAF::setLayout (float newKnobWidth, float newKnobHeight, float newImageWidth, float newImageHeight,
                           float newCentreX, float newCentreY)
{
    knobWidth = newKnobWidth;
    knobHeight = newKnobHeight;

    if (newImageWidth > 0.0f)
        imageWidth = newImageWidth;
    if (newImageHeight > 0.0f)
        imageHeight = newImageHeight;
    if (newCentreX > 0.0f)
        givenCentreX = newCentreX;
    if (newCentreY > 0.0f)
        givenCentreY = newCentreY;
    // Until the knob first draws, a default centre follows the layout; from then on it stays.
    if (!centresKept.load() || newCentreX > 0.0f)
        centreX = givenCentreX;
    if (!centresKept.load() || newCentreY > 0.0f)
        centreY = givenCentreY;

    if (knob != nullptr)
        placeFrame();
    setUpValueBox();
}

int SliderLAF::frameIndexFor (double proportion, int count) noexcept
{
    if (count <= 0 || !std::isfinite (proportion))
        return 0;

    return (int)std::round ((double)(count - 1) * proportion);
}

void SliderLAF::attachTo (juce::Slider& s)
{
    slider = &s;
    s.addListener (this);
    s.addMouseListener (this, true);
    s.addKeyListener (this);
    setUpValueBox();
}

void SliderLAF::setUpValueBox()
{
    auto* s = slider.getComponent();
    if (s == nullptr)
        return;

    // The text box's real bounds come from getSliderLayout; this only switches it on, editable, at
    // a size that follows the knob's (the box is made again when that changes, with a font for the
    // new size). The slider is laid out again in any case, as the image's place may have moved.
    s->setTextBoxStyle (juce::Slider::TextBoxBelow, false, (int)knobWidth, (int)(0.01f * knobHeight));
    s->resized();

    stopTimer (fadeInTimer);
    stopTimer (fadeOutTimer);
    stopTimer (hideDelayTimer);

    if (auto* label = valueLabel.getComponent())
        label->setAlpha (0.0f);
}

void SliderLAF::placeFrame()
{
    const float aspect = (float)knob->frameHeight / (float)knob->frameWidth;

    if (imageWidth > 0.0f || imageHeight > 0.0f || centreX > 0.0f || centreY > 0.0f)
    {
        const float drawnWidth = imageWidth;
        const float drawnHeight = drawnWidth * aspect;

        if (centreX == 0.0f && knobWidth != 0.0f)
            centreX = 0.5f * imageWidth / knobWidth;
        if (centreY == 0.0f && drawnHeight != 0.0f)
            centreY = 0.5f * imageHeight / drawnHeight;

        drawn = { centreX * imageWidth - drawnWidth / 2.0f, centreY * drawnHeight - drawnHeight / 2.0f, drawnWidth,
                  drawnHeight };
    }
    else
    {
        drawn = { 0.0f, 0.0f, knobWidth, knobWidth * aspect };
    }
}

void SliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float, float, float, juce::Slider& s)
{
    centresKept.store (true);
    if (knob == nullptr)
        return;

    const int index = frameIndexFor (s.valueToProportionOfLength (s.getValue()), frameCount);
    if (!juce::isPositiveAndBelow (index, frameCount))
        return;

    auto frame = art->knobFrame (styleId, index);
    waitingForFrame = !frame.isValid();
    if (waitingForFrame)
        frame = art->nearestKnobFrame (styleId, index);

    // A knob on the move has the frames around it drawn ahead; one that sits still costs nothing.
    if (lastIndex >= 0 && index != lastIndex)
        drawAheadOf (index);
    lastIndex = index;

    if (frame.isValid())
        g.drawImage (frame, drawn);
}

juce::Slider::SliderLayout SliderLAF::getSliderLayout (juce::Slider& s)
{
    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, (int)knobWidth, (int)knobHeight };

    // The value text sits centred in the band between the image's bottom and the knob's bottom.
    const float c = imageHeight > 0.0f ? imageHeight : knobHeight;
    const float d = juce::jmax (1.0f, knobHeight - c);
    const int w = (int)(0.8f * knobWidth);
    const int h = (int)d;
    const int x = (int)(0.5f * knobWidth) - w / 2;
    const int y = (int)(c + 0.5f * d) - h / 2;
    layout.textBoxBounds = { x, y, w, h };

    s.repaint();
    return layout;
}

juce::Label* SliderLAF::createSliderTextBox (juce::Slider& s)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (s);
    valueLabel = label;

    label->setJustificationType (juce::Justification::centred);
    labelFont = labelFont.withHeight (juce::jmax (6.0f, 0.155f * knobWidth)).withHorizontalScale (0.8f);
    label->setFont (labelFont);
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0xa6000000));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    return label;
}

void SliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    // Applying a font repaints the field, so it is applied only when it would change something:
    // re-applying on every paint would keep the field repainting for as long as it is open.
    const auto font = juce::Font (0.95f * labelFont.getHeight()).withHorizontalScale (0.95f);

    if (editor.getJustificationType() != juce::Justification::centred)
        editor.setJustification (juce::Justification::centred);

    if (editor.getFont() != font)
        editor.applyFontToAllText (font);
}

void SliderLAF::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void SliderLAF::startFadeIn()
{
    stopTimer (fadeOutTimer);
    stopTimer (hideDelayTimer);
    startTimer (fadeInTimer, kFadeInIntervalMs);
}

void SliderLAF::mouseEnter (const juce::MouseEvent&)
{
    startFadeIn();
    // The pointer has come to turn it, likely.
    if (lastIndex >= 0)
        drawAheadOf (lastIndex);
}

void SliderLAF::mouseMove (const juce::MouseEvent&)
{
    if (!isTimerRunning (fadeInTimer))
        startFadeIn();
}

void SliderLAF::mouseExit (const juce::MouseEvent&) { startTimer (hideDelayTimer, kHideDelayIntervalMs); }

void SliderLAF::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();

    if (s == nullptr)
        return;

    if (e.mods.isLeftButtonDown())
        s->setVelocityModeParameters (kVelocitySensitivity, kVelocityThreshold, kVelocityOffset, true,
                                      juce::ModifierKeys::ctrlModifier);
    else if (e.mods.isRightButtonDown())
        s->setVelocityModeParameters (kVelocitySensitivity, kVelocityThreshold, kVelocityOffset, true,
                                      juce::ModifierKeys::rightButtonModifier);
}

void SliderLAF::timerCallback (int timerId)
{
    auto* s = slider.getComponent();
    auto* label = valueLabel.getComponent();

    if (s == nullptr || label == nullptr)
        return;

    label->setEditable (label->getAlpha() >= kEditableAlpha, false, false);

    switch (timerId)
    {
    case fadeInTimer:
        label->setAlpha (label->getAlpha() + kFadeInStep);
        if (label->getAlpha() >= 1.0f)
            stopTimer (fadeInTimer);
        break;

    case hideDelayTimer:
        if (s->isMouseOver (true) || label->isMouseOver (true) || label->isBeingEdited())
            break;
        stopTimer (hideDelayTimer);
        startTimer (fadeOutTimer, kFadeOutIntervalMs);
        break;

    case fadeOutTimer:
        label->setAlpha (label->getAlpha() - kFadeOutStep);
        if (label->getAlpha() <= 0.0f)
        {
            stopTimer (fadeOutTimer);
            label->hideEditor (true);
        }
        break;

    default:
        break;
    }
}
} // namespace LAFs
