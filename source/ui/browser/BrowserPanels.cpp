// The browser's two inline panels: the form for names, descriptions and tags, and the question
// asked before anything goes to the Trash.

#include "KVBankBrowser.h"

#include "BrowserFonts.h"
#include "presets/PresetStore.h"
#include "ui/controls/Palette.h"
#include "ui/controls/TooltipsEnabled.h"

namespace
{
// Rounds design units times the scale to whole pixels, e.g. scaled (12, 1.5f) gives 18.
int scaled (float units, float s) { return juce::roundToInt (units * s); }

// Help texts of the form's fields, by what the form is for.
const juce::String kFolderNameHelp { "The folder is created inside whichever folder is selected on the left." };
// updateSavePanelHelpAt picks one of these three name-field texts by the form's mode flags.
const juce::String kDescriptionNameHelp { "Edit the description and tags here. Use Rename to change the name." };
const juce::String kPresetNameHelp { juce::String::fromUTF8 (
    "For an M/S pair, share the base name so the two halves sort next to each other; the mode suffix is added "
    "for you.") };
// Shown while the pointer is over the role toggle.
const juce::String kRoleToggleHelp {
    "ON: this preset restores its channel mode on load. OFF: it is a plain tone preset and leaves routing alone."
};

// Built at each call, so the number quoted always matches kDescriptionLimit.
juce::String descriptionHelp()
{
    return juce::String ("Read in the browser BEFORE loading, and the one field the ") + "file manager" +
           " cannot edit. Up to " + juce::String (KVBankBrowser::SavePanel::kDescriptionLimit) +
           " characters - the strip beneath the lists shows two lines, and the counter beside the label tracks what "
           "is left." +
           " A component mode adds \"Saved in MID mode.\" in front; your words follow, untouched. Pairing intent "
           "belongs here: \"Mid half of XYZ - load XYZ - SIDE on a second instance\".";
}

// The tag count comes from kTagLimit, while the per-tag length is written here as the literal 24.
juce::String tagsHelp()
{
    return juce::String ("Comma separated, up to ") + juce::String (KVBankBrowser::SavePanel::kTagLimit) +
           " of them and " + juce::String (24) + " characters each. They travel INSIDE the preset file, so a " +
           "file manager" +
           " rename or a copied bank keeps them, and searching #warm finds every preset tagged warm. Case does not "
           "make two tags; the spelling you type first is the one stored.";
}

// Hidden components never match, so a hidden field shows no help. The point is in the panel's
// coordinates, the space of getBounds, so (-1, -1) normally matches nothing.
bool containsPoint (const juce::Component& c, juce::Point<int> p)
{
    return c.isVisible() && c.getBounds().contains (p);
}
} // namespace

//==============================================================================
KVBankBrowser::SavePanel::SavePanel() { setVisible (false); }

// Detaches the buttons from the panel's own look and feel, so they no longer point at it once the
// panel goes.
KVBankBrowser::SavePanel::~SavePanel()
{
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void KVBankBrowser::SavePanel::updateDescriptionCounter()
{
    // Shows the characters left in the trimmed text; going past the limit by n shows -n in
    // amberDark.
    const int n = descriptionEditor.getText().trim().length();
    descriptionCounter.setText (juce::String (kDescriptionLimit - n), juce::dontSendNotification);
    descriptionCounter.setColour (juce::Label::textColourId,
                                  n > kDescriptionLimit ? Palette::get().amberDark : Palette::get().textSecondary);
}

void KVBankBrowser::SavePanel::updateTagCounter()
{
    // Counts what splitTags makes of the text and shows it as "k / limit", turning amber only once
    // k exceeds the limit.
    const int k = PresetStore::splitTags (tagsEditor.getText()).size();
    tagsCounter.setText (juce::String (k) + " / " + juce::String (kTagLimit), juce::dontSendNotification);
    tagsCounter.setColour (juce::Label::textColourId,
                           k > kTagLimit ? Palette::get().amberDark : Palette::get().textSecondary);
}

void KVBankBrowser::SavePanel::resized()
{
    // Fonts are set on every layout because their sizes follow scale(); applyFontToAllText
    // restyles text already in an editor, which setFont alone leaves as it was.
    const float s = scale();

    for (auto* label : { &nameCaption, &descriptionLabel, &tagsLabel, &descriptionCounter, &tagsCounter })
        label->setFont (BrowserFonts::plain (10.0f * s));
    for (auto* editor : { &nameEditor, &descriptionEditor, &tagsEditor })
    {
        editor->setFont (BrowserFonts::plain (14.0f * s));
        editor->applyFontToAllText (BrowserFonts::plain (14.0f * s));
    }

    // The inner area keeps 12 units of margin at the sides and 10 at the top and bottom.
    auto area = getLocalBounds().reduced (scaled (12, s), scaled (10, s));
    // This copy is taken before rows are cut from area, so the button row is measured against the
    // full inner bottom.
    const auto buttonsArea = area; // the button row sits at the bottom of this, whatever the rows above take

    nameCaption.setBounds (area.removeFromTop (scaled (14, s)));
    auto nameRow = area.removeFromTop (scaled (22, s));
    // Keeps 26 units at the right of the name row for the lock that paint draws when the name is
    // read-only.
    lockArea = nameRow.removeFromRight (scaled (26, s));
    nameEditor.setBounds (nameRow);
    area.removeFromTop (scaled (6, s));

    auto descriptionRow = area.removeFromTop (scaled (14, s));
    descriptionCounter.setBounds (descriptionRow.removeFromRight (scaled (56, s)));
    descriptionLabel.setBounds (descriptionRow);
    descriptionEditor.setBounds (area.removeFromTop (scaled (52, s)));
    area.removeFromTop (scaled (6, s));

    auto tagsRow = area.removeFromTop (scaled (14, s));
    tagsCounter.setBounds (tagsRow.removeFromRight (scaled (56, s)));
    tagsLabel.setBounds (tagsRow);
    tagsEditor.setBounds (area.removeFromTop (scaled (22, s)));
    area.removeFromTop (scaled (18, s));
    // The toggle is placed even when hidden, so the button row below is computed the same way in
    // every mode.
    roleToggle.setBounds (area.removeFromTop (scaled (20, s)));

    // The buttons take the bottom of the inner area, less when the rows above left less.
    const int rowHeight = juce::jmin (scaled (24, s), juce::jmax (0, buttonsArea.getBottom() - roleToggle.getBottom()));
    auto buttonRow = buttonsArea.withTop (buttonsArea.getBottom() - rowHeight);
    // Buttons are laid right to left: Cancel at the far right, an 8-unit gap, then OK, each 90
    // units wide.
    cancelButton.setBounds (buttonRow.removeFromRight (scaled (90, s)));
    buttonRow.removeFromRight (scaled (8, s));
    okButton.setBounds (buttonRow.removeFromRight (scaled (90, s)));
    // Laid out last because the refusal note is anchored to okButton's new position.
    layoutRefusal();
}

// Lays out for the new text before showing it; toFront (false) lifts the note over the fields
// without taking keyboard focus.
void KVBankBrowser::SavePanel::showRefusal (const juce::String& message)
{
    refusal.text = message;
    layoutRefusal();
    refusal.setVisible (true);
    refusal.toFront (false);
    refusal.repaint();
}

void KVBankBrowser::SavePanel::layoutRefusal()
{
    const float s = scale();
    // Never smaller than kMinRefusalTextPx, however small the scale.
    refusal.font = BrowserFonts::plain (juce::jmax (kMinRefusalTextPx, 12.0f * s));

    // From the line above the buttons upwards: the lines the text takes at that size, wrapped at
    // words, within the form's inner width; at most up to just below the name row.
    const int x = scaled (12, s);
    const int width = juce::jmax (0, getWidth() - 2 * x);
    // Half the font height, at least 3 px. This is the same rule RefusalNote::paint uses, so the
    // measured height fits the drawn text.
    const float pad = juce::jmax (3.0f, refusal.font.getHeight() / 2.0f);
    juce::AttributedString text;
    text.append (refusal.text, refusal.font);
    text.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    // Wraps at the width inside the padding, never below 1.
    layout.createLayout (text, juce::jmax (1.0f, static_cast<float> (width) - 2.0f * pad));
    // Needed height is the wrapped text plus padding on both sides, rounded up. For example, text
    // 30 px tall with a pad of 7 needs 44.
    const int needed = static_cast<int> (std::ceil (layout.getHeight() + 2.0f * pad));

    // The note's bottom sits 4 units above the OK button, clamped at 0.
    const int bottom = juce::jmax (okButton.getY() - scaled (4, s), 0);
    const int highest = nameEditor.getBottom() + scaled (4, s);
    // The top never rises above just below the name row; text that needs more room gets a box cut
    // to the space between, and a negative space becomes 0 height.
    const int top = juce::jmax (highest, bottom - needed);
    refusal.setBounds (x, top, width, juce::jmax (0, bottom - top));
}

void KVBankBrowser::SavePanel::RefusalNote::paint (juce::Graphics& g)
{
    const auto& pal = Palette::get();
    const auto bounds = getLocalBounds().toFloat();
    // The corner is capped at a quarter of the height, so a one-line note does not turn into a
    // pill.
    const float corner = juce::jmin (6.0f, bounds.getHeight() / 4.0f);
    g.setColour (pal.raisedFill);
    g.fillRoundedRectangle (bounds, corner);
    g.setColour (pal.amberDark);
    g.drawRoundedRectangle (bounds.reduced (0.5f), corner, 1.2f);

    // The same padding as layoutRefusal, so the text fills the box that was sized for it.
    const float pad = juce::jmax (3.0f, font.getHeight() / 2.0f);
    juce::AttributedString attributed;
    attributed.append (text, font, pal.amber);
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setJustification (juce::Justification::topLeft);
    attributed.draw (g, bounds.reduced (pad));
}

// Starts 12 units from the left, 52 units above the bottom, 16 units tall, and spans the width
// less 24 units.
juce::Rectangle<float> KVBankBrowser::SavePanel::roleLineBox() const
{
    const float s = scale();
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    juce::Rectangle<float> box (12.0f * s, h - 52.0f * s, juce::jmax (0.0f, w - 24.0f * s),
                                juce::jmax (0.0f, 16.0f * s));

    // A line too wide for one row gets a second one above it rather than squeezed letters.
    if (BrowserFonts::plain (12.0f * s).getStringWidthFloat (roleLine) > box.getWidth())
        box = box.withTop (box.getY() - 15.0f * s);
    return box;
}

juce::Rectangle<float> KVBankBrowser::SavePanel::helpBox() const
{
    const float s = scale();
    const auto role = roleLineBox();
    // The help text fills the gap from 4 units under the role toggle, or under the tags editor
    // when the toggle is hidden, to 2 units above the role line.
    const float top =
        static_cast<float> (roleToggle.isVisible() ? roleToggle.getBottom() : tagsEditor.getBottom()) + 4.0f * s;
    const float bottom = role.getY() - 2.0f * s;
    // Less than 10 units of room gives an empty box, and paint then draws no help.
    if (bottom - top < 10.0f * s)
        return {};
    return { role.getX(), top, role.getWidth(), bottom - top };
}

void KVBankBrowser::SavePanel::paint (juce::Graphics& g)
{
    const auto& pal = Palette::get();
    const float s = scale();
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (pal.raisedFill);
    g.fillRoundedRectangle (bounds, 6.0f * s);
    g.setColour (pal.outline);
    g.drawRoundedRectangle (bounds, 6.0f * s, 1.4f * s);

    const auto role = roleLineBox();
    g.setColour (pal.textSecondary);
    g.setFont (BrowserFonts::plain (12.0f * s));
    // Only a box that roleLineBox grew is taller than 16 units; it gets two fitted lines with no
    // horizontal squeeze. Otherwise one line is drawn, ending in an ellipsis if too long.
    if (role.getHeight() > 16.0f * s)
        g.drawFittedText (roleLine, role.toNearestInt(), juce::Justification::centredLeft, 2, 1.0f);
    else
        g.drawText (roleLine, role, juce::Justification::centredLeft, true);

    const auto help = helpBox();
    if (hoverHelp.isNotEmpty() && !help.isEmpty())
    {
        g.setFont (BrowserFonts::plain (10.0f * s));
        // As many lines as 12-unit rows fit, at least one. For example, a box 40 px tall at s = 1
        // allows 3, with letters squeezed to no less than 0.85 of their width.
        const int lines = juce::jmax (1, static_cast<int> (help.getHeight()) / juce::jmax (1, scaled (12, s)));
        g.drawFittedText (hoverHelp, help.toNearestInt(), juce::Justification::topLeft, lines, 0.85f);
    }

    // The lock is drawn only while the name is read-only, which openSavePanel sets for the save
    // and description modes.
    if (nameEditor.isReadOnly() && !lockArea.isEmpty())
    {
        const float cx = static_cast<float> (lockArea.getCentreX());
        const float cy = static_cast<float> (lockArea.getCentreY());
        // y0 is the top of the lock body, 2.5 units above the centre. The body is 13 by 9 units,
        // centred horizontally. The shackle rises from y0 on the left, arcs over the top through a
        // half circle of radius 4, and comes back down to y0 on the right.
        const float y0 = cy - 4.5f * s + 2.0f * s;
        const float x0 = cx - 6.5f * s;

        juce::Path shackle;
        shackle.startNewSubPath (cx - 4.0f * s, y0);
        shackle.addArc (cx - 4.0f * s, y0 - 8.0f * s, 8.0f * s, 8.0f * s, -juce::MathConstants<float>::halfPi,
                        juce::MathConstants<float>::halfPi);
        shackle.lineTo (cx + 4.0f * s, y0);

        g.setColour (pal.textSecondary.withAlpha (0.9f));
        g.strokePath (shackle, juce::PathStrokeType (1.6f * s));
        g.fillRoundedRectangle (x0, y0, 13.0f * s, 9.0f * s, 1.5f * s);
    }
}

//==============================================================================
KVBankBrowser::WarningInlinePanel::WarningInlinePanel()
{
    // Both buttons share the outlined look and the primary text colour; only their outline and
    // fill colours differ.
    for (auto* b : { &okButton, &cancelButton })
    {
        addAndMakeVisible (b);
        b->setLookAndFeel (&edgeLaf);
        b->setColour (juce::TextButton::textColourOffId, Palette::get().textPrimary);
    }
    okButton.setColour (juce::TextButton::buttonColourId, Palette::get().amber);
    cancelButton.setColour (juce::TextButton::buttonColourId, Palette::get().textSecondary);

    // The action may put new callbacks in place while it runs, so it runs from a copy.
    okButton.onClick = [this]
    {
        if (auto action = onOk)
            action();
    };
    cancelButton.onClick = [this]
    {
        // Without an onCancel, Cancel simply hides the panel.
        if (auto action = onCancel)
            action();
        else
            setVisible (false);
    };
    // Starts hidden; confirm shows it.
    setVisible (false);
}

// Detaches both buttons from edgeLaf, as the save panel does.
KVBankBrowser::WarningInlinePanel::~WarningInlinePanel()
{
    okButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void KVBankBrowser::WarningInlinePanel::resized()
{
    // Everything scales with the width against 576 px, e.g. a panel 864 wide gives 1.5.
    const float s = static_cast<float> (getWidth()) / 576.0f;
    auto area = getLocalBounds().reduced (scaled (16, s), scaled (12, s));
    auto row = area.removeFromBottom (scaled (24, s));
    cancelButton.setBounds (row.removeFromRight (scaled (90, s)));
    row.removeFromRight (scaled (8, s));
    okButton.setBounds (row.removeFromRight (scaled (90, s)));
    // Cancel is made visible again on every layout.
    cancelButton.setVisible (true);
}

// The area above the buttons: 16-unit sides, a 12-unit top, and 12 units plus 32 more kept at the
// bottom for the button row.
juce::Rectangle<int> KVBankBrowser::WarningInlinePanel::messageBox() const
{
    const float s = static_cast<float> (getWidth()) / 576.0f;
    const int side = scaled (16, s), top = scaled (12, s), buttons = scaled (32, s);
    return { side, top, juce::jmax (0, getWidth() - 2 * side), juce::jmax (0, getHeight() - 2 * top - buttons) };
}

void KVBankBrowser::WarningInlinePanel::paint (juce::Graphics& g)
{
    const auto& pal = Palette::get();
    const float s = static_cast<float> (getWidth()) / 576.0f;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (pal.raisedFill);
    g.fillRoundedRectangle (bounds, 6.0f * s);
    g.setColour (pal.outline);
    g.drawRoundedRectangle (bounds, 6.0f * s, 1.4f * s);

    g.setColour (pal.textPrimary);
    g.setFont (BrowserFonts::plain (12.0f * s));
    // The question is centred at the top and fitted into at most 4 lines.
    g.drawFittedText (message, messageBox(), juce::Justification::centredTop, 4);
}

//==============================================================================
void KVBankBrowser::setUpSavePanel()
{
    const auto& pal = Palette::get();
    auto& p = savePanel;

    // A starting font of 10 px at no scale; SavePanel::resized sets the scaled size later.
    for (auto* label : { &p.nameCaption, &p.descriptionLabel, &p.tagsLabel })
    {
        label->setColour (juce::Label::textColourId, pal.textSecondary);
        label->setFont (BrowserFonts::plain (10.0f));
    }

    for (auto* editor : { &p.nameEditor, &p.descriptionEditor, &p.tagsEditor })
    {
        editor->setColour (juce::TextEditor::backgroundColourId, pal.fieldFillClear);
        editor->setColour (juce::TextEditor::outlineColourId, pal.outline);
        editor->setColour (juce::TextEditor::focusedOutlineColourId, pal.amberDark);
        editor->setColour (juce::CaretComponent::caretColourId, pal.amber);
        // Escape and Return belong to the browser: they close the form or run OK.
        editor->setEscapeAndReturnKeysConsumed (false);
    }
    // The description wraps at words, and Return there starts a new line.
    p.descriptionEditor.setMultiLine (true, true);
    p.descriptionEditor.setReturnKeyStartsNewLine (true);
    // Selecting everything on focus lets typing replace the whole name.
    p.nameEditor.setSelectAllWhenFocused (true);

    for (auto* counter : { &p.descriptionCounter, &p.tagsCounter })
    {
        counter->setJustificationType (juce::Justification::centredRight);
        counter->setFont (BrowserFonts::plain (10.0f));
        // Counters ignore the mouse, so clicks pass to what lies beneath them.
        counter->setInterceptsMouseClicks (false, false);
    }

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &p.nameCaption, &p.descriptionLabel, &p.descriptionCounter, &p.tagsLabel, &p.tagsCounter, &p.nameEditor,
             &p.descriptionEditor, &p.tagsEditor, &p.roleToggle, &p.okButton, &p.cancelButton })
        p.addAndMakeVisible (c);

    p.okButton.setLookAndFeel (&p.edgeLaf);
    p.cancelButton.setLookAndFeel (&p.edgeLaf);
    p.okButton.setColour (juce::TextButton::buttonColourId, pal.amber);
    p.okButton.setColour (juce::TextButton::textColourOffId, pal.textPrimary);
    p.cancelButton.setColour (juce::TextButton::buttonColourId, pal.textSecondary);
    p.cancelButton.setColour (juce::TextButton::textColourOffId, pal.textPrimary);

    // Added hidden; only showRefusal makes the note visible.
    p.addChildComponent (p.refusal);
    // Any edit hides the refusal, which answered the text as it was; the description and tags
    // editors also refresh their counters.
    p.descriptionEditor.onTextChange = [this]
    {
        savePanel.refusal.setVisible (false);
        savePanel.updateDescriptionCounter();
    };
    p.tagsEditor.onTextChange = [this]
    {
        savePanel.refusal.setVisible (false);
        savePanel.updateTagCounter();
    };
    p.nameEditor.onTextChange = [this] { savePanel.refusal.setVisible (false); };
    p.cancelButton.onClick = [this] { closeSavePanel(); };
}

// Clearing the mode flags matters because updateSavePanelHelpAt reads them to choose the name
// help.
void KVBankBrowser::closeSavePanel()
{
    savePanel.setVisible (false);
    renameMode = descriptionMode = folderMode = false;
}

// Returns the form to its plain state before each opening. It also hides the warning panel, so
// only one panel shows, and drops the OK and toggle callbacks so a previous form's action cannot
// fire.
void KVBankBrowser::resetSavePanel()
{
    auto& p = savePanel;
    warningPanel.setVisible (false);
    p.setVisible (false);
    p.refusal.setVisible (false);
    renameMode = descriptionMode = folderMode = false;
    renameFolderPath.clear();
    newFolderParent.clear();

    p.nameEditor.setReadOnly (false);
    // Removing the colour falls back to the default text colour, and reapplying it recolours
    // existing text, undoing the faint colour of the fixed-name modes.
    p.nameEditor.removeColour (juce::TextEditor::textColourId);
    p.nameEditor.applyColourToAllText (p.nameEditor.findColour (juce::TextEditor::textColourId));
    p.nameCaption.setText ("NAME", juce::dontSendNotification);
    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &p.descriptionLabel, &p.descriptionEditor, &p.descriptionCounter,
                                                   &p.tagsLabel, &p.tagsEditor, &p.tagsCounter })
        c->setVisible (true);
    // Tags are emptied and their counter reset here; the description is left for openSavePanel to
    // set.
    p.tagsEditor.setText ({}, false);
    p.updateTagCounter();
    p.roleToggle.setVisible (false);
    p.roleToggle.onClick = nullptr;
    p.roleLine.clear();
    p.okButton.onClick = nullptr;
}

void KVBankBrowser::openSavePanel (SavePanelSetup setup)
{
    auto& p = savePanel;
    // Reset first, so only this mode's differences need applying below.
    resetSavePanel();

    const auto mode = setup.mode;
    const bool saveMode = mode == SavePanelMode::save || mode == SavePanelMode::saveAs;
    const bool folderForm = mode == SavePanelMode::newFolder || mode == SavePanelMode::renameFolder;
    // In save and description modes the name stays read-only and is drawn faint.
    const bool fixedName = mode == SavePanelMode::save || mode == SavePanelMode::description;

    renameMode = mode == SavePanelMode::rename;
    descriptionMode = mode == SavePanelMode::description;
    folderMode = folderForm;
    if (mode == SavePanelMode::renameFolder)
        renameFolderPath = setup.folderPath;
    // For a new folder the given path is the parent itself; for a rename it is the renamed
    // folder's parent, e.g. renaming A/B/C gives A/B.
    if (folderForm)
        newFolderParent = mode == SavePanelMode::newFolder
                              ? setup.folderPath
                              : juce::File (setup.folderPath).getParentDirectory().getFullPathName();

    juce::String caption = "NAME";
    if (mode == SavePanelMode::save)
        caption = "NAME (fixed - a different name is SAVE AS or RENAME)";
    else if (mode == SavePanelMode::description)
        caption = "NAME (fixed - this edits the description and tags only)";
    else if (mode == SavePanelMode::newFolder)
        caption = "FOLDER NAME";
    else if (mode == SavePanelMode::renameFolder)
        caption = "RENAME FOLDER";
    p.nameCaption.setText (caption, juce::dontSendNotification);

    p.nameEditor.setReadOnly (fixedName);
    if (fixedName)
    {
        p.nameEditor.setColour (juce::TextEditor::textColourId, Palette::get().textFaint);
        p.nameEditor.applyColourToAllText (Palette::get().textFaint);
    }
    // Passing false sends no change message, so onTextChange, which hides the refusal, does not
    // run.
    p.nameEditor.setText (setup.nameText, false);

    for (juce::Component* c :
         std::initializer_list<juce::Component*> { &p.descriptionLabel, &p.descriptionEditor, &p.descriptionCounter,
                                                   &p.tagsLabel, &p.tagsEditor, &p.tagsCounter })
        c->setVisible (!folderForm);
    // Folder forms empty the hidden description and tags fields.
    p.descriptionEditor.setText (folderForm ? juce::String() : setup.descriptionText, false);
    p.tagsEditor.setText (folderForm ? juce::String() : setup.tagsText, false);
    p.updateDescriptionCounter();
    p.updateTagCounter();

    // The toggle is shown, and starts on, only in save and save-as modes when the setup asks for
    // it. Only save mode gets its click callback.
    p.roleToggle.setVisible (saveMode && setup.roleToggleShown);
    p.roleToggle.setToggleState (saveMode && setup.roleToggleShown, juce::dontSendNotification);
    p.roleToggle.onClick = mode == SavePanelMode::save ? setup.onRoleToggle : nullptr;
    p.roleLine = setup.roleLine;
    p.okButton.onClick = setup.onOk;

    // Called directly so fonts and layout, the refusal note included, follow the current scale
    // before the panel shows.
    p.resized();
    p.setVisible (true);
    p.toFront (true);
    p.repaint();

    // The description takes focus in save and description modes, where the name is fixed; every
    // other mode focuses the name. Focus is taken only when the editor is on screen.
    const bool focusOnDescription = mode == SavePanelMode::save || mode == SavePanelMode::description;
    auto& focusTarget = focusOnDescription ? p.descriptionEditor : p.nameEditor;
    if (focusTarget.isShowing())
        focusTarget.grabKeyboardFocus();
}

void KVBankBrowser::updateSavePanelHelp()
{
    // A pointer outside the panel becomes (-1, -1), which matches no field and clears the help.
    const auto mouse = savePanel.getMouseXYRelative();
    updateSavePanelHelpAt (savePanel.isMouseOver (true) ? mouse : juce::Point<int> (-1, -1));
}

void KVBankBrowser::updateSavePanelHelpAt (juce::Point<int> p)
{
    juce::String text;
    // With help texts off, text stays empty and any help already shown is cleared.
    if (helpTextsShown())
    {
        // Fields are tested in this order and the first hit wins.
        if (containsPoint (savePanel.nameEditor, p))
            text = folderMode ? kFolderNameHelp : (descriptionMode ? kDescriptionNameHelp : kPresetNameHelp);
        else if (containsPoint (savePanel.descriptionEditor, p))
            text = descriptionHelp();
        else if (containsPoint (savePanel.roleToggle, p))
            text = kRoleToggleHelp;
        else if (containsPoint (savePanel.tagsEditor, p))
            text = tagsHelp();
    }

    // Repaints only when the text changed.
    if (text != savePanel.hoverHelp)
    {
        savePanel.hoverHelp = text;
        savePanel.repaint();
    }
}

//==============================================================================
void KVBankBrowser::confirm (const juce::String& question, std::function<void()> action)
{
    // Hides the save panel so only one panel shows, then lays out the warning panel explicitly,
    // since showing it does not call resized.
    savePanel.setVisible (false);
    warningPanel.resized();
    warningPanel.repaint();

    // The panel is hidden before the action runs, so an action that itself calls confirm leaves
    // its new question showing.
    warningPanel.onOk = [this, action = std::move (action)]
    {
        warningPanel.setVisible (false);
        if (action)
            action();
    };
    warningPanel.onCancel = [this] { warningPanel.setVisible (false); };

    // The message is set after the panel is shown; the repaint that follows draws it.
    warningPanel.setVisible (true);
    warningPanel.message = question;
    warningPanel.repaint();
    warningPanel.toFront (true);
}
