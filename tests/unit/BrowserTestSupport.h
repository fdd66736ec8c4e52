#pragma once

// Helpers of the preset bar and bank browser tests: a processor and a browser over a stand-in for
// the editor, an emptied bank per test, a clock the test moves, and a probe into the browser's
// state for what the window only shows as pixels.

#include "HeaderControlsTestSupport.h"
#include "PresetTestSupport.h"

#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "support/ProcessorTestAccess.h"
#include "ui/browser/KVBankBar.h"
#include "ui/browser/KVBankBrowser.h"

#include <memory>

// Reads and sets the browser's inner state for the tests.
class BrowserTestProbe
{
public:
    explicit BrowserTestProbe (KVBankBrowser& b) : browser (b) {}

    BrowserListBox& files() { return browser.files; }
    CatListBox& cats() { return browser.cats; }
    SearchEditor& search() { return browser.search; }
    juce::Label& matchLabel() { return browser.matchLabel; }
    juce::TextButton& starButton() { return browser.starButton; }
    juce::TextButton& tagsButton() { return browser.tagsButton; }
    KVBankBrowser::SavePanel& savePanel() { return browser.savePanel; }
    KVBankBrowser::WarningInlinePanel& warningPanel() { return browser.warningPanel; }
    KVBankBrowser::OutsideCatcher& catcher() { return browser.outsideCatcher; }
    KVBankBrowser::CatModel& catModel() { return browser.catModel; }
    HoldToMenu& filesHold() { return browser.filesHold; }
    BankPollThread& poller() { return browser.poller; }

    const juce::Array<juce::File>& presets() const { return browser.presets; }
    const juce::Array<juce::File>& folders() const { return browser.folders; }
    int view() const { return browser.view; }
    int currentFolder() const { return browser.currentFolder; }
    int matchCount() const { return browser.matchCount; }
    bool catsActive() const { return browser.catsActive; }
    bool favouritesOnly() const { return browser.favouritesOnly; }
    bool starShown (int row) const { return browser.isFavouriteRow (row); }
    const juce::String& statusText() const { return browser.statusText; }
    juce::uint32 statusExpiry() const { return browser.statusExpiry; }
    const juce::String& hoverInfo() const { return browser.hoverInfo; }
    const juce::String& selectedInfo() const { return browser.selectedInfo; }
    juce::String infoStripText() const { return browser.infoStripText(); }
    const juce::String& loadedName() const { return browser.loadedName; }
    const juce::String& stepPrevious() const { return browser.stepPrevious; }
    const juce::String& stepNext() const { return browser.stepNext; }
    const auto& infoCache() const { return browser.infoCache; }
    int bankGeneration() const { return browser.bankGeneration; }
    juce::int64 lastFingerprint() const { return browser.lastFingerprint; }
    std::shared_ptr<BankIndex> index() const { return browser.index; }
    bool renameMode() const { return browser.renameMode; }
    bool descriptionMode() const { return browser.descriptionMode; }
    bool folderMode() const { return browser.folderMode; }

    const juce::String& renameFolderPath() const { return browser.renameFolderPath; }
    const juce::String& newFolderParent() const { return browser.newFolderParent; }
    int dropTargetRow() const { return browser.dropTargetRow; }
    void setNewFolderParent (const juce::String& path) { browser.newFolderParent = path; }

    void setFavouritesOnly (bool on) { browser.favouritesOnly = on; }
    void setMatchCount (int n) { browser.matchCount = n; }
    void setView (int v) { browser.view = v; }
    void setLoadedName (const juce::String& name) { browser.loadedName = name; }
    void setCatsActive (bool active) { browser.catsActive = active; }

    // Types into the search field as a user would, and runs what its text-change callback runs
    // (the field reports changes through the message queue).
    void type (const juce::String& text)
    {
        browser.search.setText (text, false);
        browser.runSearch();
    }

    void tick() { browser.timerCallback(); }
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    void install (std::shared_ptr<BankIndex> index, int generation)
    {
        browser.onIndexReady (index != nullptr ? index->fingerprint : 0, std::move (index), generation);
    }

    // An index of the bank as it is now, read whole, installed as the walk of the current
    // generation would.
    void installFreshIndex()
    {
        auto index = std::make_shared<BankIndex>();
        buildIndex (PresetStore::getBankRoot(), nullptr, *index, nullptr, 1000000);
        install (index, browser.bankGeneration);
    }

    // The centre of a row of the preset list, in the browser's coordinates.
    juce::Point<int> fileRowCentre (int row)
    {
        return (browser.files.getRowPosition (row, true) + browser.files.getPosition()).getCentre();
    }

    KVBankBrowser& browser;
};

namespace browsertest
{
// The part of the editor the browser and the bar live in: the design frame at 909 x 495.
class EditorStandIn : public juce::Component
{
public:
    EditorStandIn() { setSize (909, 495); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff221c17)); }
};

// A bank emptied for each test, a processor, and a browser placed where the editor puts it.
class BrowserTest : public presettest::BankTest
{
protected:
    void SetUp() override
    {
        presettest::BankTest::SetUp();
        // The processor writes a startup Default into an empty bank; tests then lay out their own.
        processor = std::make_unique<PluginProcessor>();
        clean();
    }

    void TearDown() override
    {
        browser.reset();
        processor.reset();
        presettest::BankTest::TearDown();
    }

    // Builds the browser (after the test laid out its bank) inside the editor stand-in.
    KVBankBrowser& makeBrowser() { return place (std::make_unique<RecordingBrowser> (*processor)); }

    // The same with every bank operation live, as the product builds it.
    KVBankBrowser& makeLiveBrowser() { return place (std::make_unique<KVBankBrowser> (*processor)); }

    // A live browser, shown as the window shows it.
    KVBankBrowser& open()
    {
        auto& b = makeLiveBrowser();
        b.setShown (true);
        return b;
    }

    KVBankBrowser& place (std::unique_ptr<KVBankBrowser> made)
    {
        browser = std::move (made);
        browser->millisecondCounter = [this] { return now; };
        browser->onStatus = [this] (const juce::String& s) { statusLog.add (s); };
        browser->onPresetLoaded = [this] (const juce::String& s) { loadedLog.add (s); };
        editor.addChildComponent (*browser);
        browser->setBounds (8, 32, 720, 368);
        probe = std::make_unique<BrowserTestProbe> (*browser);
        return *browser;
    }

    // A preset that loads, with a note and tags, at a bank-relative path without the extension.
    juce::File preset (const juce::String& relative, const juce::String& note = {}, const juce::StringArray& tags = {},
                       float bass = 0.0f)
    {
        ProcessorSnapshot s;
        s.name = juce::File (relative).getFileName();
        s.note = note;
        s.tags = tags;
        s.values[ParamIDs::bass] = bass;
        const auto file = inBank (relative + Product::presetExtension);
        EXPECT_TRUE (PresetStore::savePreset (file, s)) << relative;
        return file;
    }

    ProcessorView::LoadedPreset record() const { return ProcessorView (*processor).getLoadedPreset(); }

    void recordLoaded (const juce::File& file, const juce::String& name)
    {
        processor->setCurrentPreset (file, name);
        if (probe != nullptr)
            probe->setLoadedName (name);
    }

    // The browser with its bank operations recorded instead of run: the tests here are about which
    // key, click or menu reaches which operation.
    class RecordingBrowser : public KVBankBrowser
    {
    public:
        using KVBankBrowser::KVBankBrowser;
        void doSave (bool saveAs) override { calls.add (saveAs ? "save as" : "save"); }
        void doDelete() override { calls.add ("delete"); }
        void doRename() override { calls.add ("rename"); }
        void showFileMenu (int row, const juce::MouseEvent&) override { calls.add ("file menu " + juce::String (row)); }
        void showCatMenu (int row, const juce::MouseEvent&) override { calls.add ("cat menu " + juce::String (row)); }
        juce::StringArray calls;
    };

    RecordingBrowser& recorder() { return static_cast<RecordingBrowser&> (*browser); }

    float bassValue() const { return processor->parameters.getRawParameterValue (ParamIDs::bass)->load(); }

    std::unique_ptr<PluginProcessor> processor;
    browsertest::EditorStandIn editor;
    std::unique_ptr<KVBankBrowser> browser;
    std::unique_ptr<BrowserTestProbe> probe;
    juce::uint32 now = 1000000;
    juce::StringArray statusLog, loadedLog;
};

// A mouse event on a component, made directly (for handlers called without a window).
inline juce::MouseEvent mouseEventOn (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                      juce::Time downTime = juce::Time (1000), int clicks = 1)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, downTime, position, downTime, clicks, false);
}
} // namespace browsertest
