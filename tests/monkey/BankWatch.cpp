/*
 * Snapshots a preset bank on disk so that each change can be matched against what the browser
 * announced. The constructor finds the bank, the Trash and the settings file from HOME and
 * XDG_DATA_HOME; plant() seeds a known tree; take() records every bank entry (lstat data), the
 * Trash's top level and the favourites list. The caller is expected to take a Picture, act, take
 * another and pass both with the messages to check(). check() erases from a Changes set each
 * change a message explains, counts the operation in `done`, and reports whatever is left
 * unexplained along with invariants the after-state breaks.
 */
#include "BankWatch.h"

#include "support/HandWrittenPreset.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{
const std::string kExtension = ".T46Preset";
// check() skips this message, since a re-read explains no change on disk.
const juce::String kBankReread { "The bank changed on disk; the list has been re-read." };

// Only an absolute value is taken: unset, empty or relative (say "relative/data") all give the
// fallback.
fs::path fromEnvironment (const char* name, const fs::path& fallback)
{
    const char* value = std::getenv (name);
    return value != nullptr && *value == '/' ? fs::path (value) : fallback;
}

// The last path component, e.g. "Pads/Deep/Sub.T46Preset" gives "Sub.T46Preset"; a name with no
// slash comes back whole.
std::string nameOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? path : path.substr (slash + 1);
}

// "Pads/Wide.T46Preset" gives "Pads"; a top-level entry gives the empty string, which check() uses
// to mean the top of the bank.
std::string parentOf (const std::string& path)
{
    const auto slash = path.rfind ('/');
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

// Strictly longer than the extension, so a bare ".T46Preset" is not a preset name.
bool isPresetName (const std::string& name)
{
    return name.size() > kExtension.size() &&
           name.compare (name.size() - kExtension.size(), kExtension.size(), kExtension) == 0;
}

// True only for entries strictly inside `folder`: "Pads/Wide" lies in "Pads", but "Pads2/x" and
// "Pads" itself do not, because the character after the prefix must be '/'.
bool lies (const std::string& path, const std::string& folder)
{
    return path.size() > folder.size() && path.compare (0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// A temporary file of a write: the store's hidden ".<name>.<hex>.t46tmp", or an earlier writer's
// "<name>_temp<hex>.T46Preset".
bool isTemporaryName (const std::string& name)
{
    // Any name ending in ".t46tmp" counts, hex part or not.
    const std::string hidden = ".t46tmp";
    if (name.size() > hidden.size() && name.compare (name.size() - hidden.size(), hidden.size(), hidden) == 0)
        return true;
    // The last "_temp" is used, and the name must also end in the preset extension.
    const auto at = name.rfind ("_temp");
    if (at == std::string::npos || !isPresetName (name))
        return false;
    // The text between "_temp" and the extension: for "Warm_temp1a.T46Preset" (21 chars, at = 4)
    // it takes 2 chars from index 9, "1a". "Warm_temp.T46Preset" gives an empty string and is not
    // temporary.
    const auto hex = name.substr (at + 5, name.size() - kExtension.size() - at - 5);
    return !hex.empty() && hex.find_first_not_of ("0123456789abcdefABCDEF") == std::string::npos;
}

// The framework's binary wrapper around a preset's XML: a magic number, the length of what follows
// (without the closing zero), the XML and a zero. A preset cut short or padded does not match.
juce::String wholePresetProblem (const fs::path& file)
{
    // A file that cannot be opened reads as empty and fails the size test below.
    std::ifstream in (file, std::ios::binary);
    const std::string bytes { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    if (bytes.size() < 10 || bytes.compare (0, 4, "VC2!") != 0)
        return "does not start as a preset";
    // Bytes 4..7 are read as a little-endian length.
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t> (static_cast<unsigned char> (bytes[static_cast<size_t> (4 + i)]))
                  << (8 * i);
    // Total size must be 8 header bytes, the XML and the closing zero: a length of 100 needs
    // exactly 109 bytes ending in '\0'.
    if (static_cast<size_t> (length) + 9 != bytes.size() || bytes.back() != '\0')
        return "is " + juce::String (static_cast<juce::int64> (bytes.size())) + " bytes, its header says " +
               juce::String (static_cast<juce::int64> (length) + 9);
    // The XML must begin right after the 8-byte header.
    if (bytes.compare (8, 5, "<?xml") != 0)
        return "holds no XML";
    return {};
}

// Keys are paths relative to `root` in '/' form. lstat records a symlink as itself, and S_ISDIR is
// false for it, so a link to a folder is never followed. A missing or unreadable folder sets `ec`
// and yields no entries.
void walk (const fs::path& root, const fs::path& folder, BankWatch::Tree& tree, bool recurse)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator (folder, ec))
    {
        struct stat info
        {
        };
        if (::lstat (entry.path().c_str(), &info) != 0)
            continue;
        BankWatch::Entry e;
        e.folder = S_ISDIR (info.st_mode);
        e.device = static_cast<unsigned long> (info.st_dev);
        e.inode = static_cast<unsigned long> (info.st_ino);
        e.size = static_cast<long long> (info.st_size);
        // Seconds and nanoseconds are combined so that two writes within the same second still
        // differ.
        e.modifiedNs = static_cast<long long> (info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
        tree[fs::relative (entry.path(), root, ec).generic_string()] = e;
        if (e.folder && recurse)
            walk (root, entry.path(), tree, true);
    }
}

// The text of `s` between `before` (where it starts) and the first `after` that follows.
bool between (const juce::String& s, const juce::String& before, const juce::String& after, juce::String& out)
{
    // `s` must start with `before`; the text runs to the first `after`. For "Moved folder \"Pads\"
    // to \"Leads\"..." with before "Moved folder \"" and after "\" to " it gives "Pads". `out` is
    // left untouched on failure.
    if (!s.startsWith (before))
        return false;
    const auto rest = s.substring (before.length());
    const int end = rest.indexOf (after);
    if (end < 0)
        return false;
    out = rest.substring (0, end);
    return true;
}

// What one event changed, with what has been accounted for so far taken out.
struct Changes
{
    // Bank-relative paths; check() erases each one a message explains, so whatever remains was
    // unannounced.
    std::set<std::string> added, removed, changed;
    bool any() const { return !added.empty() || !removed.empty() || !changed.empty(); }
};

// Lists every path as ` added "x";`, with all added paths first, then removed, then changed.
juce::String describe (const Changes& c)
{
    juce::String s;
    for (const auto& [label, set] : { std::pair<const char*, const std::set<std::string>*> { "added", &c.added },
                                      { "removed", &c.removed },
                                      { "changed", &c.changed } })
        for (const auto& p : *set)
            s << " " << label << " \"" << juce::String::fromUTF8 (p.c_str()) << "\";";
    return s;
}
} // namespace

BankWatch::BankWatch()
{
    // A HOME that is not absolute points everything at a folder that does not exist.
    const auto home = fromEnvironment ("HOME", "/nonexistent");
    // The data folder is an absolute XDG_DATA_HOME, else HOME/.local/share.
    const auto data = fromEnvironment ("XDG_DATA_HOME", home / ".local" / "share");
    root = data / "Korvane" / "T46 Vuzuzazed" / "Presets";
    // A trashed entry lands in files/ and its record, <name>.trashinfo, in info/; check() requires
    // both.
    trashFiles = data / "Trash" / "files";
    trashInfo = data / "Trash" / "info";
    // The framework takes the configuration folder from ~/.config, whatever XDG_CONFIG_HOME says.
    settings = home / ".config" / "Korvane" / "T46 Vuzuzazed" / "Settings" / "T46 Vuzuzazed_Globals.settings";
}

// Seeds eight presets at the top, in Pads, Pads/Deep and Leads, plus an empty folder. The result
// checks only the last preset written and the empty folder, not each earlier write.
bool BankWatch::plant() const
{
    const auto write = [this] (const std::string& relative, const std::string& bass)
    { writeHandWrittenPreset (root / relative, bass, "planted by the monkey"); };
    write ("Warm.T46Preset", "0.2");
    write ("Bright.T46Preset", "-0.3");
    write ("Pads/Soft Pad.T46Preset", "0.1");
    write ("Pads/Wide.T46Preset", "0.4");
    write ("Pads/Air.T46Preset", "-0.1");
    write ("Pads/Deep/Sub.T46Preset", "0.6");
    write ("Leads/Solo.T46Preset", "-0.5");
    write ("Leads/Edge.T46Preset", "0.3");
    std::error_code ec;
    // A failure shows up in the returned check rather than as an exception.
    fs::create_directories (root / "Empty", ec);
    return fs::is_regular_file (root / "Leads" / "Edge.T46Preset") && fs::is_directory (root / "Empty");
}

BankWatch::Picture BankWatch::take() const
{
    Picture p;
    // The bank is walked recursively but the Trash only at its top, so a trashed folder shows as
    // one entry found by its inode.
    walk (root, root, p.bank, true);
    walk (trashFiles, trashFiles, p.trash, false);
    // A missing or unparsable settings file leaves the favourites empty. If several VALUE elements
    // are named "favourites", the last one wins.
    if (const auto xml = juce::parseXML (juce::File (juce::String (settings.string()))))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == "favourites")
            {
                juce::StringArray lines;
                lines.addLines (value->getStringAttribute ("val"));
                // The value holds one key per line; blank lines are dropped.
                lines.removeEmptyStrings();
                p.favourites.assign (lines.begin(), lines.end());
            }
    return p;
}

// Sums every per-kind count in `done`, which check() adds to across calls.
int BankWatch::operationCount() const
{
    int n = 0;
    for (const auto& [kind, count] : done)
        n += count;
    return n;
}

// E.g. save 2 and delete 1 give "3 (save 2, delete 1)", with the parts in the order `done`
// iterates; with nothing done it is just "0".
juce::String BankWatch::operationSummary() const
{
    juce::StringArray parts;
    for (const auto& [kind, count] : done)
        parts.add (kind + " " + juce::String (count));
    return juce::String (operationCount()) +
           (parts.isEmpty() ? juce::String() : " (" + parts.joinIntoString (", ") + ")");
}

juce::String BankWatch::check (const Picture& before, const Picture& after, const std::vector<juce::String>& said)
{
    Changes c;
    // A folder is never "changed". A file is changed when its inode, size or mtime differ, so an
    // atomic replace by rename shows through a new inode even at equal size and time.
    for (const auto& [path, e] : after.bank)
    {
        const auto was = before.bank.find (path);
        if (was == before.bank.end())
            c.added.insert (path);
        else if (!e.folder &&
                 (was->second.inode != e.inode || was->second.size != e.size || was->second.modifiedNs != e.modifiedNs))
            c.changed.insert (path);
    }
    for (const auto& [path, e] : before.bank)
        if (after.bank.count (path) == 0)
            c.removed.insert (path);

    // New top-level Trash entries, keyed by inode. A move by rename keeps the inode, so a bank
    // entry's old inode leads to its name in the Trash, which may differ from its name in the
    // bank.
    std::map<unsigned long, std::string> trashedInodes;
    for (const auto& [name, e] : after.trash)
        if (before.trash.count (name) == 0)
            trashedInodes[e.inode] = name;

    // True when the path is among the added or changed paths.
    const auto written = [&] (const std::string& path) { return c.added.count (path) + c.changed.count (path) != 0; };
    // Looks up a bare file name anywhere in the bank, since messages do not give folders. Added
    // paths are searched before changed ones, each in sorted order; the first match wins, and an
    // empty string means none.
    const auto findWritten = [&] (const std::string& fileName)
    {
        for (const auto* set : { &c.added, &c.changed })
            for (const auto& p : *set)
                if (nameOf (p) == fileName)
                    return p;
        return std::string();
    };
    // Marks a path as explained by taking it out of all three sets.
    const auto account = [&] (const std::string& path)
    {
        c.added.erase (path);
        c.removed.erase (path);
        c.changed.erase (path);
    };
    // A folder that went from `from` to `to` (the same folder), with everything in it.
    const auto accountFolderMove = [&] (const std::string& from, const std::string& to) -> juce::String
    {
        // Each entry that lay under `from` must be at the same relative place under `to` with the
        // same inode. Moving "Pads" to "Leads/Pads" maps "Pads/Deep/Sub.T46Preset" to
        // "Leads/Pads/Deep/Sub.T46Preset". The first mismatch returns a problem and leaves later
        // entries unexplained.
        for (const auto& [path, e] : before.bank)
        {
            if (!lies (path, from))
                continue;
            const auto now = to + path.substr (from.size());
            const auto there = after.bank.find (now);
            if (there == after.bank.end() || there->second.inode != e.inode)
                return "\"" + juce::String (path) + "\" did not go along to \"" + juce::String (now) + "\"";
            account (path);
            account (now);
        }
        // The folder entries themselves are accounted after their contents.
        account (from);
        account (to);
        return {};
    };
    // The folder's own inode must be a new Trash entry with its record. Its contents are then
    // accounted as gone, because the Trash is not walked deep enough to compare them.
    const auto trashedFolder = [&] (const std::string& folder) -> juce::String
    {
        const auto e = before.bank.find (folder);
        if (e == before.bank.end() || trashedInodes.count (e->second.inode) == 0)
            return "\"" + juce::String (folder) + "\" is not in the Trash";
        const auto& name = trashedInodes[e->second.inode];
        if (!fs::is_regular_file (trashInfo / (name + ".trashinfo")))
            return "the Trash holds \"" + juce::String (name) + "\" without its record";
        for (const auto& [path, entry] : before.bank)
            if (lies (path, folder))
                account (path);
        account (folder);
        return {};
    };
    // A folder as the browser names a destination: its path in the bank, a middle dot between names.
    const auto sameFolderLabel = [] (const std::string& folder, const juce::String& label)
    {
        // The top level (empty path) must be labelled "the top of the bank"; otherwise the slashes
        // in the path are swapped for the browser's separator and the result is quoted.
        if (label == "the top of the bank")
            return folder.empty();
        const auto path = juce::String::fromUTF8 (folder.c_str()).replace ("/", juce::String::fromUTF8 (" \xc2\xb7 "));
        return label == "\"" + path + "\"";
    };

    // Joined with "; " at the end; an empty result means every change was accounted for and every
    // invariant holds.
    juce::StringArray failures;
    bool announced = false; // a change of the bank or the favourites was announced
    const auto fail = [&] (const juce::String& message, const juce::String& what)
    { failures.add ("said \"" + message + "\", but " + what); };

    // Messages are handled in order. Each recognised one explains some changes and counts one
    // operation under its kind, even when its check fails; unrecognised messages do nothing.
    for (const auto& message : said)
    {
        // Filled by between() when a branch's pattern matches; empty otherwise, since it is fresh
        // for each message.
        juce::String name, rest;
        if (message == kBankReread)
            continue;

        if (message.startsWith ("Saved as the startup default"))
        {
            // The root's Default.T46Preset must be added or changed; it is accounted for either
            // way.
            if (!written ("Default" + kExtension))
                fail (message, "the root's Default was not written");
            account ("Default" + kExtension);
            ++done["startup default"];
            announced = true;
        }
        else if (message.startsWith ("Saved, but could not rename the file to"))
        {
            // SAVE over the loaded preset under its old name: one preset written in place.
            if (c.changed.empty())
                fail (message, "no preset was written");
            else
                account (*c.changed.begin());
            ++done["save"];
            announced = true;
        }
        else if (message.startsWith ("Saved "))
        {
            // The "Saved, but could not rename" branch above must stay first, since that text also
            // starts with "Saved ". Here the name runs from index 6 to the earliest suffix: "Saved
            // Warm (role x)" gives "Warm".
            auto text = message.substring (6);
            int end = text.length();
            for (const auto* suffix : { " - your startup Default is kept unchanged", " (role ", " (tone preset)" })
                if (const int at = text.indexOf (suffix); at >= 0 && at < end)
                    end = at;
            name = text.substring (0, end);
            // Matched by file name alone; the first hit, as findWritten orders them, is taken.
            const auto path = findWritten (name.toStdString() + kExtension);
            if (path.empty())
                fail (message, "no preset \"" + name + "\" was written");
            else
            {
                account (path);
                // SAVE under a new role name puts the sound in a new file and removes the old name.
                if (c.added.count (path) == 0)
                    for (const auto& gone : c.removed)
                        if (isPresetName (nameOf (gone)) && parentOf (gone) == parentOf (path))
                        {
                            account (gone);
                            break;
                        }
            }
            ++done["save"];
            announced = true;
        }
        else if (message.startsWith ("Renamed to "))
        {
            // "Renamed to " is 11 characters; either note, where present, is cut off the name.
            name = message.substring (11);
            for (const auto* note : { ", but could not update", " Its star DID NOT FOLLOW" })
                if (const int at = name.indexOf (note); at >= 0)
                    name = name.substring (0, at);
            const auto path = findWritten (name.toStdString() + kExtension);
            if (path.empty())
                fail (message, "no preset \"" + name + "\" is there");
            else
            {
                // Read before account(), which erases the path from the added set.
                const bool newName = c.added.count (path) != 0;
                account (path);
                if (newName)
                {
                    // The old name is the first removed preset, in sorted order, in the same
                    // folder as the new one.
                    bool oldGone = false;
                    for (const auto& gone : c.removed)
                        if (isPresetName (nameOf (gone)) && parentOf (gone) == parentOf (path))
                        {
                            account (gone);
                            oldGone = true;
                            break;
                        }
                    // When the path was only changed, not added, no old name needs to have gone.
                    if (!oldGone)
                        fail (message, "no preset of that folder lost its old name");
                }
            }
            ++done["rename"];
            announced = true;
        }
        else if (message.startsWith ("Deleted (moved to the Trash)."))
        {
            // The first removed file whose inode is now in the Trash is the deleted one. A missing
            // record is reported, but the preset is still accounted for.
            bool found = false;
            for (const auto& gone : c.removed)
            {
                const auto e = before.bank.find (gone);
                if (e == before.bank.end() || e->second.folder || trashedInodes.count (e->second.inode) == 0)
                    continue;
                if (!fs::is_regular_file (trashInfo / (trashedInodes[e->second.inode] + ".trashinfo")))
                    fail (message, "the Trash holds it without its record");
                account (gone);
                found = true;
                break;
            }
            if (!found)
                fail (message, "no preset went from the bank into the Trash");
            ++done["delete"];
            announced = true;
        }
        else if (between (message, "Moved folder \"", "\" to ", name))
        {
            // The destination label, between "\" to " and ", with everything in it.".
            const auto where = message.fromFirstOccurrenceOf ("\" to ", false, false)
                                   .upToFirstOccurrenceOf (", with everything in it.", false, false);
            bool found = false;
            // Copies are iterated because accountFolderMove erases from c.removed and c.added;
            // iterating the live sets would invalidate the loop.
            for (const auto& from : std::set<std::string> (c.removed))
            {
                const auto e = before.bank.find (from);
                if (e == before.bank.end() || !e->second.folder || nameOf (from) != name.toStdString())
                    continue;
                for (const auto& to : std::set<std::string> (c.added))
                {
                    // `to` came from the added set, so it is always present in after.bank.
                    const auto now = after.bank.find (to);
                    // The same folder is recognised by inode and unchanged name, and its new
                    // parent must match the label.
                    if (now->second.inode != e->second.inode || nameOf (to) != nameOf (from) ||
                        !sameFolderLabel (parentOf (to), where))
                        continue;
                    if (const auto problem = accountFolderMove (from, to); problem.isNotEmpty())
                        fail (message, problem);
                    found = true;
                    break;
                }
                if (found)
                    break;
            }
            if (!found)
                fail (message, "no folder \"" + name + "\" moved into " + where);
            ++done["folder move"];
            announced = true;
        }
        else if (between (message, "Moved \"", "\" to ", name))
        {
            // Only the destination's last folder name is compared, by prefix: a move into
            // "Pads/Deep" needs a label starting with "\"Deep\"".
            const auto label = message.fromFirstOccurrenceOf ("\" to ", false, false);
            const auto fileName = name.toStdString() + kExtension;
            bool found = false;
            for (const auto& from : std::set<std::string> (c.removed))
            {
                const auto e = before.bank.find (from);
                if (e == before.bank.end() || nameOf (from) != fileName)
                    continue;
                for (const auto& to : std::set<std::string> (c.added))
                {
                    const auto now = after.bank.find (to);
                    if (nameOf (to) != fileName || now->second.inode != e->second.inode ||
                        !label.startsWith (parentOf (to).empty() ? juce::String ("the top of the bank")
                                                                 : "\"" + juce::String (nameOf (parentOf (to))) + "\""))
                        continue;
                    account (from);
                    account (to);
                    found = true;
                    break;
                }
                if (found)
                    break;
            }
            if (!found)
                fail (message, "the preset did not move there");
            ++done["move"];
            announced = true;
        }
        else if (between (message, "Folder \"", "\" ready; Save will put presets in it.", name))
        {
            bool found = false;
            // The first added folder with that name; at() cannot throw, since added paths come
            // from after.bank.
            for (const auto& p : std::set<std::string> (c.added))
                if (after.bank.at (p).folder && nameOf (p) == name.toStdString())
                {
                    account (p);
                    found = true;
                    break;
                }
            if (!found)
                fail (message, "no new folder has that name");
            ++done["new folder"];
            announced = true;
        }
        else if (between (message, "Folder renamed to \"", "\".", name))
        {
            // A renamed folder keeps its inode and parent; only its name changes.
            bool found = false;
            for (const auto& to : std::set<std::string> (c.added))
            {
                const auto now = after.bank.at (to);
                if (!now.folder || nameOf (to) != name.toStdString())
                    continue;
                for (const auto& from : std::set<std::string> (c.removed))
                    if (const auto e = before.bank.find (from);
                        e != before.bank.end() && e->second.inode == now.inode && parentOf (from) == parentOf (to))
                    {
                        if (const auto problem = accountFolderMove (from, to); problem.isNotEmpty())
                            fail (message, problem);
                        found = true;
                        break;
                    }
                if (found)
                    break;
            }
            if (!found)
                fail (message, "no folder took that name");
            ++done["folder rename"];
            announced = true;
        }
        else if (between (message, "Folder \"", "\" moved to the Trash.", name))
        {
            // The folder must be gone from the bank, bear the name and have its inode newly in the
            // Trash; trashedFolder then checks its record and accounts its contents.
            bool found = false;
            for (const auto& from : std::set<std::string> (c.removed))
                if (const auto e = before.bank.find (from); e != before.bank.end() && e->second.folder &&
                                                            nameOf (from) == name.toStdString() &&
                                                            trashedInodes.count (e->second.inode) != 0)
                {
                    if (const auto problem = trashedFolder (from); problem.isNotEmpty())
                        fail (message, problem);
                    found = true;
                    break;
                }
            if (!found)
                fail (message, "no folder of that name went into the Trash");
            ++done["folder delete"];
            announced = true;
        }
        else if (message.startsWith ("\"") &&
                 (message.endsWith ("\" starred.") || message.endsWith ("\" un-starred.") ||
                  message.endsWith ("\" is now a favorite; the file did not move.")))
        {
            // The preset name is the text from the opening quote up to `" `.
            name = message.substring (1).upToFirstOccurrenceOf ("\" ", false, false);
            const bool starring = !message.endsWith ("\" un-starred.");
            // Counts the favourite keys whose last component equals name plus extension, ignoring
            // case. Starring (including "is now a favorite") must raise the count and un-starring
            // must lower it.
            const auto has = [&name] (const std::vector<juce::String>& list)
            {
                int n = 0;
                for (const auto& key : list)
                    if (key.fromLastOccurrenceOf ("/", false, false).equalsIgnoreCase (name + ".T46Preset"))
                        ++n;
                return n;
            };
            if (starring ? has (after.favourites) <= has (before.favourites)
                         : has (after.favourites) >= has (before.favourites))
                fail (message, "the favourites list did not change so");
            ++done["star"];
            announced = true;
        }
        else if (between (message, "Description and tags updated for \"", "\".", name) ||
                 (message.startsWith ("\"") &&
                  (message.contains ("\" added to \"") || message.contains ("\" removed from \""))))
        {
            // Only tag messages reach here with an empty name; the name is the last quoted text.
            // `"a" added to "Warm".` leaves ` added to "Warm".`, then `Warm".`, then `Warm`.
            if (name.isEmpty())
                name = message.fromLastOccurrenceOf ("\" ", false, false)
                           .fromFirstOccurrenceOf ("\"", false, false)
                           .upToLastOccurrenceOf ("\".", false, false);
            const auto path = findWritten (name.toStdString() + kExtension);
            // The preset must have been rewritten in place, so a newly added file does not
            // qualify.
            if (path.empty() || c.changed.count (path) == 0)
                fail (message, "preset \"" + name + "\" was not rewritten in place");
            else
                account (path);
            ++done["tags"];
            announced = true;
        }
    }

    // What the browser did not announce.
    if (c.any())
        failures.add ("the bank changed on disk without the browser saying so:" + describe (c));
    // Favourites are checked only for the whole batch: one announcing message of any kind excuses
    // any favourites change.
    if (!announced && after.favourites != before.favourites)
        failures.add ("the favourites list changed without the browser saying so");

    // What must hold whatever happened.
    for (const auto& [path, e] : after.bank)
    {
        // These hold after any operation: no temporary file may remain anywhere in the bank, and
        // any preset written in this step must be a whole preset.
        const auto fileName = nameOf (path);
        if (!e.folder && isTemporaryName (fileName))
            failures.add ("a temporary file of a write is left in the bank: \"" + juce::String (path) + "\"");
        else if (!e.folder && isPresetName (fileName) && written (path))
            if (const auto problem = wholePresetProblem (root / path); problem.isNotEmpty())
                failures.add ("\"" + juce::String (path) + "\" " + problem);
    }
    // Favourite keys are bank-relative paths, compared to each file's path ignoring case; a key
    // that names a folder or nothing fails.
    for (const auto& key : after.favourites)
    {
        bool there = false;
        for (const auto& [path, e] : after.bank)
            there = there || (!e.folder && key.equalsIgnoreCase (juce::String::fromUTF8 (path.c_str())));
        if (!there)
            failures.add ("the favourite \"" + key + "\" names no preset in the bank");
    }
    return failures.joinIntoString ("; ");
}
