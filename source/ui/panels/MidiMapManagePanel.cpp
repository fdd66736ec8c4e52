/*
 * Shows the MIDI controller mappings held by the processor's midiMap as a five-column table that
 * can be searched and sorted. Data moves in two steps: rebuildRows copies every mapping into
 * allRows, then applyFilter copies the rows that match the search into visibleRows and sorts them.
 * The table reads visibleRows through the model callbacks getNumRows and paintCell. While the
 * panel is visible, a timer repeats both steps. Removing mappings goes through ConfirmOverlay: the
 * overlay runs the action and rebuilds the rows, then shows a notice if the action returns text.
 * Load, Save and Close only call the owner's callbacks.
 */
#include "MidiMapManagePanel.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/EmbeddedFonts.h"
#include "ui/controls/Palette.h"
#include "ui/editor/MidiMappingTexts.h"

#include <algorithm>

namespace
{
constexpr int kRefreshMs = 500;    // the audio thread learns at any time; twice a second is enough
constexpr int kMaxNameLength = 64; // parameter names are cut to this many characters
constexpr float kCornerRadius = 8.0f;
constexpr float kOutlineThickness = 1.5f;
constexpr int kCellInset = 6;           // pixels left and right of a cell's text
constexpr int kMinNameColumnWidth = 80; // pixels
constexpr int kMinColumnWidth = 40;     // pixels, the four narrow columns
constexpr float kOddRowBrighter = 0.03f;
constexpr float kDimAlpha = 0.55f; // the overlay's veil over the panel

// Every colour on the panel and its look comes from this one shared palette.
const Palette& palette() { return Palette::get(); }

// The text of the actions that remove mappings: the amber the rest of the window marks its
// warnings and destructive confirmations with (pure red on the brown faces read harshly).
const juce::Colour& destructiveText() { return palette().amber; }

// Uses the embedded face when it is available; otherwise falls back to the framework's default
// font at the same height.
juce::Font regularFont (float height)
{
    const auto face = EmbeddedFonts::regular();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height);
}

// Same fallback as regularFont, but the fallback asks for the bold style, since only the embedded
// face is bold by itself.
juce::Font boldFont (float height)
{
    const auto face = EmbeddedFonts::bold();
    return face != nullptr ? juce::Font (face).withHeight (height) : juce::Font (height, juce::Font::bold);
}

// The framework's rounding of sizes: nearest integer, halves to even.
int px (double value) { return juce::roundToInt (value); }
} // namespace

namespace t46p
{
//==============================================================================
MidiMapManagePanel::PanelLAF::PanelLAF()
{
    const auto& p = palette();
    // The nine colours fill the framework's colour scheme slots in its fixed order: window, widget
    // and menu backgrounds, outline, default text, default fill, highlighted text, highlighted
    // fill, menu text.
    setColourScheme ({ p.raisedFill, p.fieldFill, p.menuFill, p.outline, p.textPrimary, p.buttonFace, p.textPrimary,
                       p.selectionFillStrong, p.textPrimary });
    setColour (juce::TextButton::buttonOnColourId, p.buttonFaceHover);
    setColour (juce::ComboBox::outlineColourId, p.buttonOutline); // the buttons' outline
    setColour (juce::ScrollBar::thumbColourId, p.textSecondary.withAlpha (0.55f));
}

MidiMapManagePanel::PanelLAF::~PanelLAF() = default;

juce::Font MidiMapManagePanel::PanelLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Button text scales with its button: a 30-pixel button gets a 12.6-pixel font.
    return regularFont (0.42f * static_cast<float> (buttonHeight));
}

void MidiMapManagePanel::PanelLAF::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                          const juce::String& columnName, int, int width, int height,
                                                          bool isMouseOver, bool isMouseDown, int columnFlags)
{
    // A pressed header cell gets the full highlight, and one under the mouse gets 62.5 % of its
    // alpha.
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);
    if (isMouseDown)
        g.fillAll (highlight);
    else if (isMouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> area (width, height);
    // The same 6-pixel side inset as the cells, so header titles line up with the text below them.
    area.reduce (kCellInset, 0);

    const auto textColour = header.findColour (juce::TableHeaderComponent::textColourId);
    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    // The arrow's room comes off the text area: a 24-pixel header gives a 12-pixel slot, and
    // reducing it by 2 and 6 leaves an 8 x 12 box for the triangle.
    if (forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        // Points up for ascending, down for descending, in the header's text colour.
        juce::Path arrow;
        // Unit triangle whose apex is at -0.8 or 0.8 in y; y grows downward, so -0.8 points up.
        // Scaling to fit keeps its proportions.
        arrow.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        g.setColour (textColour.withAlpha (0.7f));
        g.fillPath (arrow, arrow.getTransformToScaleToFit (
                               area.removeFromRight (height / 2).reduced (2, height / 4).toFloat(), true));
    }

    g.setColour (textColour);
    g.setFont (boldFont (0.5f * static_cast<float> (height)));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}

//==============================================================================
MidiMapManagePanel::ConfirmOverlay::ConfirmOverlay()
{
    // Nothing under the overlay can be clicked while it shows; a click beside the box does nothing.
    setInterceptsMouseClicks (true, true);

    deleteButton.setColour (juce::TextButton::textColourOffId, destructiveText());
    deleteButton.setColour (juce::TextButton::textColourOnId, destructiveText());

    // Copies, so that an action may set new callbacks while it runs.
    deleteButton.onClick = [this]
    {
        if (auto confirm = onConfirm)
            confirm();
    };
    cancelButton.onClick = [this]
    {
        if (auto cancel = onCancel)
            cancel();
    };

    addAndMakeVisible (deleteButton);
    addAndMakeVisible (cancelButton);
}

MidiMapManagePanel::ConfirmOverlay::~ConfirmOverlay() = default;

void MidiMapManagePanel::ConfirmOverlay::setNoticeMode (bool notice)
{
    // The two modes arrange the buttons differently, so the layout is redone at once.
    noticeMode = notice;
    deleteButton.setVisible (!notice);
    cancelButton.setButtonText (notice ? "OK" : "Cancel");
    resized();
}

juce::Rectangle<int> MidiMapManagePanel::ConfirmOverlay::getBoxBounds() const noexcept
{
    const int w = getWidth(), h = getHeight();
    // The box is 62 % of the overlay's width, kept within 220..520, and 45 % of its height, kept
    // within 120..320, centred. A 600 x 400 overlay gives a 372 x 180 box at (114, 110).
    const int bw = juce::jlimit (220, 520, px (0.62 * w));
    const int bh = juce::jlimit (120, 320, px (0.45 * h));
    return { w / 2 - bw / 2, h / 2 - bh / 2, bw, bh };
}

void MidiMapManagePanel::ConfirmOverlay::resized()
{
    const auto box = getBoxBounds();
    const int bw = box.getWidth(), bh = box.getHeight();
    // The button row is the bottom 30 % of the box, inset 6 % on each side, and its gap is 4 % of
    // the row. For a 372 x 180 box: rh 54, ix 22, rw 328, s 13, bwid 158.
    const int rh = juce::jmin (px (0.3 * bh), bh);
    const int ix = px (0.06 * bw);
    const int rw = juce::jmax (0, bw - 2 * ix);
    const int s = px (0.04 * rw);
    const int bwid = juce::jmin (rw / 2 - s / 2, rw);
    const juce::Rectangle<int> row (box.getX() + ix, box.getBottom() - rh, rw, rh);

    if (noticeMode)
    {
        // In notice mode the single OK button keeps the same width, centred in the row.
        cancelButton.setBounds (row.withSizeKeepingCentre (bwid, rh));
        return;
    }

    cancelButton.setBounds (row.getRight() - bwid, row.getY(), bwid, rh);
    // Delete gets what the Cancel button and the gap leave of the row. In the example that is 170
    // - 13 = 157 pixels at x 136, ending 13 pixels before Cancel at 306. The jmin keeps the width
    // from going negative.
    deleteButton.setBounds (row.getX(), row.getY(), (rw - bwid) - juce::jmin (s, rw - bwid), rh);
}

void MidiMapManagePanel::ConfirmOverlay::paint (juce::Graphics& g)
{
    const auto& p = palette();
    // The veil covers the whole panel, so the box reads as the only live part.
    g.fillAll (p.black.withAlpha (kDimAlpha));

    const auto box = getBoxBounds();
    const int bw = box.getWidth(), bh = box.getHeight();
    g.setColour (p.raisedFill);
    g.fillRoundedRectangle (box.toFloat(), kCornerRadius);
    g.setColour (p.outline);
    g.drawRoundedRectangle (box.toFloat().reduced (0.5f), kCornerRadius, kOutlineThickness);

    const int sideInset = px (0.06 * bw), verticalInset = px (0.1 * bh);
    auto textArea = box.reduced (sideInset, verticalInset);
    // The message area is the box less its insets and less the button row's height. For a
    // 180-pixel box: 180 - 36 - 54 = 90 pixels, so the text never reaches the buttons.
    textArea.setHeight (juce::jmax (0, textArea.getHeight() - px (0.3 * bh)));

    g.setColour (p.textPrimary);
    g.setFont (regularFont (0.11f * static_cast<float> (bh)));
    g.drawFittedText (message, textArea, juce::Justification::centred, 4);
}

//==============================================================================
MidiMapManagePanel::MidiMapManagePanel (PluginProcessor& owner) : processor (&owner)
{
    const auto& p = palette();

    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, p.textPrimary);
    titleLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (titleLabel);

    searchBox.setTextToShowWhenEmpty (placeholderText, p.textPlaceholder);
    searchBox.setColour (juce::TextEditor::backgroundColourId, p.fieldFill);
    searchBox.setColour (juce::TextEditor::outlineColourId, p.outline);
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, p.outline);
    searchBox.setColour (juce::TextEditor::textColourId, p.fieldText);
    searchBox.setColour (juce::TextEditor::highlightColourId, p.amber.withAlpha (0.45f));
    searchBox.setColour (juce::CaretComponent::caretColourId, p.amber);
    // The filter runs again on every keystroke.
    searchBox.onTextChange = [this] { applyFilter(); };
    addAndMakeVisible (searchBox);

    // The panel is its own table model: getNumRows, paintRowBackground, paintCell,
    // sortOrderChanged and cellClicked below answer the table.
    table.setModel (this);
    table.setColour (juce::ListBox::backgroundColourId, p.fieldFill);
    table.setColour (juce::ListBox::outlineColourId, p.outline);
    table.setOutlineThickness (1);
    // The columns share the table's whole width, so the outline and the vertical scroll bar take a
    // few pixels off the unnamed column rather than adding a horizontal scroll bar.
    table.getViewport()->setScrollBarsShown (true, false);
    auto& header = table.getHeader();
    header.setColour (juce::TableHeaderComponent::textColourId, p.textPrimary);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, p.raisedFill);
    header.setColour (juce::TableHeaderComponent::outlineColourId, p.outline);
    header.setColour (juce::TableHeaderComponent::highlightColourId, p.selectionFill);

    using Header = juce::TableHeaderComponent;
    // Only Parameter and CC may be sorted. The other three columns can be dragged and hidden, but
    // not sorted.
    const int sortableFlags = Header::visible | Header::sortable;
    const int plainFlags = Header::visible | Header::draggable | Header::appearsOnColumnMenu;
    // The minimum widths let the five columns share the narrowest table (344 pixels in the smallest
    // window) by the layout's proportions, so the Clear column never falls off its right edge.
    header.addColumn ("Parameter", parameterColumn, 260, kMinNameColumnWidth, -1, sortableFlags);
    header.addColumn ("MIDI CC", ccColumn, 80, kMinColumnWidth, -1, sortableFlags);
    header.addColumn ("Channel", channelColumn, 70, kMinColumnWidth, -1, plainFlags);
    header.addColumn ("Mode", modeColumn, 90, kMinColumnWidth, -1, plainFlags);
    header.addColumn ("", clearColumn, 70, kMinColumnWidth, -1, plainFlags);
    header.setSortColumnId (ccColumn, true);
    addAndMakeVisible (table);

    clearAllButton.setColour (juce::TextButton::textColourOffId, destructiveText());
    clearAllButton.setColour (juce::TextButton::textColourOnId, destructiveText());
    clearAllButton.onClick = [this] { clearAllClicked(); };
    loadButton.onClick = [this]
    {
        if (onLoad != nullptr)
            onLoad();
    };
    saveButton.onClick = [this]
    {
        if (onSave != nullptr)
            onSave();
    };
    setDefaultButton.onClick = [this] { setDefaultClicked(); };
    closeButton.onClick = [this]
    {
        if (onClose != nullptr)
            onClose();
    };
    // Each button gets the panel's look explicitly.
    for (auto* button : { &clearAllButton, &loadButton, &saveButton, &setDefaultButton, &closeButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        addAndMakeVisible (button);
    }

    // The table, the search box and the overlay's buttons take the same look from the panel.
    setLookAndFeel (&lookAndFeel);

    // The overlay is a hidden child until askConfirm or showNotice shows it.
    addChildComponent (confirmOverlay);

    // The table is filled before the panel is first shown.
    rebuildRows();
    applyFilter();
}

MidiMapManagePanel::~MidiMapManagePanel()
{
    // The timer stops first so no refresh runs mid-teardown. Then every look-and-feel reference to
    // the member lookAndFeel is cleared before it is destroyed, and the table stops calling back
    // into the panel.
    stopTimer();
    for (auto* button : { &clearAllButton, &loadButton, &saveButton, &setDefaultButton, &closeButton })
        button->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    table.setModel (nullptr);
}

//==============================================================================
void MidiMapManagePanel::refresh()
{
    // The mappings are read again because they may change at any time. The search text stays, so
    // the filter is kept.
    rebuildRows();
    applyFilter();
    table.updateContent();
    repaint();
}

void MidiMapManagePanel::rebuildRows()
{
    // One row per mapping, named by its parameter's name cut to 64 characters. When no parameter
    // has that id, the id itself is shown.
    allRows.clear();
    for (const auto& mapping : processor->midiMap.getMappings())
    {
        auto* parameter = processor->parameters.getParameter (mapping.parameterId);
        const auto name = parameter != nullptr ? parameter->getName (kMaxNameLength) : mapping.parameterId;
        allRows.push_back ({ mapping.controller, mapping.parameterId, name });
    }
}

void MidiMapManagePanel::applyFilter()
{
    // The search ignores case and surrounding spaces; an empty search shows every row.
    const auto needle = searchBox.getText().trim().toLowerCase();

    visibleRows.clear();
    for (const auto& row : allRows)
    {
        if (needle.isEmpty())
        {
            visibleRows.push_back (row);
            continue;
        }
        // The searched text joins the name, the id and "cc" with the number, so "cc7" finds
        // controller 7 but also 70 to 79.
        const auto haystack = (row.displayName + " " + row.paramId + " cc" + juce::String (row.cc)).toLowerCase();
        if (haystack.contains (needle))
            visibleRows.push_back (row);
    }

    sortVisibleRows();
    table.updateContent();
    table.repaint(); // rows keep their count when only their contents changed
}

void MidiMapManagePanel::sortVisibleRows()
{
    // From ascending controller order every time, so rows of one parameter keep ascending CC order
    // whichever way the names are sorted.
    std::sort (visibleRows.begin(), visibleRows.end(),
               [] (const MidiMapRow& a, const MidiMapRow& b) { return a.cc < b.cc; });

    // Names compare naturally and without case, so "Osc 2" comes before "Osc 10". Descending order
    // swaps the arguments instead of reversing the list, which keeps the stable pass's CC order
    // among equal names.
    const auto before = [this] (const MidiMapRow& a, const MidiMapRow& b)
    {
        if (sortColumnId == ccColumn)
            return a.cc < b.cc;
        return a.displayName.compareNatural (b.displayName, false) < 0;
    };
    std::stable_sort (visibleRows.begin(), visibleRows.end(),
                      [&] (const MidiMapRow& a, const MidiMapRow& b)
                      { return sortForwards ? before (a, b) : before (b, a); });
}

//==============================================================================
void MidiMapManagePanel::askConfirm (const juce::String& message, std::function<juce::String()> action)
{
    // The action returns a note; empty means nothing to report.
    confirmOverlay.message = message;
    confirmOverlay.setNoticeMode (false);
    confirmOverlay.onConfirm = [this, action]
    {
        // A null action just closes the overlay and refreshes.
        const auto note = action != nullptr ? action() : juce::String();
        confirmOverlay.setVisible (false);
        // The action changed midiMap, so the rows are rebuilt before the overlay's result shows.
        rebuildRows();
        applyFilter();
        table.updateContent();
        repaint();
        if (note.isNotEmpty())
            showNotice (note);
    };
    confirmOverlay.onCancel = [this] { confirmOverlay.setVisible (false); };

    // Covering the whole panel lets the overlay's veil block every other control while it asks.
    confirmOverlay.setBounds (getLocalBounds());
    confirmOverlay.setVisible (true);
    confirmOverlay.toFront (false);
    confirmOverlay.resized();
    confirmOverlay.repaint();
}

void MidiMapManagePanel::showNotice (const juce::String& message)
{
    // onConfirm may be the very function running now; the notice leaves it alone.
    confirmOverlay.message = message;
    confirmOverlay.setNoticeMode (true);
    // In notice mode the only button, OK, just hides the overlay.
    confirmOverlay.onCancel = [this] { confirmOverlay.setVisible (false); };

    confirmOverlay.setBounds (getLocalBounds());
    confirmOverlay.setVisible (true);
    confirmOverlay.toFront (false);
    confirmOverlay.resized();
    confirmOverlay.repaint();
}

juce::String MidiMapManagePanel::saveAfterChange (const juce::String& whatChanged)
{
    auto& map = processor->midiMap;
    // The dirty flag is read before saving. A successful save, or nothing to save, returns empty;
    // only a failed write of a pending change returns the warning.
    const bool pending = map.isDirty();
    if (map.saveIfDirty() || !pending)
        return {};
    return whatChanged + " for now, but the MIDI mappings file could not be written. The change is NOT saved.";
}

void MidiMapManagePanel::removeRow (int rowNumber)
{
    // The row index comes from the table, so it is checked against the current visibleRows.
    if (!juce::isPositiveAndBelow (rowNumber, static_cast<int> (visibleRows.size())))
        return;

    // A copy, because the action's rebuild replaces visibleRows.
    const auto row = visibleRows[static_cast<size_t> (rowNumber)];

    // Forgetting clears every controller of the parameter, so the question names them all.
    auto controllers = MidiMappingTexts::controllersMappedTo (processor->midiMap, row.paramId);
    // When the map lists no controllers for the parameter, the clicked row's CC is named, so the
    // question always names at least one.
    if (controllers.isEmpty())
        controllers.add (row.cc);

    // Singular or plural message to match the number of controllers removed.
    const auto whatChanged = controllers.size() > 1 ? "The MIDI mappings were removed" : "The MIDI mapping was removed";
    askConfirm (MidiMappingTexts::removeQuestion (row.displayName, controllers),
                [this, id = row.paramId, whatChanged]
                {
                    processor->midiMap.forgetParameter (id);
                    return saveAfterChange (whatChanged);
                });
}

void MidiMapManagePanel::clearAllClicked()
{
    // With no mappings there is nothing to confirm, so no question appears.
    const auto count = processor->midiMap.getMappings().size();
    if (count == 0)
        return;

    askConfirm ("Remove ALL " + juce::String (count) + " MIDI mappings?",
                [this]
                {
                    processor->midiMap.clearAll();
                    return saveAfterChange ("The MIDI mappings were cleared");
                });
}

void MidiMapManagePanel::setDefaultClicked()
{
    const auto file = MidiMap::getDefaultFile();
    // The current map is written to the default file. Only a failure is reported; success is
    // silent.
    if (!processor->midiMap.saveToFile (file))
        showNotice ("Could not write the default MIDI mappings file \"" + file.getFileName() +
                    "\". The default was NOT changed.");
}

//==============================================================================
void MidiMapManagePanel::visibilityChanged()
{
    // The timer runs only while the panel is visible, and the panel refreshes each time it
    // appears.
    if (isVisible())
    {
        refresh();
        startTimer (kRefreshMs);
    }
    else
    {
        stopTimer();
    }
}

void MidiMapManagePanel::timerCallback() { refresh(); }

void MidiMapManagePanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Every size scales with the panel, with floors. For 800 x 500: pad 18, title 42 (42.5 rounds
    // to even), search 35, buttons 42, rows 30, gap 10, which leaves the table 315 pixels high.
    const int pad = px (0.022 * w);
    const int titleH = juce::jmax (18, px (0.085 * h));
    const int searchH = juce::jmax (16, px (0.07 * h));
    const int buttonH = juce::jmax (20, px (0.085 * h));
    const int rowH = juce::jmax (14, px (0.06 * h));
    const int gap = juce::jmax (4, px (0.02 * h));

    juce::Rectangle<int> area (pad, pad, juce::jmax (0, w - 2 * pad), juce::jmax (0, h - 2 * pad));

    const auto titleArea = area.removeFromTop (juce::jmin (titleH, area.getHeight()));
    titleLabel.setBounds (titleArea);
    titleLabel.setFont (boldFont (0.62f * static_cast<float> (titleH)));

    area.removeFromTop (gap);
    searchBox.setBounds (area.removeFromTop (searchH));
    searchBox.setFont (regularFont (0.5f * static_cast<float> (searchH)));
    // Setting the font alone would not restyle text already typed, so existing text is restyled
    // too.
    searchBox.applyFontToAllText (searchBox.getFont());
    area.removeFromTop (gap);

    const auto buttonRow = area.removeFromBottom (buttonH);
    area.removeFromBottom (gap);
    table.setBounds (area);
    table.setRowHeight (rowH);
    table.setHeaderHeight (rowH);

    const int areaWidth = area.getWidth();
    auto& header = table.getHeader();
    // The shares add to 100 %: a 764-pixel table gives 321, 107, 107, 122 and 107, exactly 764.
    header.setColumnWidth (parameterColumn, px (0.42 * areaWidth));
    header.setColumnWidth (ccColumn, px (0.14 * areaWidth));
    header.setColumnWidth (channelColumn, px (0.14 * areaWidth));
    header.setColumnWidth (modeColumn, px (0.16 * areaWidth));
    header.setColumnWidth (clearColumn, px (0.14 * areaWidth));

    // Five equal slots, each button inset half a gap on both sides. At 764 wide with a 10-pixel
    // gap, slots are 152 and buttons 142.
    const int slot = buttonRow.getWidth() / 5;
    int index = 0;
    for (auto* button : { &clearAllButton, &loadButton, &saveButton, &setDefaultButton, &closeButton })
    {
        const int left = buttonRow.getX() + index++ * slot;
        button->setBounds (left + gap / 2, buttonRow.getY(), slot - 2 * (gap / 2), buttonRow.getHeight());
    }

    // The overlay follows the panel's size even while hidden, so it is in place when shown.
    confirmOverlay.setBounds (getLocalBounds());
}

void MidiMapManagePanel::paint (juce::Graphics& g)
{
    const auto& p = palette();
    const auto bounds = getLocalBounds().toFloat();

    g.setGradientFill (
        juce::ColourGradient (p.midiPanelTop, 0.0f, 0.0f, p.midiPanelBottom, 0.0f, bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, kCornerRadius);

    // The stroke is drawn half a pixel in, so it stays inside the panel's bounds.
    const juce::Rectangle<float> edge (0.5f, 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                       juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (p.outline);
    g.drawRoundedRectangle (edge, kCornerRadius, kOutlineThickness);
}

void MidiMapManagePanel::paintOverChildren (juce::Graphics& g)
{
    // The hint shows only when there are no mappings at all, not when the search hides every row.
    if (!allRows.empty())
        return;

    const int w = getWidth(), h = getHeight();
    const int side = px (0.08 * w);
    // 28 % down, but never over the table's header, which reaches that far in a short panel.
    const int belowHeader = table.getY() + table.getHeaderHeight() + table.getRowHeight() / 2;
    // For an 800 x 500 panel the table starts at 115 and has a 30-pixel header. The hint's top is
    // max(140, 115 + 30 + 15) = 160, kept within the panel.
    const int top = juce::jmin (juce::jmax (px (0.28 * h), belowHeader), h);
    const juce::Rectangle<int> area (side, top, juce::jmax (0, w - 2 * side), h - top);

    g.setColour (palette().textSecondary);
    // The hint text is never smaller than 13 pixels.
    g.setFont (regularFont (juce::jmax (13.0f, 0.035f * static_cast<float> (h))));
    g.drawFittedText (emptyMapText, area, juce::Justification::centredTop, 3);
}

//==============================================================================
int MidiMapManagePanel::getNumRows() { return static_cast<int> (visibleRows.size()); }

void MidiMapManagePanel::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    const auto& p = palette();
    // Odd rows are slightly brighter to stripe the table.
    if (rowIsSelected)
        g.fillAll (p.selectionFill);
    else
        g.fillAll ((rowNumber % 2) != 0 ? p.fieldFill.brighter (kOddRowBrighter) : p.fieldFill);
}

void MidiMapManagePanel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // Guards against an index outside the current visible rows.
    if (!juce::isPositiveAndBelow (rowNumber, static_cast<int> (visibleRows.size())))
        return;

    const auto& p = palette();
    const auto& row = visibleRows[static_cast<size_t> (rowNumber)];
    const juce::Rectangle<int> area (kCellInset, 0, juce::jmax (0, width - 2 * kCellInset), height);
    const float rowHeight = static_cast<float> (height);
    // Cell text is 48 % of the row height.
    g.setFont (regularFont (0.48f * rowHeight));

    switch (columnId)
    {
    case parameterColumn:
        g.setColour (p.textPrimary);
        g.drawFittedText (row.displayName, area, juce::Justification::centredLeft, 1);
        break;
    case ccColumn:
        g.setColour (p.textPrimary);
        g.drawFittedText ("CC " + juce::String (row.cc), area, juce::Justification::centred, 1);
        break;
    case channelColumn:
        // A mapping answers its controller on every channel and sets the absolute value.
        g.setColour (p.textSecondary);
        g.drawFittedText ("Any", area, juce::Justification::centred, 1);
        break;
    case modeColumn:
        g.setColour (p.textSecondary);
        g.drawFittedText ("Absolute", area, juce::Justification::centred, 1);
        break;
    case clearColumn:
    {
        // On the baseline of the row's other texts: the smaller bold face centred on its own
        // height would sit higher than the words beside it.
        const auto rowFont = regularFont (0.48f * rowHeight);
        // The baseline is the regular font's centred box plus its ascent. The smaller bold "Clear"
        // is set on it so it sits level with its neighbours.
        const float baseline = (rowHeight - rowFont.getHeight()) * 0.5f + rowFont.getAscent();
        juce::GlyphArrangement caption;
        caption.addCurtailedLineOfText (boldFont (0.44f * rowHeight), "Clear", 0.0f, baseline,
                                        static_cast<float> (area.getWidth()), true);
        // The caption is centred by its measured width, because the glyphs were laid out from x 0.
        const float captionWidth = caption.getBoundingBox (0, -1, true).getWidth();
        g.setColour (destructiveText());
        caption.draw (
            g,
            juce::AffineTransform::translation (
                static_cast<float> (area.getX()) + (static_cast<float> (area.getWidth()) - captionWidth) * 0.5f, 0.0f));
        break;
    }
    default:
        break;
    }
}

void MidiMapManagePanel::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // Only these two columns are sortable, and a sort on any other column is ignored.
    if (newSortColumnId != parameterColumn && newSortColumnId != ccColumn)
        return;

    sortColumnId = newSortColumnId;
    sortForwards = isForwards;
    sortVisibleRows();
    table.updateContent();
    table.repaint();
    repaint();
}

void MidiMapManagePanel::cellClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    // A click anywhere in the Clear cell asks to forget that row's parameter.
    if (columnId == clearColumn) // any mouse button
        removeRow (rowNumber);
}
} // namespace t46p
