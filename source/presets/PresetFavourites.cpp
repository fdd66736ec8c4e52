#include "presets/PresetStoreInternal.h"

#include "presets/FileLock.h"

#include "shared/NameText.h"
#include "shared/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <optional>

namespace PresetStore
{
namespace
{
    const juce::String kFavouritesKey { "favourites" };

    const juce::String kCannotBeSavedMessage { "The favorites list could not be saved (the settings file is not "
                                               "writable, or the disk is full). Nothing was changed; the stars are "
                                               "as they were." };

    const juce::String kOtherWriterStuckMessage { "Another instance of T46 was in the middle of saving the favorites "
                                                  "list and did not finish in time (it may be stopped or not "
                                                  "responding). Nothing was changed by this click; the stars are as "
                                                  "the list has them now. Try again." };

    const juce::String kKeptChangingMessage { "The favorites list was changed by other instances again and again "
                                              "while T46 saved it. Nothing was changed by this click; the stars are "
                                              "as the list has them now. Try again." };

    // Each operation opens the file afresh, so two instances (or two hosts) always work on what is
    // on disk at that moment; a change is applied to what is there when it is written (see
    // changeSettingsFile), so two instances starring at once both keep their star, with or without
    // the bank lock.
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

    // The list as the settings hold it: one key a line, blank lines and duplicates dropped.
    juce::StringArray favouritesIn (const juce::PropertySet& values)
    {
        juce::StringArray list;
        list.addLines (values.getValue (kFavouritesKey)); // "\n", "\r\n" and a lone "\r"

        for (int i = list.size(); --i >= 0;)
            if (list[i].trim().isEmpty())
                list.remove (i);

        removeDuplicatesIgnoringCase (list);
        return list;
    }

    void storeFavourites (juce::PropertySet& values, const juce::StringArray& list)
    {
        values.setValue (kFavouritesKey, list.joinIntoString ("\n"));
    }

    // What a user is told when a change of the list did not get in, by why (`error`: the system's
    // reason for a failed write, when it gave one).
    juce::String messageFor (SettingsChange result, int error)
    {
        switch (result)
        {
        case SettingsChange::written:
        case SettingsChange::unchanged:
            return {};
        case SettingsChange::contended:
            return kKeptChangingMessage;
        case SettingsChange::busy:
            return kOtherWriterStuckMessage;
        case SettingsChange::unreadable:
        case SettingsChange::failed:
            break;
        }
        const juce::String nothingChanged { " Nothing was changed; the stars are as they were." };
        const auto settings = getGlobalsSettingsFile();
        if (error == EISDIR)
            return "The favorites list could not be saved: a folder has the name of its settings file (\"" +
                   settings.getFullPathName() + "\"). Move or remove that folder." + nothingChanged;
        if (error == ENOTDIR)
            return "The favorites list could not be saved: a file stands where a folder of its settings file "
                   "should be (on the way to \"" +
                   settings.getFullPathName() + "\"). Move or remove that file." + nothingChanged;
        if (error != 0)
            return "The favorites list could not be saved (" + describeSystemError (error) + ")." + nothingChanged;
        return kCannotBeSavedMessage;
    }

    SettingsChange changeFavourites (const std::function<bool (juce::StringArray& list)>& change, int* error = nullptr)
    {
        return changeSettingsFile (
            getGlobalsSettingsFile(),
            [&change] (juce::PropertySet& values)
            {
                auto list = favouritesIn (values);
                if (!change (list))
                    return false;
                storeFavourites (values, list);
                return true;
            },
            true, error);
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

//==============================================================================
SettingsChange changeSettingsFile (const juce::File& file,
                                   const std::function<bool (juce::PropertySet& values)>& change,
                                   bool replaceUnreadable, int* error)
{
    int reason = 0;
    const auto failed = [&]
    {
        // The cause where it is one of the places on the way: a folder with the file's name, or a
        // file where a folder should be.
        if (file.isDirectory())
            reason = EISDIR;
        else
            for (auto folder = file.getParentDirectory(); folder != folder.getParentDirectory();
                 folder = folder.getParentDirectory())
                if (folder.exists() && !folder.isDirectory())
                    reason = ENOTDIR;
        if (error != nullptr)
            *error = reason;
        return SettingsChange::failed;
    };
    if (error != nullptr)
        *error = 0;

    const auto waitedBefore = detail::fileLockWaitsOnThisThreadMs();
    for (int attempt = 0; attempt < kRewriteAttempts; ++attempt)
    {
        if (attempt > 0)
        {
            // Others held the file for two whole waits of this change already: it is being
            // rewritten without pause, and a window does not wait on for it.
            if (detail::fileLockWaitsOnThisThreadMs() - waitedBefore >= 2 * FileLock::kWaitMs)
                break;
            pauseBeforeAnotherTry();
        }

        // What is read is known by its identity with the digest of exactly the bytes read, which
        // are what is parsed: the result is put in place only of a file that holds those bytes.
        ExpectedFile read;
        read.identity = identityOf (file, &reason);
        const bool exists = read.identity.isKnown();
        if (!exists && reason != ENOENT && reason != ENOTDIR)
            return failed();
        reason = 0;

        juce::PropertySet values (false);
        if (exists)
        {
            juce::MemoryBlock bytes;
            FileIdentity withBytes;
            bool readWhole = false;
            if (detail::readWithIdentity (file, bytes, withBytes, SettingsFile::maxFileBytes).isEmpty())
            {
                read.identity = withBytes;
                const SettingsFile settings (file, bytes);
                readWhole = settings.getLoadMessage().isEmpty();
                if (readWhole)
                    values.addAllPropertiesFrom (settings);
            }
            if (!readWhole && !replaceUnreadable)
                return SettingsChange::unreadable;
        }

        if (!change (values))
            return SettingsChange::unchanged;
        const auto image = SettingsFile::imageOf (values.getAllProperties());
        WriteDetails details;

        if (!exists)
        {
            // Another instance may make the folder at this very moment: a folder there is all that
            // is needed, whoever made it.
            if (makeFolderChain (file.getParentDirectory()).failed())
                return failed();
            switch (writeBytesAsNewFile (file, image, {}, &details))
            {
            case CreateResult::created:
                return SettingsChange::written;
            case CreateResult::taken:
                // Another instance wrote one meanwhile: it is read next time. Anything else that
                // holds the name (a link that leads nowhere) stays as it is.
                if (identityOf (file).isKnown())
                    continue;
                return failed();
            case CreateResult::failed:
                reason = details.error;
                return failed();
            }
            continue;
        }

        switch (replaceBytesIfUnchanged (file, image, read, &details))
        {
        case ReplaceResult::replaced:
            return SettingsChange::written;
        case ReplaceResult::changed:
        case ReplaceResult::missing:
            continue;
        case ReplaceResult::failed:
            reason = details.error;
            return failed();
        case ReplaceResult::busy:
            return SettingsChange::busy;
        }
    }
    return SettingsChange::contended;
}

int removeStaleSettingsTemporaries (juce::int64 nowSeconds)
{
    return detail::removeStaleTemporariesOf (
        getGlobalsSettingsFile(),
        [] (const juce::File& file) { return SettingsFile (file).getLoadMessage().isEmpty(); }, nowSeconds);
}

juce::StringArray loadFavourites() { return favouritesIn (*openGlobals()); }

bool saveFavourites (const juce::StringArray& favourites)
{
    const auto result = changeFavourites (
        [&favourites] (juce::StringArray& list)
        {
            if (list == favourites)
                return false;
            list = favourites;
            return true;
        });
    return result == SettingsChange::written || result == SettingsChange::unchanged;
}

bool isFavourite (const juce::File& file)
{
    const auto key = favouriteKeyFor (file);
    return key.isNotEmpty() && indexIgnoringCase (loadFavourites(), key) >= 0;
}

bool toggleFavourite (const juce::File& file, juce::String& message)
{
    const BankLock bankLock; // lessens contention; the change below is right without it
    message.clear();

    const auto key = favouriteKeyFor (file);
    if (key.isEmpty())
    {
        message = "That preset cannot be starred: its name or its folder's name holds a character the favorites list "
                  "cannot store (a line break or a backslash), or it is not inside the preset bank. Rename it to "
                  "star it.";
        return false;
    }

    // The click means the opposite of what the list holds when it is first read; should another
    // instance write the list before this change is in place, the same star or un-star is applied
    // to what it wrote.
    std::optional<bool> star;
    int error = 0;
    const auto result = changeFavourites (
        [&] (juce::StringArray& list)
        {
            const int index = indexIgnoringCase (list, key);
            if (!star.has_value())
                star = index < 0;
            if ((index >= 0) == *star)
                return false;
            if (*star)
                list.add (key);
            else
                list.remove (index);
            return true;
        },
        &error);

    message = messageFor (result, error);
    switch (result)
    {
    case SettingsChange::written:
    case SettingsChange::unchanged:
        return *star;
    case SettingsChange::contended:
    case SettingsChange::busy:
        return isFavourite (file);
    case SettingsChange::unreadable:
    case SettingsChange::failed:
        break;
    }
    return star.has_value() ? !*star : isFavourite (file);
}

int rekeyFavourites (const juce::File& oldPlace, const juce::File& newPlace, juce::String& message)
{
    const BankLock bankLock; // lessens contention; the change below is right without it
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

    int count = 0;
    int error = 0;
    const auto result = changeFavourites (
        [&] (juce::StringArray& list)
        {
            count = 0;
            for (auto& entry : list)
            {
                if (favouriteMatches (entry, oldKey))
                {
                    entry = newKey + entry.substring (oldKey.length());
                    ++count;
                }
            }
            removeDuplicatesIgnoringCase (list);
            return count != 0;
        },
        &error);

    message = messageFor (result, error);
    return count;
}

int removeFavouritesUnder (const juce::File& place, juce::String& message)
{
    const BankLock bankLock; // lessens contention; the change below is right without it
    message.clear();

    const auto key = favouriteKeyFor (place);
    if (key.isEmpty())
        return 0;

    int removed = 0;
    int error = 0;
    const auto result = changeFavourites (
        [&] (juce::StringArray& list)
        {
            removed = 0;
            for (int i = list.size(); --i >= 0;)
            {
                if (favouriteMatches (list[i], key))
                {
                    list.remove (i);
                    ++removed;
                }
            }
            return removed != 0;
        },
        &error);

    message = messageFor (result, error);
    return removed;
}

int pruneMissingFavourites (bool bankHasEntries)
{
    // An unmounted or emptied bank must never wipe the stars.
    if (!bankHasEntries)
        return 0;

    const auto list = loadFavourites();
    juce::StringArray missing;
    for (const auto& entry : list)
        if (!fileForFavouriteKey (entry).existsAsFile())
            missing.add (entry);

    const int count = missing.size();
    if (count == 0)
        return 0;

    // Many stars gone at once more likely means a bank in trouble than presets deleted on purpose.
    if (count != 1 && 2 * count >= list.size())
        return 0;

    // Housekeeping after a walk of the bank: it never waits for another instance's lock. The list
    // may have changed since it was looked at: only entries still there and still missing go.
    const BankLock bankLock (BankLock::Wait::never);
    int removed = 0;
    const auto result = changeFavourites (
        [&] (juce::StringArray& current)
        {
            removed = 0;
            for (const auto& gone : missing)
                if (const int at = indexIgnoringCase (current, gone);
                    at >= 0 && !fileForFavouriteKey (current[at]).existsAsFile())
                {
                    current.remove (at);
                    ++removed;
                }
            return removed != 0;
        });
    return result == SettingsChange::written ? removed : 0;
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
