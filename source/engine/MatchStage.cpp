/*
 * Drives MATCH block by block around its analyser: it latches the reference levels, feeds the
 * input, advances the estimate and commits the gain into OUTPUT. A commit resets the analyser's
 * gain to unity and keeps the old gain as a held factor. advanceHandOver() ends that hold once per
 * block, then glides the factor to unity through nextGain().
 */
#include "engine/MatchStage.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kFallbackRate = 48000.0;
constexpr double kHandOverWaitSeconds = 0.5;  // real time: how long the gain holds for OUTPUT to follow
constexpr double kHandOverGlideSeconds = 0.5; // then the held gain glides to unity
constexpr double kOfflineRefreshesPerSecond = 30.0;
} // namespace

void MatchStage::setOutputRange (double lowDb, double highDb) noexcept
{
    outputLowDb = lowDb;
    outputHighDb = highDb;
}

void MatchStage::prepare (int channels, double rate)
{
    analyser.prepare (channels, rate);
    // The pending request makes the next offlineRefreshDue() return true before a full period has
    // passed.
    refreshRequest = true;
    response.invalidate();
    offlineRefreshCount = 0;
    latched = false;
}

void MatchStage::refreshResponse (const ModelConstantTable& table, const MatchBandResponse::Inputs& inputs) noexcept
{
    response.update (table, inputs, analyser);
}

//==================================================================================================
void MatchStage::commit (double outputGain, double rate) noexcept
{
    // Read before resetGainRamp() drops the analyser's gain to unity; the held factor carries it
    // instead, so the output does not jump.
    const double g = analyser.gainCurrent;
    analyser.resetGainRamp();
    analyser.matchOn = false;
    // commitPending keeps follow() and snapGain() from switching MATCH back on until the parameter
    // goes off.
    analyser.commitPending = true;
    // Example: a held 0.5 with OUTPUT at unity gives -6.02 dB; the 1e-12 floor keeps log10 finite,
    // and the clamp keeps the value inside OUTPUT's range.
    double d = 20.0 * std::log10 (std::max (1e-12, g * outputGain));
    d = std::clamp (d, outputLowDb, outputHighDb);
    result.outputDb = static_cast<float> (d);
    result.applied = false;
    result.ready = true;
    handOverGain = g;
    handOverStep = 0.0;
    handOverCountdown = 0;
    handingOver = true;
    handOverOutput = outputGain;
    handOverWait = static_cast<int> (kHandOverWaitSeconds * (rate > 0.0 ? rate : kFallbackRate));
}

void MatchStage::clearHandOver() noexcept
{
    handingOver = false;
    handOverGain = 1.0;
    handOverStep = 0.0;
    handOverCountdown = 0;
}

void MatchStage::advanceHandOver (double outputGain, double& outputGainSmoothed, int numSamples, bool offline,
                                  double rate) noexcept
{
    if (!handingOver)
        return;

    const double target = std::pow (10.0, result.outputDb.load() / 20.0);
    bool waitEnded = false;
    if (std::abs (outputGain - target) <= 0.0001 * target || result.applied.load())
    {
        // OUTPUT now carries the gain: the held gain takes over what OUTPUT's glide still owed.
        handOverGain = handOverGain * outputGainSmoothed / outputGain;
        // Example: a held gain of 2.0, OUTPUT's glide at 0.8 and OUTPUT at 1.6 make the held gain
        // 1.0. Output times held stays 1.6 as the glide jumps to its end.
        outputGainSmoothed = outputGain;
        waitEnded = true;
    }
    else if (!offline)
    {
        // Offline this countdown is skipped, so only OUTPUT reaching the value ends the hold.
        handOverWait -= numSamples;
        waitEnded = handOverWait <= 0;
    }

    if (waitEnded)
    {
        handingOver = false;
        if (std::abs (handOverGain - 1.0) <= 1e-12)
        {
            handOverGain = 1.0;
        }
        else
        {
            handOverCountdown = static_cast<int> (kHandOverGlideSeconds * rate);
            handOverStep = (1.0 - handOverGain) / handOverCountdown;
        }
    }
}

//==================================================================================================
void MatchStage::snapGain (const EngineSettings& settings) noexcept
{
    analyser.latchedInputDb = settings.inputDb;
    analyser.latchedOutputDb = settings.outputDb;
    if (!analyser.commitPending)
        analyser.matchOn = true;
    analyser.update();

    double gain = 1.0;
    if (analyser.firstFrameDone)
    {
        gain = analyser.gainTarget;
    }
    else if (analyser.matchOn)
    {
        // No frame measured yet: the loudest band of the response stands for the whole input.
        double largest = 1.0;
        for (double v : analyser.currentResponse())
            if (std::isfinite (v))
                largest = std::max (largest, v);
        // The largest band, at least 1, stands for the input's level. Example: input +6 dB, output
        // 0 dB and a largest band of 2 give -(6 + 0 + 3.01) = -9.01 dB, a gain of about 0.354.
        double g = -(analyser.latchedInputDb + analyser.latchedOutputDb + 10.0 * std::log10 (largest));
        if (!std::isfinite (g))
            g = 0.0;
        gain = std::pow (10.0, std::clamp (g, -MatchAnalyser::kMaxAmountDb, MatchAnalyser::kMaxAmountDb) / 20.0);
    }
    analyser.gainCurrent = analyser.gainTarget = gain;
    analyser.rampCount = 0;
    analyser.gainStep = 0.0;
    analyser.gainDb = 20.0 * std::log10 (std::max (1e-12, gain));
}

void MatchStage::follow (const EngineSettings& settings) noexcept
{
    analyser.latchedInputDb = settings.inputDb;
    if (settings.matchOn)
    {
        if (!latched)
        {
            // OUTPUT is latched only when MATCH turns on, so later OUTPUT moves do not shift the
            // reference; the input level follows every block.
            analyser.latchedOutputDb = settings.outputDb;
            latched = true;
        }
        if (!analyser.commitPending)
            analyser.matchOn = true;
    }
    else
    {
        latched = false;
        analyser.matchOn = false;
        analyser.commitPending = false;
    }
}

void MatchStage::push (const float* const* inputs, int numChannels, int numSamples) noexcept
{
    if (analyser.prepared)
        analyser.push (inputs, numChannels, numSamples);
}

bool MatchStage::offlineRefreshDue (int numSamples, double rate) noexcept
{
    // Example: at 48 kHz the period is 1,600 samples; the remainder is kept so refreshes stay on
    // that grid.
    const int period = std::max (1, static_cast<int> (rate / kOfflineRefreshesPerSecond));
    offlineRefreshCount += numSamples;
    if (offlineRefreshCount >= period || refreshRequest.exchange (false))
    {
        offlineRefreshCount %= period;
        return true;
    }
    return false;
}

double MatchStage::update() noexcept
{
    analyser.update();
    return analyser.amountDb;
}
