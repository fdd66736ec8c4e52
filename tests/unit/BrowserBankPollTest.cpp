#include "BrowserTestSupport.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using browsertest::BrowserTest;

const juce::String kChangedMessage { "The bank changed on disk; the list has been re-read." };

class BankPollTest : public BrowserTest
{
protected:
    // Lets the running walk finish, without delivering what it posts.
    void waitForWalkToFinish()
    {
        auto& thread = probe->poller();
        ASSERT_TRUE (testwait::waitUntil ([&thread] { return !thread.isThreadRunning(); }));
    }

    // Delivers what the walk posted.
    void deliver() { ASSERT_TRUE (testwait::deliverPosted()); }

    // The timer's sixth tick starts the next walk; it runs and its result arrives.
    void pollOnce()
    {
        probe->ticks (KVBankBrowser::kPollEveryTicks);
        waitForWalkToFinish();
        deliver();
    }

    // Lets the status line run out, so a new message can be told from the last one.
    void expireStatus()
    {
        now += KVBankBrowser::kStatusMs + 1;
        probe->tick();
        ASSERT_TRUE (probe->statusText().isEmpty());
    }
};

TEST_F (BankPollTest, OpeningStartsAWalkWhoseIndexIsInstalled)
{
    preset ("Warm Pad", "soft", { "warm" });
    auto& b = makeBrowser();
    EXPECT_EQ (probe->index(), nullptr);
    EXPECT_FALSE (probe->poller().isThreadRunning()); // hidden: no walk

    b.setShown (true);
    waitForWalkToFinish();
    deliver();
    ASSERT_NE (probe->index(), nullptr);
    EXPECT_EQ (probe->index()->entries.size(), 1u);
    EXPECT_TRUE (probe->statusText().isEmpty()); // the bank did not change since the re-read
}

TEST_F (BankPollTest, APresetCopiedInFromOutsideIsAnnouncedOnce)
{
    preset ("Warm");
    auto& b = makeBrowser();
    b.setShown (true);
    waitForWalkToFinish();
    deliver();

    // The file manager puts a preset in.
    const auto copied = inBank ("Copied.T46Preset");
    ASSERT_TRUE (inBank ("Warm.T46Preset").copyFileTo (copied));
    EXPECT_EQ (probe->presets().indexOf (copied), -1);

    // Five ticks start nothing; the sixth walks.
    probe->ticks (KVBankBrowser::kPollEveryTicks - 1);
    EXPECT_FALSE (probe->poller().isThreadRunning());
    pollOnce();
    EXPECT_EQ (probe->statusText(), kChangedMessage);
    EXPECT_GE (probe->presets().indexOf (copied), 0); // the list was re-read

    expireStatus();
    for (int i = 0; i < 3; ++i)
        pollOnce();
    EXPECT_TRUE (probe->statusText().isEmpty());
}

TEST_F (BankPollTest, TheBrowsersOwnChangeDuringAWalkIsNotAnnounced)
{
    const auto doomed = preset ("Doomed");
    preset ("Kept");
    auto& b = makeBrowser();
    b.setShown (true);
    // The walk has seen the bank with Doomed in it; its result waits in the queue.
    waitForWalkToFinish();

    // What the browser's own delete does: the path marked stale, the file gone, the lists re-read.
    b.markStale (doomed);
    ASSERT_TRUE (doomed.deleteFile());
    b.refreshAll();

    deliver(); // the older walk's result: installed, but it must not tell of a change
    EXPECT_TRUE (probe->statusText().isEmpty());
    ASSERT_NE (probe->index(), nullptr);
    EXPECT_TRUE (b.isStale (doomed.getFullPathName())); // the older index still lists it

    pollOnce(); // a walk of the current generation
    EXPECT_TRUE (probe->statusText().isEmpty());
    EXPECT_FALSE (b.isStale (doomed.getFullPathName()));
}

TEST_F (BankPollTest, NoWalkOrReReadWhileTheFormIsOpen)
{
    preset ("Warm");
    auto& b = makeBrowser();
    b.setShown (true);
    waitForWalkToFinish();
    deliver();

    b.openSavePanel ({});
    preset ("Outside");
    probe->ticks (KVBankBrowser::kPollEveryTicks * 3);
    EXPECT_FALSE (probe->poller().isThreadRunning());

    // A result that arrives while the form is open is installed but rebuilds nothing.
    probe->installFreshIndex();
    EXPECT_TRUE (probe->statusText().isEmpty());
    EXPECT_EQ (probe->presets().size(), 1);

    // Closed again, the next result picks the change up.
    b.closeSavePanel();
    probe->install (probe->index(), probe->bankGeneration());
    EXPECT_EQ (probe->statusText(), kChangedMessage);
    EXPECT_EQ (probe->presets().size(), 2);
}

TEST_F (BankPollTest, HiddenBrowsersOnlyInstallTheIndex)
{
    preset ("Warm");
    auto& b = makeBrowser();
    b.setShown (true);
    b.setShown (false);
    waitForWalkToFinish();
    preset ("Outside");
    deliver();
    EXPECT_NE (probe->index(), nullptr);
    EXPECT_TRUE (probe->statusText().isEmpty());
    EXPECT_TRUE (statusLog.isEmpty());
}

TEST_F (BankPollTest, TheFavoritesViewFollowsStarsSetElsewhere)
{
    const auto a = preset ("A");
    const auto other = preset ("B");
    juce::String message;
    ASSERT_TRUE (PresetStore::toggleFavourite (a, message));
    auto& b = makeBrowser();
    b.setShown (true);
    b.refreshFavourites();
    probe->files().selectRow (0);

    // Another instance stars B.
    ASSERT_TRUE (PresetStore::toggleFavourite (other, message));
    probe->ticks (KVBankBrowser::kPollEveryTicks - 1);
    EXPECT_EQ (probe->presets().size(), 1);
    probe->tick();
    EXPECT_EQ (probe->presets().size(), 2);
    EXPECT_EQ (probe->files().getSelectedRow(), 0); // the selected row stays selected
    EXPECT_EQ (probe->catModel().rowLook (0, 24, false).text, juce::String::fromUTF8 ("\xe2\x98\x85  Favorites (2)"));
}

//==============================================================================
// The browser's own rewrite of a preset's tags or description, with the bank otherwise at rest (every
// file and folder an hour old, so the rewrite really moves the times the walk adds up).
struct OwnEditCase
{
    const char* name;
    std::function<void (KVBankBrowser&, BrowserTestProbe&, const juce::File&)> edit;
    const char* message;
};

class OwnEdits : public BankPollTest, public testing::WithParamInterface<OwnEditCase>
{
protected:
    void ageBank()
    {
        const auto past = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            entry.getFile().setLastModificationTime (past);
    }
};

TEST_P (OwnEdits, AreNeverAnnouncedAsChangesOnDiskAndKeepTheSelectionAndItsInfo)
{
    const auto& c = GetParam();
    preset ("Leads/Airy Lead", "Soft and wide.", { "air" });
    const auto breathy = preset ("Leads/Breathy Lead", "Breath and hiss.", { "wind" });
    ageBank();
    auto& b = makeBrowser();
    b.setShown (true);
    ASSERT_TRUE (b.selectFolderOf (breathy));
    ASSERT_TRUE (b.selectPresetRow (breathy));
    b.showPresetInfo (probe->files().getSelectedRow());
    pollOnce(); // the bank as it was, installed
    ASSERT_TRUE (probe->statusText().isEmpty());

    // A walk starts before the edit and delivers after it.
    probe->ticks (KVBankBrowser::kPollEveryTicks);
    waitForWalkToFinish();
    c.edit (b, *probe, breathy);
    EXPECT_EQ (probe->statusText(), c.message) << c.name;
    expireStatus();
    deliver();
    // Then walks that saw the edit.
    pollOnce();
    pollOnce();

    EXPECT_TRUE (probe->statusText().isEmpty()) << c.name;
    EXPECT_EQ (probe->files().getSelectedRow(), probe->presets().indexOf (breathy)) << c.name;
    EXPECT_TRUE (probe->selectedInfo().isNotEmpty()) << c.name;

    // A change from outside after the edit is still announced, once.
    preset ("Leads/Copied In");
    pollOnce();
    EXPECT_EQ (probe->statusText(), kChangedMessage) << c.name;
    EXPECT_EQ (probe->files().getSelectedRow(), probe->presets().indexOf (breathy)) << c.name;
    EXPECT_TRUE (probe->selectedInfo().isNotEmpty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P (
    TagsAndDescriptions, OwnEdits,
    testing::Values (
        OwnEditCase { "tag added",
                      [] (KVBankBrowser& b, BrowserTestProbe&, const juce::File& f) { b.toggleTag (f, "night"); },
                      "\"night\" added to \"Breathy Lead\"." },
        OwnEditCase {
            "description and tags",
            [] (KVBankBrowser& b, BrowserTestProbe& p, const juce::File& f)
            {
                b.doEditMetadata();
                p.savePanel().descriptionEditor.setText ("Breath, hiss and a long tail.");
                b.acceptDescription ({ f, "Breathy Lead", KVBankBrowser::fileTimeMs (f), PresetStore::identityOf (f) });
            },
            "Description and tags updated for \"Breathy Lead\"." }),
    [] (const testing::TestParamInfo<OwnEditCase>& p)
    { return juce::String (p.param.name).replaceCharacter (' ', '_').toStdString(); });
} // namespace
