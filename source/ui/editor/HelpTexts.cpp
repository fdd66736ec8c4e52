// Every help text the status strip shows, chosen by the control's key and the live values its
// wording depends on. The texts are the product's vocabulary: reworded only deliberately.

#include "HelpTexts.h"

#include <cmath>

namespace
{
// Conditions read a value as the whole number it is nearest to, halves to the even one.
int rounded (float value) { return static_cast<int> (std::lrint (value)); }

// Literals go through UTF-8 decoding so that characters outside ASCII, such as the Ω in the LOAD
// and SOURCE texts, come out as written.
juce::String text (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// One text per LOAD step, from OFF at step 0 up to the largest output impedance at step 5.
juce::String loadText (int step)
{
    // Steps outside 0..5 are clamped, so a negative step reads as OFF and anything above 5 as the
    // 7.0 Ω text. The default case therefore stands for step 5 and for every value above it.
    switch (juce::jlimit (0, 5, step))
    {
    case 0:
        return text ("LOAD - how tightly the amplifier grips the loudspeaker. OFF = a modern amp: perfect grip, no "
                     "colour. Each step up loosens it - bass blooms, low mids clear, the top softens. The ohms are the "
                     "amp's output impedance, not the speaker's rating.");
    case 1:
        return text ("LOAD 0.7 Ω - a hi-fi tube amp holding the speaker tightly. Thins a little 200 Hz, takes the edge "
                     "off the top. For a mix that just needs to sit half a step back.");
    case 2:
        return text ("LOAD 1.5 Ω - a typical 1970s tube amp. Clears the low mids, firms the bottom, takes the glare "
                     "off the top.");
    case 3:
        return text ("LOAD 2.5 Ω - another 1970s tube amp, clearly more open through 200 Hz and softer above 10k. Good "
                     "on dense, bright material.");
    case 4:
        return text (
            "LOAD 3.5 Ω - a character choice, not a polish. The low mids drop away and the top rolls off audibly.");
    default:
        return text ("LOAD 7.0 Ω - the most vintage. Bass blooms, low mids hollow out, the top goes soft.");
    }
}

// Picks the text from the rounded CIRCUIT value: 0 or below gives 1952, exactly 1 gives 1957, and
// 2 or more gives the ALT pairing.
juce::String circuitText (int circuit)
{
    // The test is <= 0 rather than == 0, so a negative value falls on the first circuit instead of
    // reaching the ALT text at the end.
    if (circuit <= 0)
        return text ("1952 - the original circuit, and the one T46 is built on. Broad treble shelf, bass that keeps "
                     "growing to the bottom.");
    // Only an exact 1 lands here. Every other positive value falls through to the ALT text.
    if (circuit == 1)
        return text ("1957 - Halvard's later tone network published in '57 using the ECC81 double triode. Treble "
                     "becomes a presence control sitting about 3x higher with less reach, bass does not run as deep; "
                     "the triode's far lower loop gain colors more and its curves sag further from the ideal.");
    return text ("1957 ALT - T46's own pairing, not his: the same 1957 network driven by the earlier SP61 PENTODE "
                 "instead. He never built this combination; kept because the pentode's far greater loop gain makes it "
                 "the cleaner-sounding of the two.");
}

// The bus width is tested before the mode, since the component modes only mean something on a
// stereo pair. Mono and wider buses get their own text whatever the mode parameter holds.
juce::String channelModeText (int busChannels, int mode)
{
    if (busChannels == 1)
        return text ("CHANNEL MODE - this bus is MONO, so there is no stereo pair to split: the unit processes the "
                     "single channel. MID / SIDE / L / R appear on a stereo bus.");
    // Reached for any channel count other than 1 or 2, including 0, and worded for a bus wider
    // than two channels.
    if (busChannels != 2)
        return text ("CHANNEL MODE - this bus has more than two channels, so the stereo component modes do not apply: "
                     "every channel is processed. MID / SIDE / L / R appear on a stereo bus.");

    // The mode is clamped to 0..4, so the default case is R (4), and any larger value also reads
    // as R.
    switch (juce::jlimit (0, 4, mode))
    {
    case 0:
        return text ("CHANNEL MODE: STEREO - both channels processed normally; MID, SIDE, L and R each narrow this "
                     "unit to one part of the image.");
    case 1:
        return text ("CHANNEL MODE: MID - this unit processes only the CENTRE of the image; the sides pass through "
                     "untouched and time-aligned. Output is always the recombined stereo - use ISOL to hear the mid "
                     "alone. For true M/S work run a SECOND instance set to SIDE.");
    case 2:
        return text ("CHANNEL MODE: SIDE - this unit processes only the SIDES of the image; the centre passes through "
                     "untouched and time-aligned. Output is always the recombined stereo - use ISOL to hear the sides "
                     "alone. For true M/S work run a SECOND instance set to MID.");
    case 3:
        return text ("CHANNEL MODE: L - this unit processes the LEFT channel only; right passes through untouched and "
                     "time-aligned. Use ISOL to hear it alone. Run a second instance on R for independent channels.");
    default:
        return text ("CHANNEL MODE: R - this unit processes the RIGHT channel only; left passes through untouched and "
                     "time-aligned. Use ISOL to hear it alone. Run a second instance on L for independent channels.");
    }
}

// The conditions are tested in order and the first match wins. A component channel mode outranks
// LOAD being off, and LOAD being off outranks the live-support flag.
juce::String ampText (const HelpTexts::ValueSource& value)
{
    // Live flags are read as booleans split at 0.5, so any value above it means a MID, SIDE, L or
    // R mode is in force.
    if (value ("tt_live_compmode") > 0.5f)
        return text (
            "AMP - runs on stereo and mono instances; a MID / SIDE / L / R component instance keeps the LOAD colour.");
    // LOAD counts as off when it rounds to step 0. For example, 0.4 rounds to 0 and gives the
    // needs-LOAD text, while 0.6 rounds to 1 and falls through.
    if (rounded (value (ParamIDs::load)) == 0)
        return text ("AMP - needs LOAD on: there must be a speaker to grip. Set LOAD to any step and the 1948 tube "
                     "amplifier becomes available.");
    // A value below 0.5 means the AMP cannot run live at the session rate, so the text promises it
    // in offline renders only.
    if (value ("tt_live_ampsupported") < 0.5f)
        return text ("AMP armed for OFFLINE BOUNCE - at this session rate the amplifier prints in renders only; live "
                     "monitoring is the LOAD colour alone.");
    return text ("AMP - the 1948 tube amplifier drives the speaker live: low end gains dimension, low mids grow "
                 "richer, the top holds on peaks. Red lamp = overdriven.");
}

// Builds the A/B text around the current slot: 0 is A, and any other value is treated as B.
juce::String abText (int slot)
{
    const juce::String here = slot == 0 ? "A" : "B";
    const juce::String other = slot == 0 ? "B" : "A";
    // With slot 1 the text reads "you are on B. Click A to switch … The right cell copies B over
    // A."
    return "A/B - two temporary compare slots; you are on " + here + ". Click " + other +
           " to switch - the live settings are stashed and the other slot's restored. Load a preset into each to "
           "compare them. The right cell copies " +
           here + " over " + other + ". Never saved.";
}
} // namespace

namespace HelpTexts
{
// The key is tested first against the fixed tooltip keys and then against the parameter IDs, and
// the first match returns. The ValueSource is read only for keys whose wording depends on live
// values.
juce::String tooltipText (const juce::String& key, const ValueSource& value)
{
    // The lambda defers the query, so the CIRCUIT parameter is read only by the keys whose text
    // depends on it.
    const auto circuit = [&value] { return rounded (value (ParamIDs::circuit)); };

    if (key == "tt_bypass")
        return text ("BYPASS - takes the whole plug-in out of circuit. It is the same switch as the IN / OUT lamp: "
                     "bypass on means power off, and moving either one moves the other.");
    if (key == "tt_isol")
        return text ("ISOL - audition: hear ONLY the part this unit is processing, on both speakers. Normally the "
                     "plugin outputs the recombined stereo so you judge the move in context; ISOL is the temporary "
                     "check. It flashes while active and is kept with the session.");
    if (key == "tt_match")
        return text ("MATCH - holds sustained loudness at the dry input level while you dial (knows the curve, listens "
                     "to the program; OUTPUT stays yours). Switch OFF to bake the compensation into the OUTPUT knob - "
                     "level is seamless. Live amount shown in the SCOPE meters. At the +/-24 dB limit MATCH breathes "
                     "and cannot level any further - ease back INPUT or the tone boost to bring it back into range.");
    if (key == "tt_scope")
        return text ("SCOPE - floating window with the EXACT response curves of the virtual circuit (updates as you "
                     "dial). Click: open / bring to front / close. Lamp lit = window open somewhere.");
    if (key == "tt_midilearn")
        return text (
            "MIDI LEARN - click a knob or a lit control, then send its CC. Right-click a mapped control to forget it.");
    // The AMP wording depends on three live values, so it is built in its own function.
    if (key == "tt_amp")
        return ampText (value);
    if (key == "tt_inout")
        return text ("IN / OUT - engages or bypasses the tone-control circuit (click-free).");
    if (key == "tt_inputlamp")
        return text ("INPUT LAMP - red when the amplifier is overdriven: INPUT is the lever. Lower it to clean up, or "
                     "keep the drive - your call.");
    if (key == "tt_preset")
        // Loading a preset that carries no channel mode puts the instance back in STEREO, so the
        // text says so rather than promising the mode is left alone.
        return "PRESETS - click the name to browse, arrows to step. A preset saved in MID/SIDE/L/R also SETS that "
               "mode when loaded; one saved in STEREO sets this instance back to STEREO. The dot means a control "
               "moved since the last load or save.";
    if (key == "tt_menu")
        return "MENU - About T46, the user manuals, the preset folder and the tooltip switch that turns these help "
               "texts on or off; MIDI mappings and the default window size live there too.";
    // Any rounded slot value other than 0 is passed on as 1, so abText only ever receives 0 or 1.
    if (key == "tt_ab")
        return abText (rounded (value ("tt_live_abslot")) == 0 ? 0 : 1);
    // Only circuit 1 uses the ECC81 triode text. Circuit 0 and the ALT value 2 both show the SP61
    // pentode text, since the ALT pairing drives the 1957 network with that pentode.
    if (key == "tt_valve")
        return circuit() == 1
                   ? text ("ECC81 - this channel's headroom: brighter = the triode working closer to its own ceiling. "
                           "It makes more character at a dimmer lamp than the SP61; full glow is not a clip warning.")
                   : text ("SP61 - this channel's headroom: brighter = the pentode working closer to its own ceiling. "
                           "Full glow is not a clip warning - it is the sound, if you want it.");

    // From here on the keys are parameter IDs, matched with the same rule as the tt_ keys above.
    if (key == ParamIDs::bass)
        return text ("BASS - boost or cut low frequencies; shelving response. Full 1952 range in this build (final "
                     "range: listening decision).");
    if (key == ParamIDs::treble)
        return text ("TREBLE - boost or cut high frequencies; shelving or sliding response set by SHELF. The SCOPE's "
                     "red dot is where this knob has moved the curve 3 dB, so it slides down the band as you boost - "
                     "it is not the shelf corner.");
    if (key == ParamIDs::inputDb)
        return text ("INPUT - drive into the tube; higher settings increase harmonic character.");
    if (key == ParamIDs::outputDb)
        return text ("OUTPUT - output level; balance against bypass.");
    if (key == ParamIDs::source)
        return text ("SOURCE Ω - what the circuit is plugged into. Full CCW is nothing in the way: full level, full "
                     "detail. CW, everything gets quieter and darker - highs drop faster than lows, so treble you "
                     "dialled in gets taken back. 600 (bold) is the 1952 norm, 10k (amber) his stated limit.");
    // Any circuit other than 0 (the 1957 network or its ALT) gets the text in which SHELF pulls
    // the top down even with TREBLE flat. In 1952, SHELF only shapes how a TREBLE move finishes.
    if (key == ParamIDs::shelf)
        return circuit() != 0 ? text ("SHELF - Vuzuzazed's published 1957 sits at 0; the rest of the travel is T46's. "
                                      "Raising it shelves the whole top down, even with TREBLE flat, and bends any "
                                      "treble lift into a shelf. CCW keeps the top open; CW tames it.")
                              : text ("SHELF - how a TREBLE move finishes: CCW lets the lift keep climbing to the top "
                                      "of the band, CW corners it into a shelf. With TREBLE flat it does nothing in "
                                      "1952. For larger boosts, go CW.");
    if (key == ParamIDs::circuit)
        return circuitText (circuit());
    // The LOAD value is rounded to its step, so 2.4 gives step 2 and the 1.5 Ω text, and 2.6 gives
    // step 3.
    if (key == ParamIDs::load)
        return loadText (rounded (value (ParamIDs::load)));
    // Both the live bus channel count and the mode are rounded first, so a stereo bus compares as
    // exactly 2.
    if (key == ParamIDs::channelMode)
        return channelModeText (rounded (value ("tt_live_buschans")), rounded (value (ParamIDs::channelMode)));

    // A key that matches none of the above gives an empty string rather than a placeholder text.
    return {};
}
} // namespace HelpTexts
