#include "presets/BankListing.h"

#include "presets/PresetStoreInternal.h"
#include "shared/NameText.h"

#include <algorithm>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// Reads a folder's entries with the system's calls rather than the framework's iterator: the
// iterator stats and access-checks every preset file on the way (the browser runs these listings on
// the message thread for every re-read), and it hands over names whose bytes the framework cannot
// hold. Each entry is passed to `visit` with its raw name and the folder's descriptor; "." and ".."
// are never passed.
template <typename Visit>
void forEachEntry (const juce::File& folder, Visit&& visit)
{
    if (!NameText::isSafeToHold (folder.getFullPathName()))
        return;
    DIR* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return;

    const int fd = dirfd (dir);
    while (const auto* de = readdir (dir))
    {
        const std::string name (de->d_name);
        if (name == "." || name == "..")
            continue;
        visit (name, fd, de->d_type);
    }
    closedir (dir);
}

bool isRealFolder (int folderFd, const std::string& name, unsigned char type)
{
    if (type != DT_DIR && type != DT_UNKNOWN)
        return false; // files and symbolic links are never entered
    struct stat info;
    return fstatat (folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
}

// A folder by the framework's rules for listing files: anything stat follows to a folder. A link to
// a file, a dangling link or a pipe counts as a file, as the framework's listing counted it.
bool followsToFolder (int folderFd, const std::string& name)
{
    struct stat info;
    return fstatat (folderFd, name.c_str(), &info, 0) == 0 && S_ISDIR (info.st_mode);
}
} // namespace

void walkFolders (const juce::File& folder, juce::Array<juce::File>& folders)
{
    juce::Array<juce::File> children;
    forEachEntry (folder,
                  [&] (const std::string& raw, int fd, unsigned char type)
                  {
                      juce::String name;
                      if (raw[0] == '.' || !isRealFolder (fd, raw, type) ||
                          !NameText::fromFileSystem (raw.c_str(), name))
                          return;
                      // Appended, never parsed: a folder named "~x" is a folder of the bank.
                      if (const auto child = PresetStore::appendName (folder, name); child != juce::File())
                          children.add (child);
                  });

    for (const auto& sub : children)
    {
        folders.add (sub);
        walkFolders (sub, folders);
    }
}

juce::Array<juce::File> listPresetsInFolder (const juce::File& folder, int* namesNotShown)
{
    // Listed with all names and filtered here: 'Warm.t46preset' is as much a preset as
    // 'Warm.T46Preset'.
    juce::Array<juce::File> presets;
    int unlistable = 0;
    forEachEntry (folder,
                  [&] (const std::string& raw, int fd, unsigned char type)
                  {
                      const bool preset = PresetStore::detail::endsWithPresetExtensionBytes (raw, true) &&
                                          raw.rfind ("._", 0) != 0 && !followsToFolder (fd, raw);
                      juce::String name;
                      if (!NameText::fromFileSystem (raw.c_str(), name))
                      {
                          // Shown nowhere, so counted: a subfolder or a preset whose name is not UTF-8.
                          if (preset || (raw[0] != '.' && isRealFolder (fd, raw, type)))
                              ++unlistable;
                          return;
                      }
                      if (preset)
                          if (const auto file = PresetStore::appendName (folder, name); file != juce::File())
                              presets.add (file);
                  });
    if (namesNotShown != nullptr)
        *namesNotShown = unlistable;

    // A merge sort: names are outside input and nothing promises that the natural comparison inside
    // the path order is a strict weak order for every set of them; an introsort could then run past
    // the ends of the array, a merge sort cannot.
    std::stable_sort (presets.begin(), presets.end(),
                      [] (const juce::File& a, const juce::File& b)
                      { return PresetStore::comparePathsByComponent (a, b) < 0; });

    for (int i = 1; i < presets.size(); ++i)
    {
        if (presets.getReference (i).getFileNameWithoutExtension().equalsIgnoreCase ("Default"))
        {
            presets.move (i, 0);
            break;
        }
    }

    return presets;
}
