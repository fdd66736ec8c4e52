#include "LoadStage.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double kFallbackRate = 48000.0;

// A state this large (from inputs near LoadStage::kShadowInputLimit) is left to the real network as
// well.
constexpr double kShadowStateLimit = 1e150;

constexpr int kStates = LoadStage::kShadowStates;
constexpr int kBlock = LoadStage::kShadowBlock;
constexpr int kMaxHistory = LoadStage::kMaxShadowHistory;
using State = std::array<double, (size_t)kStates>;
using Square = std::array<State, (size_t)kStates>; // [column][row]
static_assert ((kBlock & (kBlock - 1)) == 0, "block transitions by squaring, ring positions by masks");
static_assert (kMaxHistory < kBlock, "a block's columns from before it read those of its own inputs back");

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

// out = sum over the columns of column k times x[k]: the 14 state values, then `count` host inputs
// read from the ring of `ringSize` from `first` on (in at most two runs). Each row is summed in
// column order; the SSE2 form keeps the seven row pairs in registers and adds in the same order as
// the scalar one.
void applyTransition (const double* columns, const double* state, const double* ring, int ringSize, int first,
                      int count, double* out) noexcept
{
    const int firstRun = std::min (count, ringSize - first);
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
    columns += kStates * kStates;
    for (int j = 0; j < firstRun; ++j)
        column (columns + j * kStates, ring[first + j]);
    columns += firstRun * kStates;
    for (int j = 0; j < count - firstRun; ++j)
        column (columns + j * kStates, ring[j]);
    _mm_storeu_pd (out, r0);
    _mm_storeu_pd (out + 2, r1);
    _mm_storeu_pd (out + 4, r2);
    _mm_storeu_pd (out + 6, r3);
    _mm_storeu_pd (out + 8, r4);
    _mm_storeu_pd (out + 10, r5);
    _mm_storeu_pd (out + 12, r6);
#else
    double acc[kStates] {};
    for (int k = 0; k < kStates + count; ++k)
    {
        const int j = k - kStates;
        const double x = k < kStates ? state[k] : ring[j < firstRun ? first + j : j - firstRun];
        for (int row = 0; row < kStates; ++row)
            acc[row] += columns[k * kStates + row] * x;
    }
    for (int row = 0; row < kStates; ++row)
        out[row] = acc[row];
#endif
}

// The up-sampler's answer to a unit host impulse: the `factor` high-rate inputs of each host sample
// from the impulse's on, into `response`. Returns the last host sample with any of them non-zero:
// how many earlier host inputs each sample's high-rate inputs depend on.
using ImpulseResponse = std::array<std::array<double, 4>, (size_t)kMaxHistory + 1>;
int upsamplerImpulse (HalfBandOversampler up, ImpulseResponse& response) noexcept
{
    up.reset();
    int last = 0;
    for (int k = 0; k <= kMaxHistory; ++k)
    {
        auto& u = response[(size_t)k];
        u.fill (0.0);
        up.upsample (k == 0 ? 1.0 : 0.0, u.data());
        for (const double v : u)
            if (v != 0.0)
                last = k;
    }
    assert (last < kMaxHistory);
    return last;
}

// Host inputs that rebuild the up-sampler completely when primed into it: the first stage's ring,
// and at 4x the host samples behind the second stage's ring (two of its inputs per host sample).
int upsamplerMemory (int factor) noexcept
{
    if (factor == 1)
        return 0;
    const int first = HalfBandFir::long143().branchLength;
    return factor == 4 ? first + HalfBandFir::short79().branchLength / 2 : first;
}
} // namespace

void LoadStage::prepare (double hostRate, int oversamplingFactor, int loadStep)
{
    const double rate = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : kFallbackRate;
    factor = (oversamplingFactor == 2 || oversamplingFactor == 4) ? oversamplingFactor : 1;
    dryDelay = HalfBandOversampler::latencySamples (factor);

    network = NetworkModel {};
    oversampler.prepare (factor);
    ImpulseResponse unused;
    shadowHistory = upsamplerImpulse (oversampler, unused);
    shadowDesignOhms = -1.0;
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
    const double d = delayInput (y);
    const int position = keepInput (y);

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
    else if (!outputNeeded && shadowAllowed() && (shadowActive || enterShadow (position)) && shadowSample (y))
    {
        // c is not heard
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
            for (int i = kIdleHistory; i > 0; --i)
                oversampler.process (history[(size_t)((position - i) & kHistoryMask)],
                                     [] (double s) noexcept { return s; });
        }
        c = oversampler.process (y, [this] (double s) noexcept { return network.processSample (s); });
    }
    idleSamples = idle ? std::min (idleSamples + 1, kIdleHistory) : 0;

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

// `position` is where the entry's own input sits in the history.
bool LoadStage::enterShadow (int position) noexcept
{
    if (liveRun < kShadowEntryRun)
        return false;
    const State s = stateOf (network);
    for (const double v : s)
        if (!(std::abs (v) <= kShadowStateLimit))
            return false;
    // The first block reads the inputs before the entry as well: they must be ones the shadow
    // carries (its own input is checked by shadowSample).
    for (int i = 1; i <= shadowHistory; ++i)
        if (!(std::abs (history[(size_t)((position - i) & kHistoryMask)]) <= kShadowInputLimit))
            return false;

    if (shadowDesignOhms != network.sourceOhms)
        buildShadowTransition();
    shadowCheckpoints[0] = s;
    shadowEntry = position;
    shadowSamples = 0;
    shadowActive = true;
    return true;
}

void LoadStage::shadowBlockEnd() noexcept
{
    const long long block = shadowSamples / kBlock - 1;
    const int first = (shadowEntry + (int)((block * kBlock) & kHistoryMask) - shadowHistory + kHistory) & kHistoryMask;
    const auto& from = shadowCheckpoints[(size_t)(block % kShadowCheckpoints)];
    auto& to = shadowCheckpoints[(size_t)((block + 1) % kShadowCheckpoints)];
    applyTransition (shadowTransition.data(), from.data(), history.data(), kHistory, first, shadowHistory + kBlock,
                     to.data());
}

void LoadStage::leaveShadow() noexcept
{
    shadowActive = false;
    liveRun = 0;

    // Replay from the newest block start at least outputMemory samples back (or from the entry).
    const long long n = shadowSamples;
    const long long memory = oversampler.outputMemory();
    // The replay's start is then the newest block start or the one before it.
    assert (memory < kBlock);
    const long long replay = n <= memory ? n : memory + (n - memory) % kBlock;
    const long long from = n - replay;

    const int start = shadowEntry + (int)(from & kHistoryMask) + kHistory;
    const auto input = [this, start] (long long k) noexcept
    { return history[(size_t)((start + (int)k) & kHistoryMask)]; };

    // The up-sampler stood still at the entry; from a later block start it is rebuilt from the
    // inputs before that start (priming overwrites every value it holds).
    if (from > 0)
        for (int k = -upsamplerMemory (factor); k < 0; ++k)
            oversampler.primeInput (input (k));

    // Up to the down-samplers' memory only the network's state matters: it moves by its steps per
    // host sample in one product (with the up-sampling, under half the work of the real steps).
    const long long exactFrom = std::max (from, n - memory);
    State state = shadowCheckpoints[(size_t)((from / kBlock) % kShadowCheckpoints)];
    double u[4], outputs[4];
    for (long long k = from; k < exactFrom; ++k)
    {
        oversampler.upsample (input (k - from), u);
        const State before = state;
        applyTransition (shadowHostStep.data(), before.data(), u, factor, 0, factor, state.data());
    }
    restoreState (network, state);

    // A LOAD change requested since then came after these samples: the replay runs the network as
    // it stood, fully faded in, and the change waits for the samples that follow.
    const bool changeRequested = network.changePending, enabledNow = network.enabled;
    network.changePending = false;
    network.enabled = true;

    const long long middle = oversampler.middleMemory();
    for (long long k = exactFrom; k < n; ++k)
    {
        oversampler.upsample (input (k - from), u);
        for (int j = 0; j < factor; ++j)
            outputs[j] = network.processSample (u[j]);
        oversampler.pushModelOutputs (outputs, n - 1 - k < middle);
    }

    network.changePending = changeRequested;
    network.enabled = enabledNow;
}

// The block transition from the nodal model itself. One real step from each unit state and from a
// unit input gives the step's matrices A and b; a host sample is `factor` steps, A^factor on the
// state plus A^(factor-1-p) b for its p-th up-sampled input. Fed a unit host impulse through the
// up-sampler, the network's state S(d) after d host samples is then one short recursion, and the
// block's column for the input d samples before its end is S(d), less what the state at the
// block's start already held of it (A^(factor*block) S(d - block)) for inputs from before the
// block. Bounded work, no allocation: about 15 network steps, 100 up-sampler calls and 90,000
// products (about 0.26 M instructions at 4x), on the audio thread at the first entry with a new
// LOAD design.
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
    std::array<State, 4> w {};
    w[(size_t)factor - 1] = stepFrom (State {}, 1.0);
    for (int p = factor - 2; p >= 0; --p)
        w[(size_t)p] = apply (a, w[(size_t)p + 1]);
    Square perHost = a;
    for (int p = 1; p < factor; ++p)
        perHost = multiply (perHost, a);
    // Kept for the replay: A^factor, then A^(factor-1-p) b for each up-sampled input.
    for (int k = 0; k < kStates; ++k)
        std::copy (perHost[(size_t)k].begin(), perHost[(size_t)k].end(), shadowHostStep.data() + k * kStates);
    for (int p = 0; p < factor; ++p)
        std::copy (w[(size_t)p].begin(), w[(size_t)p].end(), shadowHostStep.data() + (kStates + p) * kStates);
    Square perBlock = perHost;
    for (int t = 1; t < kBlock; t *= 2)
        perBlock = multiply (perBlock, perBlock);

    ImpulseResponse impulse;
    shadowHistory = upsamplerImpulse (oversampler, impulse);
    const int h = shadowHistory;

    const auto column = [this] (int index) noexcept { return shadowTransition.data() + index * kStates; };
    for (int k = 0; k < kStates; ++k)
        std::copy (perBlock[(size_t)k].begin(), perBlock[(size_t)k].end(), column (k));

    // Input column j (j = 0 for the oldest input the block reads) belongs to d = block + h - j.
    // The columns with d <= block come first in d, those with d > block read them back (h < block).
    State s {};
    for (int d = 1; d <= kBlock + h; ++d)
    {
        s = apply (perHost, s);
        if (d - 1 <= h)
            for (int p = 0; p < factor; ++p)
            {
                const double x = impulse[(size_t)d - 1][(size_t)p];
                for (size_t row = 0; row < (size_t)kStates; ++row)
                    s[row] += w[(size_t)p][row] * x;
            }
        double* out = column (kStates + kBlock + h - d);
        if (d <= kBlock)
        {
            std::copy (s.begin(), s.end(), out);
            continue;
        }
        State earlier;
        std::copy_n (column (kStates + kBlock + h - (d - kBlock)), kStates, earlier.begin());
        const State held = apply (perBlock, earlier);
        for (size_t row = 0; row < (size_t)kStates; ++row)
            out[row] = s[row] - held[row];
    }
    shadowDesignOhms = network.sourceOhms;
}
