// Descriptions, tags and drops on the category list through the browser: the tags menu counts
// tags over the bank with letter-case and accent variants as one, its items toggle tags, an edit
// of the loaded preset keeps SAVE working without hiding a change made outside, and each drop
// target does what its row stands for.

#include "BrowserMenuCapture.h"
#include "BrowserTestSupport.h"
#include "shared/SettingsFile.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <utime.h>

using presettest::readBytes;

namespace
{
// Sets both the access and modification time of the file to the given seconds through POSIX utime,
// so each stage of a test has a known modification time that does not depend on how fast the test
// runs.
void setModTime (const juce::File& file, long seconds)
{
    utimbuf times { seconds, seconds };
    // utime returns 0 on success; a failed ASSERT here only leaves this helper, and the calling
    // test goes on.
    ASSERT_EQ (::utime (file.getFullPathName().toRawUTF8(), &times), 0);
}

// Fixture over the shared browser test base that captures the popup menu the browser asks for, so
// tests can read its items and pick one without a real menu.
class TagsTest : public browsertest::BrowserTest
{
protected:
    // The showMenu hook is replaced before any menu is requested; it stores the anchor, position,
    // items and result callback into menu, then the browser is shown and the probe installs a
    // fresh index.
    KVBankBrowser& open()
    {
        auto& b = makeLiveBrowser();
        b.showMenu =
            [this] (juce::Component* anchor, juce::Point<int> at, MenuItems items, std::function<void (int)> onResult)
        {
            menu.anchor = anchor;
            menu.at = at;
            menu.items = std::move (items);
            menu.onResult = std::move (onResult);
            // Counting each request lets a test check that exactly one menu was asked for.
            ++menu.opened;
        };
        b.setShown (true);
        probe->installFreshIndex();
        return b;
    }

    // Selects the folder holding f first, then its row; the failure message carries the full path
    // so a failed selection names the file.
    void select (const juce::File& f)
    {
        browser->selectFolderOf (f);
        ASSERT_TRUE (browser->selectPresetRow (f)) << f.getFullPathName();
    }

    // Reads the preset back from disk rather than from the browser, so checks see what was
    // actually written; on a failed load the test goes on with a default snapshot.
    ProcessorSnapshot read (const juce::File& f)
    {
        ProcessorSnapshot s;
        EXPECT_TRUE (PresetStore::loadPreset (f, s)) << f.getFullPathName();
        return s;
    }

    // The loaded preset's SAVE check as the save panel runs it: empty when SAVE may go ahead.
    juce::String saveCheck()
    {
        // Passes the loaded file's own folder and name, so this is the check for saving over that
        // same file.
        const auto r = record();
        return PresetStore::checkSaveTarget (r.file, r.modTime, r.file.getParentDirectory(), false,
                                             r.file.getFileNameWithoutExtension())
            .message;
    }

    KVBankBrowser::SavePanel& panel() { return probe->savePanel(); }
    const juce::String& status() const { return probe->statusText(); }

    // Holds only the latest menu: a second showTagMenuForSelection overwrites it, so a test must
    // choose from one menu before opening the next.
    MenuCapture menu;
};

// Builds "t01" to "t12"; the two-digit padding keeps text order equal to number order, for example
// "t02" before "t10".
juce::StringArray twelveTags()
{
    juce::StringArray tags;
    for (int i = 1; i <= 12; ++i)
        tags.add ("t" + juce::String (i).paddedLeft ('0', 2));
    return tags;
}
} // namespace

//==============================================================================
TEST_F (TagsTest, MenuShowsElevenTagsCountsVariantsOnceAndOffersTheRest)
{
    // Lead carries twelve tags, one more than the eleven own-tag items the menu shows.
    const auto lead = preset ("Lead", {}, twelveTags());
    const auto one = preset ("A/One", {}, { "Warm" });
    preset ("B/Two", {}, { "WARM" });
    // The third file spells the same word a third way and adds "Air", so the bank holds 12 + 1 + 1
    // = 14 distinct tags.
    preset ("C/Three", {}, { juce::String::fromUTF8 ("W\xc3\xa4rm"), "Air" });
    auto& b = open();

    // Twelve tags of its own: the first eleven, ticked, each with its own id; then the rest of the
    // bank is only counted: 12 + "warm" + "air" = 14 distinct tags.
    select (lead);
    b.showTagMenuForSelection();
    ASSERT_EQ (menu.opened, 1);
    EXPECT_EQ (menu.anchor, &probe->tagsButton());
    // Position (0, button height) puts the menu at the button's bottom-left corner, so it opens
    // just below it.
    EXPECT_EQ (menu.at, juce::Point<int> (0, probe->tagsButton().getHeight()));

    // Header first, then t01 to t11 each with count 1 since no other preset uses them; t12 is left
    // out, then the two fixed items.
    juce::StringArray expected { "Lead - tags" };
    for (int i = 0; i < 11; ++i)
        expected.add (twelveTags()[i] + "  (1)");
    expected.addArray ({ "New tag...", "More tags... (14 in the bank)" });
    EXPECT_EQ (menu.texts(), expected);

    std::set<int> tagIds;
    // Ids from 100 up are tag items; a set of 11 with lowest 100 and highest 110 proves the ids
    // run 100 to 110 with no gap or duplicate.
    for (const auto& item : menu.items)
        if (item.id >= 100)
        {
            EXPECT_TRUE (item.ticked && item.enabled) << item.text;
            tagIds.insert (item.id);
        }
    EXPECT_EQ (tagIds.size(), 11u);
    EXPECT_EQ (*tagIds.begin(), 100);
    EXPECT_EQ (*tagIds.rbegin(), 110);

    // One tag of its own in one spelling; the bank's variants are one tag of count 3 shown in the
    // first spelling met in path order, and the rest fill the menu by count, then by name.
    select (one);
    b.showTagMenuForSelection();
    const auto texts = menu.texts();
    ASSERT_GE (texts.size(), 4);
    // Count 3 comes from One, Two and Three; the label is "Warm" because A/One comes first in path
    // order.
    EXPECT_EQ (texts[1], "Warm  (3)");
    EXPECT_TRUE (menu.find ("Warm  (3)")->ticked);
    EXPECT_EQ (texts[2], "Air  (1)");
    EXPECT_FALSE (menu.find ("Air  (1)")->ticked);
    EXPECT_EQ (texts.indexOf ("WARM  (3)"), -1);
    EXPECT_EQ (texts.indexOf (juce::String::fromUTF8 ("W\xc3\xa4rm  (3)")), -1);
    EXPECT_EQ (texts[texts.size() - 1], "More tags... (14 in the bank)");
}

TEST_F (TagsTest, ChoosingATagTogglesItAndEditOpensTheDescriptionPanel)
{
    // One carries a note so the test can show that a tag toggle leaves it untouched.
    const auto one = preset ("A/One", "note", { "Warm" });
    preset ("B/Two", {}, { "Air" });
    auto& b = open();
    select (one);

    b.showTagMenuForSelection();
    // Choosing calls the captured callback with the item's id, as the real menu would.
    menu.choose (menu.find ("Air  (1)")->id);
    EXPECT_EQ (status(), "\"Air\" added to \"One\".");
    EXPECT_EQ (read (one).tags, juce::StringArray ({ "Warm", "Air" }));
    EXPECT_EQ (read (one).note, "note");

    b.showTagMenuForSelection();
    // The count is rebuilt on each opening: after the first toggle only One carries "Warm", so it
    // reads 1.
    menu.choose (menu.find ("Warm  (1)")->id);
    EXPECT_EQ (status(), "\"Warm\" removed from \"One\".");
    EXPECT_EQ (read (one).tags, juce::StringArray ({ "Air" }));

    // A menu acts on the file it was built for, even after the selection moved on.
    b.showTagMenuForSelection();
    probe->files().deselectAllRows();
    // Id 1 opens the description panel; rows were deselected first to show the menu still targets
    // One, which becomes selected again.
    menu.choose (1);
    EXPECT_TRUE (probe->descriptionMode());
    EXPECT_EQ (panel().nameEditor.getText(), "One");
    EXPECT_EQ (probe->files().getSelectedRow(), probe->presets().indexOf (one));

    // Nothing selected, or a preset that cannot be read.
    probe->files().deselectAllRows();
    b.showTagMenuForSelection();
    EXPECT_EQ (status(), "Select a preset first; TAGS edits the tags of one preset.");

    const auto broken = inBank ("A/Broken.T46Preset");
    // Bytes that are not a preset; refreshAll makes the browser list the new file.
    presettest::writeBytes (broken, "not a preset");
    b.refreshAll();
    select (broken);
    b.showTagMenuForSelection();
    // Only the header and one disabled line with id 0 remain, so nothing in the menu can act on
    // the broken file.
    ASSERT_EQ (menu.items.size(), 2u);
    EXPECT_EQ (menu.items[1].text, "(could not read that preset)");
    EXPECT_EQ (menu.items[1].id, 0);
    EXPECT_FALSE (menu.items[1].enabled);
}

TEST_F (TagsTest, DescriptionPanelShowsTheStoredRoleAndPutsItsSentenceBack)
{
    ProcessorSnapshot s;
    s.name = "Focus";
    // The stored note carries the mode sentence; the panel must show only the plain description
    // and report the role separately.
    s.note = PresetStore::noteWithModePrefix ("tight low end", true, 1);
    s.hasChannelMode = true;
    s.channelMode = 1;
    s.values[ParamIDs::channelMode] = 1.0f;
    s.tags = { "bass" };
    const auto focus = inBank ("Mid/Focus.T46Preset");
    ASSERT_TRUE (PresetStore::savePreset (focus, s));
    auto& b = open();

    // With nothing selected, the call only sets a status line and opens no panel.
    b.doEditMetadata();
    EXPECT_EQ (status(), "Select a preset first, then EDIT DESCRIPTION AND TAGS.");

    select (focus);
    b.doEditMetadata();
    ASSERT_TRUE (panel().isVisible());
    EXPECT_TRUE (panel().nameEditor.isReadOnly());
    EXPECT_EQ (panel().nameCaption.getText(), "NAME (fixed - this edits the description and tags only)");
    EXPECT_EQ (panel().descriptionEditor.getText(), "tight low end");
    EXPECT_EQ (panel().tagsEditor.getText(), "bass");
    EXPECT_EQ (panel().roleLine, "Stored role: MID  (its sentence is added back on OK)");

    panel().descriptionEditor.setText ("round low end", false);
    panel().tagsEditor.setText ("bass, round", false);
    // Calling onClick directly runs the same handler a click on OK would.
    panel().okButton.onClick();
    EXPECT_EQ (status(), "Description and tags updated for \"Focus\".");
    EXPECT_FALSE (panel().isVisible());
    // On OK the role sentence is put back in front of the new description.
    EXPECT_EQ (read (focus).note, "Saved in MID mode. round low end");
    EXPECT_EQ (read (focus).tags, juce::StringArray ({ "bass", "round" }));
    EXPECT_EQ (probe->selectedInfo(),
               "bass, round" + juce::String::fromUTF8 ("  \xc2\xb7  ") + "Saved in MID mode. round low end");

    // A refusal keeps the panel open and the file as it was.
    const auto before = readBytes (focus);
    b.doEditMetadata();
    // Thirteen comma-separated tags are refused; the file bytes before and after are compared to
    // prove nothing was written.
    panel().tagsEditor.setText ("a,b,c,d,e,f,g,h,i,j,k,l,m", false);
    panel().okButton.onClick();
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (readBytes (focus), before);

    // The file is deleted while the panel is still open; OK then reports it and writes nothing.
    focus.deleteFile();
    panel().tagsEditor.setText ("bass", false);
    panel().okButton.onClick();
    EXPECT_EQ (status(), "\"Focus\" is gone (moved or deleted outside T46). Nothing was written.");
    EXPECT_TRUE (panel().isVisible());
}

// Rewriting the loaded preset's note or tags must let the next SAVE through, except when the file
// had already been changed outside since the load: that change must still be reported.
TEST_F (TagsTest, RewritingTheLoadedPresetKeepsSaveHonest)
{
    struct Case
    {
        const char* name;
        bool viaTagsMenu;
        bool changedOutsideBeforeEdit;
    };
    const Case cases[] = {
        { "description, unchanged since load", false, false },
        { "tag, unchanged since load", true, false },
        { "description, edited outside first", false, true },
        { "tag, edited outside first", true, true },
    };

    // Each pass starts from a fresh bank through clean().
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        const auto warm = preset ("Pads/Warm", "soft", { "pad" });
        preset ("Pads/Cold", {}, { "icy" });
        // The modification time is fixed before recordLoaded, so the load record holds that time;
        // moving it 100 seconds later stands for an outside edit.
        setModTime (warm, 1600000000);
        recordLoaded (warm, "Warm");
        auto& b = open();

        if (c.changedOutsideBeforeEdit)
            setModTime (warm, 1600000100);

        select (warm);
        if (c.viaTagsMenu)
        {
            b.showTagMenuForSelection();
            // Adds "icy", which only Cold carries, to Warm through the menu.
            menu.choose (menu.find ("icy  (1)")->id);
            EXPECT_EQ (status(), "\"icy\" added to \"Warm\".");
        }
        else
        {
            b.doEditMetadata();
            panel().descriptionEditor.setText ("softer", false);
            panel().okButton.onClick();
            EXPECT_EQ (status(), "Description and tags updated for \"Warm\".");
        }

        // After its own rewrite the load record still points at Warm.
        EXPECT_EQ (record().file, warm);
        // An unchanged file must pass the check; an outside change made before the edit must still
        // be reported after it.
        if (c.changedOutsideBeforeEdit)
            EXPECT_EQ (saveCheck(), "Changed on disk since you loaded it (another instance, or the file manager). "
                                    "Reload it, or use SAVE AS.");
        else
            EXPECT_EQ (saveCheck(), "");
    }
}

TEST_F (TagsTest, DescriptionIsNotWrittenOverAFileChangedSinceThePanelOpened)
{
    const auto warm = preset ("Pads/Warm", "soft", { "pad" });
    // The panel opens against this time; the other instance's write then moves it 100 seconds on.
    setModTime (warm, 1600000000);
    auto& b = open();
    select (warm);
    b.doEditMetadata();
    panel().descriptionEditor.setText ("mine", false);

    // Another instance writes its own note meanwhile.
    ASSERT_TRUE (PresetStore::rewriteNoteAndTags (warm, "theirs", { "pad" }));
    setModTime (warm, 1600000100);
    const auto theirs = readBytes (warm);

    panel().okButton.onClick();
    EXPECT_TRUE (status().startsWith ("\"Warm\" changed on disk since you opened EDIT DESCRIPTION AND TAGS"))
        << status();
    EXPECT_TRUE (panel().isVisible());
    // OK must refuse and leave the other instance's bytes exactly as they were.
    EXPECT_EQ (readBytes (warm), theirs);
}

//==============================================================================
TEST_F (TagsTest, DropsOnTheCategoryListActByRow)
{
    struct Case
    {
        const char* name;
        // Relative to the bank root; "../" reaches a file beside the bank rather than inside it.
        const char* dragged; // bank-relative
        bool folder;
        // Row 0 is Favorites, row 1 Search, row 3 the Pads folder here, and -1 a drop below the
        // last row.
        int row;
        juce::String expectedStatus;
        bool starredAfter;
    };
    const Case cases[] = {
        { "a preset on Search", "Pads/Warm.T46Preset", false, 1,
          "Search is a view, not a place. Drop it on a folder, or on Favorites to star it.", false },
        { "a folder on Favorites", "Pads", true, 0, "Folders cannot be favorites. Star the presets inside it instead.",
          false },
        { "a preset on Favorites", "Pads/Warm.T46Preset", false, 0,
          "\"Warm\" is now a favorite; the file did not move.", true },
        { "a gone preset on Favorites", "Pads/Gone.T46Preset", false, 0,
          "\"Gone\" is gone (deleted or moved outside T46). It was not starred.", false },
        { "a preset outside the bank on Favorites", "../Stray.T46Preset", false, 0,
          "That preset is not inside the preset bank. It was not starred.", false },
        { "a preset on its own folder", "Pads/Warm.T46Preset", false, 3, "\"Warm\" is already in \"Pads\".", false },
        { "a preset below the last row", "Pads/Warm.T46Preset", false, -1,
          "That folder is no longer in the bank. Nothing was moved.", false },
        { "a folder below the last row", "Pads", true, -1, "That folder is no longer in the bank. Nothing was moved.",
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        clean();
        const auto warm = preset ("Pads/Warm");
        // A real preset outside the bank, deleted again at the end of each pass.
        const auto stray = root.getParentDirectory().getChildFile ("Stray.T46Preset");
        ASSERT_TRUE (PresetStore::savePreset (stray, ProcessorSnapshot()));
        auto& b = open();
        // None of these drops moves a file, so the bank's tree must come out identical.
        const auto tree = presettest::treeOf (root);

        // Folders are dragged as a fixed prefix before the path, presets as the bare path.
        b.dropOnCategory ((c.folder ? "T46FOLDER:" : "") + root.getChildFile (c.dragged).getFullPathName(), c.row);
        EXPECT_EQ (status(), c.expectedStatus);
        EXPECT_EQ (PresetStore::isFavourite (warm), c.starredAfter);
        EXPECT_EQ (presettest::treeOf (root), tree) << "a drop that moves nothing changed the bank";
        stray.deleteFile();
    }

    // A second drop of a starred preset on Favorites leaves its star alone.
    const auto warm = inBank ("Pads/Warm.T46Preset");
    browser->dropOnCategory (warm.getFullPathName(), 0);
    ASSERT_TRUE (PresetStore::isFavourite (warm));
    browser->dropOnCategory (warm.getFullPathName(), 0);
    EXPECT_EQ (status(), "\"Warm\" is already a favorite. Click its star to remove it.");
    EXPECT_TRUE (PresetStore::isFavourite (warm));
}

// Another instance may star the same preset between the drop's look at the list and its change:
// the drop never takes that star away, and says what happened.
TEST_F (TagsTest, ADropOnFavoritesSaysSoWhenAnotherInstanceStarredItMeanwhile)
{
    const auto warm = preset ("Pads/Warm");
    const auto cold = preset ("Pads/Cold");
    // Cold is starred beforehand so the other instance's list keeps Cold first and Warm second.
    ASSERT_TRUE (PresetStore::saveFavourites ({ PresetStore::favouriteKeyFor (cold) }));
    auto& b = open();

    const auto settings = PresetStore::getGlobalsSettingsFile();
    bool otherStarred = false;
    // Runs before each file replace; only for the settings file, and only once because
    // std::exchange returns false and then sets true, it writes a list already holding Warm, as
    // another instance would between the drop's read and its write.
    PresetStore::faultInjection::setBeforeReplace (
        [&] (const juce::File& target)
        {
            if (target != settings || std::exchange (otherStarred, true))
                return;
            juce::StringPairArray values;
            values.set ("favourites", PresetStore::favouriteKeyFor (cold) + "\n" + PresetStore::favouriteKeyFor (warm));
            const auto image = SettingsFile::imageOf (values);
            EXPECT_TRUE (settings.replaceWithData (image.getData(), image.getSize()));
        });
    b.dropOnCategory (warm.getFullPathName(), 0);
    // The hook is cleared right after the drop so no later write runs it.
    PresetStore::faultInjection::setBeforeReplace ({});

    ASSERT_TRUE (otherStarred);
    EXPECT_EQ (status(), "\"Warm\" was starred meanwhile (by another instance of T46); it stays a favorite. The "
                         "file did not move.");
    juce::StringArray both;
    both.add (PresetStore::favouriteKeyFor (cold));
    both.add (PresetStore::favouriteKeyFor (warm));
    // Exactly Cold then Warm: the drop neither removed nor repeated Warm's star.
    EXPECT_EQ (PresetStore::loadFavourites(), both);
}
