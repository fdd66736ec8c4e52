#include "presets/BankIndex.h"

#include "presets/PresetStore.h"
#include "processor/ProcessorSnapshot.h"

#include <algorithm>

#include <sys/stat.h>

namespace
{
bool toldToStop (const juce::Thread* thread) { return thread != nullptr && thread->threadShouldExit(); }

enum class ChildKind
{
    skipped, // hidden or a symbolic link: not indexed, not in the fingerprint, never entered
    folder,
    regularFile,
    otherFile // a pipe, socket or device: counted, but opening it could block the walk for good
};

// One lstat per child, so a link is seen as a link and not as what it points to.
ChildKind classify (const juce::File& child)
{
    if (child.getFileName().startsWithChar ('.'))
        return ChildKind::skipped;

    struct stat info
    {
    };
    if (lstat (child.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode))
        return ChildKind::skipped;
    if (S_ISDIR (info.st_mode))
        return ChildKind::folder;
    return S_ISREG (info.st_mode) ? ChildKind::regularFile : ChildKind::otherFile;
}

// Preset files the index holds: the preset extension in any letter case, and never one of the atomic
// writer's temporary files, which exist only while a save is under way.
bool isIndexedPresetFile (const juce::File& file)
{
    return PresetStore::hasPresetExtension (file.getFileName()) &&
           !PresetStore::isTemporaryFileName (file.getFileNameWithoutExtension());
}

// Fingerprint contribution of one listed child. Unsigned so the sum wraps instead of overflowing.
std::uint64_t childPrint (const juce::File& child, juce::int64 listedTimeMs)
{
    return static_cast<std::uint64_t> (child.getFullPathName().hashCode64()) +
           static_cast<std::uint64_t> (listedTimeMs);
}

BankIndex::Entry unreadEntry (const juce::File& file, juce::int64 mtime, const juce::String& folderText)
{
    BankIndex::Entry e;
    e.path = file.getFullPathName();
    e.mtime = mtime;
    e.haystack = PresetStore::foldForSearch (file.getFileNameWithoutExtension() + " " + folderText);
    e.flags = 0;
    return e;
}

BankIndex::Entry readEntry (const juce::File& file, bool regularFile, juce::int64 mtime, const juce::String& folderText)
{
    BankIndex::Entry e;
    e.path = file.getFullPathName();
    e.mtime = mtime;

    ProcessorSnapshot snapshot;
    e.flags = BankIndex::kReadFlag;
    if (regularFile && PresetStore::loadPreset (file, snapshot))
    {
        e.flags = static_cast<std::uint16_t> (e.flags | BankIndex::kValidFlag);
        e.note = snapshot.note;
        e.tags = snapshot.tags;
        for (const auto& tag : e.tags)
            e.foldedTags.add (PresetStore::foldForSearch (tag));
    }

    e.haystack = PresetStore::foldForSearch (file.getFileNameWithoutExtension() + " " + folderText + " " + e.note +
                                             " " + e.tags.joinIntoString (" "));
    return e;
}

std::uint64_t walkFolder (const juce::File& root, const juce::File& folder, const juce::Thread* thread,
                          BankIndex* index, const BankIndex* previous, int* readBudget)
{
    std::uint64_t sum = 0;

    // Lazily computed once per folder: the folder's path relative to the root, empty for the root.
    juce::String folderText;
    bool haveFolderText = false;

    for (const auto& child : juce::RangedDirectoryIterator (
             folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        if (toldToStop (thread))
            return 0;

        const auto file = child.getFile();
        const auto kind = classify (file);
        if (kind == ChildKind::skipped)
            continue;

        // The listing's own time (whole seconds): no extra system call per child.
        const auto listedTimeMs = child.getModificationTime().toMilliseconds();
        sum += childPrint (file, listedTimeMs);

        if (kind == ChildKind::folder)
        {
            sum += walkFolder (root, file, thread, index, previous, readBudget);
            if (toldToStop (thread))
                return 0;
            continue;
        }

        if (index == nullptr || !isIndexedPresetFile (file))
            continue;

        const auto path = file.getFullPathName();
        if (previous != nullptr)
        {
            if (const auto* old = previous->find (path); old != nullptr && old->mtime == listedTimeMs && old->wasRead())
            {
                index->entries.push_back (*old);
                continue;
            }
        }

        if (!haveFolderText)
        {
            folderText = folder == root ? juce::String() : folder.getRelativePathFrom (root);
            haveFolderText = true;
        }

        if (readBudget == nullptr || *readBudget <= 0)
        {
            ++index->unreadCount;
            index->entries.push_back (unreadEntry (file, listedTimeMs, folderText));
            continue;
        }

        if (toldToStop (thread))
            return 0;
        --*readBudget;
        index->entries.push_back (readEntry (file, kind == ChildKind::regularFile, listedTimeMs, folderText));
    }

    return sum;
}
} // namespace

//==============================================================================
const BankIndex::Entry* BankIndex::find (const juce::String& fullPath) const
{
    const auto it = pathToRow.find (fullPath);
    if (it == pathToRow.end() || it->second < 0 || static_cast<size_t> (it->second) >= entries.size())
        return nullptr;
    return &entries[static_cast<size_t> (it->second)];
}

void BankIndex::reset()
{
    entries.clear();
    pathToRow.clear();
    unreadCount = 0;
    fingerprint = 0;
}

//==============================================================================
juce::int64 walkBank (const juce::File& root, const juce::File& folder, const juce::Thread* thread, BankIndex* index,
                      const BankIndex* previous, int* readBudget)
{
    return static_cast<juce::int64> (walkFolder (root, folder, thread, index, previous, readBudget));
}

bool buildIndex (const juce::File& root, const juce::Thread* thread, BankIndex& index, const BankIndex* previous,
                 int readBudget)
{
    if (!root.isDirectory())
        return false;

    index.reset();
    int budget = readBudget;
    index.fingerprint = walkBank (root, root, thread, &index, previous, &budget);

    if (toldToStop (thread))
        return false;

    // Whole paths in natural order ignoring case. File names are outside input and the natural
    // comparison is not a strict weak order for every pair of strings, so the sort must be one that
    // stays inside the range whatever the comparison answers: a merge sort does, an introsort may not.
    // The exact comparison breaks ties so the order does not depend on the listing's order.
    std::stable_sort (index.entries.begin(), index.entries.end(),
                      [] (const BankIndex::Entry& a, const BankIndex::Entry& b)
                      {
                          const int c = a.path.compareNatural (b.path, false);
                          return c != 0 ? c < 0 : a.path.compare (b.path) < 0;
                      });

    index.pathToRow.clear();
    index.pathToRow.reserve (index.entries.size());
    for (size_t row = 0; row < index.entries.size(); ++row)
        index.pathToRow[index.entries[row].path] = static_cast<int> (row);

    return true;
}
