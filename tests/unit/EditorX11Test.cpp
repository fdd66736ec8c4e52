// The window's own X11 connection when the host destroys the window under it: Xlib reports the
// error through the process-wide handler, whose default ends the process.

#include "EditorTestSupport.h"
#include "support/Waiting.h"
#include "ui/editor/X11Connection.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::ShownEditor;

// Stands in for Xlib's default handler: it records what would have ended the process.
int leakedErrors = 0;
int recordLeak (Display* display, XErrorEvent*)
{
    if (display == X11Connection::get().nativeDisplay())
        ++leakedErrors;
    return 0;
}

TEST (EditorX11, PollSurvivesTheHostDestroyingTheWindow)
{
    auto& x11 = X11Connection::get();
    if (!x11.isOpen())
        GTEST_SKIP() << "no X display";

    auto p = makeProcessor();
    ShownEditor editor (*p);

    const auto window =
        static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (editor->getPeer()->getNativeHandle()));
    ASSERT_NE (window, 0u);
    ASSERT_TRUE (testwait::pumpUntil ([&] { return x11.mapState (window).has_value(); }));

    // The host's own connection destroys the window, as a host closing its frame does.
    Display* host = XOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr);
    leakedErrors = 0;
    const auto previous = XSetErrorHandler (recordLeak);
    XDestroyWindow (host, window);
    XSync (host, False);

    const int trappedBefore = x11.trappedErrorCount();
    editor->timerCallback (PluginEditor::pollTimer);
    EXPECT_TRUE (editor->isShowingAndViewable()); // unknown: the framework's word stands
    EXPECT_FALSE (x11.mapState (window).has_value());
    juce::Point<int> own, parent;
    EXPECT_FALSE (editor->queryHostWindowSizes (editor->getPeer(), own, parent));
    EXPECT_FALSE (x11.setMinimumSizeHint (window, 454, 247));

    EXPECT_GT (x11.trappedErrorCount(), trappedBefore);
    EXPECT_EQ (leakedErrors, 0);
    // The trap put back whatever handler was installed before it.
    EXPECT_EQ (XSetErrorHandler (previous), &recordLeak);

    XCloseDisplay (host);
}

// A host may unmap its plug-in window while every component still counts as showing.
TEST (EditorX11, UnmappedByTheHostCountsAsNotShowing)
{
    auto& x11 = X11Connection::get();
    if (!x11.isOpen())
        GTEST_SKIP() << "no X display";

    auto p = makeProcessor();
    ShownEditor editor (*p);
    // Mapped once the server has the framework's request.
    EXPECT_TRUE (testwait::pumpUntil ([&] { return editor->isShowingAndViewable(); }));

    const auto window =
        static_cast<unsigned long> (reinterpret_cast<juce::pointer_sized_uint> (editor->getPeer()->getNativeHandle()));
    Display* host = XOpenDisplay (nullptr);
    ASSERT_NE (host, nullptr);
    XUnmapWindow (host, window);
    XSync (host, False);

    EXPECT_TRUE (editor->isShowing());
    EXPECT_FALSE (editor->isShowingAndViewable());

    XMapWindow (host, window);
    XSync (host, False);
    EXPECT_TRUE (editor->isShowingAndViewable());
    XCloseDisplay (host);

    editor->setVisible (false);
    EXPECT_FALSE (editor->isShowingAndViewable());
}
} // namespace
