// The status strip's texts: which help text each control gets in each state, and the A/B messages.

#include "ui/editor/HelpTexts.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Values = std::map<juce::String, float>;

// One row of the table: the control key, the values its help text may read, and what the chosen
// text must start with and contain.
struct HelpCase
{
    const char* name;
    juce::String key;
    Values values;
    juce::String expectedStart; // the text begins with this...
    juce::String expectedPart;  // ...and holds this (empty: anything)
};

// Looks up each value the help text asks for in values. Any key not given reads as 0.0f, so an
// empty map stands for every value at zero, which the "no channels known" row relies on.
juce::String helpText (const juce::String& key, const Values& values)
{
    return HelpTexts::tooltipText (key,
                                   [&values] (const juce::String& k)
                                   {
                                       const auto it = values.find (k);
                                       return it != values.end() ? it->second : 0.0f;
                                   });
}

// A live AMP: a stereo instance at a rate the amplifier runs at, LOAD on.
const Values liveAmp { { "tt_live_compmode", 0.0f }, { "tt_live_ampsupported", 1.0f }, { ParamIDs::load, 2.0f } };

// Built from UTF-8 bytes so that the LOAD and SOURCE expectations match the symbol the texts print
// after a value.
const juce::String ohm = juce::String::fromUTF8 ("\xce\xa9");

// Parameterised over HelpCase rows, so each row runs as its own test.
class HelpTextTable : public testing::TestWithParam<HelpCase>
{
};

TEST_P (HelpTextTable, PicksTheTextForTheState)
{
    const auto& c = GetParam();
    const auto text = helpText (c.key, c.values);
    // Both checks print the actual text, so a failing row shows which text was picked.
    EXPECT_TRUE (text.startsWith (c.expectedStart)) << c.name << ": " << text;
    EXPECT_TRUE (text.contains (c.expectedPart)) << c.name << ": " << text;
}

// Each row's name becomes its test name with spaces, dots and commas turned into underscores,
// since test names may hold only letters, digits and underscores: "stereo bus, mid" becomes
// "stereo_bus__mid" and "load 0.7" becomes "load_0_7". In the rows, "load half to even" sends 2.5,
// halfway between steps 2 and 3, and expects step 2, the LOAD 1.5 text.
INSTANTIATE_TEST_SUITE_P (
    States, HelpTextTable,
    testing::Values (
        // LOAD, every step; values between steps round to the nearest, halves to even.
        HelpCase { "load off", ParamIDs::load, { { ParamIDs::load, 0.0f } }, "LOAD - how tightly", "OFF = a modern" },
        HelpCase { "load 0.7", ParamIDs::load, { { ParamIDs::load, 1.0f } }, "LOAD 0.7 " + ohm, "hi-fi" },
        HelpCase { "load 1.5", ParamIDs::load, { { ParamIDs::load, 2.0f } }, "LOAD 1.5 " + ohm, "1970s" },
        HelpCase { "load 2.5", ParamIDs::load, { { ParamIDs::load, 3.0f } }, "LOAD 2.5 " + ohm, "another 1970s" },
        HelpCase { "load 3.5", ParamIDs::load, { { ParamIDs::load, 4.0f } }, "LOAD 3.5 " + ohm, "character" },
        HelpCase { "load 7.0", ParamIDs::load, { { ParamIDs::load, 5.0f } }, "LOAD 7.0 " + ohm, "most vintage" },
        HelpCase { "load half to even", ParamIDs::load, { { ParamIDs::load, 2.5f } }, "LOAD 1.5 " + ohm, "" },

        // Channel mode by the bus's channel count, then by mode on a stereo bus.
        HelpCase { "mono bus",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 1.0f }, { ParamIDs::channelMode, 3.0f } },
                   "CHANNEL MODE - this bus is MONO",
                   "" },
        HelpCase {
            "stereo bus, stereo", ParamIDs::channelMode, { { "tt_live_buschans", 2.0f } }, "CHANNEL MODE: STEREO", "" },
        HelpCase { "stereo bus, mid",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 2.0f }, { ParamIDs::channelMode, 1.0f } },
                   "CHANNEL MODE: MID",
                   "" },
        HelpCase { "stereo bus, side",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 2.0f }, { ParamIDs::channelMode, 2.0f } },
                   "CHANNEL MODE: SIDE",
                   "" },
        HelpCase { "stereo bus, left",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 2.0f }, { ParamIDs::channelMode, 3.0f } },
                   "CHANNEL MODE: L",
                   "LEFT" },
        HelpCase { "stereo bus, right",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 2.0f }, { ParamIDs::channelMode, 4.0f } },
                   "CHANNEL MODE: R",
                   "RIGHT" },
        HelpCase { "six channels",
                   ParamIDs::channelMode,
                   { { "tt_live_buschans", 6.0f }, { ParamIDs::channelMode, 1.0f } },
                   "CHANNEL MODE - this bus has",
                   "more than two channels" },
        HelpCase { "no channels known", ParamIDs::channelMode, {}, "CHANNEL MODE - this bus has", "" },

        // AMP: a component instance first, then LOAD off, then the rate, then live.
        HelpCase { "amp component",
                   "tt_amp",
                   { { "tt_live_compmode", 1.0f }, { "tt_live_ampsupported", 1.0f }, { ParamIDs::load, 0.0f } },
                   "AMP - runs on stereo and mono",
                   "" },
        HelpCase { "amp load off",
                   "tt_amp",
                   { { "tt_live_compmode", 0.0f }, { "tt_live_ampsupported", 1.0f }, { ParamIDs::load, 0.0f } },
                   "AMP - needs LOAD on",
                   "" },
        HelpCase { "amp offline only",
                   "tt_amp",
                   { { "tt_live_compmode", 0.0f }, { "tt_live_ampsupported", 0.0f }, { ParamIDs::load, 1.0f } },
                   "AMP armed for OFFLINE BOUNCE",
                   "" },
        HelpCase { "amp live", "tt_amp", liveAmp, "AMP - the 1948 tube amplifier drives", "Red lamp" },

        // The valves and SHELF follow the circuit.
        HelpCase { "valve 1952", "tt_valve", { { ParamIDs::circuit, 0.0f } }, "SP61 - ", "pentode" },
        HelpCase { "valve 1957", "tt_valve", { { ParamIDs::circuit, 1.0f } }, "ECC81 - ", "triode" },
        HelpCase { "valve 1957 ALT", "tt_valve", { { ParamIDs::circuit, 2.0f } }, "SP61 - ", "" },
        HelpCase { "shelf 1952", ParamIDs::shelf, { { ParamIDs::circuit, 0.0f } }, "SHELF - how a TREBLE move", "" },
        HelpCase {
            "shelf 1957", ParamIDs::shelf, { { ParamIDs::circuit, 1.0f } }, "SHELF - Vuzuzazed's published", "" },
        HelpCase { "shelf 1957 ALT", ParamIDs::shelf, { { ParamIDs::circuit, 2.0f } }, "SHELF - Vuzuzazed's", "" },
        HelpCase { "circuit 1952", ParamIDs::circuit, { { ParamIDs::circuit, 0.0f } }, "1952 - the original", "" },
        HelpCase { "circuit 1957", ParamIDs::circuit, { { ParamIDs::circuit, 1.0f } }, "1957 - ", "ECC81" },
        HelpCase { "circuit 1957 ALT", ParamIDs::circuit, { { ParamIDs::circuit, 2.0f } }, "1957 ALT - ", "PENTODE" },

        // Loading a STEREO preset puts the instance in STEREO, and the text says so.
        HelpCase { "preset", "tt_preset", {}, "PRESETS - click the name", "sets this instance back to STEREO" },
        HelpCase { "menu", "tt_menu", {}, "MENU - ", "" },
        HelpCase { "source", ParamIDs::source, {}, "SOURCE " + ohm + " - what the circuit", "" }),
    [] (const testing::TestParamInfo<HelpCase>& testInfo)
    { return juce::String (testInfo.param.name).replaceCharacters (" .,", "___").toStdString(); });

// indexOf gives -1 for a missing phrase, so the chain of less-than checks alone would pass with
// "About" missing. Requiring about >= 0 forces manuals >= 1, folder >= 2 and tooltips >= 3, so all
// four entries must be present and in this order.
TEST (HelpTexts, MenuNamesItsEntriesInTheMenusOrder)
{
    const auto text = helpText ("tt_menu", {});
    const int about = text.indexOf ("About");
    // Matched without case, so a capitalised heading still counts.
    const int manuals = text.indexOfIgnoreCase ("manuals");
    const int folder = text.indexOf ("preset folder");
    const int tooltips = text.indexOf ("tooltip switch");
    EXPECT_LT (about, manuals);
    EXPECT_LT (manuals, folder);
    EXPECT_LT (folder, tooltips);
    EXPECT_GE (about, 0);
}

// Slot 0 is A and slot 1 is B. The text names the other slot as the one to click, and says the
// copy goes from the current slot onto the other.
TEST (HelpTexts, AbStripTellsWhichSlotIsOnAndWhatCopyDoes)
{
    EXPECT_EQ (helpText ("tt_ab", { { "tt_live_abslot", 0.0f } }),
               "A/B - two temporary compare slots; you are on A. Click B to switch - the live settings are stashed "
               "and the other slot's restored. Load a preset into each to compare them. The right cell copies A over "
               "B. Never saved.");
    EXPECT_EQ (helpText ("tt_ab", { { "tt_live_abslot", 1.0f } }),
               "A/B - two temporary compare slots; you are on B. Click A to switch - the live settings are stashed "
               "and the other slot's restored. Load a preset into each to compare them. The right cell copies B over "
               "A. Never saved.");
}

// None of these four keys has a help text, and each gives an empty string even with a live AMP's
// values set, so the emptiness comes from the key and not from missing state.
TEST (HelpTexts, KeysWithoutATextGiveNothing)
{
    for (const auto* key : { "kv_t46_bypass_b", "tt_live_buschans", "", "ISOL" })
        EXPECT_TRUE (helpText (key, liveAmp).isEmpty()) << key;
}

// Slot indices follow the same rule as the strip: abStartedFrom (1) says B started from A, and
// abCopied (0) copies A over B. abNowOn puts the given name after the slot letter as it is given.
TEST (HelpTexts, AbMessagesWordForWord)
{
    EXPECT_EQ (HelpTexts::abStartedFrom (1), "A/B - B started from A; change something, then compare.");
    EXPECT_EQ (HelpTexts::abStartedFrom (0), "A/B - A started from B; change something, then compare.");
    EXPECT_EQ (HelpTexts::abNowOn (0, "Warm Bus"), "A/B - now on A: Warm Bus.");
    EXPECT_EQ (HelpTexts::abNowOn (1, "INIT"), "A/B - now on B: INIT.");
    EXPECT_EQ (HelpTexts::abCopied (0), "A/B - copied A over B; both slots now match.");
    EXPECT_EQ (HelpTexts::abCopied (1), "A/B - copied B over A; both slots now match.");
}
} // namespace
