#include "MidiMappingFiles.h"

#include "processor/MidiMap.h"

#include <sys/stat.h>

namespace
{
bool isRegularFile (const juce::File& file)
{
    // A named pipe or a device would block or never end: only plain files are read.
    struct stat info
    {
    };
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::String quoted (const juce::File& file) { return "\"" + file.getFileName() + "\""; }
} // namespace

MidiMappingFiles::MidiMappingFiles (MidiMap& m) : map (m) {}

MidiMappingFiles::~MidiMappingFiles() = default;

juce::String MidiMappingFiles::filterPattern() { return "*" + MidiMap::fileExtension; }

juce::File MidiMappingFiles::withMidiExtension (const juce::File& chosen)
{
    return chosen.withFileExtension (MidiMap::fileExtension);
}

juce::String MidiMappingFiles::replaceQuestionText (const juce::File& target)
{
    return quoted (target) + " already exists. Replace it?";
}

void MidiMappingFiles::report (const juce::String& message) const
{
    if (onStatus != nullptr)
        onStatus (message);
}

void MidiMappingFiles::loadMidiMappingsDialog()
{
    const auto folder = MidiMap::getFolder();
    folder.createDirectory(); // a failure leaves the dialog to open wherever it can

    juce::WeakReference<MidiMappingFiles> self (this);
    fileDialog = std::make_unique<T46LinuxFileDialog>();
    fileDialog->title = loadTitle;
    fileDialog->initialLocation = folder;
    fileDialog->filter = filterPattern();
    fileDialog->saveMode = false;
    fileDialog->onResult = [self] (const juce::File& chosen)
    {
        if (self != nullptr)
            self->loadChosenFile (chosen);
    };

    if (fileDialog->start())
        return;

    // The framework's own chooser, not its "native" one: that would look up and run the same
    // dialog programs by bare name, searching relative PATH entries as well.
    fileDialog.reset();
    fileChooser = std::make_unique<juce::FileChooser> (loadTitle, folder, filterPattern(), false, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();
                                  if (self != nullptr && chosen != juce::File())
                                      self->loadChosenFile (chosen);
                              });
}

void MidiMappingFiles::saveMidiMappingsDialog()
{
    const auto folder = MidiMap::getFolder();
    folder.createDirectory();
    const auto proposed = folder.getChildFile (proposedName + MidiMap::fileExtension);

    juce::WeakReference<MidiMappingFiles> self (this);
    fileDialog = std::make_unique<T46LinuxFileDialog>();
    fileDialog->title = saveTitle;
    fileDialog->initialLocation = proposed;
    fileDialog->filter = filterPattern();
    fileDialog->saveMode = true;
    fileDialog->onResult = [self] (const juce::File& chosen)
    {
        if (self != nullptr)
            self->saveChosenFile (chosen);
    };

    if (fileDialog->start())
        return;

    fileDialog.reset();
    fileChooser = std::make_unique<juce::FileChooser> (saveTitle, proposed, filterPattern(), false, false, nullptr);
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                  juce::FileBrowserComponent::warnAboutOverwriting,
                              [self] (const juce::FileChooser& chooser)
                              {
                                  const auto chosen = chooser.getResult();
                                  if (self != nullptr && chosen != juce::File())
                                      self->saveChosenFile (chosen);
                              });
}

void MidiMappingFiles::loadChosenFile (const juce::File& chosen)
{
    const auto unchanged = juce::String (" The MIDI mappings were NOT changed.");

    if (!chosen.exists())
        return report ("MIDI - " + quoted (chosen) + " no longer exists." + unchanged);

    if (!isRegularFile (chosen))
        return report ("MIDI - " + quoted (chosen) + " is not a file." + unchanged);

    if (!map.loadFromFile (chosen))
        return report ("MIDI - " + quoted (chosen) + " could not be read as a MIDI mapping file." + unchanged);

    // The loaded map becomes the current map file at once, as a learned change would.
    map.saveIfDirty();
    if (onMapLoaded != nullptr)
        onMapLoaded();
}

void MidiMappingFiles::saveChosenFile (const juce::File& chosen)
{
    const auto target = withMidiExtension (chosen);

    // A name the user gave with the extension was confirmed by the dialog itself; one whose
    // extension was added or replaced here names a different file, so that one is asked about.
    if (target != chosen && target.existsAsFile())
        askBeforeReplacing (target);
    else
        saveTo (target);
}

void MidiMappingFiles::askBeforeReplacing (const juce::File& target)
{
    juce::WeakReference<MidiMappingFiles> self (this);
    const auto text = replaceQuestionText (target);

    question = std::make_unique<T46LinuxQuestion>();
    question->title = saveTitle;
    question->text = text;
    question->onResult = [self, target] (bool yes)
    {
        if (self != nullptr && yes)
            self->saveTo (target);
    };

    if (question->start())
        return;

    // Without a question program the framework asks, rather than replacing the file unasked.
    question.reset();
    auto* alert = new juce::AlertWindow (saveTitle, text, juce::MessageBoxIconType::WarningIcon);
    alert->setDescription (text); // what screen readers (and tests) read of the question
    alert->addButton ("Yes", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("No", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create (
                                [self, target] (int button)
                                {
                                    if (self != nullptr && button == 1)
                                        self->saveTo (target);
                                }),
                            true);
}

void MidiMappingFiles::saveTo (const juce::File& target)
{
    if (!map.saveToFile (target))
        report ("MIDI - could not write " + quoted (target) + ". The MIDI mappings were NOT saved.");
}
