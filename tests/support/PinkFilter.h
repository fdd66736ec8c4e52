#pragma once

// Pink noise from white: first-order sections summed to about -3 dB per octave across the audio
// band. One filter for the tests and the benchmarks, so the signals their figures come from stay
// the same sample for sample.
struct PinkFilter
{
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

    // One white sample in (about -1..1), one pink sample out.
    double next (double w) noexcept
    {
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
        b6 = w * 0.115926;
        return pink;
    }
};
