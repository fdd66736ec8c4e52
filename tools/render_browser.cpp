// Renders the preset bar and the bank browser to PNG files for review: t46_render_browser OUTDIR.
//
// It builds a small sample bank in a fresh temporary HOME (never the user's own presets), opens
// the browser over a stand-in for the window's face at a few sizes and in its main states, and
// writes one PNG per picture.

#include "../tests/support/ProcessorTestAccess.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "ui/browser/KVBankBar.h"
#include "ui/browser/KVBankBrowser.h"
#include "ui/controls/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <iostream>

// Reaches into the browser for the states a picture needs (hover text, a search, a status line).
class BrowserTestProbe
{
public:
    // Holds a reference, so the browser must outlive the probe.
    explicit BrowserTestProbe (KVBankBrowser& b) : browser (b) {}
    void type (const juce::String& text)
    {
        // setText with false sends no change message, so the search is run by hand.
        browser.search.setText (text, false);
        browser.runSearch();
    }
    // render passes (-1, -1) to clear the hover text again.
    void hoverAt (juce::Point<int> p) { browser.updateHoverInfoAt (p); }
    void typeName (const juce::String& text) { browser.savePanel.nameEditor.setText (text, false); }
    void typeDescription (const juce::String& text)
    {
        browser.savePanel.descriptionEditor.setText (text, false);
        // The counter is refreshed by hand because setText sends no change message.
        browser.savePanel.updateDescriptionCounter();
    }
    void pressOk()
    {
        // Calls the OK button's handler only when one is set, as a click would.
        if (auto ok = browser.savePanel.okButton.onClick)
            ok();
    }
    void installIndex()
    {
        // Builds the bank index on this thread and hands it to onIndexReady with the browser's
        // current bankGeneration, so the folder picture shows the sample bank at once.
        auto index = std::make_shared<BankIndex>();
        buildIndex (PresetStore::getBankRoot(), nullptr, *index, nullptr, 100000);
        browser.onIndexReady (index->fingerprint, index, browser.bankGeneration);
    }
    juce::Rectangle<int> fileRow (int row)
    {
        // A row's position inside the file list, moved into the browser's coordinates by adding
        // the list's own position.
        return browser.files.getRowPosition (row, true) + browser.files.getPosition();
    }
    KVBankBrowser& browser;
};

namespace
{
void writePreset (const juce::String& relative, const juce::String& note, const juce::StringArray& tags,
                  int channelMode = 0)
{
    // The name is the last path segment, e.g. "Bass/Sub Anchor" gives "Sub Anchor"; the folders in
    // relative become bank folders below the bank root.
    ProcessorSnapshot s;
    s.name = juce::File (relative).getFileNameWithoutExtension();
    s.note = note;
    s.tags = tags;
    s.values["kv_t46_bass_f"] = 0.5f;
    // A non-zero mode sets both the snapshot's channelMode flag and the mode parameter value; 1
    // and 2 are used below with the MID and SIDE names.
    if (channelMode != 0)
    {
        s.hasChannelMode = true;
        s.channelMode = channelMode;
        s.values["kv_t46_chanmode_s"] = static_cast<float> (channelMode);
    }
    PresetStore::savePreset (PresetStore::getBankRoot().getChildFile (relative + ".T46Preset"), s);
}

void makeSampleBank()
{
    writePreset ("Default", "Loaded on every new instance of T46.", {});
    writePreset ("Warm Glue", "Gentle low shelf and a rounded top for a bus that needs to sit together.",
                 { "warm", "bus" });
    writePreset ("Air Lift", "Opens the top octave without harshness; try SOURCE towards 600 ohms.", { "bright" });
    writePreset ("Bass/Sub Anchor", "Tightens the low end of a DI bass before the amp.", { "bass", "tight" });
    // Empty notes and tags give the pictures rows without a description or tags.
    writePreset ("Bass/Round Finger", "", {});
    writePreset ("Bass/Upright Body", "Wood and air for a miked upright.", { "acoustic" });
    writePreset ("Guitars/Crunch/Plexi Edge", "The 1957 circuit driven into the LOAD for a crunchy edge.",
                 { "drive", "amp" });
    writePreset ("Guitars/Crunch/Tweed Push", "Loose, warm break-up.", { "drive", "warm" });
    writePreset ("Guitars/Clean/Glass Chime", "Chiming cleans with a lifted treble.", { "clean", "bright" });
    writePreset ("Keys/Rhodes Bark", "Adds bark to an electric piano without muddying the mids.", { "keys" });
    writePreset ("Keys/Organ Growl", "", { "keys", "drive" });
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    // Channel-mode presets carry their role after the separator in the name, and the same
    // separator is rebuilt later to find the SIDE file.
    writePreset ("Mastering/Mid Focus" + dash + "MID",
                 "Saved in MID mode. Mid half of Wide Master - load Side Air - SIDE.", { "master" }, 1);
    writePreset ("Mastering/Side Air" + dash + "SIDE", "Saved in SIDE mode. Opens the sides.", { "master", "bright" },
                 2);
    writePreset ("Vocals/Breathy Lead", "Air on top, a little body below 200 Hz.", { "vocal", "bright" });
    writePreset ("Vocals/Radio Voice", "Narrow, forward and a bit lo-fi.", { "vocal", "lofi" });

    const auto root = PresetStore::getBankRoot();
    juce::String message;
    // Three favourites give the folder pictures marked rows; the message is not shown anywhere.
    for (auto* f : { "Warm Glue", "Guitars/Crunch/Plexi Edge", "Vocals/Breathy Lead" })
        PresetStore::toggleFavourite (root.getChildFile (juce::String (f) + ".T46Preset"), message);
}

// A stand-in for the window's face behind the overlay: the header gradient and a dark body.
class FaceStandIn : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // A vertical gradient over the component's height, drawn over the whole area.
        const auto& pal = Palette::get();
        g.setGradientFill (juce::ColourGradient (pal.windowTop, 0, 0, pal.windowBottom, 0, (float)getHeight(), false));
        g.fillAll();
    }
};

void save (juce::Component& c, const juce::File& file)
{
    // Children included, at scale 1; the bigger pictures come from the larger bounds, not from the
    // scale.
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    // Deleted first because FileOutputStream appends to a file that already exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    std::cout << file.getFullPathName() << "\n";
}

void render (const juce::File& outDir)
{
    makeSampleBank();
    PluginProcessor processor;

    // The loaded preset: Warm Glue, changed since.
    const auto loaded = PresetStore::getBankRoot().getChildFile ("Warm Glue.T46Preset");
    // Warm Glue is the current preset, and setModified below marks it changed.
    processor.setCurrentPreset (loaded, "Warm Glue");

    for (const int width : { 909, 1400, 1818 })
    {
        // Keeps the 909 by 495 proportion: 1400 gives 762 and 1818 gives 990.
        const int height = juce::roundToInt (width * 495.0 / 909.0);
        const float k = static_cast<float> (width) / 909.0f;

        FaceStandIn face;
        face.setSize (width, height);
        KVBankBrowser browser (processor);
        KVBankBar bar (processor, browser);
        // The browser is added hidden and only appears through setShown; the bar is visible from
        // the start.
        face.addChildComponent (browser);
        face.addAndMakeVisible (bar);
        // The layout is given at width 909 and scaled by k; at 1818, k is 2 and the browser
        // becomes 16, 64, 1440, 736.
        browser.setBounds (juce::Rectangle<float> (8, 32, 720, 368)
                               .transformedBy (juce::AffineTransform::scale (k))
                               .toNearestIntEdges());
        bar.setBounds (juce::Rectangle<float> (8, 5, 226, 21)
                           .transformedBy (juce::AffineTransform::scale (k))
                           .toNearestIntEdges());
        bar.setPresetName ("Warm Glue");
        bar.setModified (true);

        // The bar is pictured alone before the browser opens.
        save (bar, outDir.getChildFile ("bar-" + juce::String (width) + ".png"));

        BrowserTestProbe probe (browser);
        browser.setShown (true);
        // The index is handed over after the browser is shown, ahead of the first folder picture.
        probe.installIndex();
        // Hovers over the third row of the file list so the picture shows its hover text.
        probe.hoverAt (probe.fileRow (2).getCentre());
        save (face, outDir.getChildFile ("browser-folder-" + juce::String (width) + ".png"));

        probe.hoverAt ({ -1, -1 });
        probe.type ("bright");
        save (face, outDir.getChildFile ("browser-search-" + juce::String (width) + ".png"));
        // The search is cleared before the save panel pictures.
        browser.clearSearch();

        // The save panel in its three preset modes, opened as the buttons open it: SAVE and SAVE
        // AS in a MID instance, RENAME of a stored SIDE preset.
        engineOf (processor).readings.effectiveChannelMode = 1; // as the audio path would publish it
        browser.doSave (false);
        save (face, outDir.getChildFile ("browser-save-" + juce::String (width) + ".png"));
        browser.doSave (true);
        probe.typeName ("Mid Focus Two");
        save (face, outDir.getChildFile ("browser-saveas-" + juce::String (width) + ".png"));
        browser.closeSavePanel();
        // Put back to STEREO so the rename and the later blocks do not see a MID instance.
        engineOf (processor).readings.effectiveChannelMode = 0;

        // The same path makeSampleBank wrote for the SIDE preset.
        const auto side = PresetStore::getBankRoot().getChildFile (
            "Mastering/Side Air" + juce::String::fromUTF8 (" \xe2\x80\x94 ") + "SIDE.T46Preset");
        // Folder and row are selected first, so RENAME works on that stored preset.
        browser.selectFolderOf (side);
        browser.selectPresetRow (side);
        browser.doRename();
        save (face, outDir.getChildFile ("browser-rename-" + juce::String (width) + ".png"));
        browser.closeSavePanel();
        // Back to the first folder before the warning picture.
        browser.showFolder (0);

        // An empty callback: the dialog is only pictured, never answered.
        browser.confirm ("Delete \"Warm Glue\"?", {});
        save (face, outDir.getChildFile ("browser-warning-" + juce::String (width) + ".png"));
        browser.setShown (false);
    }

    // After a SAVE AS and after a RENAME: the status line, the new row selected, the bar's name.
    {
        FaceStandIn face;
        face.setSize (909, 495);
        KVBankBrowser browser (processor);
        KVBankBar bar (processor, browser);
        face.addChildComponent (browser);
        face.addAndMakeVisible (bar);
        browser.setBounds (8, 32, 720, 368);
        bar.setBounds (8, 5, 226, 21);
        browser.onPresetLoaded = [&bar] (const juce::String& name) { bar.setPresetName (name); };
        browser.onPresetRenamed = [&bar] (const juce::String& name) { bar.setPresetName (name); };
        BrowserTestProbe probe (browser);
        browser.setShown (true);

        browser.doSave (true);
        probe.typeName ("Night Drive");
        probe.typeDescription ("Darker top, a touch of LOAD for late mixes.");
        // Goes through the OK button's handler, as a click would.
        probe.pressOk();
        save (face, outDir.getChildFile ("browser-after-save-909.png"));

        // After SAVE AS the new row is selected, so RENAME works on Night Drive.
        browser.doRename();
        probe.typeName ("Night Drive Soft");
        probe.pressOk();
        save (face, outDir.getChildFile ("browser-after-rename-909.png"));
        browser.setShown (false);
    }

    // The bar alone: deleted and long names at the header's height and at twice it.
    {
        // Declared first so it is destroyed after both bars, which are built with it.
        KVBankBrowser browser (processor);
        FaceStandIn face;
        face.setSize (460, 60);
        KVBankBar bar (processor, browser);
        face.addAndMakeVisible (bar);
        bar.setBounds (4, 4, 226, 21);
        // The loaded preset's file is removed, and the timer callback runs once by hand instead of
        // through a message loop, for the deleted state this block pictures.
        loaded.deleteFile();
        bar.setPresetName ("Warm Glue");
        bar.timerCallback();
        KVBankBar second (processor, browser);
        face.addAndMakeVisible (second);
        second.setBounds (4, 30, 452, 28);
        second.setPresetName ("A preset with a name far too long for the strip");
        second.setModified (true);
        save (face, outDir.getChildFile ("bar-states.png"));
    }
}
} // namespace

int main (int argc, char** argv)
{
    // Without an output folder it prints usage and exits with 2.
    if (argc < 2)
    {
        std::cerr << "usage: t46_render_browser OUTDIR\n";
        return 2;
    }
    // A relative OUTDIR is taken from the working directory.
    const juce::File outDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    outDir.createDirectory();

    // A private HOME so the sample bank never lands among a user's presets.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("t46-render-home-", "", false);
    home.getChildFile (".local/share").createDirectory();
    home.getChildFile (".config").createDirectory();
    // Set before JUCE is initialised and before any preset is written, so every lookup through
    // these variables lands inside the temporary home.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    {
        // Scoped so every component and JUCE resource is gone before the home folder is removed.
        juce::ScopedJuceInitialiser_GUI juce;
        render (outDir);
    }
    // Removes the sample bank together with the temporary home.
    home.deleteRecursively();
    return 0;
}
