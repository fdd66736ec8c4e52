#pragma once

#include "BrowserListBox.h"

// The browser's category list (Favorites, Search and the bank's folders). It is also where presets
// and folders are dropped: it reports the row under a drag and hands a drop to its owner.
class CatListBox : public BrowserListBox, public juce::DragAndDropTarget
{
public:
    explicit CatListBox (const juce::String& name);
    ~CatListBox() override;

    // The category row under a drag in progress, -1 when the drag leaves or ends.
    std::function<void (int)> onDragHover;

    // A drop: the drag's description and the row under the drop point (-1 when not on a row).
    std::function<void (const juce::String&, int)> onDrop;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // Drag descriptions: a preset's full path, or this prefix and a folder's full path.
    static const juce::String folderDragPrefix;

private:
    int rowAt (juce::Point<int> position) const;
    void reportHover (int row);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CatListBox)
};
