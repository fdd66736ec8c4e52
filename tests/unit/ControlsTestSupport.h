#pragma once

// Helpers for the control tests: a real window to host a control, mouse events injected through
// its peer (so the framework's own mouse tracking runs), and pixel comparisons.

#include <juce_gui_basics/juce_gui_basics.h>

namespace controls_test
{
// A plain window on the desktop that hosts one control at its top-left corner.
class HostWindow
{
public:
    HostWindow (juce::Component& control, int width, int height)
    {
        host.setSize (width, height);
        host.addAndMakeVisible (control);
        host.addToDesktop (0);
        host.setVisible (true);
    }

    ~HostWindow() { host.removeFromDesktop(); }

    juce::Component& component() { return host; }

    // Mouse events in host coordinates; times advance on their own, far enough apart that
    // separate gestures are never taken for a double click unless asked for.
    void move (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }
    void press (juce::Point<float> p, juce::ModifierKeys mods) { send (p, mods); }
    void drag (juce::Point<float> p, juce::ModifierKeys mods) { send (p, mods); }
    void release (juce::Point<float> p, juce::ModifierKeys mods = {}) { send (p, mods.withoutMouseButtons()); }

    void click (juce::Point<float> p, juce::ModifierKeys mods)
    {
        move (p, mods);
        press (p, mods);
        release (p, mods);
    }

    // The next two events count as one gesture (a double click needs presses close in time).
    void soon() { nextGap = 30; }

private:
    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += nextGap;
        nextGap = 1000;
        // The framework takes the keyboard modifiers of mouse events from its global state.
        juce::ModifierKeys::currentModifiers = mods;
        host.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component host;
    juce::int64 time = juce::Time::currentTimeMillis();
    juce::int64 nextGap = 1000;
};

inline juce::ModifierKeys left (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra);
}

inline juce::ModifierKeys right (int extra = 0)
{
    return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | extra);
}

// Number of pixels whose premultiplied ARGB values differ between two images of one size.
inline int countDifferentPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    int different = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (da.getPixelColour (x, y).getARGB() != db.getPixelColour (x, y).getARGB())
                ++different;

    return different;
}

inline int countDifferentPixels (const juce::Image& a, const juce::Image& b)
{
    return countDifferentPixels (a, b, a.getBounds().getIntersection (b.getBounds()));
}

// Counts visible pixels (alpha above 0) in an image.
inline int countOpaquePixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++count;
    return count;
}
} // namespace controls_test
