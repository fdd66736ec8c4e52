// The header's mode buttons, the AMP button and its input lamp, and the audition mask: what they
// show follows the processor on every poll, and a click steps a parameter inside one gesture.

#include "PluginEditor.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/Palette.h"

#include <cmath>

namespace
{
const juce::Colour kCircuitColours[] = { Palette::get().amber, juce::Colour (0xffdfe9f2), juce::Colour (0xff56b4e9) };
const juce::Colour kMidSideColour { 0xff56b4e9 };
const juce::Colour kLeftRightColour { 0xffdfe9f2 };
const juce::Colour kAmpOfflineColour { 0xff8f7ad6 };
const juce::Colour kAmpOverdrivenColour { 0xffd55e00 };
constexpr float kAmpOfflineAlpha = 0.7f;
constexpr float kAmpUnavailableAlpha = 0.35f;

constexpr int kLoadSteps = 6;
constexpr int kCircuits = 3;
constexpr int kChannelModes = 5;

// The parameter's value rounded to the nearest whole step, or -1 when there is no such parameter.
int roundedValue (PluginProcessor& p, const juce::String& id)
{
    if (const auto* raw = p.parameters.getRawParameterValue (id))
        return juce::roundToInt (raw->load());
    return -1;
}

void setAccent (ModeButton& button, juce::Colour colour)
{
    if (button.accent == colour)
        return;
    button.accent = colour;
    button.repaint();
}

// Sets a choice parameter to a step inside one change gesture, so the host records one move.
void setStep (PluginProcessor& p, const juce::String& id, int step)
{
    auto* parameter = p.parameters.getParameter (id);
    if (parameter == nullptr)
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (step)));
    parameter->endChangeGesture();
}

int nextStep (int current, int direction, int count, int missingForward, int missingBackward)
{
    if (current < 0)
        return direction > 0 ? missingForward : missingBackward;
    return ((current + direction) % count + count) % count;
}

} // namespace

int PluginEditor::busChannelCount() const
{
    // Before the host first prepares the processor the count is not published yet; the bus layout
    // the host chose says the same thing, so a stereo instance does not read (or explain itself)
    // as a multichannel one until audio starts.
    const int published = view.getBusChannelCount();
    return published > 0 ? published : processor.getMainBusNumInputChannels();
}

void PluginEditor::updateLoadButton()
{
    const int step = roundedValue (processor, ParamIDs::load);

    if (step >= 1 && step < Product::loadNames.size())
        loadButton.setState ("LOAD " + Product::loadNames[step], true, true);
    else
        loadButton.setState ("LOAD", false, true);
    refreshHelpIfShown (loadButton);
}

void PluginEditor::updateCircuitButton()
{
    const int index = juce::jlimit (0, kCircuits - 1, roundedValue (processor, ParamIDs::circuit));
    setAccent (circuitButton, kCircuitColours[index]);
    circuitButton.setState (Product::circuitNames[index], true, true);
    refreshHelpIfShown (circuitButton);
    // SHELF explains itself differently for the two networks.
    refreshHelpIfShown (shelfKnob);
}

// The header's buttons, the audition mask and the modified mark, from what the processor holds now.
void PluginEditor::followHeaderState()
{
    updateChannelModeButton();
    updateLoadButton();
    updateAmpButton();
    updateCircuitButton();
    updateAuditionMask();
    if (bar != nullptr && !referenceValues.empty())
        updateModifiedMark();
}

void PluginEditor::updateChannelModeButton()
{
    if (overlayShowing())
        return;

    channelModeButton.setVisible (true);
    const int channels = busChannelCount();

    if (channels == 1)
    {
        setAccent (channelModeButton, Palette::get().amber);
        channelModeButton.setState ("MONO", true, false);
    }
    else if (channels == 2)
    {
        int mode = roundedValue (processor, ParamIDs::channelMode);
        if (mode < 0 || mode >= kChannelModes)
            mode = 0;
        const auto colour = mode == 0 ? Palette::get().amber : (mode <= 2 ? kMidSideColour : kLeftRightColour);
        setAccent (channelModeButton, colour);
        channelModeButton.setState (Product::channelModeNames[mode], true, true);
    }
    else
    {
        setAccent (channelModeButton, Palette::get().amber);
        channelModeButton.setState ("MULTI", true, false);
    }
    refreshHelpIfShown (channelModeButton);
}

void PluginEditor::updateAmpButton()
{
    const int mode = view.getEffectiveChannelMode();
    const bool allowed = roundedValue (processor, ParamIDs::load) > 0 && (mode < 1 || mode > 4);
    const bool live = view.isAmpRateAllowed();
    const bool over = view.isAmpOverloaded();
    const bool on = ampButton.getToggleState();

    const auto colour = !live ? kAmpOfflineColour : (over ? kAmpOverdrivenColour : Palette::get().amber);
    const float alpha = !allowed ? kAmpUnavailableAlpha : (live ? 1.0f : kAmpOfflineAlpha);
    const int lampState =
        live && allowed && on ? (over ? InputOverloadLamp::overload : InputOverloadLamp::dim) : InputOverloadLamp::off;

    ampButton.setEnabled (allowed);
    // The framework keeps the alpha in 8 bits: compare at that step, or it is set every tick.
    if (std::abs (ampButton.getAlpha() - alpha) > 0.5f / 255.0f)
        ampButton.setAlpha (alpha);
    if (ampButton.lampColour != colour)
    {
        ampButton.lampColour = colour;
        ampButton.repaint();
    }

    if (!overlayShowing())
        inputLamp.setVisible (lampState != InputOverloadLamp::off);
    if (inputLamp.state != lampState)
    {
        inputLamp.state = lampState;
        inputLamp.repaint();
    }
    refreshHelpIfShown (ampButton);
}

void PluginEditor::updateAuditionMask()
{
    std::uint32_t bits = 0;

    // Which control the pointer is on comes from the component tree; the modifier keys are asked
    // of the system (an X round trip) only when it is on one that can be auditioned.
    std::uint32_t under = 0;
    if (isUnderMouse (bassKnob))
        under = AuditionMask::bass;
    else if (isUnderMouse (trebleKnob))
        under = AuditionMask::treble;
    else if (isUnderMouse (sourceKnob))
        under = AuditionMask::source;
    else if (isUnderMouse (loadButton))
        under = AuditionMask::load;
    else if (isUnderMouse (inputKnob))
        under = AuditionMask::inputDb;
    else if (isUnderMouse (outputKnob))
        under = AuditionMask::outputDb;

    if (under != 0)
    {
        const auto mods = modifiersNow();
        if (mods.isCtrlDown() && mods.isAltDown())
        {
            const bool gain = under == AuditionMask::inputDb || under == AuditionMask::outputDb;
            bits = gain && mods.isShiftDown() ? (AuditionMask::inputDb | AuditionMask::outputDb) : under;
        }
    }

    const AuditionMask mask { bits };
    if (mask == view.getAuditionMask())
        return;

    view.setAuditionMask (mask);

    const auto flag = [] (T46Slider& knob, bool on)
    {
        if (knob.highlighted == on)
            return;
        knob.highlighted = on;
        knob.repaint();
    };
    flag (bassKnob, mask.has (AuditionMask::bass));
    flag (trebleKnob, mask.has (AuditionMask::treble));
    flag (sourceKnob, mask.has (AuditionMask::source));
    flag (inputKnob, mask.has (AuditionMask::inputDb));
    flag (outputKnob, mask.has (AuditionMask::outputDb));
    if (loadButton.auditionHighlight != mask.has (AuditionMask::load))
    {
        loadButton.auditionHighlight = mask.has (AuditionMask::load);
        loadButton.repaint();
    }

    // The scope draws what is heard: its curves follow the audition at once.
    if (scopeWindow != nullptr && scopeWindow->isShowing())
        refreshScopeCurvesIfChanged();
}

void PluginEditor::stepLoad (int direction)
{
    if (processor.parameters.getParameter (ParamIDs::load) == nullptr)
        return;
    setStep (processor, ParamIDs::load,
             nextStep (roundedValue (processor, ParamIDs::load), direction, kLoadSteps, 1, kLoadSteps - 1));
    updateLoadButton();
}

void PluginEditor::stepCircuit (int direction)
{
    if (processor.parameters.getParameter (ParamIDs::circuit) == nullptr)
        return;
    setStep (processor, ParamIDs::circuit,
             nextStep (roundedValue (processor, ParamIDs::circuit), direction, kCircuits, 1, kCircuits - 1));
    updateCircuitButton();
    // The tone knobs' value boxes and the readouts depend on the circuit.
    bassKnob.repaint();
    trebleKnob.repaint();
    shelfKnob.repaint();
    sourceKnob.repaint();
    refreshHelpIfShown (abStrip);
    repaint();
}

void PluginEditor::stepChannelMode (int direction)
{
    if (busChannelCount() != 2 || processor.parameters.getParameter (ParamIDs::channelMode) == nullptr)
        return;
    setStep (
        processor, ParamIDs::channelMode,
        nextStep (roundedValue (processor, ParamIDs::channelMode), direction, kChannelModes, 1, kChannelModes - 1));
    updateChannelModeButton();
}
