// Renders the plug-in window to a PNG without a host, for review and for pixel tests.
//
//   t46_render_editor OUT.png [--width N] [--circuit 0|1|2] [--mode 0..4] [--load 0..5]
//                             [--drive LEVEL] [--learn] [--status TEXT] [--bypass] [--isol]
//                             [--bass V] [--treble V] [--amp] [--scope] [--browser] [--save-as NAME]
//                             [--hover ID] [--menu ROW] [--menu-page 0|1|2] [--forget]
//                             [--readout bass|treble|source] [--about] [--browser-menu KIND]
//                             [--scope-size WxH] [--scope-help AREA] [--scope-flat] [--scope-zoom DB]
//                             [--scope-only]
//                             [--midi-panel N] [--scale S] [--bank DIR] [--select PATH] [--last-folder]
//                             [--text-sizes FILE] [--lettering FILE] [--boxes FILE]
//
// --width       content width in pixels (the window takes the matching 909:495 height); 909 default
// --circuit     1952, 1957, 1957 ALT; --mode: STEREO, MID, SIDE, L, R; --load: OFF .. 7.0 ohm
// --drive       peak level of a test tone run through the processor, so the valves glow (0 none)
// --learn       MIDI learn on, BASS armed, TREBLE mapped to CC 7, everything else unmapped
// --status      a text for the status strip
// --bass, --treble  the tone knobs, -1..1; --source: SOURCE 0..1; --amp: the AMP switch on
// --scope       the scope window open beside the window, both drawn where the screen shows them
// --scope-size  with --scope: the scope window's size (420x260 is its smallest)
// --scope-help  with --scope: the help line for the mouse resting on an area of the plot: zero (the
//               0 dB label), dry (the DRY/IN caption), meters
// --scope-flat, --scope-zoom  with --scope: FLAT on; the vertical half range (24, 12, 6, 3)
// --scope-only  with --scope: only the scope window, drawn at twice its size (or --scale)
// --midi-panel N  the MIDI mapping panel open with N mappings (the first N learnable parameters
//               on CC 1, 2, ...)
// --browser     the bank browser open over the face
// --save-as     the current sound saved as NAME through the browser's SAVE AS (the browser stays open)
// --hover ID    the strip shows the help of the control with that parameter ID or help key
//               (kv_t46_load_s, tt_amp, tt_ab, ...)
// --menu ROW    the main menu open under MENU, ROW entries highlighted down
// --menu-page   with --menu: the page shown (0 main, 1 Manuals, 2 MIDI)
// --forget      TREBLE mapped to CC 7 and 12, and its MIDI-forget menu open
// --readout     the strip shows the live readout of that knob at its current value
// --about       the About window over the blurred face
// --browser-menu KIND  the browser open on a small sample bank with one of its menus or questions:
//               preset (a preset row's menu), folder (a folder row's menu), tags (the TAGS menu),
//               delete (the question before a folder goes to the Trash), describe (EDIT DESCRIPTION
//               AND TAGS), newfolder (the NEW FOLDER form), refusal (SAVE AS refusing an empty name),
//               none (only the selected preset and its information)
// --bank DIR    a preset bank (the factory bank, build/factory/Presets) copied into the fresh HOME
//               before the window opens; --browser-menu then acts on it instead of its sample bank
// --select PATH with --bank and --browser-menu: the preset its menus and forms act on, as
//               "Folder/Name" below the bank
// --last-folder with --browser-menu: the folder list scrolled by whole rows until its last folder
//               shows (the factory bank's eight folders and the list's first three rows take one
//               row more than the list holds)
// --scale S     the picture is S times the window's size (1 unless --scope-only)
// --text-sizes FILE  lists the text in the picture for the user guides' check of printed sizes: a
//               line per glyph drawn as text and per line of the face's lettering that shows, with
//               its type size and box in the picture's pixels (see TextSizeRecorder.h); a
//               first line "# design-scale K" gives the picture's pixels per pixel of the window
//               at its design size (909 wide) or, for the scope alone, per pixel of the scope
// --lettering FILE  the face's lettering table (t46_artgen --lettering) for --text-sizes and --boxes
// --boxes FILE  lists what the picture shows, for the user guides' check that a crop never cuts a
//               control or a text: every component that draws, every run of text and, with
//               --lettering, every line of the face's lettering, each with the rectangles of the
//               picture where it shows (see PictureContents.h)
//
// Runs under a display (xvfb-run on a headless machine). It uses a fresh temporary HOME, so a
// render never reads or writes a user's presets, settings or MIDI maps.

#include "PictureContents.h"
#include "TextSizeRecorder.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "ui/editor/EditorLayout.h"
#include "ui/editor/PluginEditor.h"
#include "ui/editor/StatusStripLayout.h"
#include "ui/editor/WindowSizing.h"

#include <X11/Xlib.h>
#undef KeyPress // an X event number; the framework has a class of that name

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
juce::String argumentAfter (const juce::StringArray& args, const juce::String& name, const juce::String& fallback)
{
    const int i = args.indexOf (name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// An X server resets when its last client leaves and drops a client that connects meanwhile:
// XOpenDisplay then fails at once, without a word. Renders that share one display (the user guides'
// pictures, four at a time) meet that on a busy machine whenever all of them happen to be between
// two processes, so the display is tried again until a deadline. Once this connection is open the
// server cannot reset under the framework's own connections.
Display* openDisplay()
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    for (;;)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        if (std::getenv ("DISPLAY") == nullptr || juce::Time::getMillisecondCounterHiRes() > deadline)
            return nullptr;
        juce::Thread::sleep (50);
    }
}

// A bare X server (Xvfb without a window manager) has never seen the window-manager atoms, and
// the framework then sends atom 0 when it shows a window, which the server rejects. Interning
// them first makes it behave like a desktop's. The connection stays open for the whole run.
Display* prepareDisplay()
{
    auto* display = openDisplay();
    if (display != nullptr)
        for (auto* name :
             { "WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "_NET_WM_PING",
               "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
               "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS" })
            XInternAtom (display, name, False);
    return display;
}

void setReal (PluginProcessor& p, const juce::String& id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A low and a high tone, one per side, through the processor, so the audio path publishes the
// valves' drive as it would while playing.
void playTone (PluginProcessor& p, float level, double seconds = 1.0)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < static_cast<int> (rate * seconds); start += block)
    {
        for (int i = 0; i < block; ++i)
        {
            const double t = (start + i) / rate;
            buffer.setSample (0, i, level * static_cast<float> (std::sin (2.0 * M_PI * 110.0 * t)));
            buffer.setSample (1, i, level * 0.8f * static_cast<float> (std::sin (2.0 * M_PI * 660.0 * t)));
        }
        p.processBlock (buffer, midi);
    }
}
// A few presets in folders, with notes and tags, for the browser's menus to act on.
void writeSampleBank()
{
    const auto root = PresetStore::getBankRoot();
    struct Sample
    {
        const char* path;
        const char* note;
        juce::StringArray tags;
    };
    const Sample samples[] = {
        { "Pads/Warm Blanket", "Soft top end, round lows.", { "warm", "pad", "dark" } },
        { "Pads/Glass Choir", "Airy and bright.", { "air", "pad" } },
        { "Pads/Soft/Velvet", "", { "warm" } },
        { "Leads/Bright Edge", "Cuts through a dense mix.", { "bright", "lead" } },
        { "Leads/Round Mono", "", { "warm", "lead" } },
        { "Drums/Room Glue", "Parallel glue for a drum room.", { "drums", "glue" } },
    };
    for (const auto& sample : samples)
    {
        ProcessorSnapshot s;
        s.name = juce::File (sample.path).getFileName();
        s.note = sample.note;
        s.tags = sample.tags;
        s.values[ParamIDs::bass] = 0.2f;
        PresetStore::savePreset (root.getChildFile (juce::String (sample.path) + Product::presetExtension), s);
    }
}

juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}

juce::MouseEvent rightClickAt (juce::Component& c, juce::Point<float> at)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                             juce::ModifierKeys::rightButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c,
                             juce::Time (1000), at, juce::Time (1000), 1, false);
}

// The browser over the face with one of its menus, forms or questions open, as the user opens it,
// on `selected` ("Folder/Name" below the bank root) or, when that is empty, on a small sample bank.
void openBrowserMenu (PluginEditor& editor, const juce::String& kind, juce::String selected, bool lastFolder)
{
    if (selected.isEmpty())
    {
        writeSampleBank();
        selected = "Pads/Warm Blanket";
    }
    auto& browser = *editor.browser;
    browser.setShown (true);
    browser.refreshAll();
    // The bank poll's first walk indexes the bank (the tags menu counts over that index).
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    const auto root = PresetStore::getBankRoot();
    const auto preset = root.getChildFile (selected + Product::presetExtension);
    const auto folder = preset.getParentDirectory();
    auto* files = dynamic_cast<juce::ListBox*> (childNamed (browser, "files"));
    auto* cats = dynamic_cast<juce::ListBox*> (childNamed (browser, "cats"));
    if (files == nullptr || cats == nullptr)
        return;

    browser.selectFolderOf (preset);
    browser.selectPresetRow (preset);
    const int row = files->getSelectedRow();
    browser.showPresetInfo (row);
    if (lastFolder && cats->getModel() != nullptr && cats->getRowHeight() > 0)
    {
        const int rows = cats->getModel()->getNumRows();
        const int whole = cats->getViewport()->getViewHeight() / cats->getRowHeight();
        cats->getViewport()->setViewPosition (0, juce::jmax (0, rows - whole) * cats->getRowHeight());
    }

    if (kind == "preset")
    {
        const auto place = files->getRowPosition (row, true);
        browser.showFileMenu (row, rightClickAt (*files, place.getCentre().toFloat().withX (
                                                             static_cast<float> (place.getWidth()) * 0.25f)));
    }
    else if (kind == "folder")
    {
        const int catRow = 2 + juce::jmax (0, browser.indexOfFolder (folder));
        browser.showCatMenu (catRow, rightClickAt (*cats, cats->getRowPosition (catRow, true).getCentre().toFloat()));
    }
    else if (kind == "tags")
        browser.showTagMenuForSelection();
    else if (kind == "delete")
        browser.deleteFolder (folder);
    else if (kind == "describe")
        browser.doEditMetadata();
    else if (kind == "newfolder")
        browser.doNewFolder();
    else if (kind == "refusal")
    {
        browser.doSave (true); // SAVE AS with the name left empty, then OK
        browser.acceptSave (true);
    }
}

// The face's lettering in a picture `scale` times the window's size, placed where the window draws
// the face.
struct PlacedLettering
{
    TextBox box;
    juce::String text;
};

std::vector<PlacedLettering> placedLettering (PluginEditor& editor, const std::vector<FaceLettering>& table,
                                              int circuit, float scale)
{
    const EditorLayout::Frame frame (editor.contentArea());
    std::vector<PlacedLettering> lines;
    for (const auto& line : table)
        if (line.circuit == circuit)
        {
            const auto place = frame.artF (
                { line.bounds.getX(), line.bounds.getY(), line.bounds.getWidth(), line.bounds.getHeight() });
            lines.push_back ({ { line.size * frame.artY * scale, place * scale, true }, line.text });
        }
    return lines;
}

// The lines of it that show: without those the browser, a panel, the menu or a grown status strip
// covers.
std::vector<TextBox> visibleLettering (PluginEditor& editor, const std::vector<PlacedLettering>& lines, float scale)
{
    const auto content = editor.contentArea();
    const EditorLayout::Frame frame (content);
    juce::RectangleList<float> covers;
    for (juce::Component* overlay : std::initializer_list<juce::Component*> {
             editor.browser.get(), editor.aboutWindow.get(), editor.midiMapPanel.get(), &editor.inlineMenu })
        if (overlay != nullptr && overlay->isVisible())
            covers.add (overlay->getBoundsInParent().toFloat() * scale);
    if (editor.statusText.isNotEmpty())
        covers.add (
            StatusStripLayout::compute (content, frame.artF (EditorLayout::kStatusStrip), editor.statusText).strip *
            scale);

    std::vector<TextBox> boxes;
    for (const auto& line : lines)
        if (!covers.intersectsRectangle (line.box.box))
            boxes.push_back (line.box);
    return boxes;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.isEmpty() || args[0].startsWith ("-"))
    {
        std::cerr << "usage: t46_render_editor OUT.png [--width N] [--circuit C] [--mode M] [--load L] "
                     "[--drive LEVEL] [--learn] [--status TEXT] [--bypass] [--isol] [--bass V] [--treble V] "
                     "[--amp] [--scope] [--browser] [--save-as NAME] [--hover ID] [--menu ROW] [--menu-page P] "
                     "[--forget] [--readout KNOB] [--about] [--browser-menu KIND] [--scope-size WxH] "
                     "[--scope-help AREA] [--scope-flat] [--scope-zoom DB] [--scope-only] [--midi-panel N] "
                     "[--scale S] [--bank DIR] [--select PATH] [--last-folder] [--text-sizes FILE] [--lettering FILE] "
                     "[--boxes FILE]\n";
        return 2;
    }

    char home[] = "/tmp/t46-render-home-XXXXXX";
    if (mkdtemp (home) == nullptr)
    {
        std::cerr << "could not create a temporary HOME\n";
        return 1;
    }
    const juce::File homeFolder (home);
    homeFolder.getChildFile (".local/share").createDirectory();
    homeFolder.getChildFile (".config").createDirectory();
    setenv ("HOME", home, 1);
    setenv ("XDG_DATA_HOME", homeFolder.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", homeFolder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    if (args.contains ("--bank"))
    {
        // As on a user's first start after an install: a new bank seeded from the factory folder.
        const auto factory = juce::File::getCurrentWorkingDirectory().getChildFile (argumentAfter (args, "--bank", {}));
        if (!factory.isDirectory())
        {
            std::cerr << "no preset bank at " << factory.getFullPathName() << "\n";
            homeFolder.deleteRecursively();
            return 1;
        }
        PresetStore::prepareBankRoot (PresetStore::computeBankRoot(), { factory });
    }

    auto* display = prepareDisplay();
    if (display == nullptr)
    {
        std::cerr << "no X display within 30 s (run under xvfb-run on a headless machine)\n";
        return 1;
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceGui;

        auto processor = std::make_unique<PluginProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 512);
        processor->prepareToPlay (48000.0, 512);

        setReal (*processor, ParamIDs::circuit, argumentAfter (args, "--circuit", "0").getFloatValue());
        setReal (*processor, ParamIDs::channelMode, argumentAfter (args, "--mode", "0").getFloatValue());
        setReal (*processor, ParamIDs::load, argumentAfter (args, "--load", "0").getFloatValue());
        setReal (*processor, ParamIDs::bass, argumentAfter (args, "--bass", "0").getFloatValue());
        setReal (*processor, ParamIDs::treble, argumentAfter (args, "--treble", "0").getFloatValue());
        setReal (*processor, ParamIDs::source, argumentAfter (args, "--source", "0").getFloatValue());
        if (args.contains ("--amp"))
            setReal (*processor, ParamIDs::amp, 1.0f);
        if (args.contains ("--bypass"))
            setReal (*processor, ParamIDs::bypass, 1.0f);
        if (args.contains ("--isol"))
            ProcessorView (*processor).setIsolEnabled (true);

        const float drive = juce::jmax (0.0f, argumentAfter (args, "--drive", "0").getFloatValue());
        // The settings take effect with the first blocks, the channel mode after its fade.
        playTone (*processor, drive);

        if (args.contains ("--learn"))
        {
            processor->midiMap.learnMode = true;
            processor->midiMap.armLearn (ParamIDs::treble);
            processor->midiMap.handleController (7, 64);
            processor->midiMap.armLearn (ParamIDs::bass);
        }

        auto editor = std::make_unique<PluginEditor> (*processor);
        const int width = argumentAfter (args, "--width", "909").getIntValue();
        editor->setSize (width, WindowSizing::heightForWidth (width));
        // On the desktop as in a host: some parts (the learn outlines) draw only while showing.
        editor->addToDesktop (0);
        editor->setVisible (true);
        if (args.contains ("--status"))
            editor->statusText = argumentAfter (args, "--status", {});
        // The drive the valves show is only fresh for a quarter second after a block.
        playTone (*processor, drive, 0.1);
        editor->timerCallback (PluginEditor::pollTimer);
        editor->updateValveGlows();
        if (args.contains ("--browser") || args.contains ("--save-as"))
            editor->browser->setShown (true);
        if (args.contains ("--save-as"))
        {
            // As the user does it: SAVE AS, a name, OK.
            auto& browser = *editor->browser;
            browser.doSave (true);
            for (auto* child : browser.getChildren())
                if (auto* panel = dynamic_cast<KVBankBrowser::SavePanel*> (child))
                {
                    panel->nameEditor.setText (argumentAfter (args, "--save-as", "New Preset"), false);
                    if (auto ok = panel->okButton.onClick)
                        ok();
                }
        }

        // Opened before the window is drawn, so SCOPE shows lit.
        if (args.contains ("--scope"))
        {
            editor->openScope();
            auto& scope = *editor->scopeWindow;
            const auto size = juce::StringArray::fromTokens (argumentAfter (args, "--scope-size", {}), "x", {});
            if (size.size() == 2)
                scope.setSize (size[0].getIntValue(), size[1].getIntValue());
            if (args.contains ("--scope-zoom"))
                scope.view.setZoom (argumentAfter (args, "--scope-zoom", "6").getFloatValue());
            if (args.contains ("--scope-flat"))
                scope.view.flatButton.setToggleState (true, juce::sendNotificationSync);
        }
        if (args.contains ("--midi-panel"))
        {
            juce::XmlElement map (MidiMap::rootTag);
            const auto& ids = processor->midiMap.getLearnableIds();
            const int count = juce::jlimit (0, static_cast<int> (ids.size()),
                                            argumentAfter (args, "--midi-panel", "3").getIntValue());
            for (int i = 0; i < count; ++i)
            {
                auto* entry = map.createNewChildElement (MidiMap::mapTag);
                entry->setAttribute (MidiMap::ccAttribute, i + 1);
                entry->setAttribute (MidiMap::paramAttribute, ids[static_cast<size_t> (i)]);
            }
            processor->midiMap.fromXml (map);
            editor->showMidiManagePanel();
        }
        if (args.contains ("--hover"))
        {
            // The strip as it reads with the mouse resting on that control.
            const auto key = argumentAfter (args, "--hover", {});
            for (auto* target : editor->hoverTargets)
                if (target != nullptr && (editor->helpKeyFor (*target) == key || target->getName() == key))
                {
                    editor->statusText = editor->helpFor (*target);
                    editor->repaint();
                    break;
                }
        }
        if (args.contains ("--menu"))
        {
            // The main menu as MENU opens it, on the page asked for.
            editor->showMenu();
            const auto page = argumentAfter (args, "--menu-page", "0").getIntValue();
            if (page == 1 || page == 2)
            {
                // Page entries are the second and third rows of the first page.
                editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
                for (int i = 0; i < page; ++i)
                    editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
                editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            }
            const auto row = argumentAfter (args, "--menu", "0").getIntValue();
            for (int i = 0; i < row; ++i)
                editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        }
        if (args.contains ("--forget"))
        {
            juce::XmlElement map (MidiMap::rootTag);
            for (int cc : { 7, 12 })
            {
                auto* entry = map.createNewChildElement (MidiMap::mapTag);
                entry->setAttribute (MidiMap::ccAttribute, cc);
                entry->setAttribute (MidiMap::paramAttribute, ParamIDs::treble);
            }
            processor->midiMap.fromXml (map);
            editor->showMidiForgetMenu (editor->trebleKnob, ParamIDs::treble);
            editor->inlineMenu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        }
        if (args.contains ("--readout"))
        {
            const auto knob = argumentAfter (args, "--readout", "bass");
            if (knob == "treble")
                editor->showTrebleReadout();
            else if (knob == "source")
                editor->showSourceReadout();
            else
                editor->showBassReadout();
        }
        if (args.contains ("--browser-menu"))
            openBrowserMenu (*editor, argumentAfter (args, "--browser-menu", "preset"),
                             args.contains ("--bank") ? argumentAfter (args, "--select", {}) : juce::String(),
                             args.contains ("--last-folder"));
        if (args.contains ("--about"))
        {
            editor->showAbout();
            editor->timerCallback (PluginEditor::pollTimer);
        }

        // The art decodes in the background; a render waits for all of it.
        editor->waitForArt();
        const bool scopeOnly = args.contains ("--scope") && args.contains ("--scope-only");
        const float scale = juce::jmax (0.25f, argumentAfter (args, "--scale", scopeOnly ? "2" : "1").getFloatValue());
        std::vector<TextBox> text, runs;
        auto image = snapshotWithText (*editor, scale, text, &runs);
        PictureContents contents (*editor, scale);
        contents.addText (runs);
        const auto circuit = juce::roundToInt (processor->parameters.getRawParameterValue (ParamIDs::circuit)->load());
        if (args.contains ("--lettering"))
        {
            const auto lettering =
                placedLettering (*editor,
                                 readFaceLettering (juce::File::getCurrentWorkingDirectory().getChildFile (
                                     argumentAfter (args, "--lettering", {}))),
                                 circuit, scale);
            for (const auto& line : visibleLettering (*editor, lettering, scale))
                text.push_back (line);
            for (const auto& line : lettering)
                contents.addLettering (line.text, line.box.box);
        }
        juce::String boxes = contents.lines();
        float designScale = scale * static_cast<float> (editor->contentArea().getWidth()) /
                            static_cast<float> (WindowSizing::kDesignWidth);

        if (args.contains ("--scope"))
        {
            auto& scope = *editor->scopeWindow;
            if (args.contains ("--scope-help"))
            {
                // The mouse resting on an area of the view; the meter tick reads it into the help line.
                const auto area = argumentAfter (args, "--scope-help", "zero");
                const auto box = area == "dry"
                                     ? scope.view.getDryInLabelArea()
                                     : (area == "meters" ? scope.view.getMeterArea() : scope.view.getZeroDbLabelArea());
                const auto at = box.getCentre().toFloat();
                scope.view.mouseMove (juce::MouseEvent (
                    juce::Desktop::getInstance().getMainMouseSource(), at, {}, juce::MouseInputSource::defaultPressure,
                    juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                    juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &scope.view,
                    &scope.view, juce::Time (1000), at, juce::Time (1000), 0, false));
            }
            // The meters ease toward the level over a second of ticks; the tone keeps them fresh.
            for (int i = 0; i < 40; ++i)
            {
                playTone (*processor, drive, 0.03);
                scope.view.timerCallback();
            }

            // Only the scope window, for a close look.
            std::vector<TextBox> scopeText, scopeRuns;
            const auto scopeImage = snapshotWithText (scope, scale, scopeText, &scopeRuns);
            PictureContents scopeContents (scope, scale);
            scopeContents.addText (scopeRuns);
            if (scopeOnly)
            {
                image = scopeImage;
                text = scopeText;
                boxes = scopeContents.lines();
                designScale = scale;
            }
            else
            {
                // Both windows on one canvas, as the screen shows them.
                const auto editorArea = editor->getScreenBounds() * scale;
                const auto scopeArea = scope.getScreenBounds() * scale;
                const auto canvas = editorArea.getUnion (scopeArea).expanded (juce::roundToInt (16 * scale));
                juce::Image both (juce::Image::RGB, canvas.getWidth(), canvas.getHeight(), true);
                juce::Graphics g (both);
                g.fillAll (juce::Colour (0xff2b2d30));
                const auto editorAt = editorArea.getPosition() - canvas.getPosition();
                const auto scopeAt = scopeArea.getPosition() - canvas.getPosition();
                g.drawImageAt (image, editorAt.x, editorAt.y);
                g.drawImageAt (scopeImage, scopeAt.x, scopeAt.y);
                image = both;
                for (auto& box : text)
                    box.box += editorAt.toFloat();
                for (auto box : scopeText)
                {
                    box.box += scopeAt.toFloat();
                    text.push_back (box);
                }
                boxes = contents.lines (editorAt.toFloat()) + scopeContents.lines (scopeAt.toFloat());
            }
        }
        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream (image, stream))
        {
            std::cerr << "could not write " << out.getFullPathName() << "\n";
            result = 1;
        }
        else
        {
            std::cout << out.getFullPathName() << " " << image.getWidth() << "x" << image.getHeight() << "\n";
        }
        if (args.contains ("--text-sizes"))
        {
            const auto sizes =
                juce::File::getCurrentWorkingDirectory().getChildFile (argumentAfter (args, "--text-sizes", {}));
            if (!sizes.replaceWithText ("# design-scale " + juce::String (designScale, 4) + "\n" + textBoxLines (text),
                                        false, false, "\n"))
            {
                std::cerr << "could not write " << sizes.getFullPathName() << "\n";
                result = 1;
            }
        }

        if (args.contains ("--boxes"))
        {
            const auto file =
                juce::File::getCurrentWorkingDirectory().getChildFile (argumentAfter (args, "--boxes", {}));
            if (!file.replaceWithText (boxes, false, false, "\n"))
            {
                std::cerr << "could not write " << file.getFullPathName() << "\n";
                result = 1;
            }
        }

        editor->removeFromDesktop();
        editor.reset();
        processor.reset();
    }

    XCloseDisplay (display);
    homeFolder.deleteRecursively();
    return result;
}
