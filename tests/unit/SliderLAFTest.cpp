#include "ui/controls/SliderLAF.h"
#include "ui/controls/ControlArt.h"
#include "ui/controls/T46Slider.h"

#include "ControlsTestSupport.h"
#include "support/WindowAtRest.h"

#include <gtest/gtest.h>

namespace
{
using LAFs::SliderLAF;

// A knob as the window sets it up: rotary, value box below, the look attached, laid out 123 x 159
// with the image 123 x 123 on top and the value band under it.
struct KnobFixture : testing::Test
{
    static constexpr int kStyle = 15; // BASS, 123 x 123 frames

    KnobFixture()
    {
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setRange (0.0, 1.0);
        knob.setLookAndFeel (&laf);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 16);
        laf.attachTo (knob);
        knob.setBounds (0, 0, 123, 159);
        laf.setLayout (123.0f, 159.0f, 123.0f, 123.0f, 0.0f, 0.0f);
    }

    ~KnobFixture() override { knob.setLookAndFeel (nullptr); }

    juce::Image snapshot()
    {
        // The first paint asks for the frame, which is drawn in the background; the second shows
        // the result.
        knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
        art->waitUntilIdle();
        return knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    }

    juce::Image expectedFrame (int index)
    {
        juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
        juce::Graphics g (image);
        g.drawImage (laf.getFrame (index), juce::Rectangle<float> (0.0f, 0.0f, 123.0f, 123.0f));
        return image;
    }

    juce::SharedResourcePointer<ArtCache> art;

    SliderLAF laf { kStyle };
    T46Slider knob { "kv_t46_bass_s" };
};

struct FrameCase
{
    double value;
    int frame;
};

class KnobFrame : public KnobFixture, public testing::WithParamInterface<FrameCase>
{
};

TEST_P (KnobFrame, ShowsTheFrameForItsValue)
{
    const auto c = GetParam();
    ASSERT_EQ (laf.getFrameCount(), 141);
    knob.setValue (c.value, juce::dontSendNotification);

    const auto shown = snapshot();
    const juce::Rectangle<int> imageArea (0, 0, 123, 123);
    EXPECT_EQ (controls_test::countDifferentPixels (shown, expectedFrame (c.frame), imageArea), 0)
        << "value " << c.value;

    // And not a neighbour: the frames are distinct, so the comparison can tell them apart.
    const int neighbour = c.frame == 140 ? 139 : c.frame + 1;
    EXPECT_GT (controls_test::countDifferentPixels (shown, expectedFrame (neighbour), imageArea), 0);
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (0.0f, 0.0f, 123.0f, 123.0f));
}

// Frame = round(140 v), halves away from zero.
INSTANTIATE_TEST_SUITE_P (SliderLAF, KnobFrame,
                          testing::Values (FrameCase { 0.0, 0 }, FrameCase { 1.0, 140 }, FrameCase { 0.5, 70 },
                                           FrameCase { 0.25, 35 }, FrameCase { 1.0 / 280.0, 1 },
                                           FrameCase { 0.0035, 0 }, FrameCase { 0.3, 42 },
                                           FrameCase { 139.5 / 140.0, 140 }));

TEST_F (KnobFixture, SkewedRangeShowsTheFrameOfTheSkewedPosition)
{
    // Skew 0.5 on 0..1 puts value 0.25 at half travel: frame 70, not frame 35.
    knob.setSkewFactor (0.5);
    knob.setValue (0.25, juce::dontSendNotification);
    EXPECT_EQ (controls_test::countDifferentPixels (snapshot(), expectedFrame (70), { 0, 0, 123, 123 }), 0);
}

// A knob's frames are drawn in the background the first time they are shown: until its own frame
// is ready the knob shows the nearest one that is, and it repaints itself when its own comes.
TEST (SliderLAFFrames, TheNearestReadyFrameStandsInUntilItsOwnIsDrawn)
{
    struct CountingKnob : T46Slider
    {
        using T46Slider::T46Slider;
        int paints = 0;
        void paint (juce::Graphics& g) override
        {
            ++paints;
            T46Slider::paint (g);
        }
    };

    juce::SharedResourcePointer<ArtCache> art;
    SliderLAF laf (15);
    CountingKnob knob ("kv_t46_bass_s");
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setRange (0.0, 1.0);
    knob.setLookAndFeel (&laf);
    laf.attachTo (knob);
    knob.setBounds (0, 0, 123, 159);
    laf.setLayout (123.0f, 159.0f, 123.0f, 123.0f, 0.0f, 0.0f);
    controls_test::HostWindow window (knob, 200, 200);

    const auto frameImage = [&laf] (int index)
    {
        juce::Image image (juce::Image::ARGB, 123, 159, true);
        juce::Graphics g (image);
        g.drawImage (laf.getFrame (index), juce::Rectangle<float> (0.0f, 0.0f, 123.0f, 123.0f));
        return image;
    };
    const juce::Rectangle<int> imageArea (0, 0, 123, 123);

    knob.setValue (35.0 / 140.0, juce::dontSendNotification);
    knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    art->waitUntilIdle();

    // Frame 36 has never been shown: 35 stands in for it.
    knob.setValue (36.0 / 140.0, juce::dontSendNotification);
    const auto meanwhile = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (controls_test::countDifferentPixels (meanwhile, frameImage (35), imageArea), 0);

    // When 36 is ready the knob repaints, now with it.
    art->waitUntilIdle();
    const int paintsBefore = knob.paints;
    EXPECT_TRUE (testwait::pumpUntil ([&] { return knob.paints > paintsBefore; }));
    const auto after = knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (controls_test::countDifferentPixels (after, frameImage (36), imageArea), 0);
    EXPECT_GT (controls_test::countDifferentPixels (after, frameImage (35), imageArea), 0);

    knob.setLookAndFeel (nullptr);
}

TEST (SliderLAFFrames, IndexRoundsHalvesAwayFromZero)
{
    EXPECT_EQ (SliderLAF::frameIndexFor (0.0, 141), 0);
    EXPECT_EQ (SliderLAF::frameIndexFor (1.0, 141), 140);
    EXPECT_EQ (SliderLAF::frameIndexFor (0.5 / 140.0, 141), 1);
    EXPECT_EQ (SliderLAF::frameIndexFor (0.49 / 140.0, 141), 0);
    EXPECT_EQ (SliderLAF::frameIndexFor (0.5, 2), 1);
}

TEST_F (KnobFixture, ValueBoxSitsInTheBandUnderTheImage)
{
    snapshot();
    auto* label = laf.getValueLabel();
    ASSERT_NE (label, nullptr);

    // c = 123, d = 159 - 123 = 36: width int(0.8 * 123) = 98, x = 61 - 49, y = int(141) - 18.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (12, 123, 98, 36));
    EXPECT_NEAR (label->getFont().getHeight(), 19.065f, 1e-4f); // 0.155 x 123
    EXPECT_FLOAT_EQ (label->getFont().getHorizontalScale(), 0.8f);
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId).getARGB(), 0xa6000000u);
    EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
}

TEST_F (KnobFixture, LayoutWithoutImageSizeKeepsThePreviousOne)
{
    snapshot();
    laf.setLayout (123.0f, 159.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    snapshot();
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (0.0f, 0.0f, 123.0f, 123.0f));

    // A smaller image keeps its centre fractions (0.5 of the first layout's image), so it is
    // drawn from the top-left corner at its own size.
    laf.setLayout (123.0f, 159.0f, 100.0f, 100.0f, 0.0f, 0.0f);
    snapshot();
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f));
}

TEST (SliderLAFPlacement, WithoutAnyLayoutTheFrameSpansTheKnobWidth)
{
    SliderLAF laf (18); // SOURCE, 213 x 213 frames
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setLookAndFeel (&laf);
    knob.setBounds (0, 0, 90, 120);
    knob.createComponentSnapshot (knob.getLocalBounds());
    EXPECT_EQ (laf.getDrawnRectangle(), juce::Rectangle<float> (0.0f, 0.0f, 90.0f, 90.0f));
    knob.setLookAndFeel (nullptr);
}

TEST (SliderLAFPlacement, UnknownStyleDrawsNoKnobButKeepsItsValueBox)
{
    SliderLAF laf (99);
    EXPECT_EQ (laf.getFrameCount(), 0);
    EXPECT_FALSE (laf.getFrame (0).isValid());
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setLookAndFeel (&laf);
    laf.attachTo (knob);
    knob.setBounds (0, 0, 123, 159);
    laf.setLayout (123.0f, 159.0f, 123.0f, 123.0f, 0.0f, 0.0f);
    knob.createComponentSnapshot (knob.getLocalBounds());
    const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
    EXPECT_EQ (controls_test::countOpaquePixels (image.getClippedImage ({ 0, 0, 123, 123 })), 0);
    EXPECT_NE (laf.getValueLabel(), nullptr);
    knob.setLookAndFeel (nullptr);
}

// The value text fades in over five 25 ms ticks while the mouse is over the knob, waits 50 ms
// after it leaves, then fades out over ten 50 ms ticks. Timers are driven by hand here.
TEST_F (KnobFixture, ValueTextFadesInAndOutOverItsTicks)
{
    snapshot();
    auto* label = laf.getValueLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getAlpha(), 0.0f);

    const juce::MouseEvent enter (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &knob, &knob, juce::Time(), {}, juce::Time(), 0, false);
    laf.mouseEnter (enter);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));

    for (int tick = 1; tick <= 4; ++tick)
    {
        laf.timerCallback (SliderLAF::fadeInTimer);
        EXPECT_NEAR (label->getAlpha(), 0.2f * (float)tick, 0.005f);
        EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    }
    laf.timerCallback (SliderLAF::fadeInTimer);
    EXPECT_EQ (label->getAlpha(), 1.0f);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    EXPECT_TRUE (label->isEditableOnSingleClick());
    EXPECT_FALSE (label->isEditableOnDoubleClick());

    laf.mouseExit (enter);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::hideDelayTimer));
    laf.timerCallback (SliderLAF::hideDelayTimer); // the mouse is elsewhere: the fade-out starts
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::hideDelayTimer));
    ASSERT_TRUE (laf.isTimerRunning (SliderLAF::fadeOutTimer));

    int ticks = 0;
    while (laf.isTimerRunning (SliderLAF::fadeOutTimer) && ticks < 20)
    {
        const float before = label->getAlpha();
        laf.timerCallback (SliderLAF::fadeOutTimer);
        EXPECT_LT (label->getAlpha(), before);
        ++ticks;
    }
    EXPECT_EQ (ticks, 10);
    EXPECT_EQ (label->getAlpha(), 0.0f);

    // At alpha 0 the next tick makes the box no longer editable by a click.
    laf.timerCallback (SliderLAF::hideDelayTimer);
    EXPECT_FALSE (label->isEditableOnSingleClick());
}

TEST_F (KnobFixture, ReenteringDuringTheFadeOutFadesBackIn)
{
    snapshot();
    auto* label = laf.getValueLabel();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &knob, &knob, juce::Time(), {}, juce::Time(), 0, false);
    laf.mouseEnter (e);
    for (int i = 0; i < 5; ++i)
        laf.timerCallback (SliderLAF::fadeInTimer);
    laf.mouseExit (e);
    laf.timerCallback (SliderLAF::hideDelayTimer);
    laf.timerCallback (SliderLAF::fadeOutTimer);
    laf.timerCallback (SliderLAF::fadeOutTimer);
    EXPECT_LT (label->getAlpha(), 1.0f);

    laf.mouseEnter (e);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::hideDelayTimer));
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));

    // A move while fading in does not restart anything; a move after it finished does.
    laf.timerCallback (SliderLAF::fadeInTimer);
    laf.mouseMove (e);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    laf.timerCallback (SliderLAF::fadeInTimer);
    EXPECT_EQ (label->getAlpha(), 1.0f);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    laf.mouseMove (e);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
}

TEST_F (KnobFixture, TypingKeepsTheValueTextAfterTheMouseLeaves)
{
    snapshot();
    auto* label = laf.getValueLabel();
    const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                              &knob, &knob, juce::Time(), {}, juce::Time(), 0, false);
    laf.mouseEnter (e);
    for (int i = 0; i < 5; ++i)
        laf.timerCallback (SliderLAF::fadeInTimer);

    label->showEditor();
    ASSERT_TRUE (label->isBeingEdited());
    laf.mouseExit (e);
    for (int i = 0; i < 3; ++i)
        laf.timerCallback (SliderLAF::hideDelayTimer);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::hideDelayTimer));
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
    EXPECT_EQ (label->getAlpha(), 1.0f);

    // Once the entry ends, the text fades away and an open field would be discarded.
    label->hideEditor (true);
    laf.timerCallback (SliderLAF::hideDelayTimer);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeOutTimer));
}

TEST_F (KnobFixture, NewLayoutHidesTheValueTextAgain)
{
    snapshot();
    auto* label = laf.getValueLabel();
    label->setAlpha (1.0f);
    laf.startTimer (SliderLAF::fadeInTimer, 25);

    laf.setLayout (123.0f, 159.0f, 123.0f, 123.0f, 0.0f, 0.0f);
    EXPECT_EQ (laf.getValueLabel()->getAlpha(), 0.0f);
    EXPECT_FALSE (laf.isTimerRunning (SliderLAF::fadeInTimer));
}

// The value box is set up for a new size when the layout changes, before the knob paints: at the
// new knob's width, in the band under the new image, with a font for that width. Painting then
// leaves the knob's children and their bounds as they are.
TEST_F (KnobFixture, ANewSizeSetsTheValueBoxUpBeforeAnyPaint)
{
    snapshot();
    knob.setBounds (0, 0, 100, 130);
    laf.setLayout (100.0f, 130.0f, 100.0f, 100.0f, 0.0f, 0.0f);

    auto* label = laf.getValueLabel();
    ASSERT_NE (label, nullptr);
    // c = 100, d = 30: width 80, x = 50 - 40, y = int(115) - 15.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 100, 80, 30));
    EXPECT_NEAR (label->getFont().getHeight(), 15.5f, 1e-4f); // 0.155 x 100
    EXPECT_EQ (label->getAlpha(), 0.0f);

    const juce::Component::SafePointer<juce::Label> before (label);
    knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (laf.getValueLabel(), before.getComponent());
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (10, 100, 80, 30));
}

TEST (SliderLAFTimers, TicksBeforeItIsAttachedDoNothing)
{
    SliderLAF laf (15);
    laf.startTimer (SliderLAF::fadeInTimer, 25);
    laf.timerCallback (SliderLAF::fadeInTimer);
    laf.timerCallback (SliderLAF::fadeOutTimer);
    EXPECT_TRUE (laf.isTimerRunning (SliderLAF::fadeInTimer));
    EXPECT_EQ (laf.getValueLabel(), nullptr);
}

// An open entry field styled by the knob look is repainted a bounded number of times: the
// look must not change the field's font on every paint (each change repaints the field).
class CountingEditor : public juce::TextEditor
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        juce::TextEditor::paint (g);
    }
    int paints = 0;
};

TEST (SliderLAFEntryField, StylesTheFieldOnceAndStopsRepainting)
{
    SliderLAF laf (15);
    laf.setLayout (123.0f, 159.0f, 123.0f, 123.0f, 0.0f, 0.0f);
    CountingEditor field;
    field.setLookAndFeel (&laf);
    field.setText ("0.50");
    field.setBounds (0, 0, 98, 36);
    controls_test::HostWindow window (field, 120, 60);

    // A look that restyled the field on every paint would never let the window come to rest.
    ASSERT_TRUE (testwait::pumpUntilWindowAtRest (window.component(), [&field] { return field.paints; }))
        << field.paints << " paints";
    field.createComponentSnapshot (field.getLocalBounds());

    EXPECT_EQ (field.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ (field.getFont().getHeight(), 0.95f * laf.getLabelFont().getHeight());
    EXPECT_FLOAT_EQ (field.getFont().getHorizontalScale(), 0.95f);

    const int settled = field.paints;
    ASSERT_TRUE (testwait::pumpTimerPeriods (testwait::kRepaintPeriodMs, 40));
    EXPECT_LE (field.paints - settled, 1);
    field.setLookAndFeel (nullptr);
}

TEST_F (KnobFixture, PressSetsTheFineDragMode)
{
    snapshot();
    controls_test::HostWindow window (knob, 200, 200);

    // Left press: Ctrl swaps into velocity mode. Right press: the right button does.
    window.press ({ 60.0f, 60.0f }, controls_test::left());
    window.release ({ 60.0f, 60.0f });
    EXPECT_EQ (knob.getVelocityModeIsSwappable(), true);
    EXPECT_DOUBLE_EQ (knob.getVelocitySensitivity(), 0.01);
    EXPECT_EQ (knob.getVelocityThreshold(), 0);
    EXPECT_DOUBLE_EQ (knob.getVelocityOffset(), 0.1);

    // A Ctrl-drag moves at the velocity rate; a plain drag of the same distance does not.
    knob.setValue (0.5);
    window.press ({ 60.0f, 60.0f }, controls_test::left (juce::ModifierKeys::ctrlModifier));
    window.drag ({ 60.0f, 50.0f }, controls_test::left (juce::ModifierKeys::ctrlModifier));
    window.release ({ 60.0f, 50.0f });
    const double ctrlDelta = knob.getValue() - 0.5;

    knob.setValue (0.5);
    window.press ({ 60.0f, 60.0f }, controls_test::left());
    window.drag ({ 60.0f, 50.0f }, controls_test::left());
    window.release ({ 60.0f, 50.0f });
    const double plainDelta = knob.getValue() - 0.5;

    EXPECT_NEAR (plainDelta, 10.0 / 250.0, 1e-9);
    EXPECT_GT (ctrlDelta, 0.0);
    EXPECT_GT (std::abs (ctrlDelta - plainDelta), 1e-6);
}
} // namespace
