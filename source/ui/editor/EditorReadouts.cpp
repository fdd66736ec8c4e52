// The live readouts: while the user turns BASS, TREBLE or SOURCE the status strip shows what the
// move does to the response, computed on the window's own circuit copy (never the audio path's).

#include "PluginEditor.h"

#include "LiveReadouts.h"
#include "processor/PluginProcessor.h"

namespace
{
// At most one readout this often, ms; a change that comes sooner is shown by the poll once the
// turn rests (see runDeferredReadout).
constexpr juce::uint32 kReadoutIntervalMs = 33;
} // namespace

ModelSettings PluginEditor::readoutSettings()
{
    // The current controls with the audition mask applied; the circuit follows the Circuit choice.
    const auto settings = view.getModelSettings();
    double circuit = 0.0;
    if (const auto* raw = processor.parameters.getRawParameterValue (ParamIDs::circuit))
        circuit = raw->load();
    readoutCircuit.setValveType (LiveReadouts::valveTypeForCircuitValue (circuit));
    return settings;
}

double PluginEditor::knobResponseDb (bool isBass, double v, double hz)
{
    return LiveReadouts::knobResponseDb (readoutCircuit, readoutSettings(), isBass, v, hz);
}

double PluginEditor::sourceResponseDb (double v, double hz)
{
    return LiveReadouts::sourceResponseDb (readoutCircuit, readoutSettings(), v, hz);
}

juce::String PluginEditor::trebleHingeText (double v)
{
    return LiveReadouts::trebleHingeText (readoutCircuit, readoutSettings(), v);
}

bool PluginEditor::readoutDeferred (int knob)
{
    const auto now = nowMs();
    // Elapsed time is an unsigned difference: right across the counter's wrap, and after the poll
    // cleared the time to 0.
    if (now - lastReadoutMs < kReadoutIntervalMs)
    {
        pendingReadoutKnob = knob;
        return true;
    }
    pendingReadoutKnob = 0;
    lastReadoutMs = now;
    return false;
}

void PluginEditor::showReadoutText (juce::String text)
{
    // A readout answers the user's own move: it replaces any message, held or not, and holds nothing.
    statusText = readoutCircuit.isLoaded() ? std::move (text) : juce::String();
    repaintStatusStrip();
}

void PluginEditor::showBassReadout()
{
    if (readoutDeferred (1))
        return;
    if (!readoutCircuit.isLoaded())
        return showReadoutText ({});

    const double v = bassKnob.getValue();
    const double db80 = knobResponseDb (true, v, LiveReadouts::kBassHz);
    const double db20 = knobResponseDb (true, v, LiveReadouts::kBassDepthHz);
    showReadoutText (LiveReadouts::bassLine (v, db80, db20));
}

void PluginEditor::showTrebleReadout()
{
    if (readoutDeferred (2))
        return;
    if (!readoutCircuit.isLoaded())
        return showReadoutText ({});

    const double v = trebleKnob.getValue();
    const double db10k = knobResponseDb (false, v, LiveReadouts::kTrebleHz);
    showReadoutText (LiveReadouts::trebleLine (v, db10k, trebleHingeText (v)));
}

void PluginEditor::showSourceReadout()
{
    if (readoutDeferred (3))
        return;
    if (!readoutCircuit.isLoaded())
        return showReadoutText ({});

    const double value = sourceKnob.getValue();
    const double v =
        sourceKnob.parameter != nullptr ? sourceKnob.parameter->convertTo0to1 (static_cast<float> (value)) : value;
    const double db1k = sourceResponseDb (v, LiveReadouts::kSourceLowHz);
    const double db10k = sourceResponseDb (v, LiveReadouts::kSourceHighHz);
    showReadoutText (LiveReadouts::sourceLine (sourceKnob.getTextFromValue (value), db1k, db10k));
}

bool PluginEditor::userIsTurning (const juce::Component& knob) const
{
    // A drag, a wheel turn, a double-click reset or a typed value: the pointer is on the knob or
    // its value box. Host automation, a preset load or an A/B switch moves the knob with the
    // pointer elsewhere, and must not overwrite the message that change put in the strip.
    return knob.isMouseButtonDown (true) || isUnderMouse (knob);
}
