#include "presets/BankListing.h"

#include "presets/PresetStore.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

void walkFolders (const juce::File& folder, juce::Array<juce::File>& folders)
{
    // Read with the system's directory calls rather than the framework's iterator, which stats and
    // access-checks every preset file on the way: the browser runs this on the message thread for
    // every re-read, and a bank of thousands of presets holds few folders but many files.
    DIR* dir = opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return;

    juce::Array<juce::File> children;
    const int fd = dirfd (dir);
    while (const auto* de = readdir (dir))
    {
        if (de->d_name[0] == '.')
            continue;
        if (de->d_type != DT_DIR && de->d_type != DT_UNKNOWN)
            continue; // files and symbolic links are never entered

        struct stat info;
        if (fstatat (fd, de->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (info.st_mode))
            continue;
        children.add (folder.getChildFile (juce::String::fromUTF8 (de->d_name)));
    }
    closedir (dir);

    for (const auto& sub : children)
    {
        folders.add (sub);
        walkFolders (sub, folders);
    }
}

juce::Array<juce::File> listPresetsInFolder (const juce::File& folder)
{
    // Listed with "*" and filtered here: the directory iterator matches wildcards with the file
    // system's letter case, and 'Warm.t46preset' is as much a preset as 'Warm.T46Preset'.
    juce::Array<juce::File> presets;
    for (const auto& child : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto file = child.getFile();
        const auto name = file.getFileName();
        if (!PresetStore::hasPresetExtension (name) || name.startsWith ("._"))
            continue;
        presets.add (file);
    }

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
