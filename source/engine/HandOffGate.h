#pragma once

#include <atomic>

// Whether handing channel 0 to the worker pays for the next block. Two threads finish a heavy
// block in about half the time, but waking the worker and waiting for it cost CPU time of their
// own and a wake-up latency: on a virtual machine, where waking an idle core is slow, more than a
// light block's work. So the block road keeps both channels on the audio thread until running
// them there takes a large share of the block's real-time period, and then hands off only while
// doing so really shortens the blocks.
//
// Load: the measured work per sample of the blocks that could have been handed off, counted as
// if one thread ran both channels, as a share of the real-time sample period (1.0: the work takes
// as long as the audio lasts). The median of the last three blocks passes, so one block that the
// system stalled (an interrupt, another program on the core) does not count as heavy, while real
// heavy passages (sustained overload lasts many blocks) get through by their second block. The
// estimate rises at once with that median and falls back over a couple of seconds, so a passage
// of heavy blocks is handed off as a whole. Per sample, so that hosts which vary their block size
// see one figure.
//
// Payoff: for each handed-off block, the time from handing over to having both halves against
// the one-thread work. When that stays near the one-thread time (short blocks, a slow wake-up, a
// worker that missed its deadline or never took the job), the gate keeps the blocks on one thread
// for a while and then tries again.
//
// Audio thread only, apart from the threshold, which any thread may set.
class HandOffGate
{
public:
    // Load above which two threads are worth their cost: half the period, so that no block's
    // work on one thread comes near its deadline (measured; see the README's performance section).
    static constexpr double kDefaultShare = 0.5;
    // How long the load estimate takes to fall by 1/e once the blocks get lighter.
    static constexpr double kReleaseSeconds = 2.0;
    // A hand-off pays while its blocks take at most this share of the one-thread time (0.5 ideal).
    static constexpr double kPayingRatio = 0.85;
    // Weight of each handed-off block in the smoothed ratio, where the ratio starts, and the most
    // one block counts (a missed deadline or a stalled wake-up is bad, but one of them must not
    // outweigh a run of blocks that paid).
    static constexpr double kRatioWeight = 0.0625;
    static constexpr double kWorstRatio = 1.25;
    static constexpr double kStartRatio = 0.5;
    // Audio time spent on one thread after a hand-off proved not to pay, before trying again.
    static constexpr double kRetrySeconds = 10.0;

    // True when the next qualifying block should go to two threads.
    bool handOffPays() const noexcept
    {
        return retrySamples <= 0 && load >= threshold.load (std::memory_order_relaxed);
    }

    // A block of numSamples at rate (samples per second) that ran on this thread alone in workNs.
    void noteBlock (double workNs, int numSamples, double rate) noexcept;
    // A handed-off block: its halves took workNs together, and the whole hand-off wallNs.
    void noteHandOff (double workNs, double wallNs, int numSamples, double rate) noexcept;

    // Forgets what was measured: the next blocks start on one thread.
    void reset() noexcept;

    double getLoad() const noexcept { return load; }
    double getRatio() const noexcept { return ratio; }
    bool isWaitingToRetry() const noexcept { return retrySamples > 0; }

    // 0 hands off every qualifying block (with payoff check); above any plausible load (e.g. 1e9)
    // never.
    std::atomic<double> threshold { kDefaultShare };
    // False skips the payoff check: tests of the two-thread road keep it busy whatever it costs.
    std::atomic<bool> checkPayoff { true };

private:
    double load = 0.0;                           // recent work per sample / sample period
    double previous = 0.0, beforePrevious = 0.0; // the last two blocks' shares, for the median
    double ratio = kStartRatio;                  // smoothed hand-off time / one-thread time
    double retrySamples = 0.0;                   // samples left before handing off again
};
