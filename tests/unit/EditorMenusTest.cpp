// The main menu under MENU and the knobs' MIDI-forget menu: the pages with their ids, texts and
// states, what each choice does, where the user guides are looked for, and that guides and the
// preset folder reach xdg-open as one plain argument.

#include "EditorTestSupport.h"
#include "FakeProgramsTestSupport.h"
#include "MidiMapTestSupport.h"
#include "presets/PresetStore.h"
#include "shared/SettingsFile.h"
#include "ui/editor/UserGuides.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{
using editor_test::makeProcessor;
using editor_test::ShownEditor;
using fake_programs::FakePrograms;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;

// The mark is spelled as UTF-8 bytes, so the text does not depend on how the source file is read.
// The first page test checks that it comes out as seven characters. Both sub-pages expect their
// Back row with this text.
const juce::String kBack = juce::String::fromUTF8 ("\xe2\x80\xb9  Back");

// The process-wide help switch, put back as it was when the test ends.
struct HelpSwitch
{
    // helpTextsOn is a process-wide static. A test that left it flipped would change the tooltip
    // entry and help texts that later tests see.
    explicit HelpSwitch (bool on) { PluginProcessor::helpTextsOn = on; }
    ~HelpSwitch() { PluginProcessor::helpTextsOn = before; }
    // A member initializer runs before the constructor body. So before captures the old value
    // ahead of the overwrite, even though it is declared after the constructor.
    const bool before = PluginProcessor::helpTextsOn.load();
};

// One row as a line of text, so a whole page compares as a table and a failure shows the row.
juce::String describe (const InlineMenu::Item& item)
{
    // Separators are tested first, so a row flagged both ways prints as "----". Only plain entries
    // show their id, and the suffixes come in a fixed order: id 13, enabled and ticked, gives "13
    // Tooltip is ON (ticked)".
    if (item.separator)
        return "----";
    if (item.header)
        return "[" + item.text + "]";
    return juce::String (item.id) + " " + item.text + (item.enabled ? "" : " (disabled)") +
           (item.ticked ? " (ticked)" : "") + (item.secondaryText.isNotEmpty() ? " {" + item.secondaryText + "}" : "");
}

// One string per row, in page order, so EXPECT_EQ on two vectors prints both tables and shows
// which row differs.
std::vector<juce::String> describe (const MenuItems& page)
{
    std::vector<juce::String> rows;
    for (const auto& item : page)
        rows.push_back (describe (item));
    return rows;
}

// Builds on the MIDI map folder fixture, so the mapping files that menu choices write land in a
// folder the base sets up and removes.
class EditorMenus : public midimap_test::MapFolderTest
{
protected:
    void SetUp() override
    {
        // The display check comes before any setup, so a skipped test creates neither the map
        // folder nor an editor.
        if (!editor_test::onFullHdDisplay())
            GTEST_SKIP() << "the window tests expect a 1920 x 1080 display";
        MapFolderTest::SetUp();
        processor = makeProcessor();
        editor = std::make_unique<ShownEditor> (*processor);
    }

    void TearDown() override
    {
        // The editor is built over the processor, so it is destroyed first. Both go before the
        // base tears down the folder they may still write to.
        editor.reset();
        processor.reset();
        MapFolderTest::TearDown();
    }

    // Two dereferences: the unique_ptr gives the ShownEditor, and its own operator* gives the
    // PluginEditor it shows.
    PluginEditor& e() { return **editor; }

    // The row of a page's entry with that id.
    static int rowOf (const MenuItems& page, int id)
    {
        // Returns the index within the whole page, headers and separators included, because that
        // is what the highlight counts. On the MIDI page, id 16 is row 4, after Back, the header,
        // 14 and 15. Ids on unselectable rows are ignored, and -1 means no such entry.
        for (size_t i = 0; i < page.size(); ++i)
            if (InlineMenu::isSelectable (page[i]) && page[i].id == id)
                return static_cast<int> (i);
        return -1;
    }

    // Chooses an entry of the open menu's current page with the keys, as a user can.
    void choose (int id)
    {
        auto& menu = e().inlineMenu;
        ASSERT_TRUE (menu.isShowingMenu());
        const auto& page = menu.getPages()[static_cast<size_t> (menu.getCurrentPage())];
        const int row = rowOf (page, id);
        ASSERT_GE (row, 0) << "no entry " << id << " on page " << menu.getCurrentPage();
        // Home first gives a known start row, so the walk down does not depend on where earlier
        // key presses left the highlight.
        menu.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
        // The guard stops the loop if the highlight never reaches the row, for example when down
        // skips it or wraps. Twenty presses is more than the longest page of ten rows, and the
        // assertion after the loop reports the miss.
        for (int guard = 0; menu.getHighlightedRow() != row && guard < 20; ++guard)
            menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        ASSERT_EQ (menu.getHighlightedRow(), row);
        // Return activates the highlighted entry as a keyboard user would, so page links, Back and
        // actions all go through the menu's own handling.
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<ShownEditor> editor;
};

//==============================================================================
TEST_F (EditorMenus, PagesHoldTheirEntriesInOrderWithIdsTextsAndStates)
{
    HelpSwitch help (true);
    const auto pages = e().buildMainMenu();
    ASSERT_EQ (pages.size(), 3u);

    // Negative ids are page links: -101 opens page 1 and -102 opens page 2, while -100 on each
    // sub-page is Back.
    const std::vector<juce::String> main { "1 About",
                                           "-101 Manuals",
                                           "-102 MIDI",
                                           "13 Tooltip is ON (ticked)",
                                           "10 Open Preset Folder",
                                           "12 Set Default Size" };
    // Print guides have ids 3 to 5 and dark guides 6 to 8, each in language order. The page
    // interleaves them per language, so row order does not follow id order.
    const std::vector<juce::String> manuals { "-100 " + kBack, "[Manuals]",    "9 Quick Guides", "----",
                                              "6 EN - Dark",   "3 EN - Print", "7 DE - Dark",    "4 DE - Print",
                                              "8 JA - Dark",   "5 JA - Print" };
    // Entry 18 is disabled here because the fixture starts with no default mapping file.
    const std::vector<juce::String> midi { "-100 " + kBack,
                                           "[MIDI]",
                                           "14 Load MIDI Mappings...",
                                           "15 Save MIDI Mappings...",
                                           "16 Manage MIDI Mappings...",
                                           "----",
                                           "17 Set Current MIDI Mappings As Default",
                                           "18 Clear Default MIDI Mappings (disabled)" };
    EXPECT_EQ (describe (pages[0]), main);
    EXPECT_EQ (describe (pages[1]), manuals);
    EXPECT_EQ (describe (pages[2]), midi);

    // The Back entry's text is one single angle quotation mark (U+2039), two blanks, "Back".
    EXPECT_EQ (pages[1][0].text.length(), 7);
    EXPECT_EQ (pages[1][0].text[0], static_cast<juce::juce_wchar> (0x2039));
}

TEST_F (EditorMenus, HelpEntryShowsTheSwitchAndChoosingItFlipsAndStoresIt)
{
    HelpSwitch help (true);
    // The lambda rereads the settings file on every call, so each check sees what the last choice
    // stored. A result of -1 means the key is absent.
    const auto stored = []
    { return SettingsFile (PresetStore::globalsSettingsOptions().getDefaultFile()).getIntValue ("tooltip_on", -1); };

    // Id 13 flips the switch from its current state, so two calls go from ON to OFF and back. Row
    // 3 of page 0 is that entry, and its text and tick follow the switch.
    e().onMenuResult (13);
    EXPECT_FALSE (PluginProcessor::helpTextsOn.load());
    EXPECT_EQ (stored(), 0);
    EXPECT_EQ (describe (e().buildMainMenu()[0][3]), "13 Tooltip is OFF");

    e().onMenuResult (13);
    EXPECT_TRUE (PluginProcessor::helpTextsOn.load());
    EXPECT_EQ (stored(), 1);
    EXPECT_EQ (describe (e().buildMainMenu()[0][3]), "13 Tooltip is ON (ticked)");
}

TEST_F (EditorMenus, ClearDefaultMappingsIsOfferedOnlyWhileADefaultFileExists)
{
    // The clear entry is the last row of the MIDI page. The page is rebuilt for each check because
    // enabled is decided when the page is built.
    const auto clearEntry = [this] { return e().buildMainMenu()[2].back(); };
    const auto file = MidiMap::getDefaultFile();

    EXPECT_FALSE (clearEntry().enabled) << "no default yet";

    midimap_test::setMappings (processor->midiMap, { { 7, ParamIDs::bass } });
    // Id 17 writes the current mappings as the default file, here one that binds CC 7 to bass.
    e().onMenuResult (17);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (clearEntry().enabled);
    EXPECT_TRUE (file.loadFileAsString().contains (ParamIDs::bass));

    e().onMenuResult (18);
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (clearEntry().enabled);

    // A folder of that name is no mapping file: not offered, and left alone if chosen anyway.
    ASSERT_TRUE (file.createDirectory().wasOk());
    // Enablement follows a file existing as a file, not just the path existing, so a folder at
    // that path keeps the entry disabled.
    EXPECT_FALSE (clearEntry().enabled);
    e().onMenuResult (18);
    EXPECT_TRUE (file.isDirectory());

    // Writing the default over that folder fails and says so rather than nothing.
    e().onMenuResult (17);
    EXPECT_TRUE (e().statusText.contains ("NOT changed")) << e().statusText;
}

TEST_F (EditorMenus, MenuOpensUnderMenuButtonAndAChoiceReachesItsAction)
{
    HelpSwitch help (false);
    // The click does not show the menu at once, so posted messages are delivered before the menu
    // is checked.
    e().menuButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    auto& menu = e().inlineMenu;
    ASSERT_TRUE (menu.isShowingMenu());
    EXPECT_EQ (describe (menu.getPages()[0]), describe (e().buildMainMenu()[0]));

    // Below MENU's left edge, in the window's coordinates.
    const auto button = e().getLocalArea (&e().menuButton, e().menuButton.getLocalBounds()).toFloat();
    const auto shown = e().getLocalArea (&menu, menu.getLocalBounds().toFloat());
    // One pixel of slack on each edge allows for rounding when the button and menu areas are
    // mapped into window coordinates.
    EXPECT_GE (shown.getY(), button.getBottom() - 1.0f);
    EXPECT_LE (shown.getX(), button.getX() + 1.0f);
    EXPECT_LE (shown.getRight(), static_cast<float> (e().contentArea().getRight()));

    // The switch was off before, so choosing 13 through the keys must turn it on and close the
    // menu.
    choose (13);
    EXPECT_FALSE (menu.isShowingMenu());
    EXPECT_TRUE (PluginProcessor::helpTextsOn.load());

    // Page entries open their pages; Back returns to the first.
    e().menuButton.triggerClick();
    ASSERT_TRUE (testwait::deliverPosted());
    choose (-102);
    EXPECT_EQ (menu.getCurrentPage(), 2);
    // Back on the MIDI page carries InlineMenu::firstPageId. Choosing it returns to page 0 without
    // closing the menu.
    choose (InlineMenu::firstPageId);
    EXPECT_EQ (menu.getCurrentPage(), 0);
    choose (-102);
    choose (16);
    ASSERT_NE (e().midiMapPanel, nullptr);
    EXPECT_TRUE (e().midiMapPanel->isVisible());
}

TEST_F (EditorMenus, SetDefaultSizeStoresTheWidthOrSaysItCouldNot)
{
    const auto defaultFile = PresetStore::getDefaultPresetFile();
    defaultFile.deleteRecursively();

    // Id 12 with no Default preset creates one just to hold the window width. Success sets no hold
    // time, so the status may be replaced at once.
    e().onMenuResult (12);
    EXPECT_TRUE (defaultFile.existsAsFile()) << "a Default without a sound is created to carry the width";
    EXPECT_EQ (e().statusHoldUntil, 0u);

    ASSERT_TRUE (defaultFile.deleteFile());
    // A folder where the Default file belongs makes the write fail.
    ASSERT_TRUE (defaultFile.createDirectory().wasOk());
    const auto before = e().nowMs();
    e().onMenuResult (12);
    EXPECT_EQ (e().statusText, "SIZE - could not write the Default preset. The default size was NOT changed.");
    // The unsigned difference is cast to a signed 32-bit value, so a hold time earlier than before
    // shows as negative rather than as a huge number. The failure message must stay up for at
    // least four seconds.
    EXPECT_GE (static_cast<juce::int32> (e().statusHoldUntil - before), 4000);
    defaultFile.deleteRecursively();
}

//==============================================================================
// The user guides.
class EditorGuides : public EditorMenus
{
protected:
    void SetUp() override
    {
        EditorMenus::SetUp();
        if (IsSkipped())
            return;
        // Points the user data folder at the test's temp tree, so guide lookups search there.
        // TearDown restores the variable before the base teardown runs.
        dataHome = std::make_unique<ScopedEnv> ("XDG_DATA_HOME", data.getFullPathName().toStdString());
    }

    void TearDown() override
    {
        dataHome.reset();
        EditorMenus::TearDown();
    }

    juce::File install (const juce::String& code)
    {
        // The lookup only needs a file at the guide's relative path under the data folder. A later
        // test shows that a folder there counts as not installed.
        const auto guide = data.getChildFile (UserGuides::relativePath (code));
        guide.getParentDirectory().createDirectory();
        guide.replaceWithText ("%PDF-1.4\n");
        return guide;
    }

    TempDir temp;
    juce::File data = temp / "data";
    std::unique_ptr<ScopedEnv> dataHome;
};

TEST_F (EditorGuides, LanguageAndThemeChooseTheFileHandedToTheOpener)
{
    FakePrograms fakes { "xdg-open" };
    // Each id maps to a language code, with _D marking the dark guides. For example, id 7 must
    // open the file ending "User Guide-DE_D.pdf" under the data folder.
    const std::pair<int, const char*> cases[] = { { 3, "EN" },   { 4, "DE" },   { 5, "JA" },
                                                  { 6, "EN_D" }, { 7, "DE_D" }, { 8, "JA_D" } };
    for (const auto& [id, code] : cases)
        install (code);

    for (const auto& [id, code] : cases)
    {
        // Clearing the record before each choice makes wasCalled and args refer to this id alone.
        fakes.forget ("xdg-open");
        e().onMenuResult (id);
        // The opener need not have started when onMenuResult returns, so the test waits for it
        // instead of checking at once.
        ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); })) << id;
        const auto args = fakes.args ("xdg-open");
        // The whole path, spaces included, must arrive as a single argument.
        ASSERT_EQ (args.size(), 1u) << id;
        EXPECT_EQ (juce::String (args[0]),
                   data.getChildFile ("Korvane/T46 Vuzuzazed/User Guides/T46 Vuzuzazed User Guide-" +
                                      juce::String (code) + ".pdf")
                       .getFullPathName())
            << id;
    }
}

TEST_F (EditorGuides, AMissingGuideIsReportedAndNothingIsStarted)
{
    FakePrograms fakes { "xdg-open" };
    // Only the English print guide exists, so id 6, the dark English guide, is missing.
    install ("EN"); // the print guide only
    e().statusHoldUntil = 0;

    e().onMenuResult (6);
    EXPECT_EQ (e().statusText, "MANUALS - that guide is not installed yet.");
    EXPECT_EQ (e().statusHoldUntil, 0u) << "hover help may replace it at once";
    // Waiting until every started program has ended makes the missing xdg-open call below
    // conclusive, not a check made too early.
    ASSERT_TRUE (fake_programs::everyStartedProgramHasEnded());
    EXPECT_FALSE (fakes.wasCalled ("xdg-open"));

    // A folder where the guide belongs is found, but is no guide to open.
    data.getChildFile (UserGuides::relativePath ("DE")).createDirectory();
    // Id 4 is the German print guide. Its path now names a folder, which must be reported the same
    // way as a missing file.
    e().onMenuResult (4);
    EXPECT_EQ (e().statusText, "MANUALS - that guide is not installed yet.");
}

// The maker keeps no web pages: Quick Guides opens the installed English guide, and says so in
// the strip when there is none, as the language entries do.
TEST_F (EditorGuides, QuickGuidesOpensTheEnglishGuide)
{
    FakePrograms fakes { "xdg-open" };
    e().onMenuResult (9);
    EXPECT_EQ (e().statusText, "MANUALS - that guide is not installed yet.");
    ASSERT_TRUE (fake_programs::everyStartedProgramHasEnded());
    EXPECT_FALSE (fakes.wasCalled ("xdg-open"));

    const auto guide = install ("EN");
    // The dark English guide is installed too, but Quick Guides must pick the print guide returned
    // by install("EN").
    install ("EN_D");
    e().onMenuResult (9);
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    EXPECT_EQ (fakes.args ("xdg-open"), std::vector<std::string> { guide.getFullPathName().toStdString() });
}

TEST_F (EditorGuides, AGuidePathWithShellSyntaxReachesTheOpenerAsOneArgument)
{
    FakePrograms fakes { "xdg-open" };
    // Shell syntax in the data folder's name: run through a shell it would create PWNED in the
    // working folder.
    const auto hostile = temp / "$(touch PWNED) `touch PWNED2`; \"q\" 'x'";
    // This ScopedEnv on the stack overrides the fixture's XDG_DATA_HOME for this test only.
    ScopedEnv hostileHome ("XDG_DATA_HOME", hostile.getFullPathName().toStdString());
    const auto guide = hostile.getChildFile (UserGuides::relativePath ("JA_D"));
    ASSERT_TRUE (guide.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4\n"));

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The working folder moves into the temp tree, so any relative touch would create its files
    // where the checks below look. The old folder is restored before any assertion can end the
    // test early.
    ASSERT_TRUE (temp.path().setAsCurrentWorkingDirectory());
    e().onMenuResult (8);
    const bool called = pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); });
    cwd.setAsCurrentWorkingDirectory();

    ASSERT_TRUE (called);
    const auto args = fakes.args ("xdg-open");
    ASSERT_EQ (args.size(), 1u);
    EXPECT_EQ (juce::String::fromUTF8 (args[0].c_str()), guide.getFullPathName());
    EXPECT_TRUE (fakes.argv0 ("xdg-open").startsWith ("/")) << "started by its absolute path";
    // No file may appear in the temp tree or in the original working folder. That shows the
    // command syntax in the folder name never ran.
    EXPECT_FALSE ((temp / "PWNED").exists());
    EXPECT_FALSE ((temp / "PWNED2").exists());
    EXPECT_FALSE (cwd.getChildFile ("PWNED").exists());
}

TEST_F (EditorGuides, PresetFolderIsHandedToTheOpener)
{
    FakePrograms fakes { "xdg-open" };
    // The bank root must already exist, and choosing id 10 must hand exactly that path to the
    // opener.
    const auto root = PresetStore::getBankRoot();
    ASSERT_TRUE (root.isDirectory());
    e().onMenuResult (10);
    ASSERT_TRUE (pumpUntil ([&] { return fakes.wasCalled ("xdg-open"); }));
    const auto args = fakes.args ("xdg-open");
    ASSERT_EQ (args.size(), 1u);
    EXPECT_EQ (juce::String::fromUTF8 (args[0].c_str()), root.getFullPathName());
}

TEST (UserGuideLookup, UserDataFolderIsAnAbsoluteXdgDataHomeOrTheHomesLocalShare)
{
    // The home folder is passed in, so the fallback is built from it and not from the real home.
    const juce::File home ("/home/someone");
    // Only an absolute value is used as it is. A relative, empty or unset value falls back to
    // .local/share under the given home.
    const std::pair<const char*, juce::String> cases[] = {
        { "/data/share", "/data/share" },
        { "relative/share", "/home/someone/.local/share" },
        { "./share", "/home/someone/.local/share" },
        { "", "/home/someone/.local/share" },
        { nullptr, "/home/someone/.local/share" },
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ (UserGuides::userDataFolder (value, home).getFullPathName(), expected)
            << (value != nullptr ? value : "(unset)");

    // "~" counts as absolute and stands for the home folder.
    EXPECT_EQ (UserGuides::userDataFolder ("~/guides", home),
               juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("guides"));
}

TEST (UserGuideLookup, FirstFolderThatHasTheGuideWinsElseTheUsersFolder)
{
    TempDir temp;
    // The folders are listed in priority order: user, then local, then system.
    const juce::Array<juce::File> folders { temp / "user", temp / "local", temp / "system" };
    const auto placeIn = [&] (int folder)
    {
        const auto f = folders[folder].getChildFile (UserGuides::relativePath ("DE_D"));
        f.getParentDirectory().createDirectory();
        f.replaceWithText ("pdf");
        return f;
    };

    // With no guide anywhere, find still returns a path: the guide's place under the first folder.
    EXPECT_EQ (UserGuides::find ("DE_D", folders), folders[0].getChildFile (UserGuides::relativePath ("DE_D")))
        << "none installed: where it would be for the user";
    // Guides are added from lowest to highest priority, so each step shows a higher folder
    // overriding one already found. System alone wins, then local beats system, then user beats
    // both.
    const auto system = placeIn (2);
    EXPECT_EQ (UserGuides::find ("DE_D", folders), system) << "only under the system folder";
    const auto local = placeIn (1);
    EXPECT_EQ (UserGuides::find ("DE_D", folders), local);
    const auto user = placeIn (0);
    EXPECT_EQ (UserGuides::find ("DE_D", folders), user);
    EXPECT_TRUE (
        user.getFullPathName().endsWith ("/Korvane/T46 Vuzuzazed/User Guides/T46 Vuzuzazed User Guide-DE_D.pdf"));

    // Entries 1 and 2 of the real search list are the local and system share folders.
    EXPECT_EQ (UserGuides::searchFolders()[1], juce::File ("/usr/local/share"));
    EXPECT_EQ (UserGuides::searchFolders()[2], juce::File ("/usr/share"));
}

//==============================================================================
// The MIDI-forget menu on a learnable control's right click.
TEST_F (EditorMenus, ForgetMenuNamesEveryControllerAndForgettingClearsThemAll)
{
    auto& map = processor->midiMap;
    auto& menu = e().inlineMenu;

    // Nothing learned: no menu, the knob's own right click runs.
    EXPECT_FALSE (e().showMidiForgetMenu (e().trebleKnob, ParamIDs::treble));
    EXPECT_FALSE (menu.isShowingMenu());

    struct Case
    {
        midimap_test::Pairs mappings;
        const char* text;
    };
    // The second case sets CC 12 before CC 7 but expects them listed in ascending order. The bass
    // mapping on CC 20 must not appear.
    const Case cases[] = {
        { { { 7, ParamIDs::treble } }, "MIDI Forget (CC 7)" },
        { { { 12, ParamIDs::treble }, { 7, ParamIDs::treble }, { 20, ParamIDs::bass } }, "MIDI Forget (CC 7, CC 12)" },
    };
    for (const auto& c : cases)
    {
        midimap_test::setMappings (map, c.mappings);
        // Through the knob's own right click, as the user makes it.
        editor->click (editor->centreOf (e().trebleKnob), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        ASSERT_TRUE (menu.isShowingMenu()) << c.text;
        ASSERT_EQ (menu.getPages().size(), 1u);
        EXPECT_EQ (describe (menu.getPages()[0]), std::vector<juce::String> { "1 " + juce::String (c.text) });

        // The forget menu's single entry has id 1, and choosing it drops every controller mapped
        // to treble at once.
        choose (1);
        // controllerFor returns -1 when no controller maps to the parameter.
        EXPECT_EQ (map.controllerFor (ParamIDs::treble), -1) << c.text;
        // Other parameters keep theirs, and the change is on disk for the next instance.
        const auto others = midimap_test::mappingsOf (map);
        for (const auto& [cc, id] : c.mappings)
        {
            if (id != ParamIDs::treble)
            {
                EXPECT_NE (std::find (others.begin(), others.end(), std::make_pair (cc, id)), others.end());
            }
        }
        // The map is not dirty and treble is absent from the current file, so the forget was saved
        // at once, not only applied in memory.
        EXPECT_FALSE (map.isDirty());
        EXPECT_FALSE (MidiMap::getCurrentFile().loadFileAsString().contains (ParamIDs::treble));
    }

    // Dismissing the menu forgets nothing.
    midimap_test::setMappings (map, { { 7, ParamIDs::treble } });
    ASSERT_TRUE (e().showMidiForgetMenu (e().trebleKnob, ParamIDs::treble));
    // Escape closes the menu without a choice, so the CC 7 mapping stays.
    menu.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_EQ (map.controllerFor (ParamIDs::treble), 7);
}
} // namespace
