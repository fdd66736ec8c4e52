#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "T46LinuxFileDialog.h"
#include "T46LinuxQuestion.h"

#include <functional>
#include <memory>

class MidiMap;

// Loading the MIDI map from a file the user picks and saving it to one, through the desktop's
// dialog programs, or the framework's own chooser where none can be started. The editor owns one
// of these; its slots hold at most one dialog, question and chooser each, and a new one replaces
// (and so ends) the one before. Message thread only.
class MidiMappingFiles
{
public:
    explicit MidiMappingFiles (MidiMap& map);
    ~MidiMappingFiles();

    // A file was loaded into the map (and written as the current map): refresh what shows it.
    std::function<void()> onMapLoaded;
    // A refused file or a failed write, worded for the status strip.
    std::function<void (const juce::String&)> onStatus;

    // Both open their dialog and return at once; the work happens when the user has chosen.
    void loadMidiMappingsDialog();
    void saveMidiMappingsDialog();

    // What follows a chosen file. Loading refuses anything but a readable mapping file and keeps
    // the current map. Saving forces the ".t46midi" extension and, when that changed the name
    // and the final file exists, asks before replacing it.
    void loadChosenFile (const juce::File& chosen);
    void saveChosenFile (const juce::File& chosen);

    // "Live.xml" -> "Live.t46midi", "Set.1" -> "Set.t46midi", "Studio" -> "Studio.t46midi".
    static juce::File withMidiExtension (const juce::File& chosen);
    static juce::String replaceQuestionText (const juce::File& target);

    static inline const juce::String loadTitle { "Load MIDI Mappings" };
    static inline const juce::String saveTitle { "Save MIDI Mappings" };
    static inline const juce::String proposedName { "My Mappings" };

    std::unique_ptr<T46LinuxFileDialog> fileDialog;
    std::unique_ptr<T46LinuxQuestion> question;
    std::unique_ptr<juce::FileChooser> fileChooser;

private:
    void askBeforeReplacing (const juce::File& target);
    void saveTo (const juce::File& target);
    void report (const juce::String& message) const;
    static juce::String filterPattern();

    MidiMap& map;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiMappingFiles)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMappingFiles)
};
