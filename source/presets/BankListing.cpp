#include "presets/BankListing.h"

#include "presets/PresetStore.h"
#include "presets/PresetStoreInternal.h"
#include "shared/NameText.h"
#include "shared/SharedConstants.h"

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace
{
// A file name prepared once for the natural order of juce::String::compareNatural (ignoring case):
// its code points upper-cased, with the character classes that comparison asks about. Sorting a
// folder of 40,000 presets compares names some 600,000 times; asking the C library about every
// character of both names each time made the sort alone take a fifth of a second.
struct NaturalName
{
    explicit NaturalName (const juce::String& name)
    {
        for (auto p = name.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            const auto upper = juce::CharacterFunctions::toUpperCase (c);
            units.push_back (
                { static_cast<char32_t> (upper),
                  static_cast<std::uint8_t> (
                      (juce::CharacterFunctions::isWhitespace (c) ? kSpace : 0) | (c >= '0' && c <= '9' ? kDigit : 0) |
                      (juce::CharacterFunctions::isLetterOrDigit (upper) ? kLetterOrDigit : 0)) });
        }
        units.push_back ({ 0, 0 }); // every loop below stops here: no class, and code point 0
    }

    static constexpr std::uint8_t kSpace = 1, kDigit = 2, kLetterOrDigit = 4;

    char32_t at (size_t i) const noexcept { return units[i].codePoint; }
    bool is (size_t i, std::uint8_t cls) const noexcept { return (units[i].classes & cls) != 0; }

    struct Unit
    {
        char32_t codePoint;
        std::uint8_t classes;
    };
    std::vector<Unit> units;
};

// Digit runs where one starts with a zero: compared digit by digit, as fractions.
int compareDigitsLeft (const NaturalName& a, size_t i, const NaturalName& b, size_t j) noexcept
{
    for (;; ++i, ++j)
    {
        const bool digit1 = a.is (i, NaturalName::kDigit), digit2 = b.is (j, NaturalName::kDigit);
        if (!(digit1 || digit2))
            return 0;
        if (!digit1)
            return -1;
        if (!digit2)
            return 1;
        if (a.at (i) != b.at (j))
            return a.at (i) < b.at (j) ? -1 : 1;
    }
}

// Other digit runs: the longer number is larger, else the first differing digit decides.
int compareDigitsRight (const NaturalName& a, size_t i, const NaturalName& b, size_t j) noexcept
{
    for (int bias = 0;; ++i, ++j)
    {
        const bool digit1 = a.is (i, NaturalName::kDigit), digit2 = b.is (j, NaturalName::kDigit);
        if (!(digit1 || digit2))
            return bias;
        if (!digit1)
            return -1;
        if (!digit2)
            return 1;
        if (a.at (i) != b.at (j) && bias == 0)
            bias = a.at (i) < b.at (j) ? -1 : 1;
    }
}

// The same result as compareNatural (other, false) on the two original names, step for step.
int compareNaturally (const NaturalName& a, const NaturalName& b) noexcept
{
    size_t i = 0, j = 0;
    for (bool firstLoop = true;; firstLoop = false)
    {
        const bool space1 = a.is (i, NaturalName::kSpace), space2 = b.is (j, NaturalName::kSpace);
        if (!firstLoop && space1 != space2)
        {
            if (a.at (i) == 0)
                return -1;
            if (b.at (j) == 0)
                return 1;
            return space2 ? 1 : -1;
        }

        while (space1 && a.is (i, NaturalName::kSpace))
            ++i;
        while (space2 && b.is (j, NaturalName::kSpace))
            ++j;

        if (a.is (i, NaturalName::kDigit) && b.is (j, NaturalName::kDigit))
        {
            const int result =
                (a.at (i) == '0' || b.at (j) == '0') ? compareDigitsLeft (a, i, b, j) : compareDigitsRight (a, i, b, j);
            if (result != 0)
                return result;
        }

        const bool alnum1 = a.is (i, NaturalName::kLetterOrDigit), alnum2 = b.is (j, NaturalName::kLetterOrDigit);
        const auto c1 = a.at (i++), c2 = b.at (j++);
        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
            continue;
        }
        if (alnum2 && !alnum1)
            return -1;
        if (alnum1 && !alnum2)
            return 1;
        return c1 < c2 ? -1 : 1;
    }
}
} // namespace

void walkFolders (const juce::File& folder, juce::Array<juce::File>& folders)
{
    // Read with the system's directory calls rather than the framework's iterator, which stats and
    // access-checks every preset file on the way: the browser runs this on the message thread for
    // every re-read, and a bank of thousands of presets holds few folders but many files.
    if (!NameText::isSafeToHold (folder.getFullPathName()))
        return;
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
        juce::String name;
        if (fstatat (fd, de->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR (info.st_mode) ||
            !NameText::fromFileSystem (de->d_name, name))
            continue;
        // Appended, never parsed: a folder named "~x" is a folder of the bank.
        if (const auto child = PresetStore::appendName (folder, name); child != juce::File())
            children.add (child);
    }
    closedir (dir);

    for (const auto& sub : children)
    {
        folders.add (sub);
        walkFolders (sub, folders);
    }
}

juce::Array<juce::File> listPresetsInFolder (const juce::File& folder, int* namesNotShown)
{
    // Read with the system's directory calls: the framework's iterator stats and access-checks every
    // entry, which for a folder of 40,000 presets costs more than the user will wait for. The type
    // the directory reports is enough for most entries; links and unknown types are looked up, and a
    // link counts when it leads to anything but a folder, as in the framework's file listing.
    // Hidden files count, resource-fork copies "._*" do not, and the extension may be in any letter
    // case ('Warm.t46preset' is as much a preset as 'Warm.T46Preset'). A name whose bytes the
    // framework cannot hold (NameText) is never turned into text: such presets and visible
    // subfolders are counted instead, so that the window can say why something is not shown.
    juce::Array<juce::File> presets;
    std::vector<NaturalName> names;
    std::vector<bool> isDefault; // named "Default" in any letter case
    int unlistable = 0;
    const auto prefix = juce::File::addTrailingSeparator (folder.getFullPathName());
    DIR* dir =
        NameText::isSafeToHold (folder.getFullPathName()) ? opendir (folder.getFullPathName().toRawUTF8()) : nullptr;
    if (dir != nullptr)
    {
        const int fd = dirfd (dir);
        while (const auto* de = readdir (dir))
        {
            const std::string raw (de->d_name);
            const bool safe = NameText::classify (de->d_name) != NameText::Form::malformed;
            const bool hidden = raw[0] == '.';
            if (de->d_type == DT_DIR)
            {
                if (!safe && !hidden)
                    ++unlistable; // a subfolder the folder list leaves out
                continue;
            }
            const bool presetName = PresetStore::detail::endsWithPresetExtensionBytes (raw, true) &&
                                    raw.rfind ("._", 0) != 0 && raw != "." && raw != "..";
            if (!presetName && (safe || hidden))
                continue;
            if (de->d_type != DT_REG)
            {
                struct stat info;
                if (fstatat (fd, de->d_name, &info, 0) == 0 && S_ISDIR (info.st_mode))
                {
                    // Where the system does not give the type: a real subfolder is counted as above.
                    if (!safe && !hidden && de->d_type == DT_UNKNOWN &&
                        fstatat (fd, de->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode))
                        ++unlistable;
                    continue;
                }
            }
            if (!presetName)
                continue;
            if (!safe)
            {
                ++unlistable;
                continue;
            }
            // Appended, never parsed: a name that begins with '~' is a name in this folder.
            const juce::String name (juce::CharPointer_UTF8 (de->d_name));
            if (PresetStore::isTemporaryFile (name))
                continue; // a write in flight, or the stray of a killed one: never a preset
            presets.add (juce::File::createFileWithoutCheckingPath (prefix + name));
            names.emplace_back (name);
            isDefault.push_back (name.length() == 7 + Product::presetExtension.length() &&
                                 name.startsWithIgnoreCase ("Default"));
        }
        closedir (dir);
    }
    if (namesNotShown != nullptr)
        *namesNotShown = unlistable;

    // Every file shares the folder, so the path order is the natural order of the names. A merge
    // sort: names are outside input and nothing promises that the natural comparison is a strict
    // weak order for every set of them; an introsort could then run past the ends of the array, a
    // merge sort cannot.
    std::vector<int> order (static_cast<size_t> (presets.size()));
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<int> (i);
    std::stable_sort (order.begin(), order.end(),
                      [&names] (int a, int b) {
                          return compareNaturally (names[static_cast<size_t> (a)], names[static_cast<size_t> (b)]) < 0;
                      });

    juce::Array<juce::File> sorted;
    sorted.ensureStorageAllocated (presets.size());
    for (const int i : order)
        sorted.add (presets.getReference (i));

    for (size_t i = 1; i < order.size(); ++i)
    {
        if (isDefault[static_cast<size_t> (order[i])])
        {
            sorted.move (static_cast<int> (i), 0);
            break;
        }
    }

    return sorted;
}
