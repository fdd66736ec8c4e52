#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_plugin_client/VST3/juce_VST3ParameterReports.h>
#include <juce_audio_processors/processors/juce_AfterParameterNotifications.h>

#include <atomic>

// In/Out and Bypass are one switch seen from two sides: In/Out on is Bypass off. Whichever of the
// two was written last (by the host, the window or a state) wins, and the other, its partner,
// follows.
//
// A write on the host's UI thread (or on our message thread) sets the partner in the same call, and
// the host hears of it before its own call returns, so neither its view nor the controller's copy
// falls behind ours, and a later write of the partner is never dropped as unchanged (the
// framework's client drops a value its copy holds already). The partner's listeners are told once
// the written switch's own notification is over, never from inside it: that would take the
// partner's listener lock inside the written switch's, in whichever order the two are written, and
// two threads writing the two switches could deadlock. That thread settles its write itself: a tick
// settling an earlier write on the message thread meanwhile leaves it alone, so the host never
// hears of it from there, after its call. A write that arrives with the audio sets the partner's
// value and the audio path's atomics at once, without a lock, an allocation or a message, and goes
// back to the host with the same process call as an output parameter change: in order with the
// audio, never sent back to us as a new edit. The message thread's next tick then tells our own
// listeners (the parameter tree, the window); only where the audio could not carry it (a host that
// takes no output changes, a wrapper without reports) does the tick tell the host, and only for the
// newest write, so an announcement never lands on a value the host wrote after the write it
// answers.
class SwitchPair : private juce::AudioProcessorParameter::Listener, private juce::ParameterNotificationFollowUp
{
public:
    SwitchPair (juce::RangedAudioParameter& inOut, juce::RangedAudioParameter& bypass, std::atomic<float>& inOutValue,
                std::atomic<float>& bypassValue, juce::VST3ParameterReports& reports);
    ~SwitchPair() override;

    // A write of one switch, normalised; any thread. Every value handed to either parameter comes
    // here through its listener; a state load also names the switch that wins among its values.
    void noteWrite (bool inOutWritten, float newValue) noexcept;

    // Message thread (or the host's UI thread): finishes the newest write, telling whoever has not
    // heard of its partner yet. The processor's tick calls it; so does applying a snapshot or state.
    // Called inside a parameter's notification, it waits until that is over.
    void settle();

    // Whether the parameter tree's copy of a switch may still lag behind the audio path's atomics.
    bool settleDue() const noexcept { return settleWanted.load() || settling.load(); }

    // Changes with every write of either switch: a reader of the tree's copy that sees it change
    // across its read knows the copy may be half old.
    juce::uint32 writeStamp() const noexcept { return newestWrite.load(); }

    juce::RangedAudioParameter& inOut;
    juce::RangedAudioParameter& bypass;

private:
    // The newest write, packed into one atomic word so that the audio thread publishes it whole.
    struct Write
    {
        enum Writer
        {
            none = 0,
            inOutWriter = 1,
            bypassWriter = 2
        };
        int writer = none;
        bool effectOn = true;        // In/Out on, Bypass off
        bool inFlight = false;       // the thread that wrote is still setting the partner
        bool hostHasPartner = false; // the partner went back to the host with the audio
        juce::uint32 serial = 0;

        juce::uint32 pack() const noexcept;
        static Write unpack (juce::uint32 packed) noexcept;
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void parameterNotificationsFinished() override;

    // The settling of a write made on the host's UI thread, by that thread.
    void settleAsWriter();
    // Settles unless another thread is settling (then false). asWriter: for the write's own thread
    // on the host's UI thread; anyone else (a tick, a snapshot, a state) leaves such a write to it.
    bool settleUnder (bool asWriter);

    // The thread the host created us on is its UI thread, where it also hands in its values.
    bool onHostUiThread() const noexcept;
    juce::uint32 publish (Write write) noexcept; // returns the packed word now current

    std::atomic<float>& inOutValue;
    std::atomic<float>& bypassValue;
    juce::VST3ParameterReports& reports;
    const void* const creationThread { juce::Thread::getCurrentThreadId() };

    std::atomic<juce::uint32> newestWrite { 0 };
    std::atomic<bool> settleWanted { false };      // raised by a write, taken by settle
    std::atomic<bool> repairWanted { false };      // settle was overtaken: tell the newest write whole
    std::atomic<bool> settling { false };          // settle is telling our listeners
    std::atomic<void*> settlingThread { nullptr }; // whose notifications are settle's own
    std::atomic<bool> writerSettles { false };     // a write's own (UI) thread is about to settle it
    juce::CriticalSection settleLock;              // one settling thread at a time
    // How long a writer on the host's UI thread waits for a tick to finish: a tick takes well under a
    // millisecond; a host that holds the tick up gets its partner from the next tick instead.
    static constexpr juce::uint32 kWriterWaitMs = 250;

    JUCE_DECLARE_NON_COPYABLE (SwitchPair)
};
