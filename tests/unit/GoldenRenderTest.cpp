// Golden renders: a fixed input through a table of set-ups, every supported host rate, both sample
// precisions and four host block sizes; the output's hash must equal the one recorded in
// tests/fixtures/golden-render/hashes.txt. Any change of the sound, however small, changes a hash;
// a change of the code that must not change the sound (a refactoring, a new build layout) shows
// here as an exact match.
//
// The hashes depend on the floating-point results of this platform's compiler and C library
// (x86-64, SSE2, Debian's libm). To record them afresh after an intended change of the sound:
//   T46_GOLDEN_RECORD=/tmp/hashes.txt build/tests/t46_unit_tests --gtest_filter='GoldenRender*'
//   sort /tmp/hashes.txt > tests/fixtures/golden-render/hashes.txt

#include "processor/ProcessorView.h"
#include "support/PreparedProcessor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace TestEngine;

namespace
{
// FNV-1a over the bytes of every sample, channel after channel.
struct Fnv1a
{
    // Each add continues from the current h, so successive calls hash one long byte stream:
    // channel 0 then channel 1 gives a different value than the reverse order, and adding zero
    // bytes leaves h unchanged.
    std::uint64_t h = 14695981039346656037ull;
    void add (const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < bytes; ++i)
        {
            // XOR the byte in, then multiply by the FNV prime; the product wraps modulo 2^64
            // through unsigned overflow.
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
};

// Picks whether the render runs through AudioBuffer<float> or AudioBuffer<double>, and so whether
// 4 or 8 bytes per sample go into the hash; each set-up therefore has two separate hashes.
enum class Precision
{
    f32,
    f64
};

// What a set-up changes during the render, at a time given in seconds: parameters in real-world
// units, the window's requests, a host reset or the host's bypass.
struct Step
{
    // A step runs before the first block whose start time is at or past this. With block 4096 at
    // 44.1 kHz, a step at 0.05 s waits for the block starting at 4096 / 44100 ≈ 0.093 s, which is
    // one reason each block size has its own hash.
    double at;
    std::function<void (PluginProcessor&)> apply;
};

// Conditions a set-up adds to the plain stereo real-time render.
enum Flag : unsigned
{
    isolOn = 1,
    offline = 2,
    playHead = 4,      // a play head in seconds, starting at 12.5 s
    mono = 8,          // a mono bus
    // Worked through renderHash: a host block of 63 is prepared as 21; a block of 1 stays 1
    // through jmax.
    splitBlocks = 16,  // prepared for a third of the host block, so the processor cuts it up
    quietMiddle = 32,  // silence from 0.3 s to 1.45 s: the AMP parks, then wakes
    nonFinite = 64,    // a NaN and an infinity in the input
    bypassMiddle = 128 // the host's bypass from 40 % to 55 % of the render
};

struct Setup
{
    const char* name;
    // Pointers rather than copies, so each entry names a ParamIDs string that must outlive the
    // static table.
    std::vector<std::pair<const juce::String*, float>> settings; // applied after preparation
    unsigned flags = 0;
    double seconds = 0.3;
    std::vector<Step> steps = {};

    bool has (Flag f) const { return (flags & f) != 0; }
};

void setParam (PluginProcessor& p, const juce::String& id, float value) { set (p, id, value); }

// The lambda captures id by reference, so the string passed must outlive the Step; every call in
// the table passes a ParamIDs name.
Step param (double at, const juce::String& id, float value)
{
    return { at, [&id, value] (PluginProcessor& p) { setParam (p, id, value); } };
}

Step isol (double at, bool on)
{
    return { at, [on] (PluginProcessor& p) { ProcessorView (p).setIsolEnabled (on); } };
}

Step audition (double at, std::uint32_t bits)
{
    // A mask of 0 turns every audition off, as the automation set-up does at 0.33 s.
    return { at, [bits] (PluginProcessor& p) { ProcessorView (p).setAuditionMask (AuditionMask { bits }); } };
}

Step matchCommit (double at)
{
    // The window's MATCH button going off: the correction is folded into OUTPUT.
    return { at, [] (PluginProcessor& p)
             {
                 // The request is raised before MATCH is set to 0, in the same call between two
                 // blocks.
                 ProcessorView (p).setMatchCommitRequest (true);
                 setParam (p, ParamIDs::match, 0.0f);
             } };
}

Step hostReset (double at)
{
    // reset() is called mid-render with no new prepareToPlay, as a host may do.
    return { at, [] (PluginProcessor& p) { p.reset(); } };
}

const std::vector<Setup>& setups()
{
    using namespace ParamIDs;
    // Built once on first use. Cases refer to a set-up by index, but recorded hashes are keyed by
    // name, so entries may be reordered; renaming one orphans its hashes.
    static const std::vector<Setup> table = {
        { "tone1952", { { &bass, 0.6f }, { &treble, -0.4f }, { &shelf, 0.35f }, { &source, 0.55f } } },
        { "tone1957",
          { { &bass, -0.5f }, { &treble, 0.7f }, { &shelf, 0.8f }, { &source, 0.3f }, { &circuit, 1.0f } } },
        { "tone1957alt",
          { { &bass, 0.2f }, { &treble, 0.3f }, { &shelf, 1.0f }, { &source, 0.9f }, { &circuit, 2.0f } } },
        { "loadSteps",
          { { &load, 1.0f } },
          0,
          0.3,
          { param (0.06, load, 2.0f), param (0.12, load, 3.0f), param (0.18, load, 4.0f), param (0.24, load, 5.0f) } },
        { "ampOn", { { &amp, 1.0f }, { &load, 2.0f }, { &inputDb, 9.0f }, { &bass, 0.4f } } },
        { "ampLoudLoad7", { { &amp, 1.0f }, { &load, 5.0f }, { &inputDb, 12.0f }, { &treble, 0.8f } } },
        { "matchOn", { { &match, 1.0f }, { &bass, 0.9f }, { &treble, 0.6f }, { &outputDb, -2.0f } } },
        { "matchAmpOn", { { &match, 1.0f }, { &amp, 1.0f }, { &load, 1.0f }, { &bass, -0.3f } } },
        { "mid", { { &channelMode, 1.0f }, { &bass, 0.5f } } },
        { "midIsol", { { &channelMode, 1.0f }, { &bass, 0.5f } }, isolOn },
        { "side", { { &channelMode, 2.0f }, { &treble, 0.5f }, { &load, 2.0f } } },
        { "sideIsol", { { &channelMode, 2.0f }, { &treble, 0.5f }, { &load, 2.0f } }, isolOn },
        { "left", { { &channelMode, 3.0f }, { &bass, -0.5f } } },
        { "leftIsol", { { &channelMode, 3.0f }, { &bass, -0.5f } }, isolOn },
        { "right", { { &channelMode, 4.0f }, { &source, 0.8f } } },
        { "rightIsol", { { &channelMode, 4.0f }, { &source, 0.8f }, { &match, 1.0f } }, isolOn },
        // Every parameter and every request of the window, moved while the audio runs.
        { "automation",
          { { &bass, 0.1f } },
          playHead,
          0.8,
          { param (0.05, bass, 0.8f),
            param (0.05, treble, -0.6f),
            param (0.08, shelf, 1.0f),
            param (0.09, source, 0.9f),
            param (0.12, circuit, 1.0f),
            param (0.15, load, 3.0f),
            param (0.16, amp, 1.0f),
            param (0.20, inputDb, 6.0f),
            param (0.21, outputDb, -3.0f),
            param (0.23, shelf, 0.3f),
            param (0.25, match, 1.0f),
            audition (0.28, AuditionMask::bass | AuditionMask::load | AuditionMask::outputDb),
            audition (0.31, AuditionMask::treble | AuditionMask::source | AuditionMask::inputDb),
            audition (0.33, 0),
            param (0.35, channelMode, 1.0f),
            isol (0.36, true),
            param (0.40, channelMode, 3.0f),
            isol (0.45, false),
            param (0.46, circuit, 2.0f),
            param (0.48, channelMode, 0.0f),
            param (0.52, inOut, 0.0f),
            param (0.56, inOut, 1.0f),
            param (0.58, bypass, 1.0f),
            param (0.60, bypass, 0.0f),
            matchCommit (0.62),
            param (0.66, load, 0.0f),
            param (0.68, amp, 0.0f),
            hostReset (0.70),
            param (0.72, load, 5.0f),
            param (0.74, source, 0.1f),
            param (0.76, channelMode, 2.0f) } },
        { "ampSleepAndWake", { { &amp, 1.0f }, { &load, 3.0f } }, quietMiddle, 1.6 },
        { "matchCommitHandOver",
          { { &match, 1.0f }, { &bass, 0.9f } },
          0,
          1.2,
          { matchCommit (0.3), param (0.5, outputDb, 4.0f) } },
        { "offlineAmpMatch", { { &amp, 1.0f }, { &load, 2.0f }, { &match, 1.0f } }, offline | playHead },
        { "monoAmp", { { &amp, 1.0f }, { &load, 4.0f }, { &bass, 0.3f } }, mono },
        { "hostBlocksBeyondPrepared",
          { { &amp, 1.0f }, { &load, 1.0f }, { &match, 1.0f } },
          splitBlocks | playHead,
          0.3,
          { param (0.1, bass, -0.7f) } },
        { "nonFiniteAndHostBypass", { { &treble, 0.4f }, { &load, 2.0f } }, nonFinite | bypassMiddle, 0.4 },
    };
    return table;
}

// A different sine on each side plus a little noise, with a loud burst that overdrives the AMP.
juce::AudioBuffer<float> makeInput (const Setup& s, double rate)
{
    // Truncates: 0.3 s at 44.1 kHz gives 13230 samples; 0.8 s at 96 kHz gives 76800.
    const int total = static_cast<int> (s.seconds * rate);
    const int channels = s.has (mono) ? 1 : 2;
    juce::AudioBuffer<float> b (channels, total);
    // Fixed seed, so the input is identical on every run; one noise value per sample, added on the
    // left and subtracted on the right.
    juce::Random random (4646);
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        // The burst runs from 0.15 s to 0.2 s at 1.2 instead of 0.25.
        double level = (t >= 0.15 && t < 0.2) ? 1.2 : 0.25;
        if (s.has (quietMiddle) && t >= 0.3 && t < 1.45)
            level = 0.0;
        const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.1;
        for (int ch = 0; ch < channels; ++ch)
        {
            const double tone =
                ch == 0 ? 0.8 * std::sin (2.0 * M_PI * 110.0 * t)
                        : 0.7 * std::sin (2.0 * M_PI * 1370.0 * t + 0.3) + 0.2 * std::sin (2.0 * M_PI * 5300.0 * t);
            b.setSample (ch, i, static_cast<float> (level * (tone + (ch == 0 ? noise : -noise))));
        }
    }
    // Requiring more than 200 samples keeps total / 3 + 100 inside the buffer; on a mono bus both
    // values land on channel 0.
    if (s.has (nonFinite) && total > 200)
    {
        b.setSample (0, total / 3, std::numeric_limits<float>::quiet_NaN());
        b.setSample (channels - 1, total / 3 + 100, std::numeric_limits<float>::infinity());
    }
    return b;
}

struct SecondsPlayHead : juce::AudioPlayHead
{
    // Overwritten from the case's rate before the render starts.
    double rate = 48000.0;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        // Reports 12.5 s plus the samples played so far, so the time never starts at zero.
        info.setTimeInSeconds (12.5 + static_cast<double> (position) / rate);
        return info;
    }
};

struct GoldenCase
{
    size_t setup;
    double rate;
    int block;
    Precision precision;

    // For example "tone1952_f32_44k_b63": the rate is truncated to whole kHz, so 44100 reads 44
    // and 192000 reads 192. The string is both the test name and the key in hashes.txt.
    std::string name() const
    {
        std::ostringstream s;
        s << setups()[setup].name << "_" << (precision == Precision::f32 ? "f32" : "f64") << "_"
          << static_cast<int> (rate / 1000.0) << "k_b" << block;
        return s.str();
    }
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo (const GoldenCase& c, std::ostream* os) { *os << c.name(); }

// Every set-up crossed with 3 rates, 4 block sizes and 2 precisions: 24 cases per set-up.
std::vector<GoldenCase> allCases()
{
    std::vector<GoldenCase> cases;
    for (size_t s = 0; s < setups().size(); ++s)
        for (double rate : { 44100.0, 96000.0, 192000.0 })
            for (int block : { 1, 63, 256, 4096 })
                for (auto precision : { Precision::f32, Precision::f64 })
                    cases.push_back ({ s, rate, block, precision });
    return cases;
}

std::uint64_t renderHash (const GoldenCase& c)
{
    const auto& s = setups()[c.setup];
    statetest::resetStartupDefault();
    auto p = std::make_unique<PluginProcessor>();
    // The bus layout is changed before the processor is prepared.
    if (s.has (mono))
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        EXPECT_TRUE (p->setBusesLayout (mono));
    }
    // Splitting blocks prepares for less than the host then sends, so the processor must cut each
    // block itself.
    const int prepared = s.has (splitBlocks) ? juce::jmax (1, c.block / 3) : c.block;
    // Rate, block size and the offline flag are set before prepareToPlay.
    p->setRateAndBufferSizeDetails (c.rate, prepared);
    p->setNonRealtime (s.has (offline));
    p->prepareToPlay (c.rate, prepared);
    // Settings come after preparation and go through the same set() as the steps.
    for (const auto& [id, value] : s.settings)
        set (*p, *id, value);
    // Always set, so ISOL is off in every case without the flag.
    ProcessorView (*p).setIsolEnabled (s.has (isolOn));

    // Lives on the stack for the whole render; the processor's pointer to it is cleared before
    // return.
    SecondsPlayHead head;
    head.rate = c.rate;
    if (s.has (playHead))
        p->setPlayHead (&head);

    const auto input = makeInput (s, c.rate);
    const int total = input.getNumSamples();
    const int channels = input.getNumChannels();
    Fnv1a hash;
    // Both output stores are allocated, but only the one matching the case's precision is filled
    // and hashed.
    std::vector<std::vector<float>> outF (static_cast<size_t> (channels),
                                          std::vector<float> (static_cast<size_t> (total)));
    std::vector<std::vector<double>> outD (static_cast<size_t> (channels),
                                           std::vector<double> (static_cast<size_t> (total)));
    juce::MidiBuffer midi;
    size_t nextStep = 0;

    // The last block may be short: 13230 samples in blocks of 4096 give three full blocks and one
    // of 942.
    for (int start = 0; start < total; start += c.block)
    {
        const int n = juce::jmin (c.block, total - start);
        const double t = start / c.rate;
        // Several steps due at one boundary all run, in table order; a step listed after a
        // later-timed one waits behind it.
        while (nextStep < s.steps.size() && s.steps[nextStep].at <= t)
            s.steps[nextStep++].apply (*p);
        // The window scales with the length: a 0.4 s render is bypassed from 0.16 s up to 0.22 s,
        // judged by each block's start.
        const bool bypassed = s.has (bypassMiddle) && t >= 0.4 * s.seconds && t < 0.55 * s.seconds;

        if (c.precision == Precision::f64)
        {
            // The float input is widened to double in a fresh buffer for each block.
            juce::AudioBuffer<double> block (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, static_cast<double> (input.getSample (ch, start + i)));
            if (bypassed)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    outD[static_cast<size_t> (ch)][static_cast<size_t> (start + i)] = block.getSample (ch, i);
        }
        else
        {
            juce::AudioBuffer<float> block (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                block.copyFrom (ch, 0, input, ch, start, n);
            if (bypassed)
                p->processBlockBypassed (block, midi);
            else
                p->processBlock (block, midi);
            for (int ch = 0; ch < channels; ++ch)
                std::memcpy (outF[static_cast<size_t> (ch)].data() + start, block.getReadPointer (ch),
                             sizeof (float) * static_cast<size_t> (n));
        }
        // Advances even without the flag; the position is only read when the head is set.
        head.position += n;
    }
    p->setPlayHead (nullptr);

    // For measuring how far a change moved a render: every channel as raw doubles, one file per case.
    if (const char* dumpTo = std::getenv ("T46_GOLDEN_DUMP"))
    {
        std::ofstream dump (std::string (dumpTo) + "/" + c.name() + ".f64", std::ios::binary);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < total; ++i)
            {
                const auto at = static_cast<size_t> (i);
                const double v = c.precision == Precision::f64 ? outD[static_cast<size_t> (ch)][at]
                                                               : static_cast<double> (outF[static_cast<size_t> (ch)][at]);
                dump.write (reinterpret_cast<const char*> (&v), sizeof v);
            }
    }

    // Hashed after the whole render, channel by channel, each channel's samples in time order.
    for (int ch = 0; ch < channels; ++ch)
    {
        if (c.precision == Precision::f64)
            hash.add (outD[static_cast<size_t> (ch)].data(), sizeof (double) * static_cast<size_t> (total));
        else
            hash.add (outF[static_cast<size_t> (ch)].data(), sizeof (float) * static_cast<size_t> (total));
    }
    return hash.h;
}

const std::map<std::string, std::uint64_t>& recordedHashes()
{
    // The file is read once per process; a missing file gives an empty map, so each case then
    // fails below with the hash it rendered.
    static const std::map<std::string, std::uint64_t> table = []
    {
        std::map<std::string, std::uint64_t> m;
        std::ifstream in (T46_FIXTURES_DIR "/golden-render/hashes.txt");
        std::string name, hex;
        // Reads whitespace-separated name and hex pairs until a read fails; a repeated name keeps
        // its last value.
        while (in >> name >> hex)
            m[name] = std::strtoull (hex.c_str(), nullptr, 16);
        return m;
    }();
    return table;
}

std::string hexOf (std::uint64_t v)
{
    std::ostringstream s;
    // Zero-padded to 16 digits, so recorded lines have a fixed width and a failure shows both
    // hashes in the same form as the file.
    s << std::hex << std::setw (16) << std::setfill ('0') << v;
    return s.str();
}
} // namespace

class GoldenRender : public testing::TestWithParam<GoldenCase>
{
};

TEST_P (GoldenRender, OutputHashIsTheRecordedOne)
{
    const auto& c = GetParam();
    const auto name = c.name();
    const auto hash = renderHash (c);

    // In record mode the hash is appended and nothing is compared, so lines already in the file
    // stay in it.
    if (const char* recordTo = std::getenv ("T46_GOLDEN_RECORD"))
    {
        std::ofstream out (recordTo, std::ios::app);
        out << name << " " << hexOf (hash) << "\n";
        return;
    }

    const auto& recorded = recordedHashes();
    const auto it = recorded.find (name);
    // ASSERT stops the case here, since there is nothing to compare it against.
    ASSERT_NE (it, recorded.end()) << name << " has no recorded hash; this render gives " << hexOf (hash);
    EXPECT_EQ (hexOf (hash), hexOf (it->second)) << name;
}

// The generated names contain only letters, digits and underscores, which gtest accepts as
// parameter names.
INSTANTIATE_TEST_SUITE_P (SetupsRatesBlocksPrecisions, GoldenRender, testing::ValuesIn (allCases()),
                          [] (const testing::TestParamInfo<GoldenCase>& caseInfo) { return caseInfo.param.name(); });
