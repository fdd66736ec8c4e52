#include "presets/BankIndex.h"
#include "presets/PresetStore.h"

#include <benchmark/benchmark.h>

#include <memory>

// A generated bank of 10,000 presets in 200 folders, made once in the system's temporary folder and
// removed at exit. "Cold" means no previous index, so every file is read and parsed (the file
// contents are in the page cache after the first iteration); the re-walk has the previous index and
// nothing changed, so it only lists folders and copies entries.
namespace
{
constexpr int kFolders = 200;
constexpr int kPresetsPerFolder = 50;
constexpr int kPresets = kFolders * kPresetsPerFolder;

class GeneratedBank
{
public:
    GeneratedBank()
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("t46-bench-bank", "", false);
        root.createDirectory();

        for (int f = 0; f < kFolders; ++f)
        {
            const auto folder = root.getChildFile ("Group " + juce::String (f / 20) + "/Folder " + juce::String (f));
            folder.createDirectory();
            for (int p = 0; p < kPresetsPerFolder; ++p)
            {
                ProcessorSnapshot s;
                s.name = "Preset " + juce::String (p);
                s.note =
                    "A generated preset for the bank benchmark, number " + juce::String (f * kPresetsPerFolder + p);
                s.tags = { "bench", "tag" + juce::String (p % 7) };
                s.values["kv_t46_bass_s"] = 0.01f * static_cast<float> (p);
                s.values["kv_t46_treble_s"] = -0.2f;
                s.values["kv_t46_input_s"] = 3.0f;
                const auto xml = makeXml (s);
                writeWrapped (folder.getChildFile (s.name + ".T46Preset"), xml);
            }
        }
    }

    ~GeneratedBank() { root.deleteRecursively(); }

    juce::File root;

private:
    // Written the way the store writes them, without the per-file sync of the atomic writer, which
    // would make generating 10,000 files take minutes.
    static juce::String makeXml (const ProcessorSnapshot& s)
    {
        juce::XmlElement xml ("T46");
        xml.setAttribute ("fmt", 1);
        for (const auto& [id, value] : s.values)
        {
            auto* e = xml.createNewChildElement ("PARAM");
            e->setAttribute ("id", id);
            e->setAttribute ("value", static_cast<double> (value));
        }
        for (const auto& [id, value] : { std::pair<const char*, juce::String> { "t46_presetname", s.name },
                                         { "t46_presetnote", s.note },
                                         { "t46_presettags", s.tags.joinIntoString (", ") } })
        {
            auto* e = xml.createNewChildElement ("EXTRA");
            e->setAttribute ("id", id);
            e->setAttribute ("value", value);
        }
        return xml.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    static void writeWrapped (const juce::File& file, const juce::String& text)
    {
        juce::MemoryOutputStream out;
        out.write ("VC2!", 4);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8() + 1));
        out << text;
        out.writeByte (0);
        file.replaceWithData (out.getData(), out.getDataSize());
    }
};

GeneratedBank& bank()
{
    static GeneratedBank b;
    return b;
}

void BM_BankIndexColdWalk (benchmark::State& state)
{
    const auto& root = bank().root;
    for (auto _ : state)
    {
        BankIndex index;
        const bool ok = buildIndex (root, nullptr, index, nullptr, kPresets);
        if (!ok || index.entries.size() != static_cast<size_t> (kPresets) || index.unreadCount != 0)
            state.SkipWithError ("cold walk did not read the whole bank");
        benchmark::DoNotOptimize (index.fingerprint);
    }
    state.counters["presets"] = kPresets;
}

void BM_BankIndexUnchangedRewalk (benchmark::State& state)
{
    const auto& root = bank().root;
    BankIndex previous;
    if (!buildIndex (root, nullptr, previous, nullptr, kPresets))
        state.SkipWithError ("could not build the previous index");

    for (auto _ : state)
    {
        BankIndex index;
        const bool ok = buildIndex (root, nullptr, index, &previous, kBankReadBudgetPerWalk);
        if (!ok || index.fingerprint != previous.fingerprint || index.entries.size() != previous.entries.size() ||
            index.unreadCount != 0)
            state.SkipWithError ("unchanged re-walk differed from the previous index");
        benchmark::DoNotOptimize (index.entries.data());
    }
}

// What the browser runs on the message thread at every full refresh: the fingerprint alone.
void BM_BankFingerprintOnly (benchmark::State& state)
{
    const auto& root = bank().root;
    for (auto _ : state)
        benchmark::DoNotOptimize (walkBank (root, root, nullptr, nullptr, nullptr, nullptr));
}
} // namespace

BENCHMARK (BM_BankIndexColdWalk)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_BankIndexUnchangedRewalk)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_BankFingerprintOnly)->Unit (benchmark::kMillisecond);
