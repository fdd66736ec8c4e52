#include "presets/FileLock.h"
#include "presets/PresetStore.h"

#include <benchmark/benchmark.h>

// What the check of a file an instance is about to replace costs: the identity alone as stat reports
// it (what an earlier version compared while nothing but the change time differed), and the check
// that reads the file and compares its bytes, by its path and through the lock a writer holds. On a
// preset the size of the factory bank's (about 800 bytes) and on a settings file with 1,000 stars.
// The files live in the system's temporary folder (in the page cache after the first iteration).
namespace
{
struct CheckedFile
{
    explicit CheckedFile (int bytes)
    {
        file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("t46-bench-check", ".bin", false);
        juce::MemoryBlock data (static_cast<size_t> (bytes));
        for (size_t i = 0; i < data.getSize(); ++i)
            data[i] = static_cast<char> ('a' + i % 26);
        file.replaceWithData (data.getData(), data.getSize());
        expected.identity = PresetStore::identityWithContent (file);
    }

    ~CheckedFile() { file.deleteFile(); }

    juce::File file;
    PresetStore::ExpectedFile expected;
};

int bytesFor (int which) { return which == 0 ? 800 : 1000 * 40; }

void BM_IdentityByStatOnly (benchmark::State& state)
{
    const CheckedFile checked (bytesFor (static_cast<int> (state.range (0))));
    for (auto _ : state)
        benchmark::DoNotOptimize (PresetStore::identityOf (checked.file) == checked.expected.identity);
}

void BM_CheckReadingTheBytes (benchmark::State& state)
{
    const CheckedFile checked (bytesFor (static_cast<int> (state.range (0))));
    for (auto _ : state)
        benchmark::DoNotOptimize (checked.expected.isAt (checked.file));
}

void BM_CheckThroughTheLockHeld (benchmark::State& state)
{
    const CheckedFile checked (bytesFor (static_cast<int> (state.range (0))));
    const PresetStore::FileLock lock (checked.file);
    for (auto _ : state)
        benchmark::DoNotOptimize (lock.isAt (checked.file) && lock.holds (checked.expected));
}
} // namespace

// 0: a preset of 800 bytes; 1: a settings file with 1,000 stars (40 kB).
BENCHMARK (BM_IdentityByStatOnly)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CheckReadingTheBytes)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CheckThroughTheLockHeld)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
