#pragma once

#include <juce_core/juce_core.h>

#include "presets/TextMemo.h"

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace PresetStore::detail
{
// The path with every symbolic link in it resolved. A path that does not exist yet resolves
// through its deepest existing ancestor, with the missing rest appended as written (it cannot
// hold a link). Empty when an existing entry cannot be resolved: a dangling or looping link, or
// a folder we may not search.
std::string withLinksResolved (const std::string& path);

// What the file system says about many paths in one pass of the path gate over them (one read of
// the favourites list), asked once per folder instead of once per path: resolving the links of
// every folder above each of 5,000 keys cost a dozen system calls a key, and took most of a rebuild
// of the Favorites list. Each folder is resolved once per pass, from its parent and its own
// entry; a folder that holds many of the paths asked about is read whole once, and each of its
// entries is then known by its type in that listing (a link is still followed every time). Made
// for one pass and dropped with it: a link or file changed between two passes is seen by the
// second. One thread.
class PathCheckPass
{
public:
    // The gate's verdicts on the texts of paths below one root, kept from one pass to the next
    // (where a text leads before the file system is asked depends on that text and the root alone).
    struct Texts
    {
        juce::String root;
        TextMemo<juce::File> places;
    };

    // `texts`: where to take and keep the gate's text verdicts (none: each is judged afresh).
    explicit PathCheckPass (Texts* texts = nullptr);

    // Says which paths (relative to `root`, as the gate takes them) the pass will be asked about,
    // so that it can tell which folders are worth reading whole. A guide to the cost only: each
    // path is still decided when it is asked about, whether it was announced or not.
    void expect (const juce::File& root, const juce::StringArray& relativePaths);

    // judge (root, relativePath), the gate's verdict on the text; kept in the texts given.
    juce::File placeNamedBy (const juce::File& root, const juce::String& relativePath,
                             juce::File (*judge) (const juce::File&, const juce::String&));

    // withLinksResolved (path), for a folder.
    const std::string& resolvedFolder (const juce::String& path);

    // withLinksResolved (path): its folder from what the pass knows, its own entry from the
    // folder's listing when the folder was read whole, else looked at now.
    std::string resolved (const juce::String& path);

    // What juce::File::existsAsFile says (something there that is no folder, links followed), for
    // the path resolved last taken from what was known of it then; the system is asked again
    // only for a link or another path.
    bool existsAsFile (const juce::File& file) const;

    // The file under the name its folder's listing has, for the path resolved last, when the system
    // found it where that listing lacks the name as written, or in a folder that ignores letter
    // case (exFAT, FAT: one spelling is held, and found under every other). Else the file itself.
    juce::File asSpelledOnDisk (const juce::File& file);

    // The names in a folder (read whole for this, whatever its size) that fold, as favourite keys
    // do, to what `name` folds to, in no particular order. None where the folder cannot be read.
    std::vector<std::string> namesFoldingLike (const juce::String& folderPath, std::string_view name);

    // The places below `root` that `relativePath` may mean, as spelled on disk ("/" between
    // components); at most `limit`. Component by component: the name as written where its folder
    // holds it, else every name there that folds alike.
    juce::StringArray placesSpelledAlike (const juce::File& root, const juce::String& relativePath, int limit);

private:
    enum class Entry
    {
        unknown,
        absent,
        folder,
        notFolder,
        link
    };

    struct Folder
    {
        std::string path;
        std::string real; // resolved; empty when it cannot be
        bool listed = false;
        std::string names;                                   // when listed: the names in it, end to end
        std::unordered_map<std::string_view, Entry> entries; // ... and each one's type
        int ignoresCase = -1; // whether its file system finds a name in swapped case: 1, 0, -1 not known
        bool foldIndexed = false;
        std::unordered_multimap<size_t, std::string_view> byFold; // when asked: the names by their folded hash
    };

    Folder& folderAt (std::string_view path);
    long long namesExpectedIn (std::string_view folderPath) const;
    void readWhole (Folder& folder, long long namesExpected);
    void listEntries (Folder& folder);
    std::vector<std::string_view> namesFoldingLike (Folder& folder, std::string_view name);
    static Entry lookAt (const std::string& path);
    static int ignoresCase (const std::string& folder, std::string_view name);

    Texts* texts;
    std::optional<TextMemo<juce::File>::Pass> textPass;
    juce::String rootPath;
    juce::StringArray expectedPaths;                    // the texts `expected` looks into
    std::unordered_map<std::string_view, int> expected; // relative folders, by paths announced in them
    std::deque<Folder> folderStore;
    std::unordered_map<std::string_view, Folder*> folders; // by path (viewing Folder::path)
    Folder* lastFolderAsked = nullptr;
    juce::String lastPath;
    Entry last = Entry::unknown;
    bool lastOutsideListing = false; // found by the system where it may be spelled otherwise on disk
};
} // namespace PresetStore::detail
