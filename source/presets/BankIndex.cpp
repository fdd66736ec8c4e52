#include "presets/BankIndex.h"

#include "presets/PresetStoreInternal.h"
#include "shared/NameText.h"
#include "shared/ProcessorSnapshot.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
bool toldToStop (const juce::Thread* thread) { return thread != nullptr && thread->threadShouldExit(); }

std::atomic<int> cutShort { 0 };

// toldToStop in the middle of a walk, counted.
bool stopsTheWalk (const juce::Thread* thread)
{
    if (!toldToStop (thread))
        return false;
    ++cutShort;
    return true;
}

enum class ChildKind
{
    folder,
    regularFile,
    otherFile // a pipe, socket or device: counted, but opening it could block the walk for good
};

struct Child
{
    juce::String name; // empty when the name's bytes are not UTF-8 the framework can hold
    std::string rawName;
    ChildKind kind;
    juce::int64 timeMs; // whole seconds times 1000, as the framework's directory listing reports it

    bool isListable() const noexcept { return name.isNotEmpty(); }
};

// A file under the exact name of an unfinished save, a regular file with one link, last written
// longer ago than any write in flight takes; whether it reads as a whole preset is still open.
struct StrayCandidate
{
    std::string rawName;
    PresetStore::FileIdentity seen;
};

// The visible children of a folder in the order the system lists them. Hidden names and symbolic
// links (to files or folders) are left out: they never count and are never entered. One lstat-like
// call per child, relative to the open folder; the folder is closed again before the caller goes
// deeper, so deep trees do not pile up open descriptors.
//
// Hidden temporary files of writes (PresetStore::isTemporaryFile) are left out too. Files that may
// be stale unfinished saves (hidden or not) are named in `strays` when given.
std::vector<Child> listChildren (const juce::String& folderPath, std::vector<StrayCandidate>* strays,
                                 juce::int64 nowSeconds)
{
    const auto hasStrayName = [strays] (const char* rawName)
    {
        if (strays == nullptr)
            return false;
        // A look at the bytes first: every file of the bank passes here on every walk.
        const auto length = std::strlen (rawName);
        constexpr size_t kSuffixLength = 7; // ".t46tmp"
        if (std::strstr (rawName, "_temp") == nullptr &&
            (length <= kSuffixLength || std::strcmp (rawName + length - kSuffixLength, ".t46tmp") != 0))
            return false;
        juce::String name;
        return NameText::fromFileSystem (rawName, name) && PresetStore::isUnfinishedSaveName (name);
    };
    const auto addIfStale = [strays, nowSeconds] (const char* rawName, const struct stat& info)
    {
        if (S_ISREG (info.st_mode) && info.st_nlink == 1 &&
            nowSeconds - static_cast<juce::int64> (info.st_mtime) >= PresetStore::kStaleTemporarySeconds)
            strays->push_back ({ rawName, PresetStore::detail::identityFromStat (info) });
    };

    std::vector<Child> children;
    DIR* dir = opendir (folderPath.toRawUTF8());
    if (dir == nullptr)
        return children;

    const int fd = dirfd (dir);
    while (const auto* de = readdir (dir))
    {
        if (de->d_name[0] == '.')
        {
            struct stat info;
            if (hasStrayName (de->d_name) && fstatat (fd, de->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                addIfStale (de->d_name, info);
            continue;
        }

        struct stat info;
        if (fstatat (fd, de->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK (info.st_mode))
            continue;
        if (hasStrayName (de->d_name))
            addIfStale (de->d_name, info);

        const auto kind = S_ISDIR (info.st_mode)   ? ChildKind::folder
                          : S_ISREG (info.st_mode) ? ChildKind::regularFile
                                                   : ChildKind::otherFile;
        // A name the framework cannot hold (NameText) still counts in the fingerprint, by its bytes,
        // but is never indexed or entered.
        juce::String name;
        if (!NameText::fromFileSystem (de->d_name, name))
            name.clear();
        children.push_back ({ name, de->d_name, kind, static_cast<juce::int64> (info.st_mtime) * 1000 });
    }
    closedir (dir);
    return children;
}

// String::hashCode64 of prefix + text, given the hash of prefix: the hash runs over code points as
// h = 101 h + c, so the folder's part is hashed once and not again for every child.
std::uint64_t continueHash (std::uint64_t prefixHash, const juce::String& text)
{
    std::uint64_t h = prefixHash;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = 101 * h + static_cast<std::uint64_t> (p.getAndAdvance());
    return h;
}

// The same over the bytes of a name that is not UTF-8: it has no code points, and a change of it
// must still change the fingerprint.
std::uint64_t continueHashOfBytes (std::uint64_t prefixHash, const std::string& bytes)
{
    std::uint64_t h = prefixHash;
    for (const auto byte : bytes)
        h = 101 * h + static_cast<unsigned char> (byte);
    return h;
}

// Preset files the index holds: the preset extension in any letter case, and never one of the atomic
// writer's temporary files, which exist only while a save is under way.
bool isIndexedPresetName (const juce::String& name)
{
    return PresetStore::hasPresetExtension (name) &&
           !PresetStore::isTemporaryFileName (name.dropLastCharacters (Product::presetExtension.length()));
}

juce::String stemOf (const juce::String& name) { return name.dropLastCharacters (Product::presetExtension.length()); }

BankIndex::Entry unreadEntry (const juce::String& path, const juce::String& name, juce::int64 mtime,
                              const juce::String& folderText)
{
    BankIndex::Entry e;
    e.path = path;
    e.mtime = mtime;
    e.haystack = PresetStore::foldForSearch (stemOf (name) + " " + folderText);
    e.flags = 0;
    return e;
}

BankIndex::Entry readEntry (const juce::String& path, const juce::String& name, bool regularFile, juce::int64 mtime,
                            const juce::String& folderText)
{
    BankIndex::Entry e;
    e.path = path;
    e.mtime = mtime;

    ProcessorSnapshot snapshot;
    e.flags = BankIndex::kReadFlag;
    if (regularFile && PresetStore::loadPreset (juce::File (path), snapshot))
    {
        e.flags = static_cast<std::uint16_t> (e.flags | BankIndex::kValidFlag);
        e.note = snapshot.note;
        e.tags = snapshot.tags;
        for (const auto& tag : e.tags)
            e.foldedTags.add (PresetStore::foldForSearch (tag));
    }

    e.haystack = PresetStore::foldForSearch (stemOf (name) + " " + folderText + " " + e.note + " " +
                                             e.tags.joinIntoString (" "));
    return e;
}

struct Walk
{
    const juce::Thread* thread;
    BankIndex* index;
    const BankIndex* previous;
    int* readBudget;
    int rootPathLength; // characters of the root's path, to cut folder texts from full paths

    // When given: for each entry appended, its row in `previous` when copied from there, else -1.
    std::vector<int>* previousRows = nullptr;

    juce::int64 nowSeconds = 0; // since 1970, for telling stale temporary files
};

// folderText: the folder's path relative to the root (empty for the root itself).
std::uint64_t walkFolder (const Walk& w, const juce::String& folderPath, const juce::String& folderText)
{
    std::uint64_t sum = 0;
    const auto prefix = folderPath.endsWithChar ('/') ? folderPath : folderPath + "/";
    const auto prefixHash = static_cast<std::uint64_t> (prefix.hashCode64());

    std::vector<StrayCandidate> strays;
    const auto children = listChildren (folderPath, w.index != nullptr ? &strays : nullptr, w.nowSeconds);
    for (const auto& stray : strays)
    {
        // A whole preset is never swept; one already found whole, and unchanged since, is not read
        // again.
        const auto path = prefix + juce::String (juce::CharPointer_UTF8 (stray.rawName.c_str()));
        bool knownWhole = false;
        if (w.previous != nullptr)
        {
            const auto it = w.previous->wholeStrays.find (path);
            knownWhole = it != w.previous->wholeStrays.end() && it->second == stray.seen;
        }
        ProcessorSnapshot snapshot;
        if (knownWhole || PresetStore::loadPreset (juce::File (path), snapshot))
            w.index->wholeStrays[path] = stray.seen;
        else
            w.index->staleTemporaries.push_back (path);
    }

    for (const auto& child : children)
    {
        if (stopsTheWalk (w.thread))
            return 0;

        // Unsigned, so the sum wraps instead of overflowing.
        sum += (child.isListable() ? continueHash (prefixHash, child.name)
                                   : continueHashOfBytes (prefixHash, child.rawName)) +
               static_cast<std::uint64_t> (child.timeMs);
        if (!child.isListable())
            continue;

        if (child.kind == ChildKind::folder)
        {
            const auto path = prefix + child.name;
            sum += walkFolder (w, path, path.substring (w.rootPathLength).trimCharactersAtStart ("/"));
            if (stopsTheWalk (w.thread))
                return 0;
            continue;
        }

        if (w.index == nullptr)
            continue;

        if (!isIndexedPresetName (child.name))
            continue;

        const auto path = prefix + child.name;
        if (w.previous != nullptr)
        {
            if (const auto* old = w.previous->find (path);
                old != nullptr && old->mtime == child.timeMs && old->wasRead())
            {
                w.index->entries.push_back (*old);
                if (w.previousRows != nullptr)
                    w.previousRows->push_back (static_cast<int> (old - w.previous->entries.data()));
                continue;
            }
        }

        if (w.readBudget == nullptr || *w.readBudget <= 0)
        {
            ++w.index->unreadCount;
            if (w.previousRows != nullptr)
                w.previousRows->push_back (-1);
            w.index->entries.push_back (unreadEntry (path, child.name, child.timeMs, folderText));
            continue;
        }

        if (stopsTheWalk (w.thread))
            return 0;
        --*w.readBudget;
        if (w.previousRows != nullptr)
            w.previousRows->push_back (-1);
        w.index->entries.push_back (
            readEntry (path, child.name, child.kind == ChildKind::regularFile, child.timeMs, folderText));
    }

    return sum;
}

// Whole paths in natural order ignoring case (String::compareNatural).
//
// Every path starts with the root's path, and the comparison only carries state across a shared
// prefix through its "first character" rule, so comparing from the separator after the root gives
// the same answer as comparing whole paths, in about half the time for a bank deep in the home folder.
//
// File names are outside input and nothing promises that the natural comparison (blank skipping,
// leading zeros) is a strict weak order for every set of names, so the sort must stay inside the
// range whatever the comparison answers: a merge sort does, an introsort may not. The exact comparison breaks ties so
// the order does not depend on the order the system listed the files in.
void sortByPath (std::vector<BankIndex::Entry>& entries, const juce::String& rootPath)
{
    const int cut = rootPath.endsWithChar ('/') ? rootPath.length() - 1 : rootPath.length();

    struct Key
    {
        juce::String tail;
        size_t row;
    };
    std::vector<Key> keys;
    keys.reserve (entries.size());
    for (size_t row = 0; row < entries.size(); ++row)
        keys.push_back ({ entries[row].path.substring (cut), row });

    std::stable_sort (keys.begin(), keys.end(),
                      [] (const Key& a, const Key& b)
                      {
                          const int c = a.tail.compareNatural (b.tail, false);
                          return c != 0 ? c < 0 : a.tail.compare (b.tail) < 0;
                      });

    std::vector<BankIndex::Entry> sorted;
    sorted.reserve (entries.size());
    for (const auto& k : keys)
        sorted.push_back (std::move (entries[k.row]));
    entries = std::move (sorted);
}
// When the walk found exactly the files of the previous index (the usual case: nothing was added,
// removed or renamed), the previous index already holds them in path order, and each entry just goes
// back to its old row. False when the sets differ; the entries are then untouched.
bool takeOrderFromPrevious (std::vector<BankIndex::Entry>& entries, const std::vector<int>& previousRows,
                            const BankIndex* previous)
{
    if (previous == nullptr || previousRows.size() != entries.size() || entries.size() != previous->entries.size())
        return false;
    // Walked paths are unique, so rows that are all valid are a permutation of the previous rows.
    if (std::any_of (previousRows.begin(), previousRows.end(), [] (int row) { return row < 0; }))
        return false;

    std::vector<BankIndex::Entry> ordered (entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        ordered[static_cast<size_t> (previousRows[i])] = std::move (entries[i]);
    entries = std::move (ordered);
    return true;
}

juce::int64 walkFrom (const juce::File& root, const juce::File& folder, Walk w)
{
    const auto rootPath = root.getFullPathName();
    const auto folderPath = folder.getFullPathName();
    const auto folderText = folder != root && PresetStore::liesWithin (folder, root)
                                ? folderPath.substring (rootPath.length()).trimCharactersAtStart ("/")
                                : juce::String();
    w.rootPathLength = rootPath.length();
    w.nowSeconds = static_cast<juce::int64> (std::time (nullptr));
    return static_cast<juce::int64> (walkFolder (w, folderPath, folderText));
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
    staleTemporaries.clear();
    wholeStrays.clear();
}

//==============================================================================
juce::int64 walkBank (const juce::File& root, const juce::File& folder, const juce::Thread* thread, BankIndex* index,
                      const BankIndex* previous, int* readBudget)
{
    return walkFrom (root, folder, { thread, index, previous, readBudget, 0 });
}

bool buildIndex (const juce::File& root, const juce::Thread* thread, BankIndex& index, const BankIndex* previous,
                 int readBudget)
{
    if (!root.isDirectory())
        return false;

    index.reset();
    int budget = readBudget;
    std::vector<int> previousRows;
    previousRows.reserve (previous != nullptr ? previous->entries.size() : 0);
    index.fingerprint = walkFrom (root, root, { thread, &index, previous, &budget, 0, &previousRows });

    if (toldToStop (thread))
        return false;

    if (!takeOrderFromPrevious (index.entries, previousRows, previous))
        sortByPath (index.entries, root.getFullPathName());

    index.pathToRow.clear();
    index.pathToRow.reserve (index.entries.size());
    for (size_t row = 0; row < index.entries.size(); ++row)
        index.pathToRow[index.entries[row].path] = static_cast<int> (row);

    return true;
}

int walksCutShort() noexcept { return cutShort.load(); }

juce::int64 fingerprintTermOf (const juce::File& item)
{
    struct stat info;
    if (lstat (item.getFullPathName().toRawUTF8(), &info) != 0 || S_ISLNK (info.st_mode))
        return 0;
    return static_cast<juce::int64> (static_cast<std::uint64_t> (item.getFullPathName().hashCode64()) +
                                     static_cast<std::uint64_t> (info.st_mtime) * 1000);
}
