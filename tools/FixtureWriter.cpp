// Writes presets, host states, MIDI maps and a globals settings file with the plug-in's own
// writers, into the folder given on the command line (one subfolder per kind). The output serves
// two purposes: tests check that files written this way keep loading exactly as they did, and the
// fuzz targets start from them.
//
// Usage: t46_fixture_writer <output folder>
//
// It runs in a temporary HOME of its own, so the user's bank, maps and settings are never touched.

#include "IsolatedHome.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/SettingsFile.h"

#include <iostream>

namespace
{
// A note and tags that exercise the writer's escaping: markup characters, quotes, non-ASCII text
// and a character beyond the Basic Multilingual Plane.
const juce::String kNote = juce::String::fromUTF8 ("Warm & \"round\" <low end> \xe2\x80\x94 caf\xc3\xa9 "
                                                   "\xf0\x9f\x8e\xb8 it's 1/2 > 1/3");
const juce::StringArray kTags { "warm", juce::String::fromUTF8 ("caf\xc3\xa9"), "tape & hiss" };

void setReal (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

bool copyInto (const juce::File& source, const juce::File& folder, const juce::String& name)
{
    folder.createDirectory();
    return source.copyFileTo (folder.getChildFile (name));
}

bool writePresets (PluginProcessor& p, const juce::File& out)
{
    const auto bank = PresetStore::getBankRoot();
    bool ok = true;

    setReal (p, ParamIDs::bass, -0.375f);
    setReal (p, ParamIDs::inputDb, -3.5f);
    setReal (p, ParamIDs::source, 0.25f);
    setReal (p, ParamIDs::load, 2.0f);
    auto sound = p.makeSnapshot ("Warm", kNote, false);
    sound.tags = kTags;
    sound.isol = true;
    const auto warm = bank.getChildFile ("Fixtures/Warm.T46Preset");
    ok = PresetStore::savePreset (warm, sound, PresetStore::parameterLookupFor (p)) && ok;
    ok = copyInto (warm, out, "Warm.T46Preset") && ok;

    // Without the processor every value is written as a plain double ("1.0").
    const auto plain = bank.getChildFile ("Fixtures/Plain.T46Preset");
    ok = PresetStore::savePreset (plain, sound) && ok;
    ok = copyInto (plain, out, "Plain.T46Preset") && ok;

    // A partial rewrite of the note and tags, in a MID preset so the mode sentence appears.
    auto mid = sound;
    mid.values[ParamIDs::channelMode] = 1.0f;
    const auto rewritten = bank.getChildFile ("Fixtures/Rewritten.T46Preset");
    ok = PresetStore::savePreset (rewritten, mid, PresetStore::parameterLookupFor (p)) && ok;
    ok = PresetStore::rewriteNoteAndTags (rewritten, "Second note; <b>bold</b>", { "x", "y" }) && ok;
    ok = copyInto (rewritten, out, "Rewritten.T46Preset") && ok;

    // The startup Default with a stored window width.
    ok = PresetStore::storeWindowWidth (1212) && ok;
    ok = copyInto (PresetStore::getDefaultPresetFile(), out, "Default.T46Preset") && ok;
    return ok;
}

bool writeStates (const juce::File& out)
{
    out.createDirectory();
    bool ok = true;

    juce::MemoryBlock blob;
    {
        PluginProcessor fresh;
        fresh.getStateInformation (blob);
    }
    ok = out.getChildFile ("Fresh.state").replaceWithData (blob.getData(), blob.getSize()) && ok;

    PluginProcessor p;
    const std::pair<const juce::String*, float> sound[] = {
        { &ParamIDs::bass, 0.125f },      { &ParamIDs::treble, -0.75f }, { &ParamIDs::shelf, 0.5f },
        { &ParamIDs::source, 0.3f },      { &ParamIDs::inputDb, 4.5f },  { &ParamIDs::outputDb, -9.25f },
        { &ParamIDs::inOut, 0.0f },       { &ParamIDs::bypass, 1.0f },   { &ParamIDs::match, 1.0f },
        { &ParamIDs::amp, 1.0f },         { &ParamIDs::load, 4.0f },     { &ParamIDs::circuit, 2.0f },
        { &ParamIDs::channelMode, 3.0f },
    };
    for (const auto& [id, value] : sound)
        setReal (p, *id, value);
    p.isolEnabled = true;

    // A loaded preset in the bank, with a fixed modification time so the bytes never change.
    const auto preset =
        PresetStore::getBankRoot().getChildFile (juce::String::fromUTF8 ("Caf\xc3\xa9 & Co/<Crunch>.T46Preset"));
    preset.getParentDirectory().createDirectory();
    ok = preset.replaceWithText ("preset") && ok;
    ok = preset.setLastModificationTime (juce::Time (1700000000000)) && ok;
    p.setCurrentPreset (preset, juce::String::fromUTF8 ("<Crunch> & \"Caf\xc3\xa9\""));
    {
        const juce::ScopedLock sl (p.stateLock);
        p.parameters.state.setProperty (Product::uiWidthKey, 1200, nullptr);
        juce::ValueTree scope (Product::scopeUiKey);
        scope.setProperty (Product::scopeOpenKey, 1, nullptr);
        scope.setProperty (Product::scopeXKey, 40, nullptr);
        p.parameters.state.appendChild (scope, nullptr);
    }
    blob.reset();
    p.getStateInformation (blob);
    ok = out.getChildFile ("Edited.state").replaceWithData (blob.getData(), blob.getSize()) && ok;
    return ok;
}

bool writeMidiMaps (PluginProcessor& p, const juce::File& out)
{
    out.createDirectory();
    auto& map = p.midiMap;
    map.clearAll();
    bool ok = map.saveToFile (out.getChildFile ("Empty.t46midi"));

    const std::pair<int, const juce::String*> learned[] = {
        { 0, &ParamIDs::circuit }, { 1, &ParamIDs::bass },    { 7, &ParamIDs::outputDb }, { 20, &ParamIDs::treble },
        { 64, &ParamIDs::bypass }, { 100, &ParamIDs::shelf }, { 127, &ParamIDs::load },
    };
    for (const auto& [cc, id] : learned)
    {
        map.armLearn (*id);
        map.handleController (cc, 0);
    }
    ok = map.saveToFile (out.getChildFile ("Current.t46midi")) && ok;
    return ok;
}

bool writeSettings (const juce::File& out)
{
    out.createDirectory();
    const auto file = PresetStore::getGlobalsSettingsFile();
    bool ok = PresetStore::saveFavourites ({ "Factory/Warm.T46Preset", juce::String::fromUTF8 ("Caf\xc3\xa9 & Co"),
                                             "Bass/<Sub> \"deep\".T46Preset", "Guitars" });
    {
        SettingsFile globals (file);
        globals.setValue ("tooltip_on", 1);
        ok = globals.save() && ok;
    }
    ok = copyInto (file, out, "Globals.settings") && ok;
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: t46_fixture_writer <output folder>\n";
        return 2;
    }

    IsolatedHome home ("t46-fixture-home");
    if (!home.isReady())
        return 2;

    bool ok = false;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (argv[1])));

        PluginProcessor p;
        ok = writePresets (p, out.getChildFile ("preset"));
        ok = writeStates (out.getChildFile ("state")) && ok;
        ok = writeMidiMaps (p, out.getChildFile ("midimap")) && ok;
        ok = writeSettings (out.getChildFile ("settings")) && ok;
    }

    if (!ok)
        std::cerr << "t46_fixture_writer: a file could not be written\n";
    return ok ? 0 : 1;
}
