/*
 * Tests the browser's widgets by driving them with synthetic mouse and key events and by reading
 * pixels the look-and-feels draw into images. HoldToMenu is attached as a nested mouse listener on
 * a list or viewport inside a header_test::Window. The tests call its timerCallback directly, so a
 * "held" press is decided at once rather than after a real second. BrowserListBox and SearchEditor
 * are given a keyHook that sees each key before the widget's own handling. The drawing tests check
 * three look-and-feels: BrowserLAF, EdgeButtonLAF and GlyphFitLAF.
 */
#include "BrowserTestSupport.h"

#include "ui/browser/BrowserFonts.h"
#include "ui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
using header_test::Window;

// A list of ten rows whose model does nothing but count.
struct CountingModel : juce::ListBoxModel
{
    // Ten rows give the list something to select and move through by key; painting is left empty
    // because no test reads row pixels.
    int getNumRows() override { return 10; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
};

//==============================================================================
class HoldToMenuTest : public testing::Test
{
protected:
    // The list is added to the window before the listener is attached, and the true flag also
    // routes mouse events from the list's nested row components to hold; updateContent then
    // creates those rows.
    HoldToMenuTest()
    {
        hold.onLongPress = [this] (const juce::MouseEvent& e) { presses.push_back (e); };
        window.add (list, { 0, 0, 200, 200 });
        list.addMouseListener (&hold, true);
        list.updateContent();
    }

    // Members are destroyed in reverse order, so hold goes before list; detaching it here keeps
    // the list from holding a pointer to a destroyed listener.
    ~HoldToMenuTest() override { list.removeMouseListener (&hold); }

    // The model is declared before the list because the list is built with a pointer to it.
    CountingModel model;
    juce::ListBox list { "list", &model };
    HoldToMenu hold;
    Window window { 300, 300 };
    std::vector<juce::MouseEvent> presses;
};

TEST_F (HoldToMenuTest, AHeldLeftPressBecomesARightPressAfterOneSecond)
{
    window.move ({ 50, 30 });
    window.press ({ 50, 30 }, header_test::leftButton());
    ASSERT_TRUE (hold.isPending());
    // While a press is pending the interval is 1000 ms; after firing it reads 0, as checked
    // further down.
    EXPECT_EQ (hold.getHoldIntervalMs(), 1000);

    // Running the callback by hand takes the path of an elapsed hold without any wait.
    hold.timerCallback();
    ASSERT_EQ (presses.size(), 1u);
    const auto& e = presses.front();
    // The reported event carries both buttons: right so handlers treat it as a context press, and
    // left because the physical button is still held.
    EXPECT_TRUE (e.mods.isRightButtonDown());
    EXPECT_TRUE (e.mods.isLeftButtonDown());
    EXPECT_FALSE (e.mouseWasDraggedSinceMouseDown());
    // The list sits at 0,0 in the window, so window point (50, 30) is list point (50, 30), mapped
    // here to screen coordinates.
    EXPECT_EQ (e.getScreenPosition(), list.localPointToGlobal (juce::Point<int> (50, 30)));
    EXPECT_TRUE (hold.fired);
    // firedDownTime ties the firing to this press's down time, which lets a second callback for
    // the same press be recognised.
    EXPECT_EQ (hold.firedDownTime, e.mouseDownTime);
    EXPECT_EQ (hold.getHoldIntervalMs(), 0);

    // It fires once per press.
    hold.timerCallback();
    EXPECT_EQ (presses.size(), 1u);
    window.release ({ 50, 30 });
}

// The cases show that drift is measured as a straight-line distance rather than per axis: (4, 4.4)
// lies 5.95 px away and fires, while (5, 5) lies 7.07 px away and cancels, though neither axis
// alone exceeds 6.
TEST_F (HoldToMenuTest, SixPixelsOfDriftStillHoldSevenCancel)
{
    struct Drift
    {
        float dx, dy;
        bool fires;
    };
    const Drift drifts[] = { { 6, 0, true },  { 0, -6, true }, { 4, 4.4f, true },
                             { 7, 0, false }, { 5, 5, false }, { 0, 40, false } };

    for (const auto& d : drifts)
    {
        // Clearing per case makes the count belong to this drift only.
        presses.clear();
        window.move ({ 60, 60 });
        window.press ({ 60, 60 }, header_test::leftButton());
        window.drag ({ 60 + d.dx, 60 + d.dy }, header_test::leftButton());
        hold.timerCallback();
        EXPECT_EQ (presses.size(), d.fires ? 1u : 0u) << d.dx << "," << d.dy;
        // Each case ends its press so the next one starts from a fresh mouse-down.
        window.release ({ 60 + d.dx, 60 + d.dy });
    }
}

TEST_F (HoldToMenuTest, OtherPressesAndReleasesStartOrKeepNoTimer)
{
    window.move ({ 50, 30 });
    window.press ({ 50, 30 }, header_test::rightButton());
    EXPECT_FALSE (hold.isPending());
    window.release ({ 50, 30 });

    // A chord of left and right is not a plain left press, so it starts no hold either.
    window.press ({ 50, 30 }, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier |
                                                  juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (hold.isPending());
    window.release ({ 50, 30 });

    // Released before the second is up: nothing.
    window.press ({ 50, 30 }, header_test::leftButton());
    EXPECT_TRUE (hold.isPending());
    window.release ({ 50, 30 });
    EXPECT_FALSE (hold.isPending());
    // A late callback after the release must still do nothing, so the pending state is checked
    // inside the callback and not only by stopping the timer.
    hold.timerCallback();
    EXPECT_TRUE (presses.empty());
    EXPECT_FALSE (hold.fired);
}

// The listener is on the viewport with nested children, so it also hears presses on the scroll
// bar; those must not start a hold, while presses on the content must.
TEST_F (HoldToMenuTest, ScrollBarPressesAreScrollingNotHolding)
{
    juce::Component content;
    // Content at 2000 px tall in a 200 px viewport makes the vertical bar appear.
    content.setSize (180, 2000);
    juce::Viewport viewport;
    // false means the viewport does not delete content, which is a local object.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    HoldToMenu viewHold;
    Window w (300, 300);
    w.add (viewport, { 0, 0, 200, 200 });
    viewport.addMouseListener (&viewHold, true);

    auto& bar = viewport.getVerticalScrollBar();
    // The bar's bounds are relative to the viewport; adding the viewport's position turns them
    // into window coordinates.
    const auto onBar = bar.getBounds().getCentre().toFloat() + viewport.getPosition().toFloat();
    w.move (onBar);
    w.press (onBar, header_test::leftButton());
    EXPECT_FALSE (viewHold.isPending());
    w.release (onBar);

    w.move ({ 20, 20 });
    w.press ({ 20, 20 }, header_test::leftButton());
    EXPECT_TRUE (viewHold.isPending());
    w.release ({ 20, 20 });
    // viewHold is destroyed before viewport, so it is detached first.
    viewport.removeMouseListener (&viewHold);
}

//==============================================================================
TEST (BrowserListBoxTest, KeyHookComesFirstAndSelectionMovesAreReported)
{
    CountingModel model;
    BrowserListBox list ("files", &model);
    list.setSize (200, 100);
    list.updateContent();
    std::vector<int> reported;
    list.onRowChangedByKey = [&] (int row) { reported.push_back (row); };

    // A hook that returns true consumes the key, so the list's own paging never runs.
    list.keyHook = [] (const juce::KeyPress& k) { return k.isKeyCode (juce::KeyPress::pageDownKey); };
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    // No row was selected yet, and the untouched selection stays at -1.
    EXPECT_EQ (list.getSelectedRow(), -1); // the hook took it; the list never moved
    EXPECT_TRUE (reported.empty());

    list.selectRow (0);
    // Down from row 0 moves the selection to row 1, and onRowChangedByKey reports that new row.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (reported, std::vector<int> { 1 });

    // Used by the list without moving the selection: no report.
    reported.clear();
    list.selectRow (0);
    // Home is handled (true), but row 0 is already first, so there is no change and therefore no
    // report.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress (juce::KeyPress::homeKey)));
    EXPECT_TRUE (reported.empty());

    // Not the list's key at all.
    EXPECT_FALSE (list.keyPressed (juce::KeyPress ('x')));
}

// The hook sees each key; escape is consumed and 'a' is passed on to the editor, which types it,
// so both presses return true and both are recorded.
TEST (SearchEditorTest, KeyHookComesBeforeTheTextEditor)
{
    SearchEditor field;
    field.setSize (200, 24);
    juce::Array<int> hooked;
    field.keyHook = [&] (const juce::KeyPress& k)
    {
        hooked.add (k.getKeyCode());
        return k.isKeyCode (juce::KeyPress::escapeKey);
    };

    EXPECT_TRUE (field.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Both the key code and the text character are 'a', which is what the editor inserts.
    EXPECT_TRUE (field.keyPressed (juce::KeyPress ('a', {}, 'a')));
    EXPECT_EQ (field.getText(), "a");
    EXPECT_EQ (hooked.size(), 2);
}

//==============================================================================
TEST (BrowserLooksTest, ButtonAndToggleTextsGrowWithoutTheFrameworksCap)
{
    // The font height is 0.6 of the height passed in at both sizes: 30 gives 18 and 60 gives 36.
    KVBankBrowser::BrowserLAF laf;
    juce::TextButton button ("X");
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 30).getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (button, 60).getHeight(), 36.0f);

    // A 40-pixel toggle: a 33-pixel tick box from x = 4 (the framework's own would stop at 16.5).
    const auto outline = Palette::get().outline;
    laf.setColour (juce::ToggleButton::tickDisabledColourId, outline);
    juce::ToggleButton toggle ("apply");
    toggle.setLookAndFeel (&laf);
    toggle.setSize (300, 40);
    const auto image = header_test::snapshot (toggle);
    // The snapshot starts transparent, so any alpha marks a drawn pixel.
    auto drawnAt = [&] (int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; };
    EXPECT_TRUE (drawnAt (36, 20));  // the box's right edge at 4 + 33
    EXPECT_FALSE (drawnAt (40, 20)); // clear between the box and the text
    EXPECT_FALSE (drawnAt (24, 20)); // inside the unticked box
    toggle.setLookAndFeel (nullptr);
}

// Idle, the centre is clear; hovered, it is a translucent fill of about 64 alpha; held down, it is
// the button's own colour in full.
TEST (BrowserLooksTest, OutlinedButtonsFillOnlyWhenHoveredOrDown)
{
    KVBankBrowser::EdgeButtonLAF laf;
    juce::TextButton button;
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffff0000));
    button.setSize (90, 24);

    auto centre = [&] (bool over, bool down)
    {
        // A new cleared image for each state keeps earlier draws out of the reading.
        juce::Image image (juce::Image::ARGB, 90, 24, true);
        juce::Graphics g (image);
        // The background colour argument is left at its default, so the red seen when down comes
        // from the button's buttonColourId.
        laf.drawButtonBackground (g, button, {}, over, down);
        return image.getPixelAt (45, 12);
    };
    EXPECT_EQ (centre (false, false).getAlpha(), 0);
    EXPECT_NEAR (centre (true, false).getAlpha(), 64, 2);
    EXPECT_EQ (centre (false, true).getARGB(), 0xffff0000u);

    // A button narrower than a pixel draws no negative rectangle.
    button.setSize (0, 24);
    juce::Image image (juce::Image::ARGB, 4, 24, true);
    juce::Graphics g (image);
    laf.drawButtonBackground (g, button, {}, true, true);
}

TEST (BrowserLooksTest, StarButtonDrawsAFivePointedStarInItsStateColour)
{
    KVBankBrowser::GlyphFitLAF laf;
    // The label is built from UTF-8 bytes; the star shape itself is checked through the pixels
    // below.
    juce::TextButton star (juce::String::fromUTF8 ("\xe2\x98\x85"));
    star.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff00ff00));
    star.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffff0000));
    star.setSize (40, 40);

    auto draw = [&]
    {
        juce::Image image (juce::Image::ARGB, 40, 40, true);
        juce::Graphics g (image);
        // Only the text is drawn, so every painted pixel belongs to the glyph.
        laf.drawButtonText (g, star, false, false);
        return image;
    };
    auto off = draw();
    EXPECT_EQ (off.getPixelAt (20, 20).getARGB(), 0xff00ff00u);
    // The top point ends 14.4 above centre (y 5.6), so y 7 is inside the star and y 3 is outside
    // it; (12, 12) is 8 px up and 8 px left, which falls between two points.
    EXPECT_GT (off.getPixelAt (20, 7).getAlpha(), 100); // near the top point, 14.4 above the centre
    EXPECT_EQ (off.getPixelAt (20, 3).getAlpha(), 0);   // beyond it
    EXPECT_EQ (off.getPixelAt (12, 12).getAlpha(), 0);  // between two points
    star.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (draw().getPixelAt (20, 20).getARGB(), 0xffff0000u);
}
} // namespace
