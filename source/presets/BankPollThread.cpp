/*
 * Runs one walk of the bank per startPoll on its own thread and posts the result back as an
 * IndexReadyMessage. startPoll, on the message thread, stores the previous index and generation
 * only while no walk runs, then starts the thread. run copies them first, builds a fresh BankIndex
 * that may reuse the previous one, and posts it unless told to stop. The message holds only a weak
 * reference to the owner, so a result delivered after the owner is gone releases the index unseen.
 */
#include "presets/BankPollThread.h"

#include "presets/PresetStore.h"

BankPollThread::BankPollThread (Owner& ownerToNotify, juce::File bankRoot)
    : juce::Thread ("T46 preset bank poll"), owner (&ownerToNotify), rootOverride (std::move (bankRoot)),
      ownerRef (&ownerToNotify)
{
}

BankPollThread::~BankPollThread()
{
    threads.leave();
    // Waits up to kStopTimeoutMs. run checks threadShouldExit after buildIndex and returns without
    // posting, so a walk stopped here delivers nothing.
    stopThread (kStopTimeoutMs);
}

bool BankPollThread::startPoll (std::shared_ptr<BankIndex> previous, int generationNow)
{
    // Refusing while a walk runs means previousIndex and generation are never written while run
    // may be reading them.
    if (isThreadRunning())
        return false;

    bool started = false;
    // The fields are written and the thread started only inside the lambda; when threads.start
    // does not run it, started stays false.
    threads.start (
        [&]
        {
            previousIndex = std::move (previous);
            generation = generationNow;
            started = startThread();
        });
    return started;
}

void BankPollThread::stopForGood() { PluginThreads::endForGood (*this, kernelThread.load()); }

void BankPollThread::run()
{
    // Kept so that stopForGood can hand this walk's kernel thread to PluginThreads::endForGood.
    kernelThread = PluginThreads::currentKernelThread();
    // Both shared fields are copied at once, before the long walk begins.
    const auto previous = previousIndex;
    const int walkGeneration = generation;

    // An empty rootOverride means the bank root is asked for afresh on every walk.
    const auto root = rootOverride != juce::File() ? rootOverride : PresetStore::getBankRoot();
    auto index = std::make_shared<BankIndex>();
    const bool built = buildIndex (root, this, *index, previous.get(), kBankReadBudgetPerWalk);

    // A walk told to stop posts nothing, not even the failure notice.
    if (threadShouldExit())
        return;

    // A failed walk posts no index and fingerprint 0, so the owner keeps the index it has.
    const auto fingerprint = built ? index->fingerprint : 0;
    if (!built)
        index.reset();
    (new IndexReadyMessage (ownerRef, fingerprint, std::move (index), walkGeneration))->post();
}

//==============================================================================
IndexReadyMessage::IndexReadyMessage (juce::WeakReference<BankPollThread::Owner> ownerToNotify,
                                      juce::int64 fingerprintOfWalk, std::shared_ptr<BankIndex> builtIndex,
                                      int generationOfWalk)
    : owner (std::move (ownerToNotify)), fingerprint (fingerprintOfWalk), index (std::move (builtIndex)),
      generation (generationOfWalk)
{
}

void IndexReadyMessage::messageCallback()
{
    if (auto* target = owner.get())
        target->onIndexReady (fingerprint, std::move (index), generation);
}
