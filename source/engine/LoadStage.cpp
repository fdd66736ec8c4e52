#include "LoadStage.h"

#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kFallbackRate = 48000.0;

// The shadow carries inputs up to this size (V): the network's gain is far too small for its
// state to overflow below it. A larger finite input makes the real network run, so that an
// overflowing output clears the state on exactly the sample it would. Non-finite inputs are
// carried as 0, as the network itself reads them.
constexpr double kShadowInputLimit = 1e100;
// A state this large (from inputs near the limit) is left to the real network as well.
constexpr double kShadowStateLimit = 1e150;

constexpr int kStates = LoadStage::kShadowStates;
constexpr int kSteps = LoadStage::kShadowSteps;
using State = std::array<double, (size_t)kStates>;
using Square = std::array<State, (size_t)kStates>; // [column][row]

// The network's state in the shadow's terms; the companion history is computed exactly as the
// network computes it, so restoring it (below) gives the network's next step bit for bit.
State stateOf (const NetworkModel& network) noexcept
{
    State s;
    for (size_t i = 0; i < (size_t)NetworkModel::kReactive; ++i)
        s[i] = network.conductance[i] * network.voltage[i] + network.current[i];
    s[(size_t)NetworkModel::kReactive] = network.sourceHistory;
    return s;
}

// Element voltage 0 and current q: the network reads back the same companion history q.
void restoreState (NetworkModel& network, const State& s) noexcept
{
    for (size_t i = 0; i < (size_t)NetworkModel::kReactive; ++i)
    {
        network.voltage[i] = 0.0;
        network.current[i] = s[i];
    }
    network.sourceHistory = s[(size_t)NetworkModel::kReactive];
}

Square multiply (const Square& a, const Square& b) noexcept
{
    Square c {};
    for (size_t col = 0; col < (size_t)kStates; ++col)
        for (size_t k = 0; k < (size_t)kStates; ++k)
        {
            const double f = b[col][k];
            for (size_t row = 0; row < (size_t)kStates; ++row)
                c[col][row] += a[k][row] * f;
        }
    return c;
}

State apply (const Square& a, const State& x) noexcept
{
    State y {};
    for (size_t k = 0; k < (size_t)kStates; ++k)
        for (size_t row = 0; row < (size_t)kStates; ++row)
            y[row] += a[k][row] * x[k];
    return y;
}

// out = sum over the columns of column k times x[k] (14 state values, then kSteps inputs), each
// row summed in column order; the SSE2 form keeps the seven row pairs in registers and adds in the
// same order as the scalar one.
void applyTransition (const double* columns, const double* state, const double* inputs, double* out) noexcept
{
#if defined(__SSE2__)
    __m128d r0 = _mm_setzero_pd(), r1 = r0, r2 = r0, r3 = r0, r4 = r0, r5 = r0, r6 = r0;
    const auto column = [&] (const double* c, double x) noexcept
    {
        const __m128d b = _mm_set1_pd (x);
        r0 = _mm_add_pd (r0, _mm_mul_pd (_mm_load_pd (c), b));
        r1 = _mm_add_pd (r1, _mm_mul_pd (_mm_load_pd (c + 2), b));
        r2 = _mm_add_pd (r2, _mm_mul_pd (_mm_load_pd (c + 4), b));
        r3 = _mm_add_pd (r3, _mm_mul_pd (_mm_load_pd (c + 6), b));
        r4 = _mm_add_pd (r4, _mm_mul_pd (_mm_load_pd (c + 8), b));
        r5 = _mm_add_pd (r5, _mm_mul_pd (_mm_load_pd (c + 10), b));
        r6 = _mm_add_pd (r6, _mm_mul_pd (_mm_load_pd (c + 12), b));
    };
    static_assert (kStates == 14, "seven row pairs");
    for (int k = 0; k < kStates; ++k)
        column (columns + k * kStates, state[k]);
    for (int j = 0; j < kSteps; ++j)
        column (columns + (kStates + j) * kStates, inputs[j]);
    _mm_storeu_pd (out, r0);
    _mm_storeu_pd (out + 2, r1);
    _mm_storeu_pd (out + 4, r2);
    _mm_storeu_pd (out + 6, r3);
    _mm_storeu_pd (out + 8, r4);
    _mm_storeu_pd (out + 10, r5);
    _mm_storeu_pd (out + 12, r6);
#else
    double acc[kStates] {};
    for (int k = 0; k < kStates + kSteps; ++k)
    {
        const double x = k < kStates ? state[k] : inputs[k - kStates];
        for (int row = 0; row < kStates; ++row)
            acc[row] += columns[k * kStates + row] * x;
    }
    for (int row = 0; row < kStates; ++row)
        out[row] = acc[row];
#endif
}
} // namespace

void LoadStage::prepare (double hostRate, int oversamplingFactor, int loadStep)
{
    const double rate = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : kFallbackRate;
    factor = (oversamplingFactor == 2 || oversamplingFactor == 4) ? oversamplingFactor : 1;
    dryDelay = HalfBandOversampler::latencySamples (factor);

    network = NetworkModel {};
    oversampler.prepare (factor);
    network.setSampleRate (rate * factor);
    network.design();
    network.ramp = network.enabled ? 1.0 : 0.0;
    network.clearState();
    outerStep = 1.0 / (kRampSeconds * rate);
    reset();

    network.requestStep (loadStep);
}

void LoadStage::reset() noexcept
{
    oversampler.reset();
    dryRing.fill (0.0);
    dryPosition = 0;
    delayed = 0.0;
    history.fill (0.0);
    historyPosition = 0;
    idleSamples = 0;
    shadowActive = false;
    shadowSamples = 0;
    liveRun = 0;

    network.applyPendingChange();
    network.ramp = network.enabled ? 1.0 : 0.0;
    network.clearState();

    if (loadSelected())
        outerRamp = 1.0;
    else if (network.sourceOhms > 0.0)
        outerRamp = network.enabled ? 1.0 : 0.0;
    else
        outerRamp = 0.0;
}

template <bool outputNeeded>
double LoadStage::step (double y) noexcept
{
    double d = y;
    if (dryDelay > 0)
    {
        d = dryRing[(size_t)dryPosition];
        dryRing[(size_t)dryPosition] = y;
        if (++dryPosition >= dryDelay)
            dryPosition = 0;
    }
    delayed = d;

    // LOAD steadily off: the network is an exact bypass with nothing to ramp, and the outer ramp is
    // closed, so the chain's output is not used. After kIdleHistory such samples only the input
    // history is kept; the first sample that needs the chain again rebuilds its state from it.
    const bool idle = idleSkipping && network.sourceOhms <= 0.0 && !network.changePending && !loadSelected() &&
                      network.ramp == (network.enabled ? 1.0 : 0.0) && outerRamp <= 0.0;
    const bool chainStopped = idleSamples >= kIdleHistory;
    double c = 0.0;
    if (idle && chainStopped)
    {
        // skipped: c is not used below
    }
    else if (!outputNeeded && shadowAllowed() && (shadowActive || enterShadow()))
    {
        shadowSample (y); // c is not heard
    }
    else
    {
        if (shadowActive)
            leaveShadow();
        if (!outputNeeded && liveRun < kShadowEntryRun)
            ++liveRun;
        if (chainStopped)
        {
            oversampler.reset();
            for (int i = 0; i < kIdleHistory; ++i)
                oversampler.process (history[static_cast<size_t> ((historyPosition + i) % kIdleHistory)],
                                     [] (double s) noexcept { return s; });
        }
        c = oversampler.process (y, [this] (double s) noexcept { return network.processSample (s); });
    }
    idleSamples = idle ? std::min (idleSamples + 1, kIdleHistory) : 0;
    history[static_cast<size_t> (historyPosition)] = y;
    historyPosition = historyPosition + 1 == kIdleHistory ? 0 : historyPosition + 1;

    // A LOAD that is being switched off keeps the outer ramp open until the network has faded out.
    if (loadSelected() || (network.sourceOhms > 0.0 && network.ramp > 0.0))
        outerRamp = std::min (1.0, outerRamp + outerStep);
    else
        outerRamp = std::max (0.0, outerRamp - outerStep);

    if (outerRamp >= 1.0)
        return c;
    if (outerRamp <= 0.0)
        return d;
    return d + (c - d) * outerRamp;
}

template double LoadStage::step<true> (double) noexcept;
template double LoadStage::step<false> (double) noexcept;

void LoadStage::takeLoadChangeAtOnce() noexcept
{
    if (!network.changePending)
        return;
    auto& real = getNetwork();
    real.applyPendingChange();
    real.ramp = real.enabled ? 1.0 : 0.0;
}

//==================================================================================================
void LoadStage::setShadowing (bool shouldShadow) noexcept
{
    if (!shouldShadow && shadowActive)
        leaveShadow();
    shadowing = shouldShadow;
}

// The network steps with nothing but its state: a steady LOAD step, faded fully in, no change
// waiting (a change takes effect within the real network's own step).
bool LoadStage::shadowAllowed() const noexcept
{
    return shadowing && loadSelected() && network.sourceOhms > 0.0 && network.enabled && !network.changePending &&
           network.ramp == 1.0;
}

bool LoadStage::enterShadow() noexcept
{
    if (liveRun < kShadowEntryRun)
        return false;
    const State s = stateOf (network);
    for (const double v : s)
        if (!(std::abs (v) <= kShadowStateLimit))
            return false;

    shadowBlock = kShadowSteps / factor;
    buildShadowTransition();
    shadowCheckpoints[0] = s;
    shadowSamples = 0;
    shadowActive = true;
    return true;
}

void LoadStage::shadowSample (double y) noexcept
{
    const long long k = shadowSamples;
    double* u = shadowInputs.data() + (k % kShadowRingSamples) * factor;
    oversampler.upsample (y, u);
    ++shadowSamples;

    for (int j = 0; j < factor; ++j)
    {
        if (std::abs (u[j]) <= kShadowInputLimit)
            continue;
        if (!std::isfinite (u[j]))
        {
            u[j] = 0.0; // what the network reads it as
            continue;
        }
        // The replay includes this sample: the real network meets the input itself.
        leaveShadow();
        return;
    }

    if (shadowSamples % shadowBlock != 0)
        return;
    const long long block = shadowSamples / shadowBlock - 1;
    const double* inputs = shadowInputs.data() + ((block * shadowBlock) % kShadowRingSamples) * factor;
    const auto& from = shadowCheckpoints[(size_t)(block % kShadowCheckpoints)];
    auto& to = shadowCheckpoints[(size_t)((block + 1) % kShadowCheckpoints)];
    applyTransition (shadowTransition.data(), from.data(), inputs, to.data());
}

void LoadStage::leaveShadow() noexcept
{
    shadowActive = false;
    liveRun = 0;

    // Replay from the newest block start at least outputMemory samples back (or from the entry).
    const long long n = shadowSamples;
    const long long memory = oversampler.outputMemory();
    const long long replay = n <= memory ? n : memory + (n - memory) % shadowBlock;
    const long long from = n - replay;
    restoreState (network, shadowCheckpoints[(size_t)((from / shadowBlock) % kShadowCheckpoints)]);

    // A LOAD change requested since then came after these samples: the replay runs the network as
    // it stood, fully faded in, and the change waits for the samples that follow.
    const bool changeRequested = network.changePending, enabledNow = network.enabled;
    network.changePending = false;
    network.enabled = true;

    const long long middle = oversampler.middleMemory();
    double outputs[4];
    for (long long k = from; k < n; ++k)
    {
        const double* u = shadowInputs.data() + (k % kShadowRingSamples) * factor;
        for (int j = 0; j < factor; ++j)
            outputs[j] = network.processSample (u[j]);
        oversampler.pushModelOutputs (outputs, n - 1 - k < middle);
    }

    network.changePending = changeRequested;
    network.enabled = enabledNow;
}

// The block transition from the nodal model itself: one real step from each unit state and from a
// unit input gives the step's matrices A and b; a block of T steps is then A^T on the state and
// A^(T-1-j) b for the j-th input. Bounded work (15 network steps and about 20,000 products), no
// allocation: it runs on the audio thread when the shadow starts.
void LoadStage::buildShadowTransition() noexcept
{
    NetworkModel probe = network; // steady: the step below is the plain linear update
    const auto stepFrom = [&probe] (const State& s, double e) noexcept
    {
        restoreState (probe, s);
        probe.processSample (e);
        return stateOf (probe);
    };

    Square a {};
    for (size_t k = 0; k < (size_t)kStates; ++k)
    {
        State unit {};
        unit[k] = 1.0;
        a[k] = stepFrom (unit, 0.0);
    }
    State b = stepFrom (State {}, 1.0);

    const auto column = [this] (int index) noexcept { return shadowTransition.data() + index * kStates; };
    for (int j = kSteps - 1; j >= 0; --j)
    {
        std::copy (b.begin(), b.end(), column (kStates + j));
        if (j > 0)
            b = apply (a, b);
    }
    static_assert ((kSteps & (kSteps - 1)) == 0, "A^T by squaring");
    for (int t = 1; t < kSteps; t *= 2)
        a = multiply (a, a);
    for (int k = 0; k < kStates; ++k)
        std::copy (a[(size_t)k].begin(), a[(size_t)k].end(), column (k));
}
