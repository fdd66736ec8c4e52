// The numbers that keep writers apart (temporary names, pauses before another try) are drawn on
// whatever thread writes: a host may make instances on several threads at once, and each writes its
// start-up files. Each thread draws its own numbers, and writers on several threads at once each land
// whole. In the thread-sanitizer tree a draw from state the threads share is reported as a race.

#include "shared/ThreadRandom.h"
#include "presets/PresetStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
constexpr int kThreads = 8;

// Runs body (i) on kThreads threads that all start drawing at the same moment.
template <typename Body>
void onThreadsAtOnce (Body body)
{
    std::atomic<int> ready { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back (
            [&, i]
            {
                ++ready;
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                body (i);
            });
    for (auto& t : threads)
        t.join();
}
} // namespace

// Threads started together (as a host's threads making instances are) must not share a seed: a
// seed from the clock alone would give them the same names, and every writer but one would have to
// draw again.
TEST (ThreadRandom, ThreadsStartedTogetherDrawNumbersOfTheirOwn)
{
    constexpr int kDraws = 16;
    std::vector<std::vector<std::uint32_t>> drawn (kThreads);
    onThreadsAtOnce (
        [&] (int i)
        {
            for (int n = 0; n < kDraws; ++n)
                drawn[static_cast<size_t> (i)].push_back (ThreadRandom::next());
        });

    for (int a = 0; a < kThreads; ++a)
        for (int b = a + 1; b < kThreads; ++b)
            EXPECT_NE (drawn[static_cast<size_t> (a)], drawn[static_cast<size_t> (b)])
                << "threads " << a << " and " << b << " drew the same numbers";
}

// Writers on several threads at once, each pausing between its writes as a writer that meets
// another does: every file lands whole, and no temporary file is left.
TEST (ThreadRandom, WritersOnSeveralThreadsAtOnceEachLandWhole)
{
    TempDir temp;
    constexpr int kFilesEach = 6;
    onThreadsAtOnce (
        [&] (int i)
        {
            for (int n = 0; n < kFilesEach; ++n)
            {
                juce::XmlElement xml ("T46");
                xml.setAttribute ("writer", i);
                xml.setAttribute ("file", n);
                const auto target = (temp / ("Shared " + juce::String (n) + " of " + juce::String (i) + ".T46Preset"));
                EXPECT_TRUE (PresetStore::writeXmlAtomically (target, xml)) << target.getFullPathName();
                PresetStore::pauseBeforeAnotherTry();
            }
        });

    int files = 0, temporaries = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (temp.path(), false, "*", juce::File::findFiles))
    {
        ++files;
        if (PresetStore::isTemporaryFile (entry.getFile().getFileName()))
            ++temporaries;
    }
    EXPECT_EQ (files, kThreads * kFilesEach);
    EXPECT_EQ (temporaries, 0);
}
