/*
 * Builds the plug-in's parameter layout. createParameterLayout calls one of three add helpers per
 * parameter. Each helper records the ID in the processor's parameterIds, wraps the ParameterTexts
 * conversions in JUCE attribute objects, and adds a ShortNamed parameter. That parameter's
 * starting value is read from the processor atomic passed as target, so those atomics must already
 * hold their start values when the layout is built.
 */
#include "ParameterTexts.h"
#include "PluginProcessor.h"

#include <cmath>

using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

namespace
{
// What hosts and control surfaces with little room show (a VST3 host's short title has 8
// characters): a word that reads well, not the first characters of the full name.
struct ShortName
{
    // A reference, so the ParamIDs string it names must live at least as long as this table.
    const juce::String& id;
    const char* name;
};

// Looked up linearly by shortNameFor; an ID missing here gets its full name as its short name.
const ShortName shortNames[] = {
    { ParamIDs::bass, "Bass" },           { ParamIDs::treble, "Treble" },
    { ParamIDs::shelf, "Shelf" },         { ParamIDs::source, "Source" },
    { ParamIDs::inputDb, "Input" },       { ParamIDs::outputDb, "Output" },
    { ParamIDs::inOut, "In/Out" },        { ParamIDs::bypass, "Bypass" },
    { ParamIDs::match, "Match" },         { ParamIDs::amp, "Amp" },
    { ParamIDs::load, "Load" },           { ParamIDs::circuit, "Circuit" },
    { ParamIDs::channelMode, "Channel" },
};

juce::String shortNameFor (const juce::String& id, const juce::String& fullName)
{
    // The first entry whose ID matches wins, so an ID listed twice keeps its earlier short name.
    for (const auto& s : shortNames)
        if (s.id == id)
            return s.name;
    return fullName;
}

// A parameter that answers a request for a name shorter than its full name with its short name.
template <typename Base>
class ShortNamed : public Base
{
public:
    // The short name comes first so that every remaining argument passes unchanged to the JUCE
    // base constructor.
    template <typename... Args>
    ShortNamed (juce::String shortNameToUse, Args&&... args)
        : Base (std::forward<Args> (args)...), shortName (std::move (shortNameToUse))
    {
    }

    // A request for 8 characters or fewer is a host's short title: it gets the short name even
    // where the full name would fit ("Input dB" becomes "Input").
    juce::String getName (int maximumStringLength) const override
    {
        constexpr int kShortTitleLength = 8;
        // The full name is kept only when the request is longer than a short title and the name
        // fits. For example, "Channel Mode" asked for at 10 characters does not fit, so it becomes
        // "Channel".
        if (maximumStringLength > kShortTitleLength && this->name.length() <= maximumStringLength)
            return this->name;
        // The short name itself is cut to the limit, so a request for 3 characters gives "Inp" for
        // the input gain.
        return shortName.substring (0, maximumStringLength);
    }

private:
    const juce::String shortName;
};
} // namespace

void PluginProcessor::addFloatParameter (PluginProcessor& processor, Layout& layout, const juce::String& id,
                                         const juce::String& name, std::atomic<float>& target, bool symmetricSkew,
                                         float minimum, float maximum, float interval, float skew,
                                         TextFromValue valueToText, ValueFromText textToValue)
{
    // The order of these additions is the order in which the processor later walks parameterIds to
    // attach listeners and repair values.
    processor.parameterIds.add (id);

    // A typed text that does not give a finite number keeps the parameter where it is.
    auto guarded = [textToValue, &target] (const juce::String& text) -> float
    {
        const float v = textToValue ? textToValue (text) : text.trim().getFloatValue();
        if (std::isfinite (v))
            return v;
        const float current = target.load();
        // If the atomic itself holds a non-finite value, 0 is returned rather than passing the bad
        // value on.
        return std::isfinite (current) ? current : 0.0f;
    };

    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction (std::move (valueToText))
                          .withValueFromStringFunction (std::move (guarded));

    // The NormalisableRange takes the interval and skew as given, and symmetricSkew chooses
    // whether the skew mirrors around the range's middle.
    layout.add (std::make_unique<ShortNamed<juce::AudioParameterFloat>> (
        shortNameFor (id, name), juce::ParameterID { id, 1 }, name,
        juce::NormalisableRange<float> (minimum, maximum, interval, skew, symmetricSkew), target.load(), attributes));
}

void PluginProcessor::addBoolParameter (PluginProcessor& processor, Layout& layout, const juce::String& id,
                                        const juce::String& name, std::atomic<float>& target, TextFromValue valueToText,
                                        ValueFromText textToValue)
{
    processor.parameterIds.add (id);

    std::function<bool (const juce::String&)> parser;
    // A custom parser counts any nonzero result as on, and NaN counts as on as well.
    if (textToValue)
        parser = [textToValue] (const juce::String& text)
        {
            const float v = textToValue (text);
            return v != 0.0f || std::isnan (v);
        };
    else
        parser = ParameterTexts::parseSwitchText (valueToText);

    auto attributes = juce::AudioParameterBoolAttributes()
                          .withStringFromValueFunction ([valueToText] (bool v, int maxLength)
                                                        { return valueToText (v ? 1.0f : 0.0f, maxLength); })
                          .withValueFromStringFunction (std::move (parser));

    // In/Out and Bypass are flagged as meta parameters, and Match and Amp are kept out of host
    // automation.
    const bool isMirrored = (id == ParamIDs::inOut || id == ParamIDs::bypass);
    const bool isAutomatable = !(id == ParamIDs::match || id == ParamIDs::amp);
    attributes = attributes.withMeta (isMirrored).withAutomatable (isAutomatable);

    layout.add (std::make_unique<ShortNamed<juce::AudioParameterBool>> (
        shortNameFor (id, name), juce::ParameterID { id, 1 }, name, target.load() > 0.5f, attributes));
}

void PluginProcessor::addChoiceParameter (PluginProcessor& processor, Layout& layout, const juce::String& id,
                                          const juce::String& name, std::atomic<float>& target,
                                          const juce::StringArray& choices, TextFromValue valueToText)
{
    processor.parameterIds.add (id);

    auto attributes = juce::AudioParameterChoiceAttributes();
    if (valueToText)
        attributes = attributes.withStringFromValueFunction (
            [valueToText] (int index, int maxLength) { return valueToText (static_cast<float> (index), maxLength); });
    // Channel Mode is also kept out of host automation.
    if (id == ParamIDs::channelMode)
        attributes = attributes.withAutomatable (false);

    layout.add (std::make_unique<ShortNamed<juce::AudioParameterChoice>> (
        shortNameFor (id, name), juce::ParameterID { id, 1 }, name, choices, static_cast<int> (target.load()),
        attributes));
}

Layout PluginProcessor::createParameterLayout (PluginProcessor& p)
{
    using namespace ParameterTexts;
    Layout layout;

    // These lambdas adapt the ParameterTexts functions, which have default arguments, into the
    // callable types the helpers take.
    const auto three = [] (float v, int n) { return threeDecimalText (v, n); };
    const auto two = [] (float v, int n) { return twoDecimalText (v, n); };
    const auto number = [] (const juce::String& t) { return parseFloatText (t); };
    const auto onOff = [] (float v, int n) { return onOffText (v, n); };

    addFloatParameter (p, layout, ParamIDs::bass, "Bass", p.bassValue, false, -1.0f, 1.0f, 0.001f, 1.0f, three, number);
    addFloatParameter (p, layout, ParamIDs::treble, "Treble", p.trebleValue, false, -1.0f, 1.0f, 0.001f, 1.0f, three,
                       number);
    addFloatParameter (p, layout, ParamIDs::shelf, "Shelf", p.shelfValue, false, 0.0f, 1.0f, 0.001f, 1.0f, three,
                       number);
    // An interval of 0 makes Source continuous; its text and parsing go through ohms rather than
    // the 0..1 position.
    addFloatParameter (
        p, layout, ParamIDs::source, "Source Ohms", p.sourceValue, false, 0.0f, 1.0f, 0.0f, 1.0f,
        [] (float v, int n) { return ohmsValueToText (v, n); },
        [] (const juce::String& t) { return ohmsTextToValue (t); });
    addFloatParameter (p, layout, ParamIDs::inputDb, "Input dB", p.inputDbValue, false, -12.0f, 12.0f, 0.01f, 1.0f, two,
                       number);
    addFloatParameter (p, layout, ParamIDs::outputDb, "Output dB", p.outputDbValue, false, -24.0f, 24.0f, 0.01f, 1.0f,
                       two, number);
    addBoolParameter (p, layout, ParamIDs::inOut, "In/Out", p.inOutValue, onOff, {});
    addBoolParameter (p, layout, ParamIDs::bypass, "Bypass", p.bypassValue,
                      [] (float v, int n) { return bypassText (v, n); }, {});
    addBoolParameter (p, layout, ParamIDs::match, "Match", p.matchValue, onOff, {});
    addBoolParameter (p, layout, ParamIDs::amp, "Amp", p.ampValue, onOff, {});
    // Choices take no custom text function, so the host shows the names from the Product lists.
    addChoiceParameter (p, layout, ParamIDs::load, "Load", p.loadValue, Product::loadNames);
    addChoiceParameter (p, layout, ParamIDs::circuit, "Circuit", p.circuitValue, Product::circuitNames);
    addChoiceParameter (p, layout, ParamIDs::channelMode, "Channel Mode", p.channelModeValue,
                        Product::channelModeNames);
    return layout;
}
