#pragma once

#include "presets/BankIndex.h"
#include "shared/PluginThreads.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// The bank poll: one walk of the bank per start, away from the message thread, posting the finished
// index back to the message thread. The bank browser owns one as its FingerprintThread and receives
// the result through the Owner interface, so the walk knows nothing else of the browser.
//
// The thread reads preset files and folders only. It shares nothing with the message thread except
// previousIndex and generation, which the owner sets (through startPoll) only while no walk runs,
// and the index it posts back; so it takes no lock.
class BankPollThread : public juce::Thread
{
public:
    // What the walk needs of whoever owns the thread. onIndexReady runs on the message thread, and only
    // while the owner is alive: a result that arrives after the owner has gone is dropped.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        // index is empty and fingerprint 0 when the bank could not be walked. generation is the value
        // handed to startPoll.
        virtual void onIndexReady (juce::int64 fingerprint, std::shared_ptr<BankIndex> index, int generation) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
    };

    // How long the owner waits for a walk to notice it must stop before it goes away.
    static constexpr int kStopTimeoutMs = 4000;

    // Construct on the message thread. bankRoot empty: the walk takes PresetStore::getBankRoot() each
    // time; tests give a folder of their own.
    explicit BankPollThread (Owner& ownerToNotify, juce::File bankRoot = {});

    // Stops a walk still running (up to kStopTimeoutMs); nothing it finds is posted.
    ~BankPollThread() override;

    // Message thread: hands over the index to reuse and the owner's change counter and starts one walk.
    // Returns false while the previous walk still runs, and once the process is ending (a walk
    // under way then is stopped as the destructor stops it, before the module's statics go).
    bool startPoll (std::shared_ptr<BankIndex> previous, int generationNow);

    void run() override;

    // The owner, set once; the thread itself only keeps a weak reference to it.
    Owner* const owner;

    // Written by the owner only while the thread is not running.
    std::shared_ptr<BankIndex> previousIndex;
    int generation = 0;

private:
    const juce::File rootOverride;
    const juce::WeakReference<Owner> ownerRef; // made on the message thread, only copied by the walk
    std::atomic<int> kernelThread { 0 };       // of the walk that ran last
    PluginThreads::Member threads { [this] { stopForGood(); } };
    void stopForGood();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BankPollThread)
};

// What the poll thread posts: delivered on the message thread, it hands the index to the owner when
// the owner still exists, and otherwise simply releases the index with itself.
class IndexReadyMessage : public juce::CallbackMessage
{
public:
    IndexReadyMessage (juce::WeakReference<BankPollThread::Owner> ownerToNotify, juce::int64 fingerprintOfWalk,
                       std::shared_ptr<BankIndex> builtIndex, int generationOfWalk);

    void messageCallback() override;

    const juce::WeakReference<BankPollThread::Owner> owner;
    const juce::int64 fingerprint;
    std::shared_ptr<BankIndex> index;
    const int generation;
};
