#pragma once

#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Half-band FIR designs and the polyphase stages that move a signal up or down by a factor of two.
//
// A half-band filter has every second tap zero apart from the centre, which is exactly 0.5. The
// stages below therefore only keep the L non-zero side taps c(i) = h(2i) and use 0.5 for the centre;
// the side taps are symmetric too, so an interpolation or a decimation costs L / 2 products
// instead of N.
//
// Both the tone circuit and the loudspeaker load stage run their models through the same two
// designs (143 taps between the host rate and twice it, 79 taps between twice and four times it),
// so their delays line up: 71 host samples at 2x and 91 at 4x (HalfBandOversampler::latencySamples).
struct HalfBandFir
{
    static constexpr int kMaxBranchLength = 72;
    static constexpr int kLongTaps = 143; // host rate to twice it
    static constexpr int kShortTaps = 79; // twice to four times
    static constexpr int kLongBranch = (kLongTaps + 1) / 2;
    static constexpr int kShortBranch = (kShortTaps + 1) / 2;

    int taps = 0;         // N, odd
    int centre = 0;       // (N - 1) / 2
    int branchLength = 0; // L = (N + 1) / 2, the non-zero side taps
    int branchDelay = 0;  // D = L / 2 - 1, the delay of the centre tap in the low-rate branch
    alignas (16) std::array<double, kMaxBranchLength> coefficients {}; // c(i) = h(2i), i = 0..L-1; aligned for SSE2

    // Kaiser window (beta 9) times the ideal half-band response, normalised to unit gain at DC.
    // `numTaps` must be odd, of the form 4k + 3, and at most 2 * kMaxBranchLength - 1. The
    // stages run designs of the form 16k + 15 only (L / 2 a multiple of 4, for the folded sums).
    static HalfBandFir design (int numTaps);

    // The two designs every oversampling chain uses; built once per process on first use
    // (call them from preparation, never first from the audio thread).
    static const HalfBandFir& long143();
    static const HalfBandFir& short79();

    // The side taps are symmetric (c(j) = c(L - 1 - j)), so the sum over the L newest samples
    // folds into L / 2 products: sum over j < L / 2 of c(j) * (forward[j] + backward[j]), with
    // `forward` the samples oldest first and `backward` newest first. Two SSE2 registers hold four
    // running sums (j mod 4 in {0, 1} and {2, 3}); the scalar form adds in exactly the same order
    // and gives the same bits. `half` is a multiple of 4 and `c` is 16-byte aligned, so its loads
    // fold into the products. With `half` a constant the loop unrolls completely.
    __attribute__ ((always_inline)) static inline double foldedDot (const double* c, const double* forward,
                                                                    const double* backward, int half) noexcept
    {
#if defined(__SSE2__)
        __m128d acc0 = _mm_setzero_pd(), acc1 = _mm_setzero_pd();
#pragma GCC unroll 16
        for (int j = 0; j < half; j += 4)
        {
            const __m128d pair0 = _mm_add_pd (_mm_loadu_pd (forward + j), _mm_loadu_pd (backward + j));
            const __m128d pair1 = _mm_add_pd (_mm_loadu_pd (forward + j + 2), _mm_loadu_pd (backward + j + 2));
            acc0 = _mm_add_pd (acc0, _mm_mul_pd (_mm_load_pd (c + j), pair0));
            acc1 = _mm_add_pd (acc1, _mm_mul_pd (_mm_load_pd (c + j + 2), pair1));
        }
        const __m128d both = _mm_add_pd (acc0, acc1);
        return _mm_cvtsd_f64 (both) + _mm_cvtsd_f64 (_mm_unpackhi_pd (both, both));
#else
        double a0 = 0.0, a1 = 0.0, b0 = 0.0, b1 = 0.0;
        for (int j = 0; j < half; j += 4)
        {
            a0 += c[j] * (forward[j] + backward[j]);
            a1 += c[j + 1] * (forward[j + 1] + backward[j + 1]);
            b0 += c[j + 2] * (forward[j + 2] + backward[j + 2]);
            b1 += c[j + 3] * (forward[j + 3] + backward[j + 3]);
        }
        return (a0 + b0) + (a1 + b1);
#endif
    }

    // Stores x as the newest sample of a pair of doubled rings of length L, written at position n:
    // `forward` at n and n + L (the newest L samples run oldest first from n + 1), `backward` at
    // L - 1 - n and 2 L - 1 - n (they run newest first from L - 1 - n).
    static inline void storeNewest (double* forward, double* backward, int n, int length, double x) noexcept
    {
        forward[n] = x;
        forward[n + length] = x;
        backward[length - 1 - n] = x;
        backward[2 * length - 1 - n] = x;
    }

    // sum over the newest L samples of c(age) * sample(age), age 0 the newest; ring position n.
    __attribute__ ((always_inline)) static inline double newestSum (const double* c, const double* forward,
                                                                    const double* backward, int n, int length) noexcept
    {
        return foldedDot (c, forward + n + 1, backward + length - 1 - n, length / 2);
    }
};

// One input in, two outputs out at twice the rate (the first is the interpolated sample, the second
// the delayed input on the centre tap's branch).
class HalfBandInterpolator
{
public:
    void bind (const HalfBandFir& design) noexcept;
    void reset() noexcept;

    void process (double x, double& first, double& second) noexcept;
    // The same for a bound design of branch length L known here (the oversampler's two): inline,
    // with the length and the ring offsets as constants. Same arithmetic, same bits.
    template <int L>
    __attribute__ ((always_inline)) void processFixed (double x, double& first, double& second) noexcept
    {
        static_assert (L % 8 == 0 && L <= HalfBandFir::kMaxBranchLength);
        constexpr int delay = L / 2 - 1;
        const int n = index;
        HalfBandFir::storeNewest (ring.data(), backward.data(), n, L, x);
        first = 2.0 * HalfBandFir::newestSum (fir->coefficients.data(), ring.data(), backward.data(), n, L);
        second = ring[static_cast<size_t> (n + L - delay)];
        index = n + 1 == L ? 0 : n + 1;
    }

    // Stores the input as `process` would, without computing the outputs (warm-up replay).
    void push (double x) noexcept;

    const HalfBandFir* getDesign() const noexcept { return fir; }

private:
    const HalfBandFir* fir = nullptr;
    // Doubled rings: every sample is stored twice in each so the newest L samples are always one
    // contiguous run, oldest first in `ring` (from n + 1) and newest first in `backward`; the
    // symmetric taps then pair a sample from each.
    std::array<double, 2 * HalfBandFir::kMaxBranchLength> ring {}, backward {};
    int index = 0;
};

// Two inputs in (the first and second sample of a pair at the high rate), one output out.
class HalfBandDecimator
{
public:
    void bind (const HalfBandFir& design) noexcept;
    void reset() noexcept;

    double process (double first, double second) noexcept;
    // The same for a bound design of branch length L known here (see HalfBandInterpolator).
    template <int L>
    __attribute__ ((always_inline)) double processFixed (double first, double second) noexcept
    {
        static_assert (L % 8 == 0 && L <= HalfBandFir::kMaxBranchLength);
        constexpr int delay = L / 2 - 1;
        const int n = index;
        HalfBandFir::storeNewest (ringA.data(), backwardA.data(), n, L, first);
        ringB[static_cast<size_t> (n)] = second;
        const int tap = n - delay - 1 < 0 ? n - delay - 1 + L : n - delay - 1;
        const double y = HalfBandFir::newestSum (fir->coefficients.data(), ringA.data(), backwardA.data(), n, L) +
                         0.5 * ringB[static_cast<size_t> (tap)];
        index = n + 1 == L ? 0 : n + 1;
        return y;
    }

    // Stores a pair as `process` would, without computing the output (rebuilding the rings from a
    // replayed model).
    void push (double first, double second) noexcept;

    const HalfBandFir* getDesign() const noexcept { return fir; }

private:
    const HalfBandFir* fir = nullptr;
    std::array<double, 2 * HalfBandFir::kMaxBranchLength> ringA {}, backwardA {};
    std::array<double, HalfBandFir::kMaxBranchLength> ringB {};
    int index = 0;
};

// The up/down chain around a model that runs at 1, 2 or 4 times the host rate. The model is any
// callable double(double) that advances it by one high-rate sample. A value class: copies are
// independent and fully usable (the designs are shared, read-only, process-wide).
class HalfBandOversampler
{
public:
    // 4 below 88 kHz, 2 below 176 kHz, 1 from there on.
    static int factorForRate (double hostRate) noexcept;
    // Host samples of delay through the chain: 0, 71 or 91.
    static int latencySamples (int factor) noexcept;

    // `factor` 2 or 4 oversamples; anything else runs the model at the host rate. May build the
    // designs on first use.
    void prepare (int factor);
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }

    // One host sample through up-sampling, `factor` model steps and down-sampling. The stages
    // are bound to the two designs in `prepare`, so their lengths are constants here.
    template <typename Step>
    double process (double x, Step&& step) noexcept
    {
        constexpr int longBranch = HalfBandFir::kLongBranch, shortBranch = HalfBandFir::kShortBranch;
        if (factor == 2)
        {
            double a1, a2;
            up1.processFixed<longBranch> (x, a1, a2);
            const double y1 = step (a1);
            const double y2 = step (a2);
            return down1.processFixed<longBranch> (y1, y2);
        }

        if (factor == 4)
        {
            double a1, a2, b1, b2, b3, b4;
            up1.processFixed<longBranch> (x, a1, a2);
            up2.processFixed<shortBranch> (a1, b1, b2);
            const double y1 = step (b1);
            const double y2 = step (b2);
            up2.processFixed<shortBranch> (a2, b3, b4);
            const double y3 = step (b3);
            const double y4 = step (b4);
            // The 4x-to-2x stage pairs the previous call's last two outputs, then this call's first
            // two, which adds half a host sample to the filters' 90.5.
            const double z1 = down2.processFixed<shortBranch> (previous3, previous4);
            const double z2 = down2.processFixed<shortBranch> (y1, y2);
            previous3 = y3;
            previous4 = y4;
            return down1.processFixed<longBranch> (z1, z2);
        }

        return step (x);
    }

    // Warm-up replay: feeds the first up-sampler only (at 4x its two outputs are stored into the
    // second up-sampler without computing it). The model is not stepped.
    void primeInput (double x) noexcept;

    // The up-sampling half of `process`: the `factor` high-rate inputs the model would be stepped
    // with for x, in order, into `highRate`. The down-samplers are left as they are.
    void upsample (double x, double* highRate) noexcept;
    // The down-sampling half, for rebuilding the down-samplers from a replayed model: stores the
    // model's `factor` outputs of one host sample as `process` would, without computing the host
    // output. The 4x-to-2x stage's outputs are computed only when `middleNeeded` (the 2x-to-host
    // stage still holds them, see middleMemory); otherwise its inputs are only stored.
    void pushModelOutputs (const double* highRate, bool middleNeeded) noexcept;
    // Host samples of model output the down-samplers' state depends on: replaying that many
    // through pushModelOutputs rebuilds them completely (0 at 1x, 72 at 2x, 92 at 4x).
    int outputMemory() const noexcept;
    // Of those, the newest host samples whose 4x-to-2x outputs the 2x-to-host stage holds (72).
    int middleMemory() const noexcept;

private:
    int factor = 1;
    HalfBandInterpolator up1, up2;
    HalfBandDecimator down2, down1;
    double previous3 = 0.0, previous4 = 0.0;
};
