/*
 * Makes the category list a drop target for string drags that name a preset file or carry the
 * folder prefix. While a drag moves, its position becomes a row index reported through
 * onDragHover. That report is reset to -1 when the drag leaves and before a drop. On a drop,
 * onDrop receives the description and the row.
 */
#include "CatListBox.h"

#include "presets/PresetStore.h"

const juce::String CatListBox::folderDragPrefix { "T46FOLDER:" };

CatListBox::CatListBox (const juce::String& name) : BrowserListBox (name) {}

CatListBox::~CatListBox()
{
    // Both callbacks are cleared first, so no drag event reaches the owner during teardown.
    onDragHover = nullptr;
    onDrop = nullptr;
}

bool CatListBox::isInterestedInDragSource (const SourceDetails& details)
{
    if (!details.description.isString())
        return false;
    // Preset files are listed whatever the letter case of their extension, so they drag as such.
    const auto text = details.description.toString();
    return PresetStore::hasPresetExtension (text) || text.startsWith (folderDragPrefix);
}

int CatListBox::rowAt (juce::Point<int> position) const { return getRowContainingPosition (position.x, position.y); }

void CatListBox::reportHover (int row)
{
    if (onDragHover)
        onDragHover (row);
}

void CatListBox::itemDragEnter (const SourceDetails& details) { reportHover (rowAt (details.localPosition)); }

void CatListBox::itemDragMove (const SourceDetails& details) { reportHover (rowAt (details.localPosition)); }

void CatListBox::itemDragExit (const SourceDetails&) { reportHover (-1); }

void CatListBox::itemDropped (const SourceDetails& details)
{
    // The row is read before the hover is reset, so the owner gets the row under the drop point.
    const int row = rowAt (details.localPosition);
    reportHover (-1);
    if (onDrop)
        onDrop (details.description.toString(), row);
}
