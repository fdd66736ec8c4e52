// The worker thread: runs the wet channel job that the audio thread hands over, one at a time.

#include "PluginProcessor.h"

#include <unistd.h>

PluginProcessor::WetWorker::WetWorker() : juce::Thread ("T46 Wet Worker") {}

PluginProcessor::WetWorker::~WetWorker() = default;

void PluginProcessor::WetWorker::run()
{
    threadId.exchange (static_cast<int> (gettid()));

    while (!threadShouldExit())
    {
        wake.wait (-1);
        if (threadShouldExit())
            break;

        // Whoever empties the slot runs the job: a wake-up that finds it empty means the audio
        // thread took the job back and ran it itself.
        if (WetJob* job = jobSlot.exchange (nullptr))
        {
            while (holdTakenJobs.load() && !threadShouldExit())
                juce::Thread::sleep (1);

            {
                const juce::ScopedNoDenormals noDenormals;
                job->sumSquares = job->owner->processWetJob (*job);
            }
            // Sequentially consistent: whoever sees done may read every output of the job.
            done.exchange (true);
        }
    }

    threadId.exchange (0);
}
