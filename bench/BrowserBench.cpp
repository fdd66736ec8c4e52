#include "presets/BankIndex.h"
#include "presets/BankListing.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/SettingsFile.h"
#include "ui/browser/KVBankBrowser.h"

#include <benchmark/benchmark.h>

#include <memory>

// The bank browser on a bank of 10,000 presets in 200 folders: what one keystroke in the search
// field costs once the index is in (goal: well under 50 ms, so typing stays interactive), and what
// the full re-read costs that runs on the message thread when the browser opens or the bank changed.
class BrowserTestProbe
{
public:
    explicit BrowserTestProbe (KVBankBrowser& b) : browser (b) {}

    void type (const juce::String& text)
    {
        browser.search.setText (text, false);
        browser.runSearch();
    }

    int matchCount() const { return browser.matchCount; }
    void clickStar (int row) { browser.toggleStar (row); }
    void showFavourites() { browser.refreshFavourites(); }
    juce::File presetAt (int row) const { return browser.presets[row]; }
    int presetRows() const { return browser.presets.size(); }
    int folderCount() const { return browser.folders.size(); }
    int folderHolding (int presetCount) const
    {
        for (int i = 0; i < browser.folders.size(); ++i)
            if (listPresetsInFolder (browser.folders.getReference (i)).size() == presetCount)
                return i;
        return -1;
    }

    void installIndexOf (const juce::File& root)
    {
        auto index = std::make_shared<BankIndex>();
        buildIndex (root, nullptr, *index, nullptr, 1 << 30);
        browser.onIndexReady (index->fingerprint, index, browser.bankGeneration);
    }

    KVBankBrowser& browser;
};

namespace
{
// A preset file's bytes in the store's layout: the tag, the length, the XML and its terminator.
juce::MemoryBlock presetFileBytes (const juce::XmlElement& xml)
{
    const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

constexpr int kFolders = 200;
constexpr int kPresetsPerFolder = 50;

// Written straight into the bank root in the store's file layout, without the atomic writer's
// per-file sync, which would make 10,000 files take minutes.
class BankOf10000
{
public:
    BankOf10000()
    {
        root = PresetStore::getBankRoot();
        for (int f = 0; f < kFolders; ++f)
        {
            const auto folder = root.getChildFile ("Group " + juce::String (f / 20) + "/Folder " + juce::String (f));
            folder.createDirectory();
            for (int p = 0; p < kPresetsPerFolder; ++p)
            {
                juce::XmlElement xml ("T46");
                xml.setAttribute ("fmt", 1);
                auto* param = xml.createNewChildElement ("PARAM");
                param->setAttribute ("id", "kv_t46_bass_s");
                param->setAttribute ("value", 0.01 * p);
                auto* note = xml.createNewChildElement ("EXTRA");
                note->setAttribute ("id", "t46_presetnote");
                note->setAttribute ("value", "A generated preset, number " + juce::String (f * kPresetsPerFolder + p));
                auto* tags = xml.createNewChildElement ("EXTRA");
                tags->setAttribute ("id", "t46_presettags");
                tags->setAttribute ("value", "bench, tag" + juce::String (p % 7));
                const auto bytes = presetFileBytes (xml);
                folder.getChildFile ("Preset " + juce::String (p) + ".T46Preset")
                    .replaceWithData (bytes.getData(), bytes.getSize());
            }
        }
    }

    ~BankOf10000()
    {
        for (int g = 0; g < kFolders / 20; ++g)
            root.getChildFile ("Group " + juce::String (g)).deleteRecursively();
    }

    juce::File root;
};

// Made on first use and deleted when the framework shuts down, while its message thread still exists.
struct BrowserOnLargeBank : juce::DeletedAtShutdown
{
    BankOf10000 bank;
    PluginProcessor processor;
    KVBankBrowser browser { processor };
    BrowserTestProbe probe { browser };

    BrowserOnLargeBank() { probe.installIndexOf (bank.root); }
};

BrowserOnLargeBank& fixture()
{
    static auto* instance = new BrowserOnLargeBank();
    return *instance;
}

// One keystroke each: the queries a user types letter by letter, and a tag search.
void BM_BrowserSearchKeystroke (benchmark::State& state)
{
    auto& f = fixture();
    const juce::StringArray queries { "p", "pr", "pre", "pres", "prese", "preset", "preset 4", "#tag3", "number 99" };
    int i = 0;
    for (auto _ : state)
    {
        f.probe.type (queries[i++ % queries.size()]);
        benchmark::DoNotOptimize (f.probe.matchCount());
    }
}
BENCHMARK (BM_BrowserSearchKeystroke)->Unit (benchmark::kMillisecond);

void BM_BrowserFullReRead (benchmark::State& state)
{
    auto& f = fixture();
    f.probe.type ({});
    f.browser.setVisible (true); // shown, so the re-read takes the bank's fingerprint too (no walk starts)
    for (auto _ : state)
        f.browser.refreshAll();
    f.browser.setVisible (false);
}
BENCHMARK (BM_BrowserFullReRead)->Unit (benchmark::kMillisecond);

//==============================================================================
// Loading and stepping on banks of the sizes users report: 6,010 presets in 41 folders, 50,000 in
// 50, 150,000 in 15, and one folder of 40,000. Goals: a load from the list or an arrow step (the
// browser hidden, as when the user steps from the preset bar) under 20 ms at 150,000 presets, and
// opening the 40,000-preset folder under 200 ms. Each bank is the whole bank while it is measured:
// whatever else the bank root held is moved aside and put back afterwards.
struct BankShape
{
    int presets;
    int folders;
};

constexpr BankShape kShapes[] = { { 6010, 41 }, { 50000, 50 }, { 150000, 15 }, { 40000, 1 } };

class ShapedBank
{
public:
    explicit ShapedBank (BankShape s) : shape (s)
    {
        root = PresetStore::getBankRoot();
        aside = root.getSiblingFile (root.getFileName() + " (aside)");
        root.moveFileTo (aside);
        root.createDirectory();

        const auto bytes = presetBytes();
        for (int f = 0; f < shape.folders; ++f)
        {
            // Two levels, so the folder order and the bank order differ from a flat listing.
            const auto folder = root.getChildFile ("Group " + juce::String (f / 8) + "/Folder " + juce::String (f));
            folder.createDirectory();
            const int count = shape.presets / shape.folders + (f < shape.presets % shape.folders ? 1 : 0);
            for (int p = 0; p < count; ++p)
            {
                juce::FileOutputStream out (folder.getChildFile ("Preset " + juce::String (p) + ".T46Preset"));
                out.write (bytes.getData(), bytes.getSize());
            }
        }
        juce::Thread::sleep (1100); // a bank at rest, as users step through it
    }

    ~ShapedBank()
    {
        root.deleteRecursively();
        aside.moveFileTo (root);
    }

    BankShape shape;
    juce::File root, aside;

private:
    static juce::MemoryBlock presetBytes()
    {
        juce::XmlElement xml ("T46");
        xml.setAttribute ("fmt", 1);
        auto* param = xml.createNewChildElement ("PARAM");
        param->setAttribute ("id", "kv_t46_bass_s");
        param->setAttribute ("value", 0.25);
        return presetFileBytes (xml);
    }
};

// One bank at a time on disk (the largest is 150,000 files): asking for another shape removes the
// previous one first. The browser is made afresh for each bank and never shown, so no bank walk
// runs beside the measurement.
struct ShapedFixture : juce::DeletedAtShutdown
{
    std::unique_ptr<ShapedBank> bank;
    std::unique_ptr<PluginProcessor> processor;
    std::unique_ptr<KVBankBrowser> browser;

    void use (BankShape shape)
    {
        if (bank != nullptr && bank->shape.presets == shape.presets && bank->shape.folders == shape.folders)
            return;
        browser.reset();
        processor.reset();
        bank.reset();
        bank = std::make_unique<ShapedBank> (shape);
        processor = std::make_unique<PluginProcessor>();
        browser = std::make_unique<KVBankBrowser> (*processor);
        browser->refreshAll();
        browser->loadPresetAt (0, false); // the startup Default, as a new instance has it loaded
    }

    ~ShapedFixture() override
    {
        browser.reset();
        processor.reset();
        bank.reset();
    }
};

ShapedFixture& shaped (const benchmark::State& state)
{
    static auto* instance = new ShapedFixture();
    instance->use (kShapes[state.range (0)]);
    return *instance;
}

void nameShape (benchmark::State& state)
{
    const auto s = kShapes[state.range (0)];
    state.SetLabel (std::to_string (s.presets) + " presets in " + std::to_string (s.folders) + " folders");
}

// A click on a row of the largest folder: alternately a middle row and the last one, whose next
// neighbour lies in the following folder.
void BM_BrowserLoadFromList (benchmark::State& state)
{
    auto& f = shaped (state);
    BrowserTestProbe probe (*f.browser);
    f.browser->showFolder (probe.folderHolding (kShapes[state.range (0)].presets / kShapes[state.range (0)].folders));
    const int rows = probe.presetRows();
    int i = 0;
    for (auto _ : state)
        f.browser->loadPresetAt ((i++ % 2) == 0 ? rows / 2 : rows - 1, false);
    nameShape (state);
}
BENCHMARK (BM_BrowserLoadFromList)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->MinTime (0.5);

// The preset bar's right arrow with the browser closed.
void BM_BrowserStepHidden (benchmark::State& state)
{
    auto& f = shaped (state);
    for (auto _ : state)
        f.browser->stepPreset (+1);
    nameShape (state);
}
BENCHMARK (BM_BrowserStepHidden)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->MinTime (0.5);

// Opening the one folder of 40,000 presets from the category list, the first time since the bank
// changed (the listing is taken afresh: each iteration touches the folder first).
void BM_BrowserOpenLargeFolder (benchmark::State& state)
{
    auto& f = shaped (state);
    BrowserTestProbe probe (*f.browser);
    const int large = probe.folderHolding (40000);
    for (auto _ : state)
    {
        state.PauseTiming();
        f.browser->showFolder (0);
        f.bank->root.getChildFile ("Group 0/Folder 0/.touch").create();
        f.bank->root.getChildFile ("Group 0/Folder 0/.touch").deleteFile();
        juce::Thread::sleep (1100); // the folder at rest again, as when a user opens it
        state.ResumeTiming();
        f.browser->showFolder (large);
    }
    nameShape (state);
}
BENCHMARK (BM_BrowserOpenLargeFolder)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (3);

// Opening it again while nothing changed.
void BM_BrowserReopenLargeFolder (benchmark::State& state)
{
    auto& f = shaped (state);
    BrowserTestProbe probe (*f.browser);
    const int large = probe.folderHolding (40000);
    for (auto _ : state)
    {
        f.browser->showFolder (0);
        f.browser->showFolder (large);
    }
    nameShape (state);
}
BENCHMARK (BM_BrowserReopenLargeFolder)->Arg (3)->Unit (benchmark::kMillisecond)->MinTime (0.5);
// The full re-read of a shown browser (opening it, or after its own save, rename, move or delete):
// the folder tree, the current folder and the fingerprint walk over the whole bank.
void BM_BrowserReReadShown (benchmark::State& state)
{
    auto& f = shaped (state);
    f.browser->setVisible (true);
    for (auto _ : state)
        f.browser->refreshAll();
    f.browser->setVisible (false);
    nameShape (state);
}
BENCHMARK (BM_BrowserReReadShown)->DenseRange (0, 3)->Unit (benchmark::kMillisecond)->MinTime (0.5);

//==============================================================================
// A click on a preset's star in a bank of 5,000 presets (50 folders of 100) where a number of them
// are starred already (0, 1,000, 5,000 or 10,000 keys, the last half of them for presets gone): the
// change of the list in the settings file, read, merged and put in place as every instance does it,
// and the browser's own re-read of the list. Each iteration stars or un-stars the same row, so the
// list keeps its length. Goal: under 10 ms a click with 5,000 stars.
class StarredBank
{
public:
    explicit StarredBank (int stars)
    {
        root = PresetStore::getBankRoot();
        aside = root.getSiblingFile (root.getFileName() + " (aside)");
        root.moveFileTo (aside);
        root.createDirectory();

        juce::XmlElement xml ("T46");
        xml.setAttribute ("fmt", 1);
        const auto bytes = presetFileBytes (xml);
        juce::StringArray keys;
        for (int f = 0; f < kStarFolders; ++f)
        {
            const auto folder = root.getChildFile ("Folder " + juce::String (f));
            folder.createDirectory();
            for (int p = 0; p < kPresetsPerStarFolder; ++p)
            {
                const auto name = "Preset " + juce::String (p) + ".T46Preset";
                folder.getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize());
                if (keys.size() < stars)
                    keys.add ("Folder " + juce::String (f) + "/" + name);
            }
        }
        for (int i = 0; keys.size() < stars; ++i)
            keys.add ("Gone/Preset " + juce::String (i) + ".T46Preset");

        const auto settings = PresetStore::getGlobalsSettingsFile();
        settings.getParentDirectory().createDirectory();
        juce::StringPairArray values;
        values.set ("favourites", keys.joinIntoString ("\n"));
        const auto image = SettingsFile::imageOf (values);
        settings.replaceWithData (image.getData(), image.getSize());
    }

    ~StarredBank()
    {
        PresetStore::getGlobalsSettingsFile().deleteFile();
        root.deleteRecursively();
        aside.moveFileTo (root);
    }

    static constexpr int kStarFolders = 50;
    static constexpr int kPresetsPerStarFolder = 100;
    juce::File root, aside;
};

// The browser on a StarredBank, its list read and one folder of 100 presets shown.
struct StarredBrowser
{
    explicit StarredBrowser (int stars) : bank (stars)
    {
        browser.refreshAll();
        browser.showFolder (probe.folderHolding (StarredBank::kPresetsPerStarFolder));
    }

    StarredBank bank;
    PluginProcessor processor;
    KVBankBrowser browser { processor };
    BrowserTestProbe probe { browser };
};

void BM_BrowserStarClick (benchmark::State& state)
{
    StarredBrowser f (static_cast<int> (state.range (0)));
    for (auto _ : state)
        f.probe.clickStar (7); // stars and un-stars it in turn
    state.SetLabel (std::to_string (state.range (0)) + " stars");
}
BENCHMARK (BM_BrowserStarClick)
    ->ArgsProduct ({ { 0, 1000, 5000, 10000 } })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5);

// The same click with the Favorites list open: the last row un-starred, and the list rebuilt as the
// click has it rebuilt (every key through the bank's path check, the presets that are there sorted).
// Starred again unmeasured, so the list keeps its length. Goal: the folder view's order (under
// 20 ms at 5,000 stars).
void BM_BrowserStarClickFavouritesView (benchmark::State& state)
{
    StarredBrowser f (static_cast<int> (state.range (0)));
    f.probe.showFavourites();
    for (auto _ : state)
    {
        const int last = f.probe.presetRows() - 1;
        const auto file = f.probe.presetAt (last);
        f.probe.clickStar (last);
        f.probe.showFavourites();
        state.PauseTiming();
        juce::String message;
        PresetStore::toggleFavourite (file, message);
        f.probe.showFavourites();
        state.ResumeTiming();
    }
    state.SetLabel (std::to_string (state.range (0)) + " stars");
}
BENCHMARK (BM_BrowserStarClickFavouritesView)
    ->ArgsProduct ({ { 1000, 5000, 10000 } })
    ->Unit (benchmark::kMillisecond)
    ->MinTime (0.5);

// The rebuild of the Favorites list alone (what a click in that view adds to the folder view's).
void BM_BrowserFavouritesRebuild (benchmark::State& state)
{
    StarredBrowser f (static_cast<int> (state.range (0)));
    for (auto _ : state)
        f.probe.showFavourites();
    state.SetLabel (std::to_string (state.range (0)) + " stars");
}
BENCHMARK (BM_BrowserFavouritesRebuild)->Arg (5000)->Arg (10000)->Unit (benchmark::kMillisecond)->MinTime (0.5);
} // namespace
