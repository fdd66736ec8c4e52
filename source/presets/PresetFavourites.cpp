#include "presets/PresetStoreInternal.h"

#include "shared/NameText.h"
#include "shared/SettingsFile.h"

#include <algorithm>

namespace PresetStore
{
namespace
{
    const juce::String kFavouritesKey { "favourites" };

    const juce::String kCannotBeSavedMessage { "The favorites list could not be saved (the settings file is not "
                                               "writable, or the disk is full). Nothing was changed; the stars are "
                                               "as they were." };

    // Each operation opens the file afresh, so two instances (or two hosts) always work on what is
    // on disk at that moment; a change reads, changes and writes the list under the bank lock, so
    // two instances starring at once both keep their star.
    std::unique_ptr<SettingsFile> openGlobals() { return std::make_unique<SettingsFile> (getGlobalsSettingsFile()); }

    void removeDuplicatesIgnoringCase (juce::StringArray& list)
    {
        for (int i = 0; i < list.size(); ++i)
            for (int j = list.size(); --j > i;)
                if (list[j].equalsIgnoreCase (list[i]))
                    list.remove (j);
    }

    int indexIgnoringCase (const juce::StringArray& list, const juce::String& key)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].equalsIgnoreCase (key))
                return i;
        return -1;
    }
} // namespace

juce::PropertiesFile::Options globalsSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = Product::name + "_Globals";
    options.filenameSuffix = "settings";
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (Product::manufacturer)
                             .getChildFile (Product::name)
                             .getChildFile ("Settings")
                             .getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.millisecondsBeforeSaving = 200;
    return options;
}

juce::File getGlobalsSettingsFile() { return globalsSettingsOptions().getDefaultFile(); }

//==============================================================================
juce::String favouriteKeyFor (const juce::File& file)
{
    // The list is one line per key in an XML settings file: a key must not hold a line break (or
    // any control character), a backslash, or a character the file cannot carry back unchanged.
    const auto key = relativePathInBank (file);
    for (auto p = key.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || c == '\\')
            return {};
    }
    return NameText::isXmlCarriable (key) ? key : juce::String();
}

juce::File fileForFavouriteKey (const juce::String& key)
{
    const auto file = resolveInBank (key);
    return hasPresetExtension (file.getFileName()) ? file : juce::File();
}

bool favouriteMatches (const juce::String& entry, const juce::String& key)
{
    if (key.isEmpty())
        return false;
    if (entry.equalsIgnoreCase (key))
        return true;
    return entry.substring (0, key.length() + 1).equalsIgnoreCase (key + "/");
}

juce::StringArray loadFavourites()
{
    const auto text = openGlobals()->getValue (kFavouritesKey);

    juce::StringArray list;
    list.addLines (text); // "\n", "\r\n" and a lone "\r"

    for (int i = list.size(); --i >= 0;)
        if (list[i].trim().isEmpty())
            list.remove (i);

    removeDuplicatesIgnoringCase (list);
    return list;
}

bool saveFavourites (const juce::StringArray& favourites)
{
    auto globals = openGlobals();
    globals->setValue (kFavouritesKey, favourites.joinIntoString ("\n"));
    return globals->save();
}

bool isFavourite (const juce::File& file)
{
    const auto key = favouriteKeyFor (file);
    return key.isNotEmpty() && indexIgnoringCase (loadFavourites(), key) >= 0;
}

bool toggleFavourite (const juce::File& file, juce::String& message)
{
    const BankLock bankLock; // read, change and write the list with no other instance in between
    message.clear();

    const auto key = favouriteKeyFor (file);
    if (key.isEmpty())
    {
        message = "That preset cannot be starred: its name or its folder's name holds a character the favorites list "
                  "cannot store (a line break or a backslash), or it is not inside the preset bank. Rename it to "
                  "star it.";
        return false;
    }

    auto list = loadFavourites();
    const int index = indexIgnoringCase (list, key);
    const bool wasStarred = index >= 0;
    if (wasStarred)
        list.remove (index);
    else
        list.add (key);

    if (!saveFavourites (list))
    {
        message = kCannotBeSavedMessage;
        return wasStarred;
    }
    return !wasStarred;
}

int rekeyFavourites (const juce::File& oldPlace, const juce::File& newPlace, juce::String& message)
{
    const BankLock bankLock; // read, change and write the list with no other instance in between
    message.clear();

    const auto oldKey = favouriteKeyFor (oldPlace);
    if (oldKey.isEmpty())
        return 0;

    const auto newKey = favouriteKeyFor (newPlace);
    if (newKey.isEmpty())
    {
        int stranded = 0;
        for (const auto& entry : loadFavourites())
            if (favouriteMatches (entry, oldKey))
                ++stranded;
        return -stranded;
    }

    if (oldKey == newKey)
        return 0;

    auto list = loadFavourites();
    int count = 0;
    for (auto& entry : list)
    {
        if (favouriteMatches (entry, oldKey))
        {
            entry = newKey + entry.substring (oldKey.length());
            ++count;
        }
    }

    if (count != 0)
    {
        removeDuplicatesIgnoringCase (list);
        if (!saveFavourites (list))
            message = kCannotBeSavedMessage;
    }
    return count;
}

int removeFavouritesUnder (const juce::File& place, juce::String& message)
{
    const BankLock bankLock; // read, change and write the list with no other instance in between
    message.clear();

    const auto key = favouriteKeyFor (place);
    if (key.isEmpty())
        return 0;

    auto list = loadFavourites();
    int removed = 0;
    for (int i = list.size(); --i >= 0;)
    {
        if (favouriteMatches (list[i], key))
        {
            list.remove (i);
            ++removed;
        }
    }

    if (removed != 0 && !saveFavourites (list))
        message = kCannotBeSavedMessage;
    return removed;
}

int pruneMissingFavourites (bool bankHasEntries)
{
    // An unmounted or emptied bank must never wipe the stars.
    if (!bankHasEntries)
        return 0;

    auto list = loadFavourites();
    juce::Array<int> missing;
    for (int i = 0; i < list.size(); ++i)
        if (!fileForFavouriteKey (list[i]).existsAsFile())
            missing.add (i);

    const int count = missing.size();
    if (count == 0)
        return 0;

    // Many stars gone at once more likely means a bank in trouble than presets deleted on purpose.
    if (count != 1 && 2 * count >= list.size())
        return 0;

    // Read, change and write the list with no other instance in between; the list may have changed
    // since it was looked at, so it is read again.
    const BankLock bankLock;
    auto current = loadFavourites();
    int removed = 0;
    for (const auto& gone : missing)
        if (const int at = indexIgnoringCase (current, list[gone]);
            at >= 0 && !fileForFavouriteKey (current[at]).existsAsFile())
        {
            current.remove (at);
            ++removed;
        }
    return removed != 0 && saveFavourites (current) ? removed : 0;
}

juce::Array<juce::File> getFavouriteFiles()
{
    juce::Array<juce::File> files;
    for (const auto& entry : loadFavourites())
    {
        const auto file = fileForFavouriteKey (entry);
        if (file.existsAsFile() && !isTemporaryFile (file.getFileName()))
            files.add (file);
    }

    std::stable_sort (files.begin(), files.end(),
                      [] (const juce::File& a, const juce::File& b) { return comparePathsByComponent (a, b) < 0; });
    return files;
}

int comparePathsByComponent (const juce::File& a, const juce::File& b)
{
    const auto pa = juce::StringArray::fromTokens (a.getFullPathName(), "/", "");
    const auto pb = juce::StringArray::fromTokens (b.getFullPathName(), "/", "");

    const int shared = std::min (pa.size(), pb.size());
    for (int i = 0; i < shared; ++i)
        if (const int c = pa[i].compareNatural (pb[i], false); c != 0)
            return c;

    return pa.size() < pb.size() ? -1 : (pa.size() > pb.size() ? 1 : 0);
}
} // namespace PresetStore
