#include "presets/PathCheckPass.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace PresetStore::detail
{
namespace
{
    // Reading a folder whole costs about a sixth of a system call for each entry in it, looking
    // up one name a whole call (measured on ext4); a folder is read whole only where that is
    // cheaper, judged by its size: a folder of 40,000 presets holding a few starred ones is not.
    constexpr long long kEntriesPerLookup = 6;
    // Bytes a folder's size grows by for each entry of a preset's name on ext4 and btrfs (about
    // 20 on tmpfs, which only makes a listing there a little more eager).
    constexpr long long kFolderBytesPerEntry = 32;
    // Fewer names than this in a folder are looked up one by one: opening, reading and closing a
    // folder is itself a few calls.
    constexpr long long kFewestNamesToList = 8;

    std::string joined (const std::string& folder, std::string_view name)
    {
        std::string path;
        path.reserve (folder.size() + 1 + name.size());
        if (folder != "/")
            path += folder;
        path += '/';
        path += name;
        return path;
    }

    std::string_view folderOf (std::string_view path, size_t slash)
    {
        return slash == 0 ? std::string_view ("/") : path.substr (0, slash);
    }
} // namespace

std::string withLinksResolved (const std::string& path)
{
    std::string head = path, tail;
    for (;;)
    {
        struct stat st
        {
        };
        if (::lstat (head.c_str(), &st) == 0)
        {
            char* real = ::realpath (head.c_str(), nullptr);
            if (real == nullptr)
                return {};
            std::string resolved (real);
            std::free (real);
            if (tail.empty())
                return resolved;
            return (resolved == "/" ? "" : resolved) + "/" + tail;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return {};

        const auto slash = head.find_last_of ('/');
        if (slash == std::string::npos || head == "/")
            return {};
        const auto name = head.substr (slash + 1);
        tail = tail.empty() ? name : name + "/" + tail;
        head = slash == 0 ? std::string ("/") : head.substr (0, slash);
    }
}

//==============================================================================
PathCheckPass::PathCheckPass (Texts* textsToUse) : texts (textsToUse) {}

void PathCheckPass::expect (const juce::File& root, const juce::StringArray& relativePaths)
{
    rootPath = root.getFullPathName();
    expectedPaths = relativePaths; // shares the texts: the views below stay valid for the pass
    for (const auto& relative : expectedPaths)
    {
        const std::string_view text (relative.toRawUTF8());
        const auto slash = text.find_last_of ('/');
        ++expected[slash == std::string_view::npos ? std::string_view() : text.substr (0, slash)];
    }
}

juce::File PathCheckPass::placeNamedBy (const juce::File& root, const juce::String& relativePath,
                                        juce::File (*judge) (const juce::File&, const juce::String&))
{
    if (texts == nullptr)
        return judge (root, relativePath);

    const auto& path = root.getFullPathName();
    const bool sameRoot =
        path.toRawUTF8() == texts->root.toRawUTF8() || std::strcmp (path.toRawUTF8(), texts->root.toRawUTF8()) == 0;
    if (!textPass.has_value())
    {
        if (!sameRoot)
        {
            texts->places.clear();
            texts->root = path;
        }
        textPass.emplace (texts->places);
    }
    else if (!sameRoot)
        return judge (root, relativePath); // a second root in one pass: not kept

    return textPass->get (relativePath, [&] { return judge (root, relativePath); });
}

PathCheckPass::Entry PathCheckPass::lookAt (const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat (path.c_str(), &st) == 0)
        return S_ISLNK (st.st_mode) ? Entry::link : (S_ISDIR (st.st_mode) ? Entry::folder : Entry::notFolder);
    return errno == ENOENT || errno == ENOTDIR ? Entry::absent : Entry::unknown;
}

PathCheckPass::Folder& PathCheckPass::folderAt (std::string_view path)
{
    if (const auto known = folders.find (path); known != folders.end())
        return *known->second;

    auto& folder = folderStore.emplace_back();
    folder.path = std::string (path);
    folders.emplace (folder.path, &folder);

    // Resolved as withLinksResolved resolves it: a link is followed; anything else (or nothing
    // yet) lies where its parent leads, under its own name.
    const auto slash = folder.path.find_last_of ('/');
    if (slash == std::string::npos || folder.path == "/")
        folder.real = withLinksResolved (folder.path);
    else if (const auto entry = lookAt (folder.path); entry == Entry::link)
        folder.real = withLinksResolved (folder.path);
    else if (entry != Entry::unknown)
    {
        const auto& parent = folderAt (folderOf (folder.path, slash)).real;
        if (!parent.empty())
            folder.real = joined (parent, std::string_view (folder.path).substr (slash + 1));
    }

    const auto namesExpected = namesExpectedIn (path);
    if (!folder.real.empty() && namesExpected >= kFewestNamesToList)
        readWhole (folder, namesExpected);
    return folder;
}

long long PathCheckPass::namesExpectedIn (std::string_view path) const
{
    // The folder as `expect` names it: relative to the root, "" for the root itself.
    const std::string_view root (rootPath.toRawUTF8());
    if (root.empty())
        return 0;
    std::string_view relative;
    if (path.size() > root.size() && path.compare (0, root.size(), root) == 0 && path[root.size()] == '/')
        relative = path.substr (root.size() + 1);
    else if (path != root)
        return 0;
    const auto found = expected.find (relative);
    return found != expected.end() ? found->second : 0;
}

void PathCheckPass::readWhole (Folder& folder, long long namesExpected)
{
    struct stat st
    {
    };
    if (::stat (folder.path.c_str(), &st) != 0)
    {
        // Nothing there, or a file on the way: every name in it is looked up in vain.
        folder.listed = errno == ENOENT || errno == ENOTDIR;
        return;
    }
    if (!S_ISDIR (st.st_mode))
    {
        folder.listed = true; // a file: the same
        return;
    }
    // A listing says what is in a folder; looking a name up also needs the right to search it.
    if (namesExpected * kEntriesPerLookup * kFolderBytesPerEntry < static_cast<long long> (st.st_size) ||
        ::access (folder.path.c_str(), X_OK) != 0)
        return;
    listEntries (folder);
}

void PathCheckPass::listEntries (Folder& folder)
{
    DIR* dir = ::opendir (folder.path.c_str());
    if (dir == nullptr)
    {
        folder.listed = errno == ENOENT || errno == ENOTDIR;
        return;
    }
    struct Listed
    {
        size_t at, length;
        Entry type;
    };
    std::vector<Listed> listed;
    while (const auto* entry = ::readdir (dir))
    {
        auto type = Entry::unknown; // the file system does not say: looked up by name when asked
        if (entry->d_type == DT_LNK)
            type = Entry::link;
        else if (entry->d_type == DT_DIR)
            type = Entry::folder;
        else if (entry->d_type != DT_UNKNOWN)
            type = Entry::notFolder;
        const auto length = std::strlen (entry->d_name);
        listed.push_back ({ folder.names.size(), length, type });
        folder.names.append (entry->d_name, length);
    }
    ::closedir (dir);

    folder.entries.reserve (listed.size());
    for (const auto& l : listed)
        folder.entries.emplace (std::string_view (folder.names).substr (l.at, l.length), l.type);
    folder.listed = true;
}

std::vector<std::string_view> PathCheckPass::namesFoldingLike (Folder& folder, std::string_view name)
{
    if (!folder.listed)
    {
        struct stat st
        {
        };
        if (::stat (folder.path.c_str(), &st) != 0 || !S_ISDIR (st.st_mode))
            return {};
        listEntries (folder);
    }
    if (!folder.foldIndexed)
    {
        folder.foldIndexed = true;
        folder.byFold.reserve (folder.entries.size());
        for (const auto& [entry, type] : folder.entries)
            if (entry != "." && entry != "..")
                folder.byFold.emplace (FavouriteKeys::foldedHash (entry), entry);
    }
    std::vector<std::string_view> names;
    const auto [from, to] = folder.byFold.equal_range (FavouriteKeys::foldedHash (name));
    for (auto it = from; it != to; ++it)
        if (FavouriteKeys::foldAlike (it->second, name))
            names.push_back (it->second);
    return names;
}

std::vector<std::string> PathCheckPass::namesFoldingLike (const juce::String& folderPath, std::string_view name)
{
    std::vector<std::string> names;
    for (const auto& n : namesFoldingLike (folderAt (folderPath.toRawUTF8()), name))
        names.emplace_back (n);
    return names;
}

juce::StringArray PathCheckPass::placesSpelledAlike (const juce::File& root, const juce::String& relativePath,
                                                     int limit)
{
    // Folders that fold alike are few: a handful of spellings of one name at most, kept within a
    // bound all the same.
    constexpr size_t kMostPartialPaths = 64;
    const std::string top (root.getFullPathName().toRawUTF8());
    const std::string_view path (relativePath.toRawUTF8());
    std::vector<std::string> reached { std::string() }, next; // relative, as spelled on disk
    for (size_t from = 0; from <= path.size() && !reached.empty();)
    {
        const auto slash = std::min (path.find ('/', from), path.size());
        const auto component = path.substr (from, slash - from);
        const bool final = slash == path.size();
        const auto most = final ? static_cast<size_t> (std::max (limit, 0)) : kMostPartialPaths;
        next.clear();
        for (const auto& partial : reached)
        {
            auto names = namesFoldingLike (folderAt (partial.empty() ? top : top + "/" + partial), component);
            // A component spelled as a name in its folder is that name alone: "Pads/Warm" never
            // leads into "pads" beside "Pads".
            if (std::find (names.begin(), names.end(), component) != names.end())
                names.assign (1, component);
            for (const auto& name : names)
            {
                if (next.size() >= most)
                    break;
                next.push_back (partial.empty() ? std::string (name) : partial + "/" + std::string (name));
            }
        }
        reached.swap (next);
        from = slash + 1;
    }

    juce::StringArray places;
    for (const auto& place : reached)
        places.add (juce::String::fromUTF8 (place.data(), static_cast<int> (place.size())));
    return places;
}

juce::File PathCheckPass::asSpelledOnDisk (const juce::File& file)
{
    const auto& path = file.getFullPathName();
    if (!lastOutsideListing || (path.toRawUTF8() != lastPath.toRawUTF8() && path != lastPath))
        return file;
    const auto names = namesFoldingLike (file.getParentDirectory().getFullPathName(), file.getFileName().toRawUTF8());
    return names.size() == 1
               ? file.getSiblingFile (juce::String::fromUTF8 (names[0].data(), static_cast<int> (names[0].size())))
               : file;
}

const std::string& PathCheckPass::resolvedFolder (const juce::String& path)
{
    // Asked for the same root with every path.
    const std::string_view text (path.toRawUTF8());
    if (lastFolderAsked == nullptr || lastFolderAsked->path != text)
        lastFolderAsked = &folderAt (text);
    return lastFolderAsked->real;
}

std::string PathCheckPass::resolved (const juce::String& path)
{
    lastPath = path;
    last = Entry::unknown;
    lastOutsideListing = false;
    const std::string_view text (path.toRawUTF8());
    const auto slash = text.find_last_of ('/');
    if (slash == std::string_view::npos || text == "/")
        return withLinksResolved (std::string (text));

    const auto name = text.substr (slash + 1);
    auto& folder = folderAt (folderOf (text, slash));
    auto entry = Entry::unknown;
    if (folder.listed)
    {
        const auto found = folder.entries.find (name);
        entry = found != folder.entries.end() ? found->second : Entry::absent;
    }
    if (entry == Entry::unknown)
    {
        entry = lookAt (std::string (text));
        // Found without a listing: the name may be spelled otherwise on disk where its file system
        // ignores letter case. Asked once a folder, by the name in swapped case.
        if (entry != Entry::absent && entry != Entry::unknown)
        {
            if (folder.ignoresCase < 0)
                folder.ignoresCase = ignoresCase (folder.path, name);
            lastOutsideListing = folder.ignoresCase > 0;
        }
    }
    else if (entry == Entry::absent && !namesFoldingLike (folder, name).empty())
    {
        // A listing holds each name as spelled on disk; a file system that ignores letter case
        // finds it under another spelling too. Asked only where the listing holds one.
        entry = lookAt (std::string (text));
        lastOutsideListing = entry != Entry::absent && entry != Entry::unknown;
    }
    last = entry;

    // A link leads wherever it points; anything else (or nothing yet) lies where its folder
    // leads, under its own name.
    if (entry == Entry::link)
        return withLinksResolved (std::string (text));
    if (entry == Entry::unknown || folder.real.empty())
        return {};
    return joined (folder.real, name);
}

int PathCheckPass::ignoresCase (const std::string& folder, std::string_view name)
{
    std::string swapped (name);
    bool cased = false;
    for (auto& ch : swapped)
    {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char> (ch - 'a' + 'A');
        else if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char> (ch - 'A' + 'a');
        else
            continue;
        cased = true;
    }
    if (!cased)
        return -1; // this name cannot tell; the next one may
    const auto entry = lookAt (joined (folder, swapped));
    return entry != Entry::absent && entry != Entry::unknown ? 1 : 0;
}

bool PathCheckPass::existsAsFile (const juce::File& file) const
{
    const auto& path = file.getFullPathName();
    if (last == Entry::unknown || last == Entry::link ||
        (path.toRawUTF8() != lastPath.toRawUTF8() && std::strcmp (path.toRawUTF8(), lastPath.toRawUTF8()) != 0))
        return file.existsAsFile();
    return last == Entry::notFolder;
}
} // namespace PresetStore::detail
