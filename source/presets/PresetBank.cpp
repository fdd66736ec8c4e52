#include "presets/FactorySource.h"
#include "presets/PresetStoreInternal.h"

#include "shared/NameText.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace PresetStore
{
namespace
{
    // A bank nested deeper than this is not a bank anybody made by hand; counting stops there so a
    // pathological tree cannot exhaust the message thread's stack.
    constexpr int kMaxCountDepth = 256;

    // One component of a path in the bank: not empty, not "." or "..", no separator, and bytes the
    // framework can hold (NameText). Everything else a file system allows (a leading '~' or dot,
    // blanks, control characters, backslashes) is an ordinary name here: paths are built by
    // appending it, never by parsing it, so it can neither climb out nor be read as a home folder.
    bool isAcceptableComponent (const juce::String& component)
    {
        return NameText::isSafeToHold (component) && component.isNotEmpty() && component != "." && component != ".." &&
               !component.containsChar ('/');
    }

    // The bytes of `path` after those of `folder` and one '/', when path lies below folder; compared
    // as bytes, so no character stepping is involved. Both are normalised full paths.
    bool bytesBelow (const juce::String& folder, const juce::String& path, juce::String& relative)
    {
        const char* f = folder.toRawUTF8();
        size_t n = std::strlen (f);
        while (n > 1 && f[n - 1] == '/')
            --n;

        const char* p = path.toRawUTF8();
        if (n == 0 || std::strncmp (p, f, n) != 0)
            return false;
        const char* rest = p + n;
        if (!(n == 1 && f[0] == '/'))
        {
            if (*rest != '/')
                return false;
            ++rest;
        }
        if (*rest == 0)
            return false;
        relative = juce::String (juce::CharPointer_UTF8 (rest));
        return true;
    }

    // Copies one factory file to a place that does not exist yet: written beside the target under a
    // temporary name, then renamed without replacing, so a file that appears meanwhile is kept.
    void copyWithoutReplacing (const juce::File& source, const juce::File& target)
    {
        juce::MemoryBlock data;
        if (!source.loadFileAsData (data))
            return;

        juce::File temporary;
        const int fd = detail::createTemporaryBeside (target, temporary);
        if (fd < 0)
            return;

        const bool written = detail::writeSyncAndClose (fd, data.getData(), data.getSize());
        if (!written || !renameNoReplace (temporary, target))
            ::unlink (temporary.getFullPathName().toRawUTF8());
    }

    void seedFrom (const juce::File& root, const juce::File& source)
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator (source, true, "*", juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                            juce::File::FollowSymlinks::noCycles))
        {
            // The framework's listing hands over whatever bytes a name has: a name it cannot hold is
            // skipped before any of its path functions sees it.
            const auto file = entry.getFile();
            juce::String relative;
            if (!NameText::isSafeToHold (file.getFullPathName()) ||
                !bytesBelow (source.getFullPathName(), file.getFullPathName(), relative) ||
                !detail::endsWithPresetExtension (file.getFileName(), false))
                continue;

            const auto target = resolveInsideFolder (root, relative);
            if (target == juce::File() || target.exists())
                continue;

            if (!target.getParentDirectory().createDirectory())
                continue;

            copyWithoutReplacing (file, target);
        }
    }

    void countBelow (const std::string& folder, int depth, int& all, int& presets)
    {
        if (depth > kMaxCountDepth)
            return;

        DIR* dir = ::opendir (folder.c_str());
        if (dir == nullptr)
            return;

        while (auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            if (name.empty() || name[0] == '.')
                continue; // hidden, "." and ".."

            const auto path = folder + "/" + name;
            struct stat st
            {
            };
            if (::lstat (path.c_str(), &st) != 0)
                continue;

            if (S_ISDIR (st.st_mode))
            {
                countBelow (path, depth + 1, all, presets);
                continue;
            }

            // A link is counted as the file it points to, but a linked folder is never entered: a
            // link cycle inside the bank would otherwise never end.
            if (S_ISLNK (st.st_mode) && (::stat (path.c_str(), &st) != 0 || S_ISDIR (st.st_mode)))
                continue;

            ++all;
            if (detail::endsWithPresetExtensionBytes (name, false))
                ++presets;
        }
        ::closedir (dir);
    }
} // namespace

//==============================================================================
juce::File appendName (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || !isAcceptableComponent (name) || !NameText::isSafeToHold (folder.getFullPathName()))
        return {};
    const auto path = folder.getFullPathName();
    return juce::File (path.endsWithChar ('/') ? path + name : path + "/" + name);
}

//==============================================================================
juce::File resolveInsideFolder (const juce::File& root, const juce::String& relativePath)
{
    return detail::resolveInsideFolder (root, relativePath, nullptr);
}

namespace
{
    // The gate's first half: where the text leads before the file system is asked (the text and
    // the root alone decide it), or the empty file when the text is refused.
    juce::File placeNamedBy (const juce::File& root, const juce::String& relativePath)
    {
        if (root == juce::File() || !NameText::isSafeToHold (relativePath) || relativePath.isEmpty() ||
            relativePath.startsWithChar ('/'))
            return {};

        const auto components = juce::StringArray::fromTokens (relativePath, "/", "");
        for (const auto& component : components)
            if (!isAcceptableComponent (component))
                return {};

        // Appended, never parsed: a leading '~' or dot in the text is part of a name.
        const auto rootPath = root.getFullPathName();
        if (!NameText::isSafeToHold (rootPath))
            return {};
        const juce::File place (rootPath + "/" + relativePath);
        juce::String below;
        if (!bytesBelow (rootPath, place.getFullPathName(), below) || below != relativePath)
            return {};
        return place;
    }

    bool liesInsideResolved (const std::string& realRoot, const std::string& realTarget)
    {
        return !realRoot.empty() && !realTarget.empty() && realTarget.compare (0, realRoot.size(), realRoot) == 0 &&
               (realRoot == "/" || (realTarget.size() > realRoot.size() && realTarget[realRoot.size()] == '/'));
    }
} // namespace

juce::File detail::resolveInsideFolder (const juce::File& root, const juce::String& relativePath, PathCheckPass* pass)
{
    const auto place =
        pass != nullptr ? pass->placeNamedBy (root, relativePath, placeNamedBy) : placeNamedBy (root, relativePath);
    if (place == juce::File())
        return {};

    // The text lies inside; where it leads must too. A link inside the bank to a folder or file
    // outside it would otherwise take a key, a save target or a bank check out of the bank. The
    // root is resolved as well: the bank itself may lie behind a link (a data folder on another
    // disk), which is no escape.
    const bool inside = pass != nullptr
                            ? liesInsideResolved (pass->resolvedFolder (root.getFullPathName()),
                                                  pass->resolved (place.getFullPathName()))
                            : liesInsideResolved (withLinksResolved (root.getFullPathName().toStdString()),
                                                  withLinksResolved (place.getFullPathName().toStdString()));
    return inside ? place : juce::File();
}

bool holdsVisibleEntries (const juce::File& folder)
{
    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
    {
        juce::ignoreUnused (entry);
        return true;
    }
    return false;
}

juce::File resolveInBank (const juce::String& relativePath)
{
    return resolveInsideFolder (getBankRoot(), relativePath);
}

juce::String relativePathInBank (const juce::File& file)
{
    const auto root = getBankRoot();
    juce::String relative;
    if (file == juce::File() || !NameText::isSafeToHold (file.getFullPathName()) ||
        !bytesBelow (root.getFullPathName(), file.getFullPathName(), relative))
        return {};

    // Only a path that leads back to this very file counts.
    return resolveInsideFolder (root, relative).getFullPathName() == file.getFullPathName() ? relative : juce::String();
}

bool isInsideBank (const juce::File& file) { return relativePathInBank (file).isNotEmpty(); }

juce::File bankPlaceFromPath (const juce::String& absolutePath)
{
    if (!NameText::isSafeToHold (absolutePath) || !absolutePath.startsWithChar ('/'))
        return {};
    const juce::File place (absolutePath);
    return isInsideBank (place) ? place : juce::File();
}

bool liesWithin (const juce::File& place, const juce::File& folder)
{
    juce::String relative;
    return place != juce::File() && folder != juce::File() && NameText::isSafeToHold (place.getFullPathName()) &&
           NameText::isSafeToHold (folder.getFullPathName()) &&
           (place.getFullPathName() == folder.getFullPathName() ||
            bytesBelow (folder.getFullPathName(), place.getFullPathName(), relative));
}

juce::File samePlaceUnder (const juce::File& place, const juce::File& oldFolder, const juce::File& newFolder)
{
    if (place.getFullPathName() == oldFolder.getFullPathName())
        return newFolder;
    juce::String relative;
    if (!NameText::isSafeToHold (place.getFullPathName()) || !NameText::isSafeToHold (newFolder.getFullPathName()) ||
        !bytesBelow (oldFolder.getFullPathName(), place.getFullPathName(), relative))
        return {};
    return juce::File (newFolder.getFullPathName() + "/" + relative);
}

juce::File childInBank (const juce::File& folder, const juce::String& name)
{
    if (!isAcceptableComponent (name))
        return {};

    const auto root = getBankRoot();
    if (folder.getFullPathName() == root.getFullPathName())
        return resolveInsideFolder (root, name);
    const auto relative = relativePathInBank (folder);
    if (relative.isEmpty())
        return {};
    return resolveInsideFolder (root, relative + "/" + name);
}

bool hasPresetExtension (const juce::String& fileName) { return detail::endsWithPresetExtension (fileName, true); }

//==============================================================================
juce::File computeBankRoot()
{
    juce::File base;
    if (const char* env = std::getenv ("XDG_DATA_HOME"))
    {
        const auto value = juce::String::fromUTF8 (env);
        if (value.isNotEmpty() && juce::File::isAbsolutePath (value))
            base = juce::File (value);
    }

    if (base == juce::File())
        base = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile (Product::manufacturer).getChildFile (Product::name).getChildFile ("Presets");
}

juce::Array<juce::File> factorySourceFolders()
{
    juce::Array<juce::File> folders;
    for (const auto* base : { "/usr/local/share", "/usr/share" })
        folders.add (juce::File (base)
                         .getChildFile (Product::manufacturer)
                         .getChildFile (Product::name)
                         .getChildFile ("Presets"));
    return folders;
}

juce::File prepareBankRoot (const juce::File& root, const juce::Array<juce::File>& factorySources)
{
    const bool existedBefore = root.exists();
    if (!existedBefore)
        root.createDirectory(); // a failure leaves the bank missing; every later use fails on its own

    if (existedBefore || !root.isDirectory())
        return root;

    // One factory folder only, even when it holds no presets.
    if (const auto source = FactorySource::choose (factorySources, root); source != juce::File())
        seedFrom (root, source);
    return root;
}

juce::File getBankRoot()
{
    // A function-local static: the first caller (any thread) creates and seeds the bank while any
    // other caller waits, and every later call returns the same folder.
    static const juce::File root = prepareBankRoot (computeBankRoot(), factorySourceFolders());
    return root;
}

juce::File getDefaultPresetFile() { return appendName (getBankRoot(), "Default" + Product::presetExtension); }

int readDefaultUiWidth()
{
    const auto file = getDefaultPresetFile();
    if (!file.existsAsFile())
        return 0;

    const auto root = parseXmlFileSafely (file);
    if (root == nullptr || !root->getTagName().equalsIgnoreCase (Product::stateType))
        return 0;

    for (auto* e : root->getChildIterator())
    {
        if (!e->getTagName().equalsIgnoreCase (Product::extraElement) ||
            e->getStringAttribute ("id") != Product::uiWidthKey)
            continue;

        const double v = e->getStringAttribute ("value").getDoubleValue();
        if (!std::isfinite (v))
            return 0;
        const double rounded = std::nearbyint (v); // halves go to the even neighbour
        if (rounded < kMinDefaultUiWidth || rounded > kMaxDefaultUiWidth)
            return 0;
        return static_cast<int> (rounded);
    }
    return 0;
}

bool storeWindowWidth (int widthPixels, FileIdentity* replaced, FileIdentity* written)
{
    return storeWindowWidthInDefault (widthPixels, replaced, written);
}

juce::Result makeFolderChain (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();
    if (const auto parent = folder.getParentDirectory(); parent != folder)
        if (const auto made = makeFolderChain (parent); made.failed())
            return made;
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
        return juce::Result::ok();
    const int error = errno;
    if (error == EEXIST && folder.isDirectory())
        return juce::Result::ok();
    return juce::Result::fail (std::strerror (error));
}

juce::Result createFolderChain (const juce::File& folder)
{
    getBankRoot();
    return makeFolderChain (folder);
}

bool renameNoReplace (const juce::File& source, const juce::File& target, int* error)
{
    int reason = 0;
    const auto fail = [&] (int e)
    {
        if (error != nullptr)
            *error = e != 0 ? e : EIO;
        return false;
    };

    const auto from = source.getFullPathName();
    const auto to = target.getFullPathName();
    if (from == to)
        return true;

    struct stat targetStat
    {
    };
    if (::lstat (to.toRawUTF8(), &targetStat) == 0)
    {
        // On a file system that ignores letter case the "target" of a case-only rename is the
        // source itself; moving it loses nothing.
        struct stat sourceStat
        {
        };
        const bool sameEntry = ::lstat (from.toRawUTF8(), &sourceStat) == 0 && sourceStat.st_dev == targetStat.st_dev &&
                               sourceStat.st_ino == targetStat.st_ino &&
                               source.getParentDirectory() == target.getParentDirectory() &&
                               source.getFileName().equalsIgnoreCase (target.getFileName());
        if (!sameEntry)
            return fail (EEXIST);
        return std::rename (from.toRawUTF8(), to.toRawUTF8()) == 0 || fail (errno);
    }

    int result = -1;
    reason = EINVAL; // RENAME_NOREPLACE taken for unsupported
    if (!detail::renameNoReplaceForcedUnsupported())
    {
        result = ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE);
        reason = errno;
    }
    if (result == 0)
        return true;

    if (reason != EINVAL && reason != ENOSYS)
        return fail (reason);

    // No RENAME_NOREPLACE here. A hard link fails when the target exists, so link then unlink moves
    // a file without ever replacing one; a folder cannot be linked and is refused.
    struct stat sourceStat
    {
    };
    if (::lstat (from.toRawUTF8(), &sourceStat) != 0)
        return fail (errno);
    if (S_ISDIR (sourceStat.st_mode))
        return fail (kCannotRenameSafely);

    const bool linked = !detail::hardLinksForcedUnsupported() && ::link (from.toRawUTF8(), to.toRawUTF8()) == 0;
    if (!linked)
    {
        reason = detail::hardLinksForcedUnsupported() ? EPERM : errno;
        // A file system without hard links either (exFAT and FAT through FUSE) answers EPERM, as a
        // folder or a file closed to the user would: where the user may change the folder and the
        // file, it is the file system that cannot, and the user is told so, not sent to look at
        // permissions that are fine.
        const bool userMay = ::access (target.getParentDirectory().getFullPathName().toRawUTF8(), W_OK | X_OK) == 0 &&
                             ::access (from.toRawUTF8(), R_OK | W_OK) == 0;
        if ((reason == EPERM || reason == EOPNOTSUPP || reason == ENOSYS) && userMay)
            return fail (kCannotRenameSafely);
        return fail (reason);
    }

    if (::unlink (from.toRawUTF8()) != 0)
    {
        reason = errno;
        ::unlink (to.toRawUTF8()); // undo: the new name is ours, the source still holds the data
        return fail (reason);
    }
    return true;
}

void countFolderContents (const juce::File& folder, int& presetCount, int& otherFileCount)
{
    presetCount = 0;
    otherFileCount = 0;
    if (!folder.isDirectory())
        return;

    int all = 0;
    countBelow (folder.getFullPathName().toStdString(), 0, all, presetCount);
    otherFileCount = std::max (0, all - presetCount);
}
} // namespace PresetStore
