// The main menu under MENU (About, the user guides, the MIDI mapping functions, the help switch,
// the preset folder and the default size) and the learnable controls' MIDI-forget menu. Both open
// in the window's inline menu and are rebuilt at every opening, so ticks and enabled states show
// the moment they open.

#include "PluginEditor.h"

#include "MidiMappingTexts.h"
#include "UserGuides.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "shared/ExternalProgram.h"

namespace
{
namespace MenuId
{
    constexpr int about = 1;
    constexpr int guideEn = 3, guideDe = 4, guideJa = 5;             // print
    constexpr int guideEnDark = 6, guideDeDark = 7, guideJaDark = 8; // dark
    constexpr int quickGuides = 9;
    constexpr int presetFolder = 10;
    constexpr int defaultSize = 12;
    constexpr int helpTexts = 13;
    constexpr int loadMidi = 14, saveMidi = 15, manageMidi = 16;
    constexpr int setDefaultMidi = 17, clearDefaultMidi = 18;

    constexpr int back = InlineMenu::firstPageId; // back to page 0
    constexpr int manualsPage = -101, midiPage = -102;

    constexpr int forget = 1; // the forget menu's one entry
} // namespace MenuId

// A single left-pointing angle quotation mark (U+2039), two blanks, "Back".
const juce::String kBackText = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")) + "  Back";
constexpr const char* kGuideMissing = "MANUALS - that guide is not installed yet.";
constexpr const char* kGuideNotOpened = "MANUALS - the guide could not be opened: xdg-open did not start.";
constexpr const char* kFolderNotOpened = "PRESETS - the preset folder could not be opened: xdg-open did not start.";
constexpr const char* kSizeFailed = "SIZE - could not write the Default preset. The default size was NOT changed.";
constexpr const char* kDefaultMidiNotWritten =
    "MIDI - could not write the default MIDI mappings file. The default was NOT changed.";
constexpr const char* kDefaultMidiNotDeleted =
    "MIDI - could not delete the default MIDI mappings file. The default was NOT cleared.";

// The guide code of a menu id, or empty.
juce::String guideCodeFor (int id)
{
    switch (id)
    {
    case MenuId::guideEn:
        return UserGuides::codeFor ("EN", false);
    case MenuId::guideDe:
        return UserGuides::codeFor ("DE", false);
    case MenuId::guideJa:
        return UserGuides::codeFor ("JA", false);
    case MenuId::guideEnDark:
        return UserGuides::codeFor ("EN", true);
    case MenuId::guideDeDark:
        return UserGuides::codeFor ("DE", true);
    case MenuId::guideJaDark:
        return UserGuides::codeFor ("JA", true);
    default:
        return {};
    }
}
} // namespace

//==============================================================================
void PluginEditor::showMenu()
{
    showInlineMenu (&menuButton, { 0, menuButton.getHeight() }, buildMainMenu(),
                    [safe = juce::Component::SafePointer<PluginEditor> (this)] (int id)
                    {
                        if (safe != nullptr)
                            safe->onMenuResult (id);
                    });
}

MenuPages PluginEditor::buildMainMenu() const
{
    using IM = InlineMenu;
    const bool helpOn = PluginProcessor::helpTextsOn.load();

    MenuItems main {
        IM::makeItem (MenuId::about, "About"),
        IM::makeItem (MenuId::manualsPage, "Manuals"),
        IM::makeItem (MenuId::midiPage, "MIDI"),
        IM::makeItem (MenuId::helpTexts, helpOn ? "Tooltip is ON" : "Tooltip is OFF", true, helpOn),
        IM::makeItem (MenuId::presetFolder, "Open Preset Folder"),
        IM::makeItem (MenuId::defaultSize, "Set Default Size"),
    };

    MenuItems manuals {
        IM::makeItem (MenuId::back, kBackText),
        IM::makeHeader ("Manuals"),
        IM::makeItem (MenuId::quickGuides, "Quick Guides"),
        IM::makeSeparator(),
    };
    addGuideItems (manuals, "EN", MenuId::guideEnDark, MenuId::guideEn);
    addGuideItems (manuals, "DE", MenuId::guideDeDark, MenuId::guideDe);
    addGuideItems (manuals, "JA", MenuId::guideJaDark, MenuId::guideJa);

    // A folder of that name is no default mapping; deleting it is not what the entry means.
    const bool hasDefaultMidi = MidiMap::getDefaultFile().existsAsFile();
    MenuItems midi {
        IM::makeItem (MenuId::back, kBackText),
        IM::makeHeader ("MIDI"),
        IM::makeItem (MenuId::loadMidi, "Load MIDI Mappings..."),
        IM::makeItem (MenuId::saveMidi, "Save MIDI Mappings..."),
        IM::makeItem (MenuId::manageMidi, "Manage MIDI Mappings..."),
        IM::makeSeparator(),
        IM::makeItem (MenuId::setDefaultMidi, "Set Current MIDI Mappings As Default"),
        IM::makeItem (MenuId::clearDefaultMidi, "Clear Default MIDI Mappings", hasDefaultMidi),
    };

    return { std::move (main), std::move (manuals), std::move (midi) };
}

void PluginEditor::addGuideItems (MenuItems& page, const juce::String& language, int darkId, int printId)
{
    page.push_back (InlineMenu::makeItem (darkId, language + " - Dark"));
    page.push_back (InlineMenu::makeItem (printId, language + " - Print"));
}

juce::String PluginEditor::findUserGuide (const juce::String& code)
{
    return UserGuides::find (code, UserGuides::searchFolders()).getFullPathName();
}

void PluginEditor::openUserGuide (const juce::String& code)
{
    const juce::File guide (findUserGuide (code));
    if (!guide.existsAsFile())
    {
        statusText = kGuideMissing;
        repaintStatusStrip();
        return;
    }
    // xdg-open gets the path as its one argument, never through a shell.
    if (!ExternalProgram::openWithDesktop (guide.getFullPathName()))
        showStatusMessage (kGuideNotOpened);
}

void PluginEditor::onMenuResult (int id)
{
    if (const auto code = guideCodeFor (id); code.isNotEmpty())
    {
        openUserGuide (code);
        return;
    }

    switch (id)
    {
    case MenuId::about:
        showAbout();
        break;

    case MenuId::quickGuides:
        // The maker keeps no web pages: the installed English guide is the quick guide.
        openUserGuide (UserGuides::mainGuideCode());
        break;

    case MenuId::presetFolder:
    {
        const auto root = PresetStore::getBankRoot();
        if (root.isDirectory() && !ExternalProgram::openWithDesktop (root.getFullPathName()))
            showStatusMessage (kFolderNotOpened);
        break;
    }

    case MenuId::defaultSize:
        if (!setDefaultSize())
            showStatusMessage (kSizeFailed);
        break;

    case MenuId::helpTexts:
        toggleHelpTexts();
        break;

    case MenuId::loadMidi:
        loadMidiMappingsDialog();
        break;

    case MenuId::saveMidi:
        saveMidiMappingsDialog();
        break;

    case MenuId::manageMidi:
        showMidiManagePanel();
        break;

    case MenuId::setDefaultMidi:
        // Learned mappings the user believes are now the default must not be lost silently.
        if (!processor.midiMap.saveToFile (MidiMap::getDefaultFile()))
            showStatusMessage (kDefaultMidiNotWritten);
        break;

    case MenuId::clearDefaultMidi:
    {
        const auto file = MidiMap::getDefaultFile();
        if (file.existsAsFile() && !file.deleteFile())
            showStatusMessage (kDefaultMidiNotDeleted);
        break;
    }

    default:
        break;
    }
}

//==============================================================================
bool PluginEditor::showMidiForgetMenu (juce::Component& control, const juce::String& parameterId)
{
    // Without a learned controller the control keeps its own right click.
    const auto controllers = MidiMappingTexts::controllersMappedTo (processor.midiMap, parameterId);
    if (controllers.isEmpty())
        return false;

    // Forgetting clears every controller of the parameter, so the entry names them all.
    MenuItems page { InlineMenu::makeItem (MenuId::forget, MidiMappingTexts::forgetItemText (controllers)) };
    showInlineMenuFor (*this, &control, { 0, control.getHeight() }, std::move (page),
                       [safe = juce::Component::SafePointer<PluginEditor> (this), parameterId] (int id)
                       {
                           if (safe == nullptr || id != MenuId::forget)
                               return;
                           safe->processor.midiMap.forgetParameter (parameterId);
                           safe->processor.midiMap.saveIfDirty();
                           safe->repaint();
                       });
    return true;
}
