#include "SwitchPair.h"

#include <cmath>

namespace
{
constexpr juce::uint32 kWriterMask = 3u;
constexpr juce::uint32 kEffectOnBit = 4u;
constexpr juce::uint32 kInFlightBit = 8u;
constexpr juce::uint32 kHostHasPartnerBit = 16u;
constexpr int kSerialShift = 5;
} // namespace

juce::uint32 SwitchPair::Write::pack() const noexcept
{
    return (serial << kSerialShift) | (hostHasPartner ? kHostHasPartnerBit : 0u) | (inFlight ? kInFlightBit : 0u) |
           (effectOn ? kEffectOnBit : 0u) | (static_cast<juce::uint32> (writer) & kWriterMask);
}

SwitchPair::Write SwitchPair::Write::unpack (juce::uint32 packed) noexcept
{
    Write w;
    w.writer = static_cast<int> (packed & kWriterMask);
    w.effectOn = (packed & kEffectOnBit) != 0;
    w.inFlight = (packed & kInFlightBit) != 0;
    w.hostHasPartner = (packed & kHostHasPartnerBit) != 0;
    w.serial = packed >> kSerialShift;
    return w;
}

SwitchPair::SwitchPair (juce::RangedAudioParameter& inOutParameter, juce::RangedAudioParameter& bypassParameter,
                        std::atomic<float>& inOutAtomic, std::atomic<float>& bypassAtomic,
                        juce::VST3ParameterReports& reportsToHost)
    : inOut (inOutParameter), bypass (bypassParameter), inOutValue (inOutAtomic), bypassValue (bypassAtomic),
      reports (reportsToHost)
{
    // Directly on the parameters: the tree skips a value equal to its own copy, which lags behind a
    // partner set with the audio until the next tick, and a host's write of that value must count.
    inOut.addListener (this);
    bypass.addListener (this);
}

SwitchPair::~SwitchPair()
{
    inOut.removeListener (this);
    bypass.removeListener (this);
}

void SwitchPair::parameterValueChanged (int parameterIndex, float newValue)
{
    if (!std::isfinite (newValue))
        return; // the processor's parameter callback flags it for the tick's repair
    noteWrite (parameterIndex == inOut.getParameterIndex(), newValue);
}

bool SwitchPair::onHostUiThread() const noexcept
{
    return juce::Thread::getCurrentThreadId() == creationThread || juce::MessageManager::existsAndIsCurrentThread();
}

juce::uint32 SwitchPair::publish (Write write) noexcept
{
    auto previous = newestWrite.load();
    for (;;)
    {
        write.serial = Write::unpack (previous).serial + 1;
        const auto packed = write.pack();
        if (newestWrite.compare_exchange_weak (previous, packed))
            return packed;
    }
}

void SwitchPair::noteWrite (bool inOutWritten, float newValue) noexcept
{
    // settle's own notifications only follow what is recorded already.
    if (settlingThread.load() == juce::Thread::getCurrentThreadId())
        return;

    // The audio path follows at once, on any thread.
    const bool effectOn = inOutWritten ? newValue > 0.5f : !(newValue > 0.5f);
    inOutValue = effectOn ? 1.0f : 0.0f;
    bypassValue = effectOn ? 0.0f : 1.0f;

    auto& partner = inOutWritten ? bypass : inOut;
    const float partnerValue = (inOutWritten != effectOn) ? 1.0f : 0.0f;
    // Nothing new for anyone: the partner holds its value already and everyone has heard of it.
    const bool alreadyKnown = !settleWanted.load() && partner.getValue() == partnerValue;

    // Published before the partner moves, so that a settle running meanwhile sees that a write is
    // under way rather than finishing the one before over it.
    Write write;
    write.writer = inOutWritten ? Write::inOutWriter : Write::bypassWriter;
    write.effectOn = effectOn;
    write.inFlight = true;
    auto packed = publish (write);

    partner.setValue (partnerValue);
    write = Write::unpack (packed);
    write.inFlight = false;
    write.hostHasPartner = reports.reportWithAudio (partner.getParameterIndex(), partnerValue);
    const bool onUiThread = !write.hostHasPartner && onHostUiThread();
    if (onUiThread && alreadyKnown)
        write.hostHasPartner = true;

    // On the host's UI thread the partner follows, and the host is told, before its call returns:
    // this thread settles it itself, and a tick meanwhile leaves it alone. Raised before the write
    // is complete, so that no tick can take it up in between.
    const bool settlesHere = onUiThread && !alreadyKnown;
    if (settlesHere)
        writerSettles = true;

    // A newer write from another thread stays as that write left it.
    if (!newestWrite.compare_exchange_strong (packed, write.pack()))
    {
        if (settlesHere)
            settleAsWriter(); // the newer one may be waiting for us to settle it
        return;
    }
    if (onUiThread && alreadyKnown)
        return;
    settleWanted = true;

    if (settlesHere)
        settleAsWriter();
}

void SwitchPair::parameterNotificationsFinished() { settleAsWriter(); }

void SwitchPair::settleAsWriter()
{
    // Once the written switch's notification is over, when this is its listener; should that be
    // refused, the tick settles it.
    if (juce::isInsideParameterNotification())
    {
        if (!juce::callAfterParameterNotifications (*this))
            writerSettles = false;
        return;
    }

    // A tick may be settling an earlier write on the message thread. It stops when it sees that a
    // writer settles; until then we wait, but only so long: should it be held up (a host that has
    // its UI thread answer the tick's announcement), the tick finishes our write later instead.
    const auto giveUpAt = juce::Time::getMillisecondCounter() + kWriterWaitMs;
    while (!settleUnder (true))
    {
        if (static_cast<juce::int32> (juce::Time::getMillisecondCounter() - giveUpAt) >= 0)
        {
            writerSettles = false;
            return;
        }
        juce::Thread::yield();
    }
}

void SwitchPair::settle()
{
    // Never inside a parameter's notification, where the framework holds that parameter's listener
    // lock: telling a switch there would take its lock inside the other. Put off until the
    // notification is over (or, should that be refused, to the tick).
    if (juce::isInsideParameterNotification())
    {
        juce::callAfterParameterNotifications (*this);
        return;
    }
    settleUnder (false);
}

bool SwitchPair::settleUnder (bool asWriter)
{
    // A second thread leaves it to the one already settling, which goes round while writes come in.
    const juce::ScopedTryLock tryLock (settleLock);
    if (!tryLock.isLocked())
        return false;
    if (asWriter)
        writerSettles = false; // from here on this call tells the newest write, whoever made it
    if (!settleWanted.load())
        return true;
    // Due until our listeners have heard: a state saved meanwhile takes the pair from the atomics.
    struct Busy
    {
        explicit Busy (std::atomic<bool>& f) noexcept : flag (f) { flag = true; }
        ~Busy() { flag = false; }
        std::atomic<bool>& flag;
    } const busy { settling };

    // Tells one switch: our own listeners only when the host has the value already, else the host
    // too (for the written switch, in a repair below, that is the host's own value back).
    auto tell = [this] (juce::RangedAudioParameter& parameter, float value, bool hostHasIt, bool setValue)
    {
        if (!hostHasIt)
        {
            parameter.setValueNotifyingHost (value);
            return;
        }
        if (setValue)
            parameter.setValue (value);
        reports.notifyListenersWithoutHost (parameter, value);
    };

    // After a write came in while we told of the one before, what we told may be out of date and
    // may have set its switch over: the newest write is then told whole, in this call or the next.
    bool whole = repairWanted.exchange (false);
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt, whole = true)
    {
        // Taken before the write is read: a write that overtakes this one raises it again after it
        // is published, so it is either read here or left for the next call.
        settleWanted = false;
        const auto packed = newestWrite.load();
        const auto write = Write::unpack (packed);
        if (write.writer == Write::none)
            return true;
        if (write.inFlight)
            break; // its thread is still setting the partner: the next call takes it
        if (!asWriter && writerSettles.load())
        {
            // A write on the host's UI thread, whose thread settles it within the host's call: told
            // from here, the host would hear of it from another thread, after its call returned.
            // What this call told already may be out of date by then: that thread tells it whole.
            if (whole)
                repairWanted = true;
            settleWanted = true;
            return true;
        }

        const bool inOutWritten = write.writer == Write::inOutWriter;
        auto& written = inOutWritten ? inOut : bypass;
        auto& partner = inOutWritten ? bypass : inOut;
        const float writtenOn = (inOutWritten == write.effectOn) ? 1.0f : 0.0f;

        settlingThread = juce::Thread::getCurrentThreadId();
        // Our own listeners may always hear the written switch again; the host only in a repair.
        if (whole || write.hostHasPartner)
            tell (written, writtenOn, write.hostHasPartner, whole);
        tell (partner, 1.0f - writtenOn, write.hostHasPartner, whole);
        settlingThread = nullptr;

        if (newestWrite.load() == packed)
            return true;
    }
    repairWanted = true;
    settleWanted = true; // still being written to: the next call takes the newest write
    return true;
}
