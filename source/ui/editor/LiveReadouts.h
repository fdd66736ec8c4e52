#pragma once

#include "engine/ToneCircuit.h"

#include <juce_core/juce_core.h>

// What BASS, TREBLE and SOURCE do to the circuit's response, in dB at fixed frequencies, for the
// status strip while the user turns them. Each figure compares the response with the knob at its
// setting against the same settings with the knob at its neutral point, so it shows the knob's
// own effect, not the whole circuit's gain.
//
// The circuit passed in is the window's own copy with its model constants loaded; these functions
// change its controls and valve type and never touch the audio path. Message thread.
namespace LiveReadouts
{
// Frequencies the readouts are taken at, Hz.
constexpr double kBassHz = 80.0;
constexpr double kBassDepthHz = 20.0; // the bottom of the shelf: how deep it goes
constexpr double kTrebleHz = 10000.0;
constexpr double kSourceLowHz = 1000.0;
constexpr double kSourceHighHz = 10000.0;

// The treble hinge is where the treble move reaches this much, dB, searched between these.
constexpr double kHingeDb = 3.0;
constexpr double kHingeLowHz = 500.0;
constexpr double kHingeHighHz = 20000.0;
constexpr int kHingeSteps = 40;

// The valve type a Circuit parameter value (0..2, "1952", "1957", "1957 ALT") selects.
int valveTypeForCircuitValue (double circuitValue) noexcept;

// dB that BASS (isBass) or TREBLE at v adds at hz over the same settings with that knob centred.
double knobResponseDb (ToneCircuit& circuit, const ModelSettings& settings, bool isBass, double v, double hz) noexcept;

// dB that a source of SOURCE's impedance at normalised position v costs at hz against an ideal
// (0 ohm) driver.
double sourceResponseDb (ToneCircuit& circuit, const ModelSettings& settings, double v, double hz) noexcept;

// The frequency where TREBLE at v first moves the response by 3 dB, searched upward from 500 Hz;
// 0 when the move stays under 3 dB up to 20 kHz or TREBLE is (nearly) centred.
double trebleHingeHz (ToneCircuit& circuit, const ModelSettings& settings, double v) noexcept;

// " - 3 dB hinge ~ 2.3 kHz", or empty when there is no hinge.
juce::String trebleHingeText (ToneCircuit& circuit, const ModelSettings& settings, double v);

// Text forms: dB to tenths ("+2.5", "-1.3", "0.0"), a knob to hundredths ("0.50", "-1.00",
// "0.00"), a frequency as "812 Hz" below 1 kHz (nearest integer, halves to even) or "2.3 kHz".
juce::String decibelText (double db);
juce::String knobValueText (double value);
juce::String frequencyText (double hz);

// The whole lines. The dB figures are passed in, so the wording can be checked on its own.
juce::String bassLine (double value, double db80, double db20);
juce::String trebleLine (double value, double db10k, const juce::String& hingeText);
juce::String sourceLine (const juce::String& valueText, double db1k, double db10k);
} // namespace LiveReadouts
