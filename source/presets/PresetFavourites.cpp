#include "presets/PresetStoreInternal.h"

#include "presets/FavouriteSpellings.h"
#include "presets/FileLock.h"
#include "presets/TextMemo.h"

#include "shared/GuardedFile.h"
#include "shared/NameText.h"
#include "shared/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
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

    // The list without the entries `drop` says go, in one pass.
    template <typename Predicate>
    int removeWhere (juce::StringArray& list, Predicate drop)
    {
        juce::StringArray kept;
        kept.ensureStorageAllocated (list.size());
        for (auto& entry : list)
            if (!drop (entry))
                kept.add (std::move (entry));
        const int removed = list.size() - kept.size();
        list = std::move (kept);
        return removed;
    }

    // The framework compares and measures its texts character by character; a list of thousands of
    // stars is compared as bytes.
    bool sameBytes (const juce::String& a, const juce::String& b) noexcept
    {
        return a.toRawUTF8() == b.toRawUTF8() || std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    }

    // What this process last parsed or wrote: the values of one settings file's bytes (known by the
    // digest of those bytes) and the favourites of one list's text. A click reads what the last
    // click wrote, and parsing thousands of stars and sorting out their duplicates again cost more
    // than all the rest of it. Each is what those bytes or that text alone decide, so it stands for
    // nothing else. Every operation still reads the file afresh, so two instances (or two hosts)
    // always work on what is on disk at that moment (see changeSettingsFile).
    struct Remembered
    {
        std::mutex lock;
        ContentDigest digest;
        juce::StringPairArray values { false };
        juce::String favouritesText;
        FavouriteKeys favourites;
    };

    Remembered& remembered()
    {
        static Remembered r;
        return r;
    }

    void rememberSettings (const ContentDigest& digest, const juce::StringPairArray& values)
    {
        auto& r = remembered();
        const std::lock_guard<std::mutex> l (r.lock);
        r.digest = digest;
        r.values = values;
    }

    // The values of the settings bytes read from `file` (`digest`: theirs), or why they do not read.
    juce::String parseSettings (const juce::File& file, const juce::MemoryBlock& bytes, const ContentDigest& digest,
                                juce::StringPairArray& values)
    {
        {
            auto& r = remembered();
            const std::lock_guard<std::mutex> l (r.lock);
            if (r.digest.sameAs (digest))
            {
                values.addArray (r.values);
                return {};
            }
        }
        SettingsFile settings (file, bytes); // read only: nothing is changed, so nothing is written
        if (settings.getLoadMessage().isNotEmpty())
            return settings.getLoadMessage();
        auto read = settings.getAllProperties();
        // A file edited by hand may hold two lists: every star of both is kept, each once, in the
        // order first seen, and the next change writes them as one.
        if (const auto lists = settings.valuesOf (kFavouritesKey); lists.size() > 1)
        {
            juce::StringArray all;
            for (const auto& list : lists)
                all.addLines (list);
            all.removeEmptyStrings (false);
            read.set (kFavouritesKey, FavouriteKeys (all).keys().joinIntoString ("\n"));
        }
        values.addArray (read);
        rememberSettings (digest, read);
        return {};
    }

    // How a read of a settings file ended.
    enum class SettingsRead
    {
        read,        // its values are read, and the identity of exactly the bytes parsed is known
        missing,     // there is no file
        unreadable,  // it does not read, and stays as it is
        beingWritten // it did not read, and changed at every look: another program is writing it
    };

    // A file another program rewrites in place (an editor that saves in place, a sync tool, `cp`
    // onto it) reads, while that goes on, cut short or half old and half new: as damaged. So a file
    // that does not read is looked at again a moment later, and read again while it keeps changing;
    // only one that stays as it was is unreadable. At least this many looks, for at most this long
    // in all once they are taken.
    constexpr int kLooksAtAChangingFile = 4;
    constexpr int kChangingFileWaitMs = 40;

    SettingsRead readSettingsNow (const juce::File& file, juce::PropertySet& values, FileIdentity& identity,
                                  juce::String& whyUnreadable)
    {
        const auto start = juce::Time::getMillisecondCounter();
        for (int look = 1;; ++look)
        {
            int error = 0;
            const auto seen = identityOf (file, &error);
            if (!seen.isKnown() && (error == ENOENT || error == ENOTDIR))
                return SettingsRead::missing;

            juce::MemoryBlock bytes;
            FileIdentity read;
            bool changing = false;
            auto refusal = detail::readWithIdentity (file, bytes, read, SettingsFile::maxFileBytes, &changing);
            if (refusal.isEmpty())
                refusal = parseSettings (file, bytes, read.content, values.getAllProperties());
            else
                refusal = GuardedFile::describeRefusal (file, refusal);
            if (refusal.isEmpty())
            {
                identity = read;
                return SettingsRead::read;
            }
            whyUnreadable = refusal;

            if (!changing)
            {
                detail::runAfterUnreadableRead (file);
                pauseBeforeAnotherTry();
                const auto& before = read.isKnown() ? read : seen;
                const auto now = before.content.known ? identityWithContent (file) : identityOf (file);
                changing = now != before || (before.content.known && !now.content.sameAs (before.content));
            }
            if (!changing)
                return SettingsRead::unreadable;
            if (look >= kLooksAtAChangingFile &&
                static_cast<juce::int32> (juce::Time::getMillisecondCounter() - start) >= kChangingFileWaitMs)
                return SettingsRead::beingWritten;
            pauseBeforeAnotherTry();
        }
    }

    void rememberFavourites (const juce::String& text, const FavouriteKeys& keys)
    {
        auto& r = remembered();
        const std::lock_guard<std::mutex> l (r.lock);
        r.favouritesText = text;
        r.favourites = keys;
    }

    // The list a stored value holds: one key a line ("\n", "\r\n" and a lone "\r"), blank lines and
    // later copies of a key dropped.
    FavouriteKeys favouritesOf (const juce::String& text)
    {
        {
            auto& r = remembered();
            const std::lock_guard<std::mutex> l (r.lock);
            if (sameBytes (r.favouritesText, text))
                return r.favourites;
        }
        juce::StringArray lines;
        lines.addLines (text);
        removeWhere (lines, [] (const juce::String& line) { return line.trim().isEmpty(); });
        FavouriteKeys keys (lines);
        rememberFavourites (text, keys);
        return keys;
    }

    FavouriteKeys favouritesIn (const juce::PropertySet& values)
    {
        return favouritesOf (values.getValue (kFavouritesKey));
    }

    // The keys alone: copying the lookup of thousands of keys as well, to take only the keys, cost
    // a millisecond at each read of the list.
    juce::StringArray favouriteListIn (const juce::PropertySet& values)
    {
        const auto text = values.getValue (kFavouritesKey);
        {
            auto& r = remembered();
            const std::lock_guard<std::mutex> l (r.lock);
            if (sameBytes (r.favouritesText, text))
                return r.favourites.keys();
        }
        return favouritesOf (text).keys();
    }

    struct NameFacts
    {
        bool preset = false;    // named as a preset
        bool temporary = false; // a name of the writer's unfinished saves
    };

    // What the keys' texts alone decide (the gate's verdict on each text, and what its name is),
    // kept from one read of the list to the next. Message thread; the lock only keeps two passes
    // from sharing them.
    struct KeyMemory
    {
        std::mutex lock;
        detail::PathCheckPass::Texts places;
        TextMemo<NameFacts> names;
    };

    KeyMemory& keyMemory()
    {
        static KeyMemory k;
        return k;
    }

    // The preset a key names when it is there, through the gate with the file system asked once
    // for the whole pass (the empty file when the gate refuses the key, it names no preset or
    // nothing is there); `temporary` receives whether it has a name of an unfinished save.
    juce::File existingPresetOf (const juce::String& key, detail::PathCheckPass& pass, TextMemo<NameFacts>::Pass& names,
                                 bool& temporary, bool* namesNoPreset = nullptr)
    {
        if (namesNoPreset != nullptr)
            *namesNoPreset = true;
        const auto file = detail::resolveInsideFolder (getBankRoot(), key, &pass);
        if (file == juce::File())
            return {};
        const auto& facts = names.get (key,
                                       [&file]
                                       {
                                           const auto name = file.getFileName();
                                           return NameFacts { hasPresetExtension (name), isTemporaryFile (name) };
                                       });
        temporary = facts.temporary;
        if (namesNoPreset != nullptr)
            *namesNoPreset = !facts.preset;
        return facts.preset && pass.existsAsFile (file) ? file : juce::File();
    }

    // The entries of the list spelled otherwise than `key` that stand for `place` (its key `key`);
    // looked for on disk only where the list holds such a spelling, which it seldom does.
    juce::StringArray otherSpellingsStarring (const FavouriteKeys& list, const juce::String& key,
                                              const juce::File& place)
    {
        juce::StringArray found;
        const auto spellings = list.otherSpellingsOf (key);
        if (spellings.isEmpty())
            return found;
        detail::PathCheckPass pass;
        detail::FavouriteSpellings places (pass);
        for (const auto& entry : spellings)
            if (places.standsFor (entry, place))
                found.add (entry);
        return found;
    }

    // Entries that `match` says lie at or below one place: spelled as its key, or spelled otherwise
    // and standing for it (or for `alsoPlace`). Each spelling of a leading part is decided once.
    struct PlaceMatcher
    {
        PlaceMatcher (const juce::String& keyToMatch, const juce::File& placeToMatch, const juce::File& also = {})
            : key (keyToMatch), place (placeToMatch), alsoPlace (also), places (pass)
        {
        }

        // The leading part of `entry` that stands for the place (the key itself, or a spelling of
        // it), or empty.
        juce::String prefixOf (const juce::String& entry)
        {
            if (favouriteMatches (entry, key))
                return key;
            const auto other = detail::FavouriteSpellings::otherSpellingOfPrefix (entry, key);
            if (other.isEmpty())
                return {};
            auto [it, isNew] = decided.try_emplace (other, false);
            if (isNew)
                it->second = places.standsFor (other, place, alsoPlace);
            return it->second ? other : juce::String();
        }

        juce::String key;
        juce::File place, alsoPlace;
        detail::PathCheckPass pass;
        detail::FavouriteSpellings places;
        std::unordered_map<juce::String, bool> decided;
    };

    // After entries were rewritten to `rewritten`: each key once, and no other spelling beside a
    // rewritten entry that stands for the same place (a star moved onto a preset starred already).
    void removeSecondStarsOfOnePlace (juce::StringArray& list, const juce::StringArray& rewritten)
    {
        // One pass: comparing every key with every other took a quarter of a second at 5,000 stars.
        FavouriteKeys keys (list);
        list = keys.keys();
        if (rewritten.isEmpty())
            return;
        const FavouriteKeys::FoldedSet moved (rewritten.begin(), rewritten.end());
        detail::PathCheckPass pass;
        detail::FavouriteSpellings places (pass);
        FavouriteKeys::FoldedSet second;
        const FavouriteKeys movedOnce (rewritten);
        for (const auto& entry : movedOnce.keys())
            for (const auto& other : keys.otherSpellingsOf (entry))
                if (moved.count (other) == 0 && places.standsFor (other, resolveInBank (entry)))
                    second.insert (other);
        if (!second.empty())
            removeWhere (list, [&second] (const juce::String& entry) { return second.count (entry) != 0; });
    }

    void storeFavourites (juce::PropertySet& values, const juce::StringArray& list)
    {
        values.setValue (kFavouritesKey, list.joinIntoString ("\n"));
    }

    // What a user is told when a change of the list did not get in, by why (`error`: the system's
    // reason for a failed write, when it gave one; `whyUnreadable`: why the file could not be read).
    juce::String messageFor (SettingsChange result, int error, const juce::String& whyUnreadable = {})
    {
        const juce::String nothingChanged { " Nothing was changed; the stars are as they were." };
        const auto settings = getGlobalsSettingsFile();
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
            // Writing the change over it would throw away every star and setting it holds.
            return "The favorites list was not changed: " + whyUnreadable +
                   " T46 never writes over a settings file it cannot read, so every star and setting in it is kept "
                   "as it is, at \"" +
                   settings.getFullPathName() + "\". Repair that file, or move it away to start a new list.";
        case SettingsChange::beingWritten:
            return "The favorites list was not changed: another program was writing its settings file (\"" +
                   settings.getFullPathName() +
                   "\") while T46 read it, and it changed at every look, so T46 could not read it whole. T46 never "
                   "writes over a settings file it could not read, so every star and setting in it is kept as that "
                   "program leaves it. Try again in a moment.";
        case SettingsChange::tooLarge:
            return "The favorites list could not be saved: with this change its settings file would be larger "
                   "than the " +
                   juce::File::descriptionOfSizeInBytes (SettingsFile::maxFileBytes) +
                   " T46 reads, so it could not be read again." + nothingChanged;
        case SettingsChange::failed:
            break;
        }
        if (error == EISDIR)
            return "The favorites list could not be saved: a folder has the name of its settings file (\"" +
                   settings.getFullPathName() + "\"). Move or remove that folder." + nothingChanged;
        if (error == ENOTDIR)
            return "The favorites list could not be saved: a file stands where a folder of its settings file "
                   "should be (on the way to \"" +
                   settings.getFullPathName() + "\"). Move or remove that file." + nothingChanged;
        const auto linked = detail::linkedFileOf (settings);
        if (error == kLinkLeadsNowhere)
            return "The favorites list could not be saved: its settings file \"" + settings.getFullPathName() +
                   "\" is a symbolic link that leads nowhere (what it points to" +
                   (linked.text.isNotEmpty() ? ", \"" + linked.text + "\"," : juce::String()) +
                   " is gone). T46 does not put a file of its own in place of a link: repair the link (or remove "
                   "it to start a new list)." +
                   nothingChanged;
        if (error != 0 && linked.isLink && linked.file != juce::File())
            return "The favorites list could not be saved: its settings file is a link to \"" +
                   linked.file.getFullPathName() +
                   "\", and T46 saves the list through the link, in that file's folder, where it could not write: " +
                   describeSystemError (error) + "." + nothingChanged;
        if (error != 0)
            return "The favorites list could not be saved (" + describeSystemError (error) + ")." + nothingChanged;
        return kCannotBeSavedMessage;
    }

    SettingsChange changeFavourites (const std::function<bool (juce::StringArray& list)>& change, int* error = nullptr,
                                     juce::String* whyUnreadable = nullptr)
    {
        return changeSettingsFile (
            getGlobalsSettingsFile(),
            [&change] (juce::PropertySet& values)
            {
                auto list = favouritesIn (values).keys();
                if (!change (list))
                    return false;
                storeFavourites (values, list);
                return true;
            },
            error, whyUnreadable);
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
    if (entry == key)
        return true;
    return entry.startsWith (key) && entry[key.length()] == '/';
}

//==============================================================================
SettingsChange changeSettingsFile (const juce::File& file,
                                   const std::function<bool (juce::PropertySet& values)>& change, int* error,
                                   juce::String* whyUnreadable)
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
        bool exists = read.identity.isKnown();
        if (!exists && reason != ENOENT && reason != ENOTDIR)
            return failed();
        reason = 0;

        // A file that cannot be read (not XML, larger than the reader takes, closed to this user, a
        // disk error, another program in the middle of rewriting it) is never written over, whatever
        // the change: the result would hold the change alone, and every other star and setting in
        // the file would be gone.
        juce::PropertySet values (false);
        if (exists && file.isDirectory())
            return failed(); // named as what it is: a folder in the file's place
        if (exists)
        {
            juce::String refusal;
            const auto outcome = readSettingsNow (file, values, read.identity, refusal);
            switch (outcome)
            {
            case SettingsRead::read:
                break;
            case SettingsRead::missing:
                exists = false; // gone since the first look: made afresh, never over anything
                break;
            case SettingsRead::unreadable:
            case SettingsRead::beingWritten:
                if (whyUnreadable != nullptr)
                    *whyUnreadable = refusal;
                return outcome == SettingsRead::beingWritten ? SettingsChange::beingWritten
                                                             : SettingsChange::unreadable;
            }
        }

        if (!change (values))
            return SettingsChange::unchanged;
        const auto image = SettingsFile::imageOf (values.getAllProperties());

        // Nor is a file written that could not be read back.
        if (static_cast<juce::int64> (image.getSize()) > SettingsFile::maxFileBytes)
            return SettingsChange::tooLarge;
        WriteDetails details;
        const auto wrote = [&]
        {
            rememberSettings (details.written.content, values.getAllProperties());
            return SettingsChange::written;
        };

        if (!exists)
        {
            // A link that leads nowhere stays as it is, and the click says why.
            if (detail::linkedFileOf (file).isLink)
            {
                reason = kLinkLeadsNowhere;
                return failed();
            }
            // Another instance may make the folder at this very moment: a folder there is all that
            // is needed, whoever made it.
            if (makeFolderChain (file.getParentDirectory()).failed())
                return failed();
            switch (writeBytesAsNewFile (file, image, {}, &details))
            {
            case CreateResult::created:
                return wrote();
            case CreateResult::taken:
                // Another instance wrote one meanwhile: it is read next time. Anything else that
                // holds the name (a link that leads nowhere) stays as it is.
                if (identityOf (file).isKnown())
                    continue;
                if (detail::linkedFileOf (file).isLink)
                    reason = kLinkLeadsNowhere;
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
            return wrote();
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
    const auto readsWhole = [] (const juce::File& file) { return SettingsFile (file).getLoadMessage().isEmpty(); };
    const auto settings = getGlobalsSettingsFile();
    int removed = detail::removeStaleTemporariesOf (settings, readsWhole, nowSeconds);
    // A settings file that is a link is written in the folder of the file it leads to.
    if (const auto linked = detail::linkedFileOf (settings); linked.isLink && linked.file != juce::File())
        removed += detail::removeStaleTemporariesOf (linked.file, readsWhole, nowSeconds);
    return removed;
}

namespace
{
    // The values of the settings file, read afresh so that what another instance wrote a moment ago
    // is what counts. False when there is none, or it cannot be read (then `whyUnreadable`, when
    // given, says why, and `beingWritten` whether another program was writing it at every look).
    bool readSettingsValues (juce::PropertySet& values, juce::String* whyUnreadable, bool* beingWritten = nullptr)
    {
        if (whyUnreadable != nullptr)
            whyUnreadable->clear();
        if (beingWritten != nullptr)
            *beingWritten = false;
        const auto file = getGlobalsSettingsFile();
        if (!file.exists())
            return false;

        FileIdentity identity;
        juce::String refusal;
        const auto outcome = readSettingsNow (file, values, identity, refusal);
        if (outcome == SettingsRead::read)
            return true;
        if (outcome == SettingsRead::beingWritten)
        {
            refusal = "another program is writing \"" + file.getFileName() +
                      "\" right now (it changed at every look while T46 read it).";
            if (beingWritten != nullptr)
                *beingWritten = true;
        }
        if (whyUnreadable != nullptr)
            *whyUnreadable = refusal;
        return false;
    }
} // namespace

FavouriteKeys loadFavouriteKeys (juce::String* whyUnreadable, bool* beingWritten)
{
    juce::PropertySet values (false);
    return readSettingsValues (values, whyUnreadable, beingWritten) ? favouritesIn (values) : FavouriteKeys();
}

juce::StringArray loadFavourites (juce::String* whyUnreadable)
{
    juce::PropertySet values (false);
    return readSettingsValues (values, whyUnreadable) ? favouriteListIn (values) : juce::StringArray();
}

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
    if (key.isEmpty())
        return false;
    const auto list = loadFavouriteKeys();
    return list.contains (key) || !otherSpellingsStarring (list, key, file).isEmpty();
}

namespace
{
    // Stars or un-stars the preset: as `wanted` says, or (none) the opposite of what the list holds
    // when it is first read. `alreadySo` receives whether the list was as wanted already when the
    // change was to be made.
    bool changeStar (const juce::File& file, std::optional<bool> wanted, juce::String& message, FavouriteKeys* listNow,
                     bool* alreadySo)
    {
        const BankLock bankLock; // lessens contention; the change below is right without it
        message.clear();
        if (alreadySo != nullptr)
            *alreadySo = false;

        const auto key = favouriteKeyFor (file);
        if (key.isEmpty())
        {
            message = "That preset cannot be starred: its name or its folder's name holds a character the favorites "
                      "list cannot store (a line break or a backslash), or it is not inside the preset bank. Rename "
                      "it to star it.";
            return false;
        }

        // Should another instance write the list before this change is in place, the same star or
        // un-star is applied to what it wrote.
        std::optional<bool> star = wanted;
        int error = 0;
        juce::String whyUnreadable;
        const auto result = changeSettingsFile (
            getGlobalsSettingsFile(),
            [&] (juce::PropertySet& values)
            {
                auto list = favouritesIn (values);
                // The preset's own key, and any other spelling of it that stands for this very preset
                // (never one that is another preset's, whose name differs in letter case alone).
                auto starring = otherSpellingsStarring (list, key, file);
                if (list.contains (key))
                    starring.insert (0, key);
                const bool starred = !starring.isEmpty();
                if (!star.has_value())
                    star = !starred;
                if (alreadySo != nullptr)
                    *alreadySo = starred == *star;
                if (starred != *star)
                {
                    if (*star)
                        list.add (key);
                    else
                        for (const auto& entry : starring)
                            list.remove (list.indexOf (entry));
                    // The list this text holds is known now: the next read of it (this instance's own
                    // next click, most often) need not split and sort it out again.
                    const auto text = list.keys().joinIntoString ("\n");
                    rememberFavourites (text, list);
                    values.getAllProperties().set (kFavouritesKey, text); // not compared with the old first
                }
                if (listNow != nullptr)
                    *listNow = std::move (list);
                return starred != *star;
            },
            &error, &whyUnreadable);

        message = messageFor (result, error, whyUnreadable);
        switch (result)
        {
        case SettingsChange::written:
        case SettingsChange::unchanged:
            return *star;
        case SettingsChange::contended:
        case SettingsChange::busy:
            return isFavourite (file);
        case SettingsChange::beingWritten:
        case SettingsChange::unreadable:
        case SettingsChange::tooLarge:
        case SettingsChange::failed:
            break;
        }
        return star.has_value() && !wanted.has_value() ? !*star : isFavourite (file);
    }
} // namespace

bool toggleFavourite (const juce::File& file, juce::String& message, FavouriteKeys* listNow)
{
    return changeStar (file, std::nullopt, message, listNow, nullptr);
}

bool setFavourite (const juce::File& file, bool on, juce::String& message, FavouriteKeys* listNow, bool* alreadySo)
{
    return changeStar (file, on, message, listNow, alreadySo);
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
        PlaceMatcher matcher (oldKey, oldPlace);
        for (const auto& entry : loadFavourites())
            if (matcher.prefixOf (entry).isNotEmpty())
                ++stranded;
        return -stranded;
    }

    if (oldKey == newKey)
        return 0;

    int count = 0;
    int error = 0;
    juce::String whyUnreadable;
    const auto result = changeFavourites (
        [&] (juce::StringArray& list)
        {
            // Entries spelled as the old key, and other spellings that stood for the old place: not
            // those of another place whose name differs in letter case alone ("pads" beside "Pads").
            PlaceMatcher matcher (oldKey, oldPlace, newPlace);
            juce::StringArray rewritten;
            count = 0;
            for (auto& entry : list)
            {
                if (const auto prefix = matcher.prefixOf (entry); prefix.isNotEmpty())
                {
                    entry = newKey + entry.substring (prefix.length());
                    rewritten.add (entry);
                    ++count;
                }
            }
            removeSecondStarsOfOnePlace (list, rewritten);
            return count != 0;
        },
        &error, &whyUnreadable);

    message = messageFor (result, error, whyUnreadable);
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
    juce::String whyUnreadable;
    const auto result = changeFavourites (
        [&] (juce::StringArray& list)
        {
            PlaceMatcher matcher (key, place);
            removed = removeWhere (list, [&matcher] (const juce::String& entry)
                                   { return matcher.prefixOf (entry).isNotEmpty(); });
            return removed != 0;
        },
        &error, &whyUnreadable);

    message = messageFor (result, error, whyUnreadable);
    return removed;
}

namespace
{
    // What an entry of the list stars on disk.
    enum class Starred
    {
        there,         // the preset spelled as the entry (under its name on disk)
        otherSpelling, // the one preset whose path is the entry's in other letter case
        ambiguous,     // more than one place, or no preset, is spelled so but for case
        missing,       // nothing is spelled so in any case
        never          // the entry names no preset in the bank (the gate refuses it, or no extension)
    };

    // What each entry of the list stars, in one pass for the whole list (thousands of keys share a
    // few dozen folders): `visit (entry, file, temporary, starred)` with the preset the entry
    // stands for as spelled on disk (the empty file when none is), and whether that has the name of
    // an unfinished save.
    template <typename Visit>
    void forEachStarredPlace (const juce::StringArray& keys, Visit&& visit)
    {
        const auto root = getBankRoot();
        auto& memory = keyMemory();
        const std::lock_guard<std::mutex> l (memory.lock);
        detail::PathCheckPass pass (&memory.places);
        TextMemo<NameFacts>::Pass names (memory.names);
        pass.expect (root, keys);
        for (const auto& key : keys)
        {
            bool temporary = false, namesNoPreset = false;
            if (const auto file = existingPresetOf (key, pass, names, temporary, &namesNoPreset); file != juce::File())
            {
                visit (key, pass.asSpelledOnDisk (file), temporary, Starred::there);
                continue;
            }
            if (namesNoPreset)
            {
                visit (key, juce::File(), false, Starred::never);
                continue;
            }

            // Nothing is spelled as the entry: a preset renamed in letter case outside the plug-in
            // keeps its star, when it is the only place spelled so but for case.
            const auto alike = pass.placesSpelledAlike (root, key, 2);
            if (alike.isEmpty())
            {
                visit (key, juce::File(), false, Starred::missing);
                continue;
            }
            juce::File only;
            if (alike.size() == 1)
                if (const auto place = detail::resolveInsideFolder (root, alike[0], &pass);
                    place != juce::File() && hasPresetExtension (place.getFileName()) && place.existsAsFile())
                    only = place;
            visit (key, only, only != juce::File() && isTemporaryFile (only.getFileName()),
                   only != juce::File() ? Starred::otherSpelling : Starred::ambiguous);
        }
    }
} // namespace

int pruneMissingFavourites (bool bankHasEntries)
{
    // An unmounted or emptied bank must never wipe the stars.
    if (!bankHasEntries)
        return 0;

    const auto list = loadFavourites();
    const auto rootPath = getBankRoot().getFullPathName();
    juce::StringArray missing;
    std::unordered_map<juce::String, bool> folderHoldsEntries;
    forEachStarredPlace (list,
                         [&] (const juce::String& entry, const juce::File&, bool, Starred starred)
                         {
                             if (starred == Starred::never)
                                 missing.add (entry);
                             if (starred != Starred::missing)
                                 return;
                             // A folder that is not there, or holds nothing, more likely has its disk away
                             // (a mount point) than lost its presets: their stars wait for it.
                             const auto folder = juce::File (rootPath + "/" + entry).getParentDirectory();
                             auto [it, isNew] = folderHoldsEntries.try_emplace (folder.getFullPathName(), false);
                             if (isNew)
                                 it->second = holdsVisibleEntries (folder);
                             if (it->second)
                                 missing.add (entry);
                         });

    const int count = missing.size();
    if (count == 0)
        return 0;

    // Many stars gone at once more likely means a bank in trouble than presets deleted on purpose.
    if (count != 1 && 2 * count >= list.size())
        return 0;

    // Housekeeping after a walk of the bank: it never waits for another instance's lock. The list
    // may have changed since it was looked at: only entries still there and still missing go.
    const BankLock bankLock (BankLock::Wait::never);
    const FavouriteKeys::FoldedSet gone (missing.begin(), missing.end());
    int removed = 0;
    const auto result = changeFavourites (
        [&] (juce::StringArray& current)
        {
            removed = removeWhere (current, [&gone] (const juce::String& entry)
                                   { return gone.count (entry) != 0 && !fileForFavouriteKey (entry).existsAsFile(); });
            return removed != 0;
        });
    return result == SettingsChange::written ? removed : 0;
}

juce::Array<juce::File> getFavouriteFiles()
{
    const auto keys = loadFavourites();
    juce::Array<juce::File> files;
    FavouriteKeys::FoldedSet shown; // two spellings of one preset show it once
    forEachStarredPlace (keys,
                         [&] (const juce::String&, const juce::File& file, bool temporary, Starred)
                         {
                             if (file != juce::File() && !temporary && shown.insert (file.getFullPathName()).second)
                                 files.add (file);
                         });
    sortPathsByComponent (files);
    return files;
}

void findPlacesStarredOtherwise (FavouriteKeys& list)
{
    const auto rootPath = getBankRoot().getFullPathName() + "/";
    std::unordered_map<juce::String, juce::String> places;
    forEachStarredPlace (list.keys(),
                         [&] (const juce::String& entry, const juce::File& file, bool, Starred starred)
                         {
                             // Most entries are spelled as their preset: known without its key.
                             if (file == juce::File() ||
                                 (starred == Starred::there && file.getFullPathName() == rootPath + entry))
                                 return;
                             if (const auto key = favouriteKeyFor (file); key.isNotEmpty() && key != entry)
                                 places.emplace (key, entry);
                         });
    list.setPlacesStarredOtherwise (std::move (places));
}
} // namespace PresetStore
