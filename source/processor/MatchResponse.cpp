// The circuit's power response at the MATCH bands, and the services around the model constants.
// MATCH multiplies the input's measured band powers with this response instead of measuring the
// output, so the estimate ignores the output's own level changes and follows a control at once.

#include "PluginProcessor.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kReferenceHz = 1000.0;      // the LOAD network keeps a 1 kHz tone at its level
constexpr double kAmpRateLimitHz = 100000.0; // the AMP path runs in real time only below this rate
constexpr double kHighRateTableAboveHz = 50000.0;

int roundedChoice (float value, int highest) noexcept
{
    if (!std::isfinite (value))
        return 0;
    return juce::jlimit (0, highest, static_cast<int> (value + 0.5f));
}

// The channels' mapping of the Circuit choice to the model's valve type.
int valveTypeForCircuit (int circuitIndex) noexcept
{
    switch (circuitIndex)
    {
    case 1:
        return 2; // "1957": triode
    case 2:
        return 1; // "1957 ALT": pentode on the 1957 network
    default:
        return 0; // "1952"
    }
}

bool sameValue (double a, double b) noexcept { return a == b; } // NaN never equals

bool sameSettings (const ModelSettings& a, const ModelSettings& b) noexcept
{
    return sameValue (a.bass, b.bass) && sameValue (a.treble, b.treble) && a.shelfEnd == b.shelfEnd &&
           sameValue (a.shelfTapOhms, b.shelfTapOhms) && sameValue (a.sourceOhms, b.sourceOhms);
}
} // namespace

double PluginProcessor::responseCurveLookup (int loadStep, bool highRateTable, double hz) const noexcept
{
    if (!modelTableAccepted.load (std::memory_order_acquire))
        return 1.0;
    return modelTable.responseCurveLookup (loadStep, highRateTable, hz);
}

bool PluginProcessor::copyModelValuesForEditor (double* destination) const
{
    const juce::ScopedLock sl (scopeLock);
    if (!modelTableAccepted.load())
        return false;
    std::copy (modelTable.constants.begin(), modelTable.constants.end(), destination);
    return true;
}

void PluginProcessor::updateMatchResponse() noexcept
{
    if (!modelTableAccepted.load (std::memory_order_acquire) || !matchAnalyser.prepared)
        return;

    auto& state = matchResponse;

    // New model data (or none loaded yet) changes every band.
    bool constantsChanged = !state.circuit.isLoaded();
    for (int i = 0; i < ModelConstantTable::kNumConstants && !constantsChanged; ++i)
        constantsChanged = state.circuit.getConstant (i) != modelTable.constants[static_cast<size_t> (i)];
    if (constantsChanged)
    {
        state.circuit.setParameters (modelTable.constants.data());
        state.valid = false;
    }

    const ModelSettings settings = makeModelSettings();
    const bool loadAuditioned = (auditionMask.load() & 8) != 0;
    const int loadChoice = roundedChoice (loadValue.load(), 5);
    const int loadStep = loadAuditioned ? 0 : loadChoice;
    const int circuitIndex = roundedChoice (circuitValue.load(), 2);
    const double rate = getSampleRate();
    const bool ampPath = ampOn.load() && !loadAuditioned && loadChoice >= 1 && effectiveChannelMode.load() == 0 &&
                         ((rate > 0.0 && rate < kAmpRateLimitHz) || isNonRealtime());

    if (state.valid && sameSettings (settings, state.settings) && loadStep == state.loadStep &&
        circuitIndex == state.circuitIndex && ampPath == state.ampPath)
        return;

    state.settings = settings;
    state.loadStep = loadStep;
    state.circuitIndex = circuitIndex;
    state.ampPath = ampPath;
    state.valid = true;
    state.circuit.setControls (settings);
    state.circuit.setValveType (valveTypeForCircuit (circuitIndex));

    // The LOAD network as a divider: the loudspeaker impedance against the amplifier's output
    // resistance and 0.1 mH, normalised to unity at 1 kHz like the time-domain network.
    const double loadOhms = loadOhmsForStep (loadStep);
    const std::complex<double> z1k = state.speaker.speakerImpedance (kReferenceHz);
    const std::complex<double> seriesAt1k (loadOhms + z1k.real(),
                                           z1k.imag() + kTwoPi * kReferenceHz * NetworkModel::kSourceInductance);
    const bool loadDivides =
        !ampPath && loadStep >= 1 && loadStep <= 5 && std::abs (z1k) / std::abs (seriesAt1k) > 1e-12;
    const double loadNormalisation = loadDivides ? std::abs (seriesAt1k) / std::abs (z1k) : 1.0;
    const bool highRateTable = rate > kHighRateTableAboveHz;

    MatchAnalyser::BandArray powers {};
    for (size_t b = 0; b < powers.size(); ++b)
    {
        const double f = matchAnalyser.bandCentres[b];
        double m = std::abs (state.circuit.frequencyResponse (f));
        if (ampPath)
        {
            m *= responseCurveLookup (loadStep, highRateTable, f);
        }
        else if (loadDivides)
        {
            const std::complex<double> z = state.speaker.speakerImpedance (f);
            const std::complex<double> series (loadOhms + z.real(),
                                               z.imag() + kTwoPi * f * NetworkModel::kSourceInductance);
            m *= std::abs (z) / std::abs (series) * loadNormalisation;
        }
        powers[b] = m * m;
    }
    matchAnalyser.publishResponse (powers);
}
