/*
 * Tests saving and loading the editor's MIDI mapping files, first through fake dialog programs and
 * then, with no dialog program available, through the framework's own chooser and question window.
 * Each test starts from a processor whose map holds kCurrent, already saved so it is not dirty,
 * and a MidiMappingFiles bound to that map whose status messages and load notifications are
 * recorded. The save cases check the zenity arguments, that the chosen name is given the .t46midi
 * extension, and that a replace question is asked when that forced name differs from the chosen
 * one and already exists. The load cases check that a good file replaces the map and becomes the
 * current file, while a refused file leaves the map, the current file and the load callback
 * untouched and reports exactly one status.
 */
#include "ui/editor/MidiMappingFiles.h"
#include "FakeProgramsTestSupport.h"
#include "MidiMapTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using fake_programs::FakePrograms;
using fake_programs::pumpUntil;
using fake_programs::ScopedEnv;
using midimap_test::mappingsOf;
using midimap_test::Pairs;
using midimap_test::setMappings;

// The two sets share no controller or parameter, so after a save or load the test can tell which
// set ended up where.
const Pairs kCurrent { { 7, ParamIDs::bass }, { 12, ParamIDs::treble } };
const Pairs kInFile { { 1, ParamIDs::outputDb }, { 64, ParamIDs::load } };

class MidiMappingFilesTest : public midimap_test::MapFolderTest
{
protected:
    // The map folder is wiped before the processor exists, and the MidiMappingFiles is built last
    // so it is bound to the map in its final starting state.
    void SetUp() override
    {
        MapFolderTest::SetUp();
        processor = midimap_test::makeProcessor();
        // setMappings marks the map as changed; saveIfDirty then writes it, so each test starts
        // with a clean map and a current file holding kCurrent, which the refused-load cases
        // compare against.
        setMappings (map(), kCurrent);
        map().saveIfDirty();
        files = std::make_unique<MidiMappingFiles> (map());
        files->onStatus = [this] (const juce::String& s) { statuses.add (s); };
        files->onMapLoaded = [this] { ++loadedCount; };
    }

    // The file helper goes before the processor that owns the map it was built on, and the folder
    // is wiped only after both are gone.
    void TearDown() override
    {
        files.reset();
        processor.reset();
        MapFolderTest::TearDown();
    }

    MidiMap& map() { return processor->midiMap; }

    // Waits until every dialog program started so far has answered.
    bool settle()
    {
        return pumpUntil (
            [this]
            {
                // A helper counts as busy while its timer runs, which is how these tests tell an
                // outstanding program from one that has answered; a null helper was never started.
                const bool dialogBusy = files->fileDialog != nullptr && files->fileDialog->isTimerRunning();
                const bool questionBusy = files->question != nullptr && files->question->isTimerRunning();
                return !dialogBusy && !questionBusy;
            });
    }

    // Gives the exact XML text a map file with these pairs would hold, used to seed existing files
    // and to check they were left alone.
    static juce::String mapFileText (const Pairs& pairs) { return midimap_test::mapXml (pairs)->toString(); }

    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<MidiMappingFiles> files;
    juce::StringArray statuses;
    int loadedCount = 0;
};

//==============================================================================
TEST (MidiMappingFileNames, ExtensionIsForcedOnTheChosenName)
{
    // Only path names are computed here; nothing under this folder is created.
    const juce::File folder ("/home/u/maps");
    // Whatever follows the last dot is replaced, so "Set.1" becomes "Set.t46midi" and "a.b.c"
    // keeps "a.b"; a name already ending in .t46midi is left as it is, and spaces are kept.
    const std::pair<const char*, const char*> cases[] = {
        { "Studio", "Studio.t46midi" },     { "Live.xml", "Live.t46midi" },           { "Set.1", "Set.t46midi" },
        { "Mine.t46midi", "Mine.t46midi" }, { "My Mappings", "My Mappings.t46midi" }, { "a.b.c", "a.b.t46midi" },
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ (MidiMappingFiles::withMidiExtension (folder.getChildFile (chosen)), folder.getChildFile (expected))
            << chosen;

    // The question quotes only the file name, not its folder.
    EXPECT_EQ (MidiMappingFiles::replaceQuestionText (folder.getChildFile ("Studio.t46midi")),
               "\"Studio.t46midi\" already exists. Replace it?");
}

//==============================================================================
struct SaveCase
{
    const char* name;
    const char* chosen;       // what the dialog answers, inside the map folder
    const char* existing;     // a file already there ("" none), holding other mappings
    const char* questionExit; // the user's answer if asked: "0" yes, "1" no
    bool expectQuestion;
    const char* expectedTarget; // the file that must end up holding the current map ("" none)
};

class MidiMappingSave : public MidiMappingFilesTest, public testing::WithParamInterface<SaveCase>
{
};

TEST_P (MidiMappingSave, WritesTheForcedNameAndAsksBeforeReplacingIt)
{
    const auto& c = GetParam();
    // Only zenity is given to this test as a fake program.
    FakePrograms fakes { "zenity" };
    const auto folder = MidiMap::getFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::String existingText = mapFileText (kInFile);
    if (juce::String (c.existing).isNotEmpty())
    {
        ASSERT_TRUE (folder.getChildFile (c.existing).replaceWithText (existingText));
    }

    // The fake dialog prints the full path of the case's chosen name followed by a newline.
    ScopedEnv answer ("T46_FAKE_ANSWER", folder.getChildFile (c.chosen).getFullPathName().toStdString() + "\n");
    ScopedEnv yesNo ("T46_FAKE_QUESTION_EXIT", std::string (c.questionExit));

    files->saveMidiMappingsDialog();
    ASSERT_NE (files->fileDialog, nullptr);
    // This wait covers the file dialog only.
    ASSERT_TRUE (settle()) << c.name;
    ASSERT_TRUE (settle()) << c.name; // a question started by the dialog's answer

    // Whatever the case, the dialog opens in the map folder with the default name "My
    // Mappings.t46midi" and its own overwrite confirmation turned on.
    EXPECT_EQ (fakes.args ("zenity"),
               (std::vector<std::string> {
                   "--file-selection", "--title=Save MIDI Mappings", "--file-filter=*.t46midi",
                   "--filename=" + folder.getChildFile ("My Mappings.t46midi").getFullPathName().toStdString(),
                   "--save", "--confirm-overwrite" }));

    EXPECT_EQ (fakes.wasCalled ("zenity.question"), c.expectQuestion) << c.name;
    if (c.expectQuestion)
    {
        EXPECT_EQ (fakes.args ("zenity.question"),
                   (std::vector<std::string> {
                       "--question", "--no-markup", "--title=Save MIDI Mappings",
                       "--text=\"" + std::string (c.expectedTarget[0] != 0 ? c.expectedTarget : c.existing) +
                           "\" already exists. Replace it?" }))
            << c.name;
    }

    if (juce::String (c.expectedTarget).isNotEmpty())
    {
        auto written = juce::parseXML (folder.getChildFile (c.expectedTarget));
        ASSERT_NE (written, nullptr) << c.name;
        EXPECT_TRUE (written->isEquivalentTo (midimap_test::mapXml (kCurrent).get(), false)) << c.name;
    }
    // Any existing file that is not the target, including one kept by a "no" answer, must keep its
    // original text.
    if (juce::String (c.existing).isNotEmpty() && juce::String (c.expectedTarget) != c.existing)
    {
        EXPECT_EQ (folder.getChildFile (c.existing).loadFileAsString(), existingText) << c.name << ": replaced";
    }

    // Only the forced name is ever written, never the name as chosen.
    if (juce::String (c.chosen) != c.expectedTarget && juce::String (c.chosen) != c.existing)
    {
        EXPECT_FALSE (folder.getChildFile (c.chosen).exists()) << c.name;
    }
    // No case reports a status, not even when the user declines to replace a file.
    EXPECT_TRUE (statuses.isEmpty()) << statuses.joinIntoString ("|");
}

// For example, "replaced_extension_is_asked_about" chooses Live.xml, which is forced to
// Live.t46midi; that file exists, so the question is asked, the answer "1" means no, nothing is
// written, and Live.xml is never created.
INSTANTIATE_TEST_SUITE_P (
    Names, MidiMappingSave,
    testing::Values (SaveCase { "new_name_gets_the_extension", "Studio", "", "1", false, "Studio.t46midi" },
                     SaveCase { "existing_forced_name_no_keeps_it", "Studio", "Studio.t46midi", "1", true, "" },
                     SaveCase { "existing_forced_name_yes_replaces", "Studio", "Studio.t46midi", "0", true,
                                "Studio.t46midi" },
                     SaveCase { "replaced_extension_is_asked_about", "Live.xml", "Live.t46midi", "1", true, "" },
                     SaveCase { "name_with_extension_left_to_the_dialog", "Mine.t46midi", "Mine.t46midi", "1", false,
                                "Mine.t46midi" }),
    [] (const testing::TestParamInfo<SaveCase>& p) { return std::string (p.param.name); });

TEST_F (MidiMappingFilesTest, AFailedSaveIsReported)
{
    // Calling saveChosenFile directly skips the dialog; the chosen file's parent is a plain file,
    // so the write has to fail.
    TempDir temp;
    const auto blocker = temp / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));

    // The failure status names the forced name "Studio.t46midi", not the bare "Studio" that was
    // passed.
    files->saveChosenFile (blocker.getChildFile ("Studio"));
    EXPECT_EQ (statuses,
               juce::StringArray ("MIDI - could not write \"Studio.t46midi\". The MIDI mappings were NOT saved."));
}

//==============================================================================
TEST_F (MidiMappingFilesTest, LoadThroughKdialogReplacesTheMapAndWritesItAsCurrent)
{
    // Only kdialog is given to this test, so the load goes through it.
    FakePrograms fakes { "kdialog" };
    TempDir temp;
    const auto chosen = temp / "Set A.t46midi";
    ASSERT_TRUE (chosen.replaceWithText (mapFileText (kInFile)));
    ScopedEnv answer ("T46_FAKE_ANSWER", chosen.getFullPathName().toStdString() + "\n");

    files->loadMidiMappingsDialog();
    ASSERT_TRUE (settle());

    // kdialog is given the map folder with a trailing slash and the .t46midi filter as its start
    // point.
    EXPECT_EQ (fakes.args ("kdialog"),
               (std::vector<std::string> { "--title", "Load MIDI Mappings", "--getopenfilename",
                                           MidiMap::getFolder().getFullPathName().toStdString() + "/", "*.t46midi" }));
    EXPECT_EQ (mappingsOf (map()), kInFile);
    EXPECT_EQ (loadedCount, 1);
    // The loaded map is written out as the current file at once, so it is no longer marked as
    // changed.
    EXPECT_FALSE (map().isDirty());
    auto current = juce::parseXML (MidiMap::getCurrentFile());
    ASSERT_NE (current, nullptr);
    EXPECT_TRUE (current->isEquivalentTo (midimap_test::mapXml (kInFile).get(), false));
    EXPECT_TRUE (statuses.isEmpty());
}

struct RefusedCase
{
    const char* name;
    // The chosen file is built under a temporary folder; some cases deliberately never create it.
    std::function<juce::File (const juce::File& folder)> make; // builds the chosen file
    const char* reason;                                        // part of the message
};

class MidiMappingRefusedLoad : public MidiMappingFilesTest, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P (MidiMappingRefusedLoad, KeepsTheCurrentMapAndSaysWhy)
{
    const auto& c = GetParam();
    TempDir temp;
    const auto chosen = c.make (temp.path());
    // Kept so the test can prove the refused load did not rewrite the current file.
    const auto currentBefore = MidiMap::getCurrentFile().loadFileAsString();

    // Calling loadChosenFile directly skips any dialog, so the result is checked without waiting.
    files->loadChosenFile (chosen);

    EXPECT_EQ (mappingsOf (map()), kCurrent) << c.name;
    EXPECT_EQ (loadedCount, 0) << c.name;
    EXPECT_EQ (MidiMap::getCurrentFile().loadFileAsString(), currentBefore) << c.name;
    ASSERT_EQ (statuses.size(), 1) << c.name;
    // For example, the not_xml case must report: MIDI - "Text.t46midi" could not be read as a MIDI
    // mapping file. The MIDI mappings were NOT changed.
    EXPECT_EQ (statuses[0],
               "MIDI - \"" + chosen.getFileName() + "\" " + c.reason + " The MIDI mappings were NOT changed.")
        << c.name;
}

// Returns the file so each case's lambda can create and return it in one expression.
juce::File writeText (const juce::File& file, const juce::String& text)
{
    file.replaceWithText (text);
    return file;
}

INSTANTIATE_TEST_SUITE_P (
    Files, MidiMappingRefusedLoad,
    testing::Values (RefusedCase { "other_root",
                                   [] (const juce::File& d) {
                                       // Well-formed XML whose root is not the map root, so it is
                                       // refused even though it parses.
                                       return writeText (d.getChildFile ("Other.t46midi"),
                                                         "<PRESET><map cc=\"1\" param=\"x\"/></PRESET>");
                                   },
                                   "could not be read as a MIDI mapping file." },
                     RefusedCase { "not_xml",
                                   [] (const juce::File& d)
                                   { return writeText (d.getChildFile ("Text.t46midi"), "hello"); },
                                   "could not be read as a MIDI mapping file." },
                     RefusedCase { "deleted_while_the_dialog_was_open",
                                   [] (const juce::File& d) { return d.getChildFile ("Gone.t46midi"); },
                                   "no longer exists." },
                     RefusedCase { "named_pipe",
                                   [] (const juce::File& d)
                                   {
                                       // A named pipe exists but is not a regular file; opening
                                       // one for reading blocks until a writer appears.
                                       const auto fifo = d.getChildFile ("Pipe.t46midi");
                                       ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644);
                                       return fifo;
                                   },
                                   "is not a file." },
                     RefusedCase { "folder",
                                   [] (const juce::File& d)
                                   {
                                       // A folder carrying the map extension is refused in the
                                       // same way as the pipe.
                                       const auto folder = d.getChildFile ("Folder.t46midi");
                                       folder.createDirectory();
                                       return folder;
                                   },
                                   "is not a file." }),
    [] (const testing::TestParamInfo<RefusedCase>& p) { return std::string (p.param.name); });

//==============================================================================
// Without kdialog and zenity the framework's own chooser and question take over.

// The topmost modal component of a type, once the message loop has shown it.
template <typename Type>
Type* waitForModal()
{
    // Looks only at the topmost modal component and gives nullptr if it never becomes the wanted
    // type before pumpUntil gives up.
    Type* found = nullptr;
    pumpUntil (
        [&]
        {
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
            found = dynamic_cast<Type*> (modal);
            return found != nullptr;
        });
    return found;
}

template <typename Type>
Type* findChild (juce::Component& parent)
{
    // Depth first, in child order; the parent itself is never matched.
    for (auto* child : parent.getChildren())
    {
        if (auto* match = dynamic_cast<Type*> (child))
            return match;
        if (auto* deeper = findChild<Type> (*child))
            return deeper;
    }
    return nullptr;
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        // Only a TextButton whose text matches exactly counts.
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* deeper = findButton (*child, text))
            return deeper;
    }
    return nullptr;
}

class MidiMappingChooserFallback : public MidiMappingFilesTest, public testing::WithParamInterface<bool>
{
};

TEST_P (MidiMappingChooserFallback, AsksAboutTheFinalNameBeforeReplacingIt)
{
    const bool replace = GetParam();
    // No fake programs at all, so neither kdialog nor zenity is found and the framework's chooser
    // is used instead.
    FakePrograms noDialogPrograms {};
    const auto folder = MidiMap::getFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto existing = folder.getChildFile ("Live.t46midi");
    const auto existingText = mapFileText (kInFile);
    ASSERT_TRUE (existing.replaceWithText (existingText));

    files->saveMidiMappingsDialog();
    // The fallback never starts an external dialog, only the framework chooser.
    EXPECT_EQ (files->fileDialog, nullptr);
    ASSERT_NE (files->fileChooser, nullptr);

    auto* box = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (box, nullptr) << "the framework's chooser did not open";
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->getRoot(), folder);
    // Live.xml is forced to Live.t46midi, which already exists, so the framework's own question
    // window must appear.
    browser->setFileName ("Live.xml");
    auto* saveButton = findButton (*box, "Save");
    ASSERT_NE (saveButton, nullptr);
    saveButton->triggerClick();

    auto* alert = waitForModal<juce::AlertWindow>();
    ASSERT_NE (alert, nullptr) << "Live.t46midi was not asked about";
    EXPECT_EQ (alert->getDescription(), "\"Live.t46midi\" already exists. Replace it?");
    // The existing file may only be touched after the answer is given.
    EXPECT_EQ (existing.loadFileAsString(), existingText) << "replaced before the answer";

    alert->triggerButtonClick (replace ? "Yes" : "No");
    // Both the chooser and the question window have to close before the queued callback can be
    // delivered.
    pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    ASSERT_TRUE (testwait::deliverPosted()); // the dialog's callback runs from the queue

    if (replace)
    {
        auto written = juce::parseXML (existing);
        ASSERT_NE (written, nullptr);
        EXPECT_TRUE (written->isEquivalentTo (midimap_test::mapXml (kCurrent).get(), false));
    }
    else
    {
        EXPECT_EQ (existing.loadFileAsString(), existingText);
    }
    // The name as typed is never written, whichever answer was given.
    EXPECT_FALSE (folder.getChildFile ("Live.xml").exists());
}

INSTANTIATE_TEST_SUITE_P (Answers, MidiMappingChooserFallback, testing::Bool(),
                          [] (const testing::TestParamInfo<bool>& p) { return std::string (p.param ? "Yes" : "No"); });

TEST_F (MidiMappingFilesTest, LoadFallsBackToTheFrameworkChooser)
{
    FakePrograms noDialogPrograms {};
    // The file sits in the map folder because the framework chooser opens there.
    const auto chosen = MidiMap::getFolder().getChildFile ("Set B.t46midi");
    ASSERT_TRUE (MidiMap::getFolder().createDirectory().wasOk());
    ASSERT_TRUE (chosen.replaceWithText (mapFileText (kInFile)));

    files->loadMidiMappingsDialog();
    auto* box = waitForModal<juce::FileChooserDialogBox>();
    ASSERT_NE (box, nullptr);
    auto* browser = findChild<juce::FileBrowserComponent> (*box);
    ASSERT_NE (browser, nullptr);
    browser->setFileName (chosen.getFileName());
    auto* openButton = findButton (*box, "Open");
    ASSERT_NE (openButton, nullptr);
    openButton->triggerClick();

    // The framework chooser delivers its result asynchronously, so the test waits for the load
    // notification before checking the map.
    ASSERT_TRUE (pumpUntil ([this] { return loadedCount == 1; }));
    EXPECT_EQ (mappingsOf (map()), kInFile);
}
} // namespace
