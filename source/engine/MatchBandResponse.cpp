/*
 * Computes the circuit's power response at every MATCH band centre and publishes it to the
 * analyser, but only when the model constants, the tone controls, the LOAD step, the valve type or
 * the path changed since the last publish, or after invalidate(). Each magnitude comes from the
 * analysis circuit's closed-form response, times either the AMP path's measured curve or the LOAD
 * divider, and is then squared into power.
 */
#include "engine/MatchBandResponse.h"

#include <cmath>
#include <complex>

namespace
{
constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr double kReferenceHz = 1000.0; // the LOAD network keeps a 1 kHz tone at its level

// Since NaN never equals itself, a NaN control makes every update recompute.
bool sameValue (double a, double b) noexcept { return a == b; } // NaN never equals

bool sameSettings (const ModelSettings& a, const ModelSettings& b) noexcept
{
    return sameValue (a.bass, b.bass) && sameValue (a.treble, b.treble) && a.shelfEnd == b.shelfEnd &&
           sameValue (a.shelfTapOhms, b.shelfTapOhms) && sameValue (a.sourceOhms, b.sourceOhms);
}

bool sameInputs (const MatchBandResponse::Inputs& a, const MatchBandResponse::Inputs& b) noexcept
{
    return sameSettings (a.tone, b.tone) && a.loadStep == b.loadStep && a.valveType == b.valveType &&
           a.ampPath == b.ampPath;
}
} // namespace

void MatchBandResponse::update (const ModelConstantTable& table, const Inputs& inputs, MatchAnalyser& analyser) noexcept
{
    // Band centres are laid out only by the analyser's prepare(); until then nothing is published.
    if (!analyser.prepared)
        return;

    // New model data (or none loaded yet) changes every band.
    bool constantsChanged = !circuit.isLoaded();
    for (int i = 0; i < ModelConstantTable::kNumConstants && !constantsChanged; ++i)
        constantsChanged = circuit.getConstant (i) != table.constants[static_cast<size_t> (i)];
    // Any differing constant reloads the whole set and forces a recompute even when the inputs are
    // unchanged.
    if (constantsChanged)
    {
        circuit.setParameters (table.constants.data());
        valid = false;
    }

    if (valid && sameInputs (inputs, last))
        return;

    last = inputs;
    valid = true;
    circuit.setControls (inputs.tone);
    circuit.setValveType (inputs.valveType);

    // The LOAD network as a divider: the loudspeaker impedance against the amplifier's output
    // resistance and 0.1 mH, normalised to unity at 1 kHz like the time-domain network.
    const int loadStep = inputs.loadStep;
    const double loadOhms = loadOhmsForStep (loadStep);
    const std::complex<double> z1k = speaker.speakerImpedance (kReferenceHz);
    const std::complex<double> seriesAt1k (loadOhms + z1k.real(),
                                           z1k.imag() + kTwoPi * kReferenceHz * NetworkModel::kSourceInductance);
    // The divider applies only off the AMP path at LOAD steps 1..5, and only when the 1 kHz ratio
    // is large enough for its inverse to stay finite.
    const bool loadDivides =
        !inputs.ampPath && loadStep >= 1 && loadStep <= 5 && std::abs (z1k) / std::abs (seriesAt1k) > 1e-12;
    // Example: |Z| = 8 and |series| = 10 at 1 kHz give 1.25, so the divider's factor at 1 kHz is 8
    // / 10 * 1.25 = 1.
    const double loadNormalisation = loadDivides ? std::abs (seriesAt1k) / std::abs (z1k) : 1.0;

    MatchAnalyser::BandArray powers {};
    for (size_t b = 0; b < powers.size(); ++b)
    {
        const double f = analyser.bandCentres[b];
        double m = std::abs (circuit.frequencyResponse (f));
        if (inputs.ampPath)
        {
            // The lookup clamps the step to 1..5, so on the AMP path step 0 reads the step-1 row.
            m *= table.responseCurveLookup (loadStep, inputs.highRateTable, f);
        }
        else if (loadDivides)
        {
            const std::complex<double> z = speaker.speakerImpedance (f);
            const std::complex<double> series (loadOhms + z.real(),
                                               z.imag() + kTwoPi * f * NetworkModel::kSourceInductance);
            m *= std::abs (z) / std::abs (series) * loadNormalisation;
        }
        // Squared because the analyser multiplies band powers, not magnitudes.
        powers[b] = m * m;
    }
    analyser.publishResponse (powers);
}
