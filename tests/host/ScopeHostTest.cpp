// The scope window through the VST3 test host: its place and options travel with the host's
// project into a new instance, and the window opens where they say together with the editor. In
// the EditorHost suite, so the valgrind run also closes an editor whose scope window is open.

#include "HostStateSupport.h"
#include "TestHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

namespace
{
// The nine keys as a user left them: none at its default, so each one must have travelled.
const std::pair<const char*, juce::var> scopeKeys[] = {
    { "open", true }, { "x", 333 },      { "y", 222 },     { "w", 654 },        { "h", 432 },
    { "pin", false }, { "ghost", true }, { "zoom", 24.0 }, { "meterIn", true },
};

// Where the X server shows this process's mapped top-level window with the given title; empty
// when there is none. The test server has no window manager, so top-level windows are the root's
// own children; other test processes may show scope windows on the same server at the same time.
juce::Rectangle<int> mappedWindowOfThisProcess (const char* title)
{
    juce::Rectangle<int> found;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return found;

    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (pidAtom != None && XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count))
    {
        for (unsigned int i = 0; i < count && found.isEmpty(); ++i)
        {
            // The framework writes the title as UTF-8, which XFetchName does not return.
            XTextProperty name {};
            if (XGetWMName (display, children[i], &name) == 0 || name.value == nullptr)
                continue;
            const bool titled = juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value),
                                                        static_cast<int> (name.nitems)) == title;
            XFree (name.value);

            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool ours = titled &&
                              XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type,
                                                  &format, &items, &after, &data) == Success &&
                              data != nullptr && items == 1 &&
                              *reinterpret_cast<unsigned long*> (data) == static_cast<unsigned long> (getpid());
            if (data != nullptr)
                XFree (data);

            XWindowAttributes attributes;
            if (ours && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable)
                found = { attributes.x, attributes.y, attributes.width, attributes.height };
        }
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return found;
}

juce::XmlElement* scopeUiOf (juce::XmlElement& pluginXml) { return pluginXml.getChildByName ("scopeUI"); }

void expectScopeKeys (const juce::MemoryBlock& hostState, const char* context)
{
    auto xml = HostState::pluginXml (hostState);
    ASSERT_NE (xml, nullptr) << context;
    auto* scope = scopeUiOf (*xml);
    ASSERT_NE (scope, nullptr) << context;
    EXPECT_EQ (scope->getNumAttributes(), 9) << context;
    for (const auto& [key, value] : scopeKeys)
    {
        ASSERT_TRUE (scope->hasAttribute (key)) << context << ": " << key;
        if (value.isDouble())
            EXPECT_EQ (scope->getDoubleAttribute (key), static_cast<double> (value)) << context << ": " << key;
        else
            EXPECT_EQ (scope->getIntAttribute (key), static_cast<int> (value)) << context << ": " << key;
    }
}

// Opens the plug-in's window in a host window, checks that the scope window shows where the state
// puts it, and closes the plug-in's window again (the scope window goes with it).
void openAndCloseEditorWithScope (juce::AudioPluginInstance& plugin, const char* context)
{
    const juce::Rectangle<int> expected (333, 222, 654, 432);
    {
        juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << context;
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        EXPECT_TRUE (TestHost::pumpUntil ([&] { return mappedWindowOfThisProcess ("T46 SCOPE") == expected; }))
            << context << ": shown at " << mappedWindowOfThisProcess ("T46 SCOPE").toString();
        window.clearContentComponent();
    }
    EXPECT_TRUE (TestHost::pumpUntil ([] { return mappedWindowOfThisProcess ("T46 SCOPE").isEmpty(); })) << context;
}
} // namespace

TEST (EditorHost, ScopeStateTravelsWithTheProjectIntoANewInstance)
{
    auto first = TestHost::load();
    ASSERT_NE (first, nullptr);

    // A project whose scope window the user had placed and set up.
    auto parts = HostState::split (HostState::save (*first));
    auto xml = juce::AudioProcessor::getXmlFromBinary (parts.blob.getData(), static_cast<int> (parts.blob.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName ("scopeUI");
    auto* scope = xml->createNewChildElement ("scopeUI");
    for (const auto& [key, value] : scopeKeys)
        scope->setAttribute (key, value.toString());
    HostState::load (*first, HostState::join (parts, HostState::pack (*xml)));

    // The window takes them, and the editor's close writes back what the window shows.
    openAndCloseEditorWithScope (*first, "first instance");
    const auto saved = HostState::save (*first);
    expectScopeKeys (saved, "first instance");

    auto second = TestHost::load();
    ASSERT_NE (second, nullptr);
    HostState::load (*second, saved);
    expectScopeKeys (HostState::save (*second), "restored instance");
    openAndCloseEditorWithScope (*second, "restored instance");
    expectScopeKeys (HostState::save (*second), "restored instance after its window closed");
}
