// Hostile folder and file names met through the window, as a DAW shows it: the plug-in's window
// open in the test host, its bank browser driven with the pointer and the keyboard. The bank holds
// a folder whose name is not UTF-8, a folder named '~' and more characters than the bank's path, a
// preset whose name holds an encoded surrogate and one whose name is 240 bytes long. Searching,
// loading, SAVE, SAVE AS and renaming a folder never crash or hang the host, every file lands in
// the bank, and the state the host saves restores every parameter and the loaded preset.
//
// These drive the X server's pointer and keyboard, so they run on a server of their own (the
// "BankNamesWindowHost.OnItsOwnDisplay" entry in tests/CMakeLists.txt), never beside other tests.

#include "TestHost.h"
#include "WindowDriver.h"

#include "support/HandWrittenPreset.h"
#include "support/HangGuard.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
fs::path bankRoot() { return fs::path (std::getenv ("XDG_DATA_HOME")) / "Korvane" / "T46 Vuzuzazed" / "Presets"; }

std::string fileBytes (const fs::path& p)
{
    std::ifstream in (p, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

void writePreset (const fs::path& p, const std::string& bass) { writeHandWrittenPreset (p, bass, "zqmark"); }

// Places in the editor's 909-unit design frame: the preset bar's name, and inside the browser
// (which sits at 8, 32) its search field, list rows and action buttons.
struct Layout
{
    static juce::Point<float> bar() { return { 121.0f, 15.5f }; }
    static juce::Point<float> search() { return { 208.0f, 53.0f }; }
    static juce::Point<float> categoryRow (int row) { return { 113.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    static juce::Point<float> presetRow (int row) { return { 416.0f, 82.0f + 24.0f * static_cast<float> (row) }; }
    static juce::Point<float> button (int index) { return { 73.0f + 117.0f * static_cast<float> (index), 378.0f }; }
    static juce::Point<float> panelOk() { return { 453.0f, 332.0f }; }
    enum Button
    {
        newFolder,
        save,
        saveAs,
        rename,
        remove,
        close
    };
};

class BankNamesWindowHost : public testing::Test
{
protected:
    void SetUp() override
    {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator (bankRoot(), ec))
            fs::remove_all (entry.path(), ec);
        cwd = juce::File::getCurrentWorkingDirectory();
        working = fs::path (std::getenv ("HOME")) / "working";
        fs::create_directories (working);
        juce::File (juce::String (working.string())).setAsCurrentWorkingDirectory();
    }

    void TearDown() override
    {
        cwd.setAsCurrentWorkingDirectory();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator (bankRoot(), ec))
            fs::remove_all (entry.path(), ec);
        fs::remove_all (working, ec);
    }

    void click (WindowDriver& d, juce::Point<float> p, int settleMs = 250) { d.click (p.x, p.y, settleMs); }

    // The host saves its project: the plug-in's state, within a hang guard.
    static juce::MemoryBlock savedState (juce::AudioPluginInstance& plugin)
    {
        const HangGuard guard ("the host's state save", std::chrono::seconds (20));
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        return state;
    }

    juce::File cwd;
    fs::path working;
};
} // namespace

TEST_F (BankNamesWindowHost, DISABLED_HostileNamesThroughTheBrowser)
{
    const auto root = bankRoot();
    const std::string notUtf8 = "R\xc4\xc4\xc4"
                                "eaub";
    const std::string tilde = "~" + std::string (250, 'c');
    const std::string surrogate = "Pad \xed\xa0\x80";
    const std::string longName (240, 'x');
    writePreset (root / notUtf8 / "x.T46Preset", "0.1");
    writePreset (root / "Sub" / tilde / "In.T46Preset", "0.2");
    writePreset (root / (surrogate + ".T46Preset"), "0.3");
    writePreset (root / (longName + ".T46Preset"), "0.4");

    auto plugin = TestHost::load();
    ASSERT_NE (plugin, nullptr);
    TestHost::ShownInWindow shown (*plugin);
    ASSERT_NE (shown.editor, nullptr);
    TestHost::pump (500);
    WindowDriver d (*shown.editor, 909.0f);
    auto* bass = TestHost::parameter (*plugin, "Bass");
    ASSERT_NE (bass, nullptr);
    const auto shot = [&d] (const char* name)
    {
        if (const auto folder = juce::SystemStats::getEnvironmentVariable ("T46_SCREENSHOTS", {}); folder.isNotEmpty())
            d.saveScreenshot (juce::File (folder).getChildFile (juce::String (name) + ".png"));
    };

    const auto loadedPath = [&plugin]
    {
        const auto state = TestHost::savedXml (*plugin);
        return state != nullptr ? state->getStringAttribute ("t46_loadedpath") : juce::String ("<no state>");
    };
    // Each step waits for what it must change: the window answers through the host's message loop,
    // on a loaded machine later than on an idle one. A step whose panel had not opened yet when OK
    // was clicked is repeated (its keys and clicks change nothing else).
    constexpr int kAttemptMs = 10000;
    const auto loadRow = [&] (int row, const juce::String& expectedPath)
    {
        click (d, Layout::presetRow (row), 300);
        return TestHost::pumpUntil ([&] { return loadedPath() == expectedPath; });
    };
    const auto saveOver = [&] (const fs::path& file)
    {
        const auto before = fileBytes (file);
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            d.press ('s', true, false, 300);
            click (d, Layout::panelOk(), 300);
            if (TestHost::pumpUntil ([&] { return fileBytes (file) != before; }, kAttemptMs))
                return true;
        }
        return false;
    };
    const auto saveAs = [&] (const std::string& name, const fs::path& expected)
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            d.press ('s', true, true, 300);
            d.press ('a', true);
            d.type (name);
            click (d, Layout::panelOk(), 300);
            if (TestHost::pumpUntil ([&] { return fs::is_regular_file (expected); }, kAttemptMs))
                return true;
        }
        return false;
    };

    // The browser opens on the bank; a search that once listed the preset in the folder whose name
    // is not UTF-8 (and crashed the next paint) lists the others and survives its paints.
    click (d, Layout::bar(), 600);
    click (d, Layout::search());
    d.type ("zqmark");
    TestHost::pump (3500); // the bank walk runs every 1.5 s while the browser shows
    shot ("1-search");
    d.press (XK_Escape); // clears the search: back to the folder view
    shot ("2-folders");

    // Root folder: Default, the surrogate name, the long name. Load the surrogate one and SAVE
    // over it: the file reads back, and the host's state keeps it loaded.
    click (d, Layout::categoryRow (2));
    ASSERT_TRUE (loadRow (1, "//Pad %ED%A0%80.T46Preset")) << loadedPath();
    bass->setValueNotifyingHost (0.75f);
    TestHost::pump (100);
    ASSERT_TRUE (saveOver (root / (surrogate + ".T46Preset")));
    shot ("3-saved");
    const auto written = fileBytes (root / (surrogate + ".T46Preset"));
    EXPECT_EQ (written.find ("&#55296;"), std::string::npos) << "a name the reader refuses";
    EXPECT_NE (written.find ("&#65533;"), std::string::npos) << written;
    {
        auto again = TestHost::load();
        ASSERT_NE (again, nullptr);
        const auto blob = savedState (*plugin);
        again->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        TestHost::pumpUntil (
            [&] { return std::abs (TestHost::parameter (*again, "Bass")->getValue() - bass->getValue()) < 1e-6f; });
        EXPECT_FLOAT_EQ (TestHost::parameter (*again, "Bass")->getValue(), bass->getValue());
        auto restored = TestHost::savedXml (*again);
        ASSERT_NE (restored, nullptr);
        EXPECT_EQ (restored->getStringAttribute ("t46_loadedpath"), "//Pad %ED%A0%80.T46Preset");
        EXPECT_EQ (restored->getStringAttribute ("t46_loadedname"), "//Pad %ED%A0%80");
    }

    // The 240-byte name: SAVE over it works (it was refused as too long).
    ASSERT_TRUE (loadRow (2, juce::String (longName + ".T46Preset"))) << loadedPath();
    bass->setValueNotifyingHost (0.25f);
    TestHost::pump (100);
    EXPECT_TRUE (saveOver (root / (longName + ".T46Preset")));

    // The '~' folder below Sub (category rows: root 2, Sub 3, the '~' folder 4): SAVE AS into it.
    click (d, Layout::categoryRow (4));
    EXPECT_TRUE (saveAs ("Fresh", root / "Sub" / tilde / "Fresh.T46Preset"));
    shot ("4-saved-as");

    // Load its preset, then rename the folder above it; the host's next state save works and keeps
    // the preset loaded.
    click (d, Layout::categoryRow (4));
    ASSERT_TRUE (loadRow (1, juce::String ("Sub/" + tilde + "/In.T46Preset"))) << loadedPath(); // rows: Fresh, In
    for (int attempt = 0; attempt < 3 && !fs::is_directory (root / "Top"); ++attempt)
    {
        click (d, Layout::categoryRow (3));
        click (d, Layout::button (Layout::rename), 300);
        d.press ('a', true);
        d.type ("Top");
        click (d, Layout::panelOk(), 300);
        TestHost::pumpUntil ([&] { return fs::is_directory (root / "Top"); }, kAttemptMs);
    }
    shot ("5-renamed");
    EXPECT_TRUE (fs::is_regular_file (root / "Top" / tilde / "In.T46Preset"));
    EXPECT_EQ (loadedPath(), juce::String ("Top/" + tilde + "/In.T46Preset"));

    // SAVE AS "~Warm" at the top of the bank.
    click (d, Layout::categoryRow (2));
    EXPECT_TRUE (saveAs ("~Warm", root / "~Warm.T46Preset"));
    shot ("6-tilde-warm");

    // Nothing was written in the host's working folder, and the folder that is not UTF-8 is as it was.
    EXPECT_TRUE (fs::is_empty (working));
    EXPECT_TRUE (fs::is_regular_file (root / notUtf8 / "x.T46Preset"));

    // The project reopens with every parameter.
    const auto blob = savedState (*plugin);
    auto reopened = TestHost::load();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    const auto& saved = plugin->getParameters();
    const auto& restored = reopened->getParameters();
    ASSERT_EQ (restored.size(), saved.size());
    TestHost::pumpUntil (
        [&]
        {
            for (int i = 0; i < saved.size(); ++i)
                if (std::abs (restored[i]->getValue() - saved[i]->getValue()) >= 1e-6f)
                    return false;
            return true;
        });
    for (int i = 0; i < saved.size(); ++i)
        EXPECT_FLOAT_EQ (restored[i]->getValue(), saved[i]->getValue()) << saved[i]->getName (64);
}
