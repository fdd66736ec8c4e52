/*
 * Builds the preset browser's children and connects them, and takes them apart again on
 * destruction. The constructor gives the browser's look-and-feel the palette's colours and hands
 * the category model a pointer back to the browser. It then hangs the long-press and
 * load-on-release listeners on the lists and routes keys, search edits and button clicks to the
 * browser's methods. Finally it adds the two inline panels hidden and ends with refreshAll. The
 * destructor stops the bank poll thread first, then detaches models, listeners and looks from the
 * children.
 */
#include "KVBankBrowser.h"

#include "BrowserFonts.h"
#include "processor/PluginProcessor.h"
#include "processor/ProcessorView.h"
#include "ui/controls/Palette.h"

namespace
{
// The palette exists before the first browser asks for a colour, whichever window came first.
const Palette& palette = Palette::get();
} // namespace

KVBankBrowser::KVBankBrowser (PluginProcessor& p) : processor (p)
{
    const auto& pal = palette;

    // Colours every child without its own look inherits.
    browserLaf.setColour (juce::TextButton::buttonColourId, pal.buttonFace);
    browserLaf.setColour (juce::TextButton::buttonOnColourId, pal.buttonFaceHover);
    browserLaf.setColour (juce::TextButton::textColourOffId, pal.buttonText);
    browserLaf.setColour (juce::TextButton::textColourOnId, pal.buttonText);
    browserLaf.setColour (juce::ComboBox::outlineColourId, pal.outline);
    browserLaf.setColour (juce::ToggleButton::textColourId, pal.textPrimary);
    browserLaf.setColour (juce::ToggleButton::tickColourId, pal.amber);
    browserLaf.setColour (juce::ToggleButton::tickDisabledColourId, pal.outline);
    browserLaf.setColour (juce::TextEditor::backgroundColourId, pal.fieldFill);
    browserLaf.setColour (juce::TextEditor::textColourId, pal.textPrimary);
    browserLaf.setColour (juce::TextEditor::highlightedTextColourId, pal.textPrimary);
    browserLaf.setColour (juce::TextEditor::outlineColourId, pal.outline);
    browserLaf.setColour (juce::TextEditor::focusedOutlineColourId, pal.amberDark);
    browserLaf.setColour (juce::TextEditor::highlightColourId, pal.amberDark.withAlpha (0.4f));
    browserLaf.setColour (juce::CaretComponent::caretColourId, pal.amber);
    browserLaf.setColour (juce::ScrollBar::thumbColourId, pal.outline.brighter (0.15f));
    browserLaf.setColour (juce::ScrollBar::trackColourId, pal.fieldFill.darker (0.25f));
    browserLaf.setColour (juce::ListBox::backgroundColourId, pal.fieldFill);
    browserLaf.setColour (juce::ListBox::outlineColourId, pal.outline);

    // Set on the browser itself, so each child without its own look draws with these colours.
    setLookAndFeel (&browserLaf);
    // The category model calls back into the browser, so it needs the pointer before the list is
    // given the model.
    catModel.browser = this;
    cats.setModel (&catModel);

    // The true flag makes each listener hear presses on the lists' child components, such as rows,
    // and not only on the lists themselves.
    files.addMouseListener (&filesHold, true);
    files.addMouseListener (&loadOnRelease, true);
    cats.addMouseListener (&catsHold, true);
    wireCallbacks();

    search.setColour (juce::TextEditor::backgroundColourId, pal.fieldFill);
    search.setColour (juce::TextEditor::textColourId, pal.textPrimary);
    search.setColour (juce::TextEditor::highlightedTextColourId, pal.textPrimary);
    search.setColour (juce::TextEditor::highlightColourId, pal.selectionFill);
    search.setColour (juce::TextEditor::outlineColourId, pal.outline);
    search.setColour (juce::TextEditor::focusedOutlineColourId, pal.amberDark);
    search.setColour (juce::CaretComponent::caretColourId, pal.amber);

    // Keys can reach the browser while it holds focus, but a click on it does not take focus from
    // whichever child has it.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    for (auto* list : { static_cast<juce::ListBox*> (&cats), static_cast<juce::ListBox*> (&files) })
    {
        list->setColour (juce::ListBox::backgroundColourId, pal.fieldFill);
        list->setColour (juce::ListBox::outlineColourId, pal.outline);
        list->setOutlineThickness (1);
        addAndMakeVisible (list);
    }

    for (auto* b : actionButtons())
    {
        b->setColour (juce::TextButton::buttonColourId, pal.browserButtonFace);
        b->setColour (juce::TextButton::textColourOffId, pal.textPrimary);
        addAndMakeVisible (b);
    }

    search.setFont (BrowserFonts::plain (15.0f));
    search.setTextToShowWhenEmpty ("search names, folders, descriptions and #tags", pal.textPlaceholder);
    addAndMakeVisible (search);

    for (auto* b : { &tagsButton, &starButton })
    {
        b->setColour (juce::TextButton::buttonColourId, pal.browserButtonFace);
        b->setColour (juce::TextButton::textColourOffId, pal.textPrimary);
        b->setColour (juce::TextButton::textColourOnId, pal.amberDark);
        addAndMakeVisible (b);
    }
    starButton.setLookAndFeel (&glyphLaf);
    // The star keeps its on state between clicks; its on-text colour marks the favourites-only
    // filter.
    starButton.setClickingTogglesState (true);

    matchLabel.setJustificationType (juce::Justification::centredRight);
    matchLabel.setFont (BrowserFonts::plain (10.0f));
    matchLabel.setColour (juce::Label::textColourId, pal.textSecondary);
    // The count label lets presses through to whatever lies under it.
    matchLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (matchLabel);

    newFolderButton.onClick = [this] { doNewFolder(); };
    saveButton.onClick = [this] { doSave (false); };
    saveAsButton.onClick = [this] { doSave (true); };
    renameButton.onClick = [this] { doRename(); };
    deleteButton.onClick = [this] { doDelete(); };
    closeButton.onClick = [this] { setShown (false); };
    tagsButton.onClick = [this] { showTagMenuForSelection(); };
    starButton.onClick = [this]
    {
        favouritesOnly = starButton.getToggleState();
        // Here only the Search view is filtered again and its list refreshed; the other views just
        // repaint.
        if (view == 2)
        {
            runSearch();
            files.updateContent();
        }
        repaint();
    };

    addChildComponent (savePanel);
    setUpSavePanel();
    addChildComponent (warningPanel);

    refreshAll();
}

KVBankBrowser::~KVBankBrowser()
{
    // The walk may still be reading the bank; nothing it finds is posted once it was told to stop.
    poller.stopThread (FingerprintThread::kStopTimeoutMs);

    // The lists outlive these calls as members; clearing their models and listeners first stops
    // them calling into a browser that is partway through destruction.
    cats.setModel (nullptr);
    files.setModel (nullptr);
    files.removeMouseListener (&filesHold);
    files.removeMouseListener (&loadOnRelease);
    cats.removeMouseListener (&catsHold);
    // Looks are detached before the look-and-feel objects they point to are destroyed.
    starButton.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    stopTimer();
}

std::vector<juce::TextButton*> KVBankBrowser::actionButtons()
{
    return { &newFolderButton, &saveButton, &saveAsButton, &renameButton, &deleteButton, &closeButton };
}

void KVBankBrowser::wireCallbacks()
{
    cats.keyHook = [this] (const juce::KeyPress& key) { return handleKey (key, &cats); };
    // Row 0 refreshes Favorites; folder rows show folder row - 2 and clear the search; row 1,
    // Search, loads nothing here but still marks the category list active.
    cats.onRowChangedByKey = [this] (int row)
    {
        catsActive = true;
        if (row == 0)
            refreshFavourites();
        else if (row >= 2)
        {
            showFolder (row - 2);
            clearSearch();
        }
    };
    cats.onDrop = [this] (const juce::String& description, int row) { dropOnCategory (description, row); };
    // Repaints the category list only when the hovered drop row changes.
    cats.onDragHover = [this] (int row)
    {
        if (row != dropTargetRow)
        {
            dropTargetRow = row;
            cats.repaint();
        }
    };

    files.keyHook = [this] (const juce::KeyPress& key) { return handleKey (key, &files); };
    // Moving by key loads the row at once and keeps the browser open.
    files.onRowChangedByKey = [this] (int row)
    {
        showPresetInfo (row);
        loadPresetAt (row, false);
    };

    search.onTextChange = [this] { runSearch(); };
    search.keyHook = [this] (const juce::KeyPress& key) { return handleKey (key, &search); };

    filesHold.onLongPress = [this] (const juce::MouseEvent& e)
    {
        // The event may come from a row child, so its position is taken in the list's own
        // coordinates; since it carries the right-button flag HoldToMenu added, a row gets the
        // handling of a right click, and a press past the last row goes to the background handler.
        const auto local = e.getEventRelativeTo (&files).getPosition();
        const int row = files.getRowContainingPosition (local.x, local.y);
        if (juce::isPositiveAndBelow (row, presets.size()))
            listBoxItemClicked (row, e);
        else
            backgroundClicked (e);
    };
    catsHold.onLongPress = [this] (const juce::MouseEvent& e)
    {
        const auto local = e.getEventRelativeTo (&cats).getPosition();
        const int row = cats.getRowContainingPosition (local.x, local.y);
        // Category rows are the two fixed rows plus one per folder; outside them only a
        // right-button event opens the category menu, with -1 for no row.
        if (row >= 0 && row < folders.size() + 2)
            catModel.listBoxItemClicked (row, e);
        else if (e.mods.isRightButtonDown())
            showCatMenu (-1, e);
    };
}

// Read from the processor on each call; the browser keeps no copy of the loaded file.
juce::File KVBankBrowser::loadedPresetFile() const { return ProcessorView (processor).getLoadedPreset().file; }

int KVBankBrowser::getNumRows() { return presets.size(); }
