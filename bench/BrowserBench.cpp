#include "presets/BankIndex.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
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
                const auto text = xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

                juce::MemoryOutputStream out;
                out.write ("VC2!", 4);
                out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
                out << text;
                out.writeByte (0);
                folder.getChildFile ("Preset " + juce::String (p) + ".T46Preset")
                    .replaceWithData (out.getData(), out.getDataSize());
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
    for (auto _ : state)
        f.browser.refreshAll();
}
BENCHMARK (BM_BrowserFullReRead)->Unit (benchmark::kMillisecond);
} // namespace
