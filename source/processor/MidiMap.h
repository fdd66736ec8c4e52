#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// Ties MIDI controller numbers to the parameters a host may automate, learns new ties from the
// controller that moves next, and keeps the map in small XML files shared by every instance of
// the user. The audio thread only touches atomics here; everything else runs on the message thread.
class MidiMap
{
public:
    static constexpr int numControllers = 128;

    // File format and location; the mapping panel and the editor's dialogs use the same names.
    static inline const juce::String fileExtension { ".t46midi" };
    static inline const juce::String rootTag { "T46MIDIMAP" };
    static inline const juce::String mapTag { "map" };
    static inline const juce::String ccAttribute { "cc" };
    static inline const juce::String paramAttribute { "param" };
    static inline const juce::String makerFolderName { "Korvane MIDI" };
    static inline const juce::String productFolderName { "T46 Vuzuzazed" };
    static inline const juce::String currentFileName { "Current" };
    static inline const juce::String defaultFileName { "Default" };

    struct Mapping
    {
        int controller = -1;
        juce::String parameterId;

        bool operator== (const Mapping& other) const
        {
            return controller == other.controller && parameterId == other.parameterId;
        }
    };

    // The tree is only remembered here; rebuild() reads it once the processor is complete.
    explicit MidiMap (juce::AudioProcessorValueTreeState& tree);

    // Collects the learnable parameters in the processor's order, then loads the current file
    // (or, failing that, the default file). Must run before the audio thread starts.
    void rebuild();

    // Audio thread: one control change. Lock-free; learns when a parameter is armed, then applies
    // value / 127 to the parameter the controller drives.
    void handleController (int controller, int value) noexcept;

    // Audio thread: every three-byte control change of a block, on any MIDI channel, in order.
    void handleControlChanges (const juce::MidiBuffer& midi) noexcept;

    bool armLearn (const juce::String& parameterId);
    bool isArmed (const juce::String& parameterId) const;
    int indexOfParameter (const juce::String& parameterId) const;
    int controllerFor (const juce::String& parameterId) const;
    std::vector<Mapping> getMappings() const;
    void forgetParameter (const juce::String& parameterId);
    void clearAll();

    bool fromXml (const juce::XmlElement& element);
    std::unique_ptr<juce::XmlElement> toXml() const;
    bool saveToFile (const juce::File& file) const;
    // Reads a map file through the guarded reader and applies it. On false the map is unchanged and,
    // when asked for, the reason is given as a sentence that names the file.
    bool loadFromFile (const juce::File& file, juce::String* whyRefused = nullptr);

    // Why the last rebuild() could not use the current file (or, without one, the default file);
    // empty when it could or when there was no file. Message thread.
    const juce::String& getLoadMessage() const noexcept { return loadMessage; }

    // The guarded reader every map file goes through.
    static std::unique_ptr<juce::XmlElement> readMapFile (const juce::File& file, juce::String* whyRefused = nullptr);

    // Writes the map to the current file when it changed. A failed write leaves the map marked as
    // changed, so nothing learned is lost; it is tried again at once when the map changes again,
    // otherwise after a pause that doubles from 1 s up to 1 min, so that a folder that cannot be
    // written is not written to every timer tick. A final attempt ignores the pause.
    bool saveIfDirty (bool finalAttempt = false);
    bool saveIfDirtyAt (juce::uint32 nowMs, bool finalAttempt = false); // at a millisecond-counter time

    // True once for each run of failed writes (at its first failure), so the owner can say so once.
    bool takeSaveFailureNotice() noexcept;

    bool isDirty() const noexcept { return dirty.load(); }
    const std::vector<juce::String>& getLearnableIds() const noexcept { return learnableIds; }

    static juce::File getFolder();
    static juce::File getCurrentFile();
    static juce::File getDefaultFile();

    // Reads a "cc" attribute: its leading decimal digits, or -1 when there are none (a missing
    // or non-numeric attribute must never fall through to controller 0, Bank Select).
    static int parseControllerNumber (const juce::String& text) noexcept;

    // Writes text to a temporary file beside the target and renames it over the target, so a
    // failed write leaves any old file as it was and no temporary file behind.
    static bool writeFileAtomically (const juce::File& target, const juce::String& text);

    // The editor's learn mode; kept here so it outlives the editor window.
    std::atomic<bool> learnMode { false };

    // Index of the parameter armed for learning, or -1. The editor disarms by storing -1.
    std::atomic<int> armedIndex { -1 };

private:
    juce::AudioProcessorValueTreeState& tree;
    std::vector<juce::RangedAudioParameter*> learnableParameters;
    std::vector<juce::String> learnableIds;               // a slot stores an index into this list
    std::array<std::atomic<int>, numControllers> ccSlots; // -1: the controller drives nothing
    std::atomic<bool> dirty { false };                    // changed since last written to the current file
    std::atomic<juce::uint32> changeCount { 0 };          // raised by every change of the map

    // The current file's failed writes (message thread only).
    int failedWrites = 0;
    juce::uint32 changesAtFailure = 0, retryAtMs = 0;
    bool saveFailureNoticeDue = false;

    void markChanged() noexcept;
    juce::String loadMessage;                             // why rebuild() refused a map file

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMap)
};
