// The one place where the parameter values become engine values: BASS, TREBLE, SHELF and SOURCE as
// a ModelSettings record (for the channels' circuits, MATCH and the editor) and the whole block's
// EngineSettings. Callable from any thread: they read only atomics.

#include "PluginProcessor.h"

#include <cmath>

namespace
{
// The treble centre tap's resistance to ground at nine evenly spaced SHELF positions, ohms; the
// taper of the real pots, geometric between the points.
constexpr double kShelfTap1952[9] = { 600, 20900, 46200, 80000, 129500, 211900, 378300, 899200, 12000000 };
constexpr double kShelfTap1957[9] = { 600, 15730, 30050, 49370, 78560, 127800, 226500, 515500, 12000000 };
constexpr double kShelfEndMargin = 0.0005; // within this of 0 or 1, SHELF rests on an end

// SOURCE breakpoints (knob position, ohms): linear up to 600 ohm, geometric beyond.
constexpr double kSourceKnob[6] = { 2.0 / 9.0, 4.0 / 9.0, 6.0 / 9.0, 7.0 / 9.0, 8.0 / 9.0, 1.0 };
constexpr double kSourceOhms[6] = { 600, 2500, 10000, 39000, 125000, 250000 };
constexpr double kMaxSourceOhms = 250000.0;

constexpr int kHighestLoadStep = 5;
constexpr int kHighestChannelMode = 4;

// Small-signal values the pentode types' response uses.
constexpr double kPentodeGm = 0.003355; // S
constexpr double kPentodeRp = 1.0e12;   // ohm

// A choice parameter's value as its index, within 0..highest; NaN counts as the first.
int roundedChoice (float value, int highest) noexcept
{
    if (!std::isfinite (value))
        return 0;
    return juce::jlimit (0, highest, static_cast<int> (value + 0.5f));
}

double sourceOhmsForKnob (double value) noexcept
{
    if (std::isnan (value))
        return kMaxSourceOhms;
    if (value < 0.0)
        return 0.0;
    const double g = std::min (value, 1.0);
    if (g <= kSourceKnob[0])
        return kSourceOhms[0] * g / kSourceKnob[0];
    for (int i = 1; i < 6; ++i)
    {
        if (g <= kSourceKnob[i])
        {
            const double gl = kSourceKnob[i - 1], gh = kSourceKnob[i];
            const double ol = kSourceOhms[i - 1], oh = kSourceOhms[i];
            return ol * std::pow (oh / ol, (g - gl) / (gh - gl));
        }
    }
    return kMaxSourceOhms;
}
} // namespace

ModelSettings PluginProcessor::makeModelSettings() const noexcept
{
    return makeModelSettings (AuditionMask { static_cast<std::uint32_t> (auditionMask.load()) });
}

ModelSettings PluginProcessor::makeModelSettings (AuditionMask mask) const noexcept
{
    ModelSettings s;
    s.bass = mask.has (AuditionMask::bass) ? 0.0 : static_cast<double> (bassValue.load());
    s.treble =
        mask.has (AuditionMask::treble) ? 0.0 : juce::jlimit (-1.0, 1.0, static_cast<double> (trebleValue.load()));

    const double v = shelfValue.load();
    s.shelfEnd = 0;
    s.shelfTapOhms = -1.0;
    if (v >= 1.0 - kShelfEndMargin)
    {
        s.shelfEnd = 1;
    }
    else if (v > kShelfEndMargin) // NaN stays at the lower end
    {
        const float circuit = circuitValue.load();
        const bool first = !std::isfinite (circuit) || static_cast<int> (circuit + 0.5f) <= 0;
        const auto* table = first ? kShelfTap1952 : kShelfTap1957;
        const int i = static_cast<int> (8.0 * v);
        s.shelfTapOhms = table[i] * std::pow (table[i + 1] / table[i], 8.0 * v - i);
    }

    s.sourceOhms = mask.has (AuditionMask::source) ? 0.0 : sourceOhmsForKnob (sourceValue.load());
    s.gm = kPentodeGm;
    s.rp = kPentodeRp;
    return s;
}

EngineSettings PluginProcessor::makeEngineSettings() const noexcept
{
    const AuditionMask mask { static_cast<std::uint32_t> (auditionMask.load()) };
    EngineSettings s;
    s.tone = makeModelSettings (mask);
    s.knobs = { bassValue.load(), trebleValue.load(), shelfValue.load(), sourceValue.load() };
    s.audition = mask;
    s.valveType = valveTypeForCircuit (roundedChoice (circuitValue.load(), 2));
    s.circuitChangeCount = circuitChangeCount.load();

    s.loadStep = mask.has (AuditionMask::load) ? 0 : roundedChoice (loadValue.load(), kHighestLoadStep);
    s.ampOn = ampOn.load();
    s.matchOn = matchValue.load() > 0.5f;

    const float inputDb = inputDbValue.load(), outputDb = outputDbValue.load();
    s.inputGain = mask.has (AuditionMask::inputDb) ? 1.0 : std::pow (10.0, inputDb / 20.0);
    s.outputGain = mask.has (AuditionMask::outputDb) ? 1.0 : std::pow (10.0, outputDb / 20.0);
    s.inputDb = inputDb;
    s.outputDb = outputDb;
    s.inOut = inOutValue.load() > 0.5f;
    s.hostBypassed = hostBypassed.load();

    const long mode = std::lround (channelModeValue.load());
    s.channelMode = (mode >= 0 && mode <= kHighestChannelMode) ? static_cast<ChannelMode> (mode) : ChannelMode::stereo;
    s.isol = isolEnabled.load();
    s.offline = isNonRealtime();
    return s;
}

void PluginProcessor::readSongTime (EngineSettings& settings) const noexcept
{
    // The play head is only valid inside the host's process call.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto seconds = position->getTimeInSeconds())
            {
                settings.hasSongTime = true;
                settings.songTimeSeconds = *seconds + subBlockOffset / sampleRateOr48k();
            }
}

bool PluginProcessor::isAmpActive() const noexcept
{
    const auto settings = makeEngineSettings();
    return settings.ampOn && settings.loadStep > 0 && engine.readings.effectiveChannelMode.load() == 0 &&
           (engine.readings.ampRateAllowed.load() || settings.offline);
}
