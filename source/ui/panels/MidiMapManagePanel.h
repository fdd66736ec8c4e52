#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class PluginProcessor;

namespace t46p
{
// One row of the mapping table.
struct MidiMapRow
{
    int cc = 0;               // controller number, 0..127
    juce::String paramId;     // the mapped parameter's ID
    juce::String displayName; // its name (at most 64 characters), or the ID when the tree lacks it
};

// The MIDI mapping manager: an overlay panel inside the editor that lists the processor's learned
// controller mappings as a table, searches and sorts them, removes one parameter's mappings or all
// of them after asking, loads and saves mapping files (through the editor's callbacks) and stores
// the current map as the default map. While visible it re-reads the map twice a second, since
// learning happens on the audio thread. Message thread only.
class MidiMapManagePanel : public juce::Component, public juce::TableListBoxModel, public juce::Timer
{
public:
    // Asks before a destructive action, or shows a note after one, over the whole panel.
    class ConfirmOverlay : public juce::Component
    {
    public:
        ConfirmOverlay();
        ~ConfirmOverlay() override;

        juce::String message;
        std::function<void()> onConfirm, onCancel;
        juce::TextButton deleteButton { "Delete" }, cancelButton { "Cancel" };

        // A note with one button ("OK") instead of a question; OK runs onCancel.
        void setNoticeMode (bool notice);
        bool isNotice() const noexcept { return noticeMode; }

        void paint (juce::Graphics&) override;
        void resized() override;

        juce::Rectangle<int> getBoxBounds() const noexcept;

    private:
        bool noticeMode = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmOverlay)
    };

    // The panel's look: the framework's default drawing in the window's colours and typeface,
    // with button captions sized to the buttons.
    class PanelLAF : public juce::LookAndFeel_V4
    {
    public:
        PanelLAF();
        ~PanelLAF() override;

        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        // The framework's header column with the window's typeface and a sort arrow that shows
        // on the dark header.
        void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                    int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                    int columnFlags) override;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelLAF)
    };

    enum ColumnIds
    {
        parameterColumn = 1,
        ccColumn = 2,
        channelColumn = 3,
        modeColumn = 4,
        clearColumn = 5
    };

    explicit MidiMapManagePanel (PluginProcessor& processor);
    ~MidiMapManagePanel() override;

    // Filled in by the editor; an empty callback does nothing.
    std::function<void()> onLoad, onSave, onClose;

    // Re-reads the map, filters, sorts and repaints.
    void refresh();

    // Shows the confirmation over the panel; Delete runs the action, then the panel re-reads the
    // map. An action returns a note to show afterwards (a failed save), or nothing.
    void askConfirm (const juce::String& message, std::function<juce::String()> action);
    // Shows a note with an OK button over the panel.
    void showNotice (const juce::String& message);

    // The button actions, also reachable for the editor's tests.
    void clearAllClicked();
    void setDefaultClicked();
    void removeRow (int row);

    const std::vector<MidiMapRow>& getAllRows() const noexcept { return allRows; }
    const std::vector<MidiMapRow>& getVisibleRows() const noexcept { return visibleRows; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    juce::TableListBox& getTable() noexcept { return table; }
    ConfirmOverlay& getConfirmOverlay() noexcept { return confirmOverlay; }
    juce::TextButton& getClearAllButton() noexcept { return clearAllButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getSetDefaultButton() noexcept { return setDefaultButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }

    static inline const juce::String placeholderText { "Search by parameter name, ID or CC number" };
    static inline const juce::String emptyMapText {
        "No MIDI mappings yet -- use the MIDI Learn button in the header."
    };

    // Component
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;

    // Timer
    void timerCallback() override;

private:
    void rebuildRows();
    void applyFilter();
    void sortVisibleRows();
    // Writes the changed map to the current map file; a note when that failed, else empty.
    juce::String saveAfterChange (const juce::String& whatChanged);

    PluginProcessor* processor;
    std::vector<MidiMapRow> allRows;
    std::vector<MidiMapRow> visibleRows;
    int sortColumnId = ccColumn;
    bool sortForwards = true;

    juce::Label titleLabel { {}, "MIDI Mappings" };
    juce::TextEditor searchBox;
    juce::TableListBox table;
    juce::TextButton clearAllButton { "Clear All" }, loadButton { "Load..." }, saveButton { "Save..." },
        setDefaultButton { "Set As Default" }, closeButton { "Close" };
    PanelLAF lookAndFeel;
    ConfirmOverlay confirmOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapManagePanel)
};
} // namespace t46p
