/*
 * Builds and checks the text that becomes a preset's file name, description and tags, and decides
 * where SAVE or SAVE AS may write. nameWithRole and noteWithModePrefix strip any mode suffixes or
 * mode sentences already present before adding one, so applying them twice gives the same result
 * as applying them once. Validators return an empty string when the text passes, else a sentence.
 * checkSaveTarget runs validateName, then the bank, collision and on-disk checks (changedOnDisk
 * uses nameOnDisk to notice a rename that only changed letter case). It reports either a target or
 * a message in a SaveTarget.
 */
#include "presets/PresetStoreInternal.h"

#include "shared/NameText.h"

#include <cstring>
#include <dirent.h>

namespace PresetStore
{
namespace
{
    // Names become file names: 242 bytes leave room for the extension (the temporary name's suffix
    // is made to fit separately).
    constexpr int kMaxFileNameStemBytes = 242;
    // Counted with String::length, in characters rather than bytes, unlike the byte limit on
    // names.
    constexpr int kMaxTagCharacters = 24;
    // Counted after splitTags, so empty pieces between commas do not count toward it.
    constexpr int kMaxTags = 12;
    constexpr int kNoteStripCharacters = 200; // what the status strip shows of a description
    // UTF-8 bytes a sanitised note may keep; sanitiseNote cuts only between whole characters.
    constexpr size_t kMaxNoteBytes = 1024;

    const juce::String kRoleSeparator = juce::String::fromUTF8 (" \xe2\x80\x94 "); // blank, em dash, blank

    // For example, mode 1 gives "Saved in MID mode.".
    juce::String modeSentence (int mode) { return "Saved in " + modeWord (mode) + " mode."; }

    const juce::StringArray& componentRoleSuffixes()
    {
        // Built once, on the first call. It holds modes 1 to 4 only, because mode 0 has no suffix
        // to strip.
        static const juce::StringArray suffixes { roleSuffix (1), roleSuffix (2), roleSuffix (3), roleSuffix (4) };
        return suffixes;
    }

    const juce::StringArray& componentModeSentences()
    {
        // Built once, on the first call, for the same four modes as the suffix list.
        static const juce::StringArray sentences { modeSentence (1), modeSentence (2), modeSentence (3),
                                                   modeSentence (4) };
        return sentences;
    }

    // validateTag uses this with 0x20, so DEL and the C1 range pass here, although
    // containsControlCharacter would refuse them in a name.
    bool containsCharBelow (const juce::String& text, juce::juce_wchar limit)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty();)
            if (p.getAndAdvance() < limit)
                return true;
        return false;
    }

    // C0 and C1 control characters and DEL: invisible in a name and a trap in file managers.
    bool containsControlCharacter (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x20 || (c >= 0x7f && c <= 0x9f))
                return true;
        }
        return false;
    }

    // Used as "character" + plural(n): 1 gives "character", any other count gives "characters".
    juce::String plural (int count) { return count == 1 ? "" : "s"; }

    juce::String withCapital (const juce::String& text)
    {
        // Only the first character is raised. validateName's messages start in lower case, so "the
        // name is empty." becomes "The name is empty.".
        return text.isEmpty() ? text : text.substring (0, 1).toUpperCase() + text.substring (1);
    }

    // Tabs and newlines fall below 0x20, so a sanitised note is always a single line; the listed
    // format code points are dropped as well.
    bool isDroppedFromNotes (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
               (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
    }

    // Compares path text only, so two spellings that reach one file (through a link, or in another
    // letter case) count as different paths.
    bool samePath (const juce::File& a, const juce::File& b) { return a.getFullPathName() == b.getFullPathName(); }

    const juce::String kOutsideBankMessage { "That folder is not inside the preset bank. Pick a folder in the bank." };
    const juce::String kOutsideUnicodeMessage {
        "names cannot contain characters outside Unicode (left by a broken character encoding)."
    };
    const juce::String kChangedOnDiskMessage { "Changed on disk since you loaded it (another instance, or the file "
                                               "manager). Reload it, or use SAVE AS." };

    // True when `name` is the loaded file's own name (blanks around either do not count, as the
    // snapshot's name comes trimmed).
    bool isOverwriteOfLoaded (const juce::File& loadedFile, const juce::String& name)
    {
        // An empty File means nothing is loaded. For example, loaded "Warm.T46Preset" with the
        // typed name " Warm " gives true.
        return loadedFile != juce::File() && name.trim().isNotEmpty() &&
               name.trim() == loadedFile.getFileNameWithoutExtension().trim() &&
               hasPresetExtension (loadedFile.getFileName());
    }

    // SAVE over the loaded file itself: the checks that do not depend on a new name.
    SaveTarget checkOverwrite (const juce::File& loadedFile, juce::int64 rememberedModTimeMs,
                               const FileIdentity& rememberedIdentity)
    {
        // Checks run in order and only the first failure is reported: a missing file, then a
        // change on disk, then a place outside the bank.
        SaveTarget result;
        if (!loadedFile.existsAsFile())
            result.message = describeMissingLoadedPreset (loadedFile);
        else if (changedOnDisk (loadedFile, rememberedModTimeMs, rememberedIdentity))
            result.message = kChangedOnDiskMessage;
        else if (!isInsideBank (loadedFile))
        {
            // When the loaded file is a link whose destination is known, the message names where
            // it leads; any other case gets the generic message.
            const auto linked = detail::linkedFileOf (loadedFile);
            result.message = linked.isLink && linked.file != juce::File()
                                 ? detail::linkOutOfBankMessage (loadedFile, linked.file)
                                 : kOutsideBankMessage;
        }
        else
            result.target = loadedFile;
        return result;
    }
} // namespace

juce::String modeWord (int mode)
{
    switch (mode)
    {
    case 1:
        return "MID";
    case 2:
        return "SIDE";
    case 3:
        return "L";
    case 4:
        return "R";
    default:
        return "NONE";
    }
}

// Mode 0 gives an empty suffix; mode 2 gives the separator followed by "SIDE". A mode outside 0 to
// 4 gets "NONE".
juce::String roleSuffix (int mode) { return mode == 0 ? juce::String() : kRoleSeparator + modeWord (mode); }

// For example, "Pad — MID — L " with addRole set and mode 4 becomes "Pad — R". A blank name stays
// empty, so validateName can refuse it.
juce::String nameWithRole (const juce::String& name, bool addRole, int mode)
{
    auto s = name.trimEnd();
    // After each removal the scan starts again from the first suffix, so stacked suffixes come off
    // in any order. The loop ends on a pass that removes nothing.
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& suffix : componentRoleSuffixes())
        {
            if (s.endsWith (suffix))
            {
                // trimEnd makes a blank left before an earlier suffix count as part of that
                // suffix's separator.
                s = s.dropLastCharacters (suffix.length()).trimEnd();
                removed = true;
                break;
            }
        }
    }
    s = s.trim();

    if (addRole && mode != 0 && s.isNotEmpty())
        return s + roleSuffix (mode);
    return s;
}

// Mirrors nameWithRole at the front of the note. For example, "Saved in MID mode. Saved in L mode.
// warm" with mode 3 becomes "Saved in L mode. warm".
juce::String noteWithModePrefix (const juce::String& note, bool addSentence, int mode)
{
    auto s = note.trim();
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& sentence : componentModeSentences())
        {
            if (s.startsWith (sentence))
            {
                s = s.substring (sentence.length()).trim();
                removed = true;
                break;
            }
        }
    }

    // With mode 0 or the option off, any earlier sentence is still removed.
    if (mode == 0 || !addSentence)
        return s;
    return s.isEmpty() ? modeSentence (mode) : modeSentence (mode) + " " + s;
}

juce::String noteOverflowMessage (const juce::String& note)
{
    // Measured after trimming. For example, 203 characters give "description is 3 characters over;
    // the strip shows 200.".
    const int over = note.trim().length() - kNoteStripCharacters;
    if (over <= 0)
        return {};
    return "description is " + juce::String (over) + " character" + plural (over) + " over; the strip shows " +
           juce::String (kNoteStripCharacters) + ".";
}

juce::String sanitiseNote (const juce::String& text)
{
    juce::String kept;
    // The kept text is never longer than the input, so this one allocation is enough.
    kept.preallocateBytes (static_cast<size_t> (text.getNumBytesAsUTF8()) + 1);
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (!isDroppedFromNotes (c))
            kept += c;
    }
    // Trimming after dropping also removes blanks that a dropped mark had hidden at either end.
    kept = kept.trim();

    if (static_cast<size_t> (kept.getNumBytesAsUTF8()) <= kMaxNoteBytes)
        return kept;

    // Copies whole characters until the next one would pass the cap. For example, at 1023 bytes a
    // character that needs 2 bytes ends the copy.
    juce::String cut;
    size_t bytes = 0;
    for (auto p = kept.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes + n > kMaxNoteBytes)
            break;
        cut += c;
        bytes += n;
    }
    return cut;
}

// Rules run in order and the first one that fails gives the message. The raw name is classified
// first; every later rule reads the trimmed name.
juce::String validateName (const juce::String& name)
{
    // Bytes the framework cannot even step through are refused before any other rule reads them.
    if (NameText::classify (name) == NameText::Form::malformed)
        return kOutsideUnicodeMessage;

    const auto t = name.trim();
    if (t.isEmpty())
        return "the name is empty.";

    // Refuses the path separators and the characters Windows forbids in file names, on every
    // platform.
    if (t.containsAnyOf ("/\\:*?\"<>|"))
        return "names cannot contain  / \\ : * ? \" < > |";

    // The extension's bytes come off the stem limit. For example, a 10-byte extension leaves 232
    // bytes.
    const int limit = kMaxFileNameStemBytes - static_cast<int> (Product::presetExtension.getNumBytesAsUTF8());
    if (static_cast<int> (t.getNumBytesAsUTF8()) > limit)
        return "that name is too long (the limit is " + juce::String (limit) + " bytes - " +
               "a role suffix counts, and " + "accented or emoji characters cost 2-4 bytes each).";

    if (containsControlCharacter (t))
        return "names cannot contain control characters.";

    // The first check refuses only malformed bytes; this one refuses every form other than valid,
    // on the trimmed name.
    if (NameText::classify (t) != NameText::Form::valid)
        return kOutsideUnicodeMessage;

    if (t.startsWithChar ('.'))
        return "a leading dot makes a hidden file the browser cannot show.";

    if (t.endsWithChar ('.'))
        return "names cannot end with a dot.";

    // An earlier writer named its unfinished saves so; the bank hides such files as strays, and a
    // preset saved under that name would vanish from every view.
    if (isTemporaryFileName (t))
        return "a name ending in _temp and hex digits is kept for unfinished saves, which the browser hides.";

    static const juce::StringArray reserved { "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4",
                                              "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                              "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9" };
    const auto upper = t.toUpperCase();
    // Reserved names are caught in any letter case and before any dot. For example, "con.txt" and
    // "Com1 .x" both reduce to a reserved word.
    const auto beforeDot = t.upToFirstOccurrenceOf (".", false, false).trim().toUpperCase();
    if (reserved.contains (upper) || reserved.contains (beforeDot))
        return "that name is reserved on Windows.";

    return {};
}

// Checks run in order; the character limit is tested last and counts characters on the trimmed
// tag.
juce::String validateTag (const juce::String& tag)
{
    const auto t = tag.trim();
    if (t.isEmpty())
        return "a tag cannot be empty.";
    if (t.containsChar (','))
        return "a tag cannot contain a comma - the comma is what separates one tag from the next.";
    if (containsCharBelow (t, 0x20))
        return "a tag cannot contain control characters.";
    if (t.startsWithChar ('#'))
        return "a tag cannot start with # - typing #warm in the search box means \"the tag warm\", so a tag that "
               "started with one could never be searched for.";

    const int over = t.length() - kMaxTagCharacters;
    if (over > 0)
        return "that tag is " + juce::String (over) + " character" + plural (over) + " too long (the limit is " +
               juce::String (kMaxTagCharacters) + ").";
    return {};
}

juce::String validateTagList (const juce::String& tagsText)
{
    // splitTags drops empty pieces, so ", ," gives no tags and passes. The count is checked before
    // any single tag.
    const auto tags = splitTags (tagsText);
    if (tags.size() > kMaxTags)
        return "that is " + juce::String (tags.size()) + " tags; the limit is " + juce::String (kMaxTags) + ".";

    for (int i = 0; i < tags.size(); ++i)
    {
        if (auto message = validateTag (tags[i]); message.isNotEmpty())
            return message;

        // Each tag is compared with all earlier ones, ignoring case. For example, "Warm, warm"
        // reports "\"warm\" and \"Warm\" are the same tag".
        for (int j = 0; j < i; ++j)
            if (tags[j].equalsIgnoreCase (tags[i]))
                return "\"" + tags[i] + "\" and \"" + tags[j] +
                       "\" are the same tag (case does not make two). Remove one.";
    }
    return {};
}

// Splits on every comma, trims each piece and keeps only non-empty ones. For example, "a, ,b,"
// gives ["a","b"].
juce::StringArray splitTags (const juce::String& tagsText)
{
    juce::StringArray tags;
    int start = 0;
    for (;;)
    {
        const int comma = tagsText.indexOfChar (start, ',');
        const auto piece = tagsText.substring (start, comma < 0 ? tagsText.length() : comma).trim();
        if (piece.isNotEmpty())
            tags.add (piece);
        if (comma < 0)
            break;
        start = comma + 1;
    }
    return tags;
}

juce::String normaliseTags (const juce::StringArray& tags)
{
    // Joining and splitting again splits any entry that holds a comma and drops blanks and
    // empties. For example, ["warm ", " bass,dark"] gives "warm, bass, dark".
    return splitTags (tags.joinIntoString (",")).joinIntoString (", ");
}

juce::String describeMissingLoadedPreset (const juce::File& loadedFile)
{
    // The folder is checked first, because a file in a missing folder is always gone too; then a
    // folder at the name, then a link.
    if (!loadedFile.getParentDirectory().isDirectory())
        return "The folder that held the loaded preset was renamed, moved or deleted outside T46. T46 does not guess "
               "which folder it became. Open the preset again, or use SAVE AS.";
    if (loadedFile.isDirectory())
        return "A folder now has the loaded preset's name. The preset file is gone. Use SAVE AS.";
    if (const auto linked = detail::linkedFileOf (loadedFile); linked.isLink)
        return "The loaded preset \"" + loadedFile.getFileNameWithoutExtension() +
               "\" is a link that leads nowhere now (what it points to" +
               (linked.text.isNotEmpty() ? ", \"" + linked.text + "\"," : juce::String()) +
               " was moved or deleted, or the link points to itself). T46 does not put a file of its own in place "
               "of a link: repair or remove the link, or use SAVE AS.";
    return "The loaded preset's file is gone (moved or deleted outside T46). Use SAVE AS.";
}

// Reads the parent folder for the spelling the entry has on disk. An exact match wins; otherwise
// the last entry that matches while ignoring letter case is returned. It returns empty when
// nothing matches or the folder cannot be opened.
juce::String nameOnDisk (const juce::File& file)
{
    const auto wanted = file.getFileName();
    const auto folder = file.getParentDirectory().getFullPathName();
    // A path the framework cannot hold is never passed to opendir.
    if (wanted.isEmpty() || !NameText::isSafeToHold (file.getFullPathName()))
        return {};

    DIR* dir = ::opendir (folder.toRawUTF8());
    if (dir == nullptr)
        return {};

    // Every entry, hidden ones included; a name the framework cannot hold is never the file's.
    juce::String lastCaseInsensitive;
    bool exact = false;
    while (const auto* de = ::readdir (dir))
    {
        juce::String entryName;
        if (std::strcmp (de->d_name, ".") == 0 || std::strcmp (de->d_name, "..") == 0 ||
            !NameText::fromFileSystem (de->d_name, entryName))
            continue;
        if (entryName == wanted)
        {
            exact = true;
            break;
        }
        if (entryName.equalsIgnoreCase (wanted))
            lastCaseInsensitive = entryName;
    }
    ::closedir (dir);
    // The folder is closed before returning on every path that opened it.
    return exact ? wanted : lastCaseInsensitive;
}

bool changedOnDisk (const juce::File& loadedFile, juce::int64 rememberedModTimeMs)
{
    // With no identity, only the time in milliseconds is compared.
    return changedOnDisk (loadedFile, rememberedModTimeMs, {});
}

bool changedOnDisk (const juce::File& loadedFile, juce::int64 rememberedModTimeMs, const FileIdentity& remembered)
{
    if (remembered.isKnown())
    {
        // The file the record was taken from, to the inode and the nanosecond, with the contents it
        // had where only its change time moved.
        ExpectedFile expected;
        expected.identity = remembered;
        if (!expected.isAt (loadedFile))
            return true;
    }
    else
    {
        // Zero means no time was remembered, and then nothing counts as changed.
        if (rememberedModTimeMs == 0)
            return false;
        if (loadedFile.getLastModificationTime().toMilliseconds() != rememberedModTimeMs)
            return true;
    }

    // A rename that only changed letter case also counts. For example, loaded "Warm.T46Preset" now
    // listed only as "warm.T46Preset" gives true. An unreadable folder gives an empty result and
    // does not count.
    const auto onDisk = nameOnDisk (loadedFile);
    return onDisk.isNotEmpty() && onDisk != loadedFile.getFileName();
}

SaveTarget checkSaveTarget (const juce::File& loadedFile, juce::int64 rememberedModTimeMs,
                            const juce::File& destinationFolder, bool saveAs, const juce::String& name,
                            const FileIdentity& rememberedIdentity)
{
    SaveTarget result;

    // SAVE under the loaded preset's own name writes over the file that is there, whatever rules
    // for new names that name breaks (a name longer than new names may be, a leading dot or blank,
    // a character new names may not hold): the name is already on disk, and nothing new is named.
    if (!saveAs && isOverwriteOfLoaded (loadedFile, name))
        return checkOverwrite (loadedFile, rememberedModTimeMs, rememberedIdentity);

    // The loaded file's own name skipped validation above; every other name must pass it.
    if (auto message = validateName (name); message.isNotEmpty())
    {
        result.message = withCapital (message);
        return result;
    }

    // The file takes the name the rules checked: blanks around it are not part of it.
    const auto cleanName = name.trim();
    const auto fileName = cleanName + Product::presetExtension;
    // An empty File means nothing is loaded.
    const bool haveLoaded = loadedFile != juce::File();

    if (saveAs)
    {
        // SAVE AS never renames: the target is a new file in the chosen folder, and an existing
        // file at that name is refused instead of overwritten.
        const auto target = childInBank (destinationFolder, fileName);
        if (target == juce::File())
            result.message = kOutsideBankMessage;
        else if (haveLoaded && samePath (target, loadedFile))
            result.message = "That IS the loaded preset. Use SAVE.";
        else if (target.existsAsFile())
            result.message = "\"" + cleanName + "\" is taken here. Pick another name, or rename the other one first.";
        else
            result.target = target;
        return result;
    }

    // From here on this is SAVE under a new name, which renames the loaded file inside its own
    // folder.
    if (!haveLoaded)
    {
        result.message = "Nothing loaded to overwrite. Use SAVE AS (or load a preset first).";
        return result;
    }

    if (!loadedFile.existsAsFile())
    {
        result.message = describeMissingLoadedPreset (loadedFile);
        return result;
    }

    if (changedOnDisk (loadedFile, rememberedModTimeMs, rememberedIdentity))
    {
        result.message = kChangedOnDiskMessage;
        return result;
    }

    // The new name is placed beside the loaded file, in its own folder.
    const auto target = childInBank (loadedFile.getParentDirectory(), fileName);
    if (target == juce::File())
        result.message = kOutsideBankMessage;
    else if (samePath (target, loadedFile))
        result.target = target;
    else if (target.existsAsFile())
        result.message =
            "Renaming to \"" + cleanName + "\" would overwrite an existing preset. Rename or delete it first.";
    else if (samePath (loadedFile, getDefaultPresetFile()))
        result.target = target; // the Default is never renamed; a new file is written beside it
    else
    {
        // The caller renames renameFrom to target before writing.
        result.target = target;
        result.renameFrom = loadedFile;
    }
    return result;
}
} // namespace PresetStore
