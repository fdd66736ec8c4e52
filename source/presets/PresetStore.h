#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "presets/FavouriteKeys.h"
#include "presets/FileIdentity.h"
#include "shared/ProcessorSnapshot.h"
#include "shared/SharedConstants.h"

// The preset store: the preset file format and its atomic writer, the bank folder, names, notes,
// tags, favourites and search folding. Free functions only; the little state there is (the bank
// root, lookup tables) is built once on first use and never changes afterwards.
//
// Everything here runs on the message thread, except loadPreset, isTemporaryFileName, getBankRoot,
// foldForSearch and the other pure text functions, which the bank poll thread also calls.
// Failures are values: writers return false, validators return a message (empty when valid).
namespace PresetStore
{
//==============================================================================
// Limits of what a preset file may be before it is parsed. A crafted file in the bank must not be
// able to exhaust the stack (nesting) or the memory (size) of the message thread.
constexpr int kMaxXmlNestingDepth = 64;
constexpr juce::int64 kMaxPresetFileBytes = 1 << 20;

// Widths the startup Default may store for the editor, in pixels.
constexpr int kMinDefaultUiWidth = 454;
constexpr int kMaxDefaultUiWidth = 1818;

//==============================================================================
// One bank, many writers. Every instance of the plug-in works on the same bank, in one host or in
// several, and so do file managers, archivers and backups. A file is therefore known by what the
// system says identifies its contents, never by its name and time alone, and a change checks that
// the file it acts on is still the one it knows at the moment it acts.

// The identity of what is at the path now (links followed); not known when it cannot be read.
// `error`, when given, receives the system's reason (0 when the file was found).
FileIdentity identityOf (const juce::File& file, int* error = nullptr);

// The identity of what is at the path now with the digest of its contents, read in pieces whatever
// its size (when it is a regular file that can be read and did not keep changing meanwhile; else
// its contents are not known and the identity is what stat reports).
FileIdentity identityWithContent (const juce::File& file, int* error = nullptr);

// The file an operation expects to find where it acts: the identity it recorded when that is known
// (the same device, inode, size and modification time, and the bytes recorded, whatever the change
// time says; without recorded bytes, the same change time too); else, when only a time in whole
// seconds survived (a state of an older version restored by a host), a file of that second; else
// (neither) any file at all.
struct ExpectedFile
{
    FileIdentity identity;
    juce::int64 wholeSecondMs = 0;

    // On an identity already taken: `found` needs its contents digest where the bytes are recorded.
    bool matches (const FileIdentity& found) const noexcept;

    // On the file at the path now: read whole where the bytes are recorded and stat agrees.
    bool isAt (const juce::File& file) const;
};

// A read-change-write of a shared file that found another write come in between applies its
// change again to what is there now, at most this many times. Each instance writes its change whole
// in a few milliseconds, so two or three instances at the same moment take a try or two each; only
// a file rewritten without pause runs out.
constexpr int kRewriteAttempts = 12;

// Before another try: a pause of a random few milliseconds, so that two instances that met once do
// not meet again in step.
void pauseBeforeAnotherTry();

// What a write that replaces a known file did.
enum class ReplaceResult
{
    replaced, // the new contents are in place of the file expected
    changed,  // another file was there: it stays as it is
    missing,  // nothing was there: nothing is written (a deleted or moved preset never comes back)
    failed,   // the write failed: the file is as it was
    busy      // another writer was in the middle of replacing that very file and did not finish in
              // time (it is stopped or hung): nothing is written
};

// Why a write failed, and the identity of what it wrote.
struct WriteDetails
{
    FileIdentity written; // the new file, as it is in place (not known when nothing was written)
    int error = 0;        // the system's reason for a failure, when it gave one
    juce::String refusal; // or a sentence naming the file: a folder, a locked file, a broken link
};

// A sentence part naming the system's reason for a failed file operation ("the disk is full",
// "no permission to change that folder", "the name is longer than the system allows", ...).
juce::String describeSystemError (int error);

// Not a system error: why renameNoReplace refused where the file system has neither a rename that
// never replaces (RENAME_NOREPLACE) nor hard links (exFAT and FAT through FUSE, some network
// disks). There nothing can be given a name without the risk of replacing another file, so nothing
// is; describeSystemError names the cause, where the system itself would only have said EPERM.
constexpr int kCannotRenameSafely = 0x10000;

// Not a system error either: a symbolic link that leads nowhere (what it points to is gone) stands
// where a file was to be replaced. It is left as it is: a plain file in its place would silently
// cut whatever the user linked it to.
constexpr int kLinkLeadsNowhere = 0x10001;

// Keeps the check-then-change steps of the instances that work on the bank from overlapping (an
// exclusive flock on the bank root folder, which leaves nothing on disk), so they seldom meet in
// the middle of one: SAVE against DELETE, RENAME against SAVE, two stars written at once. It only
// lessens contention. Every step is right without it (each compares what it acts on with what it
// read and refuses or retries), because a lock held by another process cannot be relied on: a host
// stopped in a debugger or hung keeps it for as long as it likes, and a network file system may not
// lock a folder at all. So no step waits for it longer than a user notices: kWaitMs at most, and
// not at all for a while after a wait ran out (the holder is taken to be stalled), or when the step
// asks not to (the bank walk's housekeeping). Reentrant in a process. Message thread, mostly.
class BankLock
{
public:
    enum class Wait
    {
        briefly, // up to kWaitMs, then on without it
        never    // one try, then on without it
    };

    explicit BankLock (Wait wait = Wait::briefly);
    ~BankLock();
    BankLock (const BankLock&) = delete;
    BankLock& operator= (const BankLock&) = delete;

    // True while the calling thread is inside a BankLock that has the lock on the bank (false: none,
    // or gone on without it).
    static bool isHeld() noexcept;

    // The whole time this process spent waiting for a lock held elsewhere, in milliseconds.
    static double millisecondsWaited() noexcept;

    // How many times this process paused while it waited for the bank lock held elsewhere, in all.
    // A wait pauses at most kWaitMs / kPauseMs times, however slowly a loaded machine runs it, so
    // the count tells how long a step meant to wait where the clock cannot (tests).
    static int pausesTaken() noexcept;

    // A wait well below what a user notices as a stalled window.
    static constexpr int kWaitMs = 40;

    // Between two tries for the lock during a wait.
    static constexpr int kPauseMs = 2;

    // After a wait ran out, later steps do not wait for this long: a stalled holder stays stalled.
    static constexpr int kStalledHolderMs = 2000;
};

//==============================================================================
// Preset files

// Finds the host parameter for an ID so values are written through its range; empty or returning
// null means values are written as plain numbers.
using ParameterLookup = std::function<const juce::RangedAudioParameter*(const juce::String& parameterId)>;

// A lookup over every ranged parameter of a processor. The processor must outlive the lookup.
ParameterLookup parameterLookupFor (const juce::AudioProcessor& processor);

// Reads a preset into the snapshot. On false the snapshot is untouched and, when asked for, the
// reason is given as a sentence that names the file.
bool loadPreset (const juce::File& file, ProcessorSnapshot& snapshot, juce::String* whyRefused = nullptr);

// The same, reading the file once, with the identity of exactly the bytes read (contents digest
// included) for the operation that will later act on the file; not known when it could not be read.
bool loadPreset (const juce::File& file, ProcessorSnapshot& snapshot, FileIdentity& identity,
                 juce::String* whyRefused = nullptr);

// Writes the snapshot atomically (creating the folder when missing). Saving over the startup
// Default keeps the editor width stored in it.
bool savePreset (const juce::File& file, const ProcessorSnapshot& snapshot, const ParameterLookup& parameters = {});

// What createPreset did: wrote the new file, found the name taken (by a file, a folder or a link,
// which all stay untouched), or failed to write (nothing is left behind).
enum class CreateResult
{
    created,
    taken,
    failed
};

// Writes a preset that must not exist yet, never replacing anything: the file is written whole
// under a temporary name beside it, then renamed without replacing. A file that appears at the
// name meanwhile is kept, and the result says so. The new file takes the permission bits of
// `permissionsFrom` when that is an existing file (a preset it stands in for).
CreateResult createPreset (const juce::File& file, const ProcessorSnapshot& snapshot,
                           const ParameterLookup& parameters = {}, const juce::File& permissionsFrom = {},
                           WriteDetails* details = nullptr);

// savePreset over a preset that must still be the file expected (replaceXmlIfUnchanged).
ReplaceResult savePresetOver (const juce::File& file, const ProcessorSnapshot& snapshot, const ExpectedFile& expected,
                              WriteDetails* details = nullptr, const ParameterLookup& parameters = {});

// Replaces the note and tags of an existing preset; everything else in the file stays as it was.
bool rewriteNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags);

// The same for a preset that must still be the file expected when it is read and when it is
// replaced: an edit by anyone else in between is kept and the result says so.
ReplaceResult rewriteNoteAndTags (const juce::File& file, const juce::String& note, const juce::StringArray& tags,
                                  const ExpectedFile& expected, WriteDetails* details = nullptr);

// Stores the editor width in the startup Default, creating a width-only Default when none exists.
// Another instance's Default written in between is read again and keeps everything but the width.
// The identities of the file replaced (not known when there was none) and of the one written go to
// `replaced` and `written` when given.
bool storeWindowWidthInDefault (int widthPixels, FileIdentity* replaced = nullptr, FileIdentity* written = nullptr);

// Writes the XML in the binary wrapper through a temporary file beside the target, then renames it
// over the target. On false the target is byte-identical to before and no temporary file is left.
// The temporary file has a hidden name no listing shows (see isTemporaryFile).
bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& xml, WriteDetails* details = nullptr);

// writeXmlAtomically for a file that must not exist: the temporary file is renamed without
// replacing, so whatever appears at the name meanwhile stays as it is.
CreateResult writeXmlAsNewFile (const juce::File& file, const juce::XmlElement& xml,
                                const juce::File& permissionsFrom = {}, WriteDetails* details = nullptr);

// writeXmlAtomically for a file that must still be the one expected. Written whole first; then the
// writer takes the lock of the file now at the target (FileLock: one writer at a time may replace a
// given file, whatever happens to the others) and checks it is the file expected; only then does
// the new file take its place, in one exchange of the two names. A file that vanished is never
// brought back (the exchange needs something to exchange with). What came back under the
// temporary name is looked at: only a program that does not take the lock (a file manager) can
// have put another file there in between, and that one is put back at once. Where the file system
// cannot exchange names, an ordinary rename follows the check; where it cannot lock files, the
// check alone guards the step. `busy` when another writer holds the file's lock and does not let
// go in time.
ReplaceResult replaceXmlIfUnchanged (const juce::File& file, const juce::XmlElement& xml, const ExpectedFile& expected,
                                     WriteDetails* details = nullptr);

// writeXmlAsNewFile and replaceXmlIfUnchanged for bytes of any kind (a settings file): the same
// hidden temporary file, the same checks and the same single step that puts it in place.
CreateResult writeBytesAsNewFile (const juce::File& file, const juce::MemoryBlock& bytes,
                                  const juce::File& permissionsFrom = {}, WriteDetails* details = nullptr);
ReplaceResult replaceBytesIfUnchanged (const juce::File& file, const juce::MemoryBlock& bytes,
                                       const ExpectedFile& expected, WriteDetails* details = nullptr);

// What removing a file that must still be the one expected did.
enum class RemoveResult
{
    removed, // the file expected is gone
    changed, // another file was there: it stays where it was
    missing, // nothing was there
    failed,  // it could not be removed: it is as it was
    busy     // another writer was in the middle of replacing it and did not finish in time: it stays
};

// Removes the file only when it is still the one expected, with no moment in which another
// instance's write could be removed in its place: under the file's lock (as a replace takes it) it
// is checked, moved aside under a hidden temporary name and looked at again; one that is not the
// file expected (a file manager's, which takes no lock) goes back (or, should its name have been
// taken in between, to a free name beside it, "<name> (kept).T46Preset").
RemoveResult removeIfUnchanged (const juce::File& file, const ExpectedFile& expected, int* error = nullptr);

// What moving a file that must still be the one expected to a new name did.
enum class MoveResult
{
    moved,   // the file expected has the new name
    changed, // another file was there: it stays where it was
    missing, // nothing was there
    failed,  // it could not be moved (the new name taken: EEXIST): it is as it was
    busy     // another writer was in the middle of replacing it and did not finish in time: it stays
};

// Moves the file to a name that must be free (renameNoReplace) only when it is still the one
// expected: under the file's lock, as a replace takes it, so that no write of another instance can
// be moved away in its place. One that is not the file expected (a file manager's, which takes no
// lock) goes back.
MoveResult moveIfUnchanged (const juce::File& file, const juce::File& target, const ExpectedFile& expected,
                            int* error = nullptr);

// Why the file cannot be written ("... is a folder ...", "... is locked ..."), or empty.
juce::String checkWritableTarget (const juce::File& file);

// Reads a preset-sized file in the binary wrapper through the guarded reader (SafeXml), refusing
// anything but a regular file, files over kMaxPresetFileBytes, nesting deeper than
// kMaxXmlNestingDepth, malformed XML or UTF-8, declarations and bad wrappers. On refusal the
// reason, when asked for, is a sentence that names the file.
std::unique_ptr<juce::XmlElement> parseXmlFileSafely (const juce::File& file, juce::String* whyRefused = nullptr);

// Deepest element nesting in raw XML bytes (a leading binary-wrapper header is skipped). Quoted
// attribute values, comments, CDATA and processing instructions do not count. A document type or
// entity declaration ("<!" other than a comment or CDATA) returns INT_MAX: the parser would expand
// its entities recursively, so such text must never reach it.
int xmlNestingDepth (const void* bytes, int numBytes);

// Maps the short parameter IDs of the earlier file format; every other ID comes back unchanged.
juce::String mapLegacyParamId (const juce::String& parameterId);

// The channel mode a preset was saved in (1..4) from its first Channel Mode PARAM.
bool readChannelMode (const juce::XmlElement& root, int& mode);

// Value text through the parameter's range: snapped, with the decimals its interval and start need.
juce::String formatParameterValue (const juce::RangedAudioParameter& parameter, float value);

// Up to six decimals, trailing zeros dropped ("0.5", "2", "0" for 1e-7).
juce::String formatPlainNumber (double value);

// 1 or 0 for a text that is exactly the number 1 or 0, else -1.
int parseBinaryFlag (const juce::String& text);

// True for the names an earlier atomic writer gave its temporary files ("Warm_temp1a2b"); kept so
// that strays such a writer left behind are never taken for presets.
bool isTemporaryFileName (const juce::String& nameWithoutExtension);

// True for a file of a write in flight, or left by one that was killed: the hidden name the writer
// gives its temporary files (".Warm.1a2b3c4d.t46tmp"), or an earlier writer's "Warm_temp1a2b"
// with the preset extension in any letter case. No listing, load, drop, move, rename or delete
// ever takes such a file.
bool isTemporaryFile (const juce::String& fileName);

// A temporary file is stale when it was last written this long ago: longer than any write in flight
// takes (a write, one fsync and a rename of a preset of at most 1 MB), with room for a network
// disk's clock running ahead of this one. Only then is it removed.
constexpr int kStaleTemporarySeconds = 3600;

// The sweep of unfinished saves acts on nothing but what is provably one: a file under exactly the
// name a writer of this product gives its temporary files (".Warm.T46Preset.1a2b3c4d.t46tmp", or an
// earlier writer's visible "Warm_temp1a2b.T46Preset" with the extension as it wrote it), under that
// one name only, stale, and not readable as a whole preset. Other names the listings hide (any
// hidden ".t46tmp", a lower-case extension, a hidden "_temp" name) are never touched.
bool isUnfinishedSaveName (const juce::String& fileName);

// True when the file is such an unfinished save now: its exact name, a regular file with one link,
// last written kStaleTemporarySeconds or more before `nowSeconds` (since 1970), and not a whole
// preset. Reads the file.
bool isStaleTemporary (const juce::File& file, juce::int64 nowSeconds);

// Removes a stale unfinished save after looking at it again: the writer's own hidden one is
// deleted, an earlier writer's goes to the Trash. False when the file is no longer one (or never
// was), or it could not be removed.
bool removeStaleTemporary (const juce::File& file);

// Sets the value of the first EXTRA with this id, removing later ones, or appends one.
void setExtraValue (juce::XmlElement& root, const juce::String& id, const juce::String& value);

//==============================================================================
// The bank folder

// The bank root, created and seeded from the factory folders on the first call in the process.
juce::File getBankRoot();

// Where the bank root lies according to the environment, without touching the disk.
juce::File computeBankRoot();

// The factory preset folders looked at when a new bank is seeded, in order of preference.
juce::Array<juce::File> factorySourceFolders();

// What getBankRoot does once: creates root and, only when it did not exist before, copies the
// presets of the first source folder that exists into it. Never overwrites. Returns root.
juce::File prepareBankRoot (const juce::File& root, const juce::Array<juce::File>& factorySources);

juce::File getDefaultPresetFile();

// The editor width stored in the startup Default, or 0 when there is no valid one.
int readDefaultUiWidth();
bool storeWindowWidth (int widthPixels, FileIdentity* replaced = nullptr, FileIdentity* written = nullptr);

// Creates a folder and its missing parents. A folder another instance makes at the same moment
// counts as made: what is wanted is a folder there, whoever made it.
juce::Result makeFolderChain (const juce::File& folder);

// makeFolderChain after making sure the bank exists.
juce::Result createFolderChain (const juce::File& folder);

// Renames a file or folder, never replacing an existing target. Where the file system cannot rename
// without replacing, files are moved by link and unlink and folders are refused. On false,
// `error` (when given) receives the system's reason: EEXIST when the target is taken, ENOENT when
// the source is gone.
bool renameNoReplace (const juce::File& source, const juce::File& target, int* error = nullptr);

// True when a folder holds something a file manager shows. A folder whose disk is away (a mount
// point) holds nothing, or is not there at all.
bool holdsVisibleEntries (const juce::File& folder);

// Counts the files below a folder (hidden ones and symbolic-linked folders are not entered).
void countFolderContents (const juce::File& folder, int& presetCount, int& otherFileCount);

//==============================================================================
// The one gate for places named by outside text: favourite keys, stored loaded-preset paths,
// preset and folder names, tags, dropped paths. A relative path is accepted only when it is not
// empty, does not start with '/', has no empty, "." or ".." components, holds only bytes the
// framework can hold (NameText: no malformed UTF-8), and the file it names lies inside the root,
// also once every symbolic link in the root's path and in the file's is resolved (for a file that
// does not exist yet, in its deepest existing folder). The path is appended to the root, never
// parsed: a leading '~', dots, blanks, control characters and backslashes are parts of names.
// Containment is decided on the bytes of normalised paths, never by walking parent folders.
// Returns the file as named, or the empty file when refused.
juce::File resolveInsideFolder (const juce::File& root, const juce::String& relativePath);

// resolveInsideFolder against the bank root.
juce::File resolveInBank (const juce::String& relativePath);

// A folder's child named by one path component (checked as the gate checks components), without
// any containment test: for listings and for files beside a target. Empty when the name is not one
// acceptable component.
juce::File appendName (const juce::File& folder, const juce::String& name);

// The child named `name` of a bank folder, when that folder lies in the bank (or is its root) and
// the name is one acceptable path component; else the empty file.
juce::File childInBank (const juce::File& folder, const juce::String& name);

// The file's path relative to the bank root ("/" between components) when it lies strictly inside
// the bank and that path passes the gate back to this very file; else empty. The host state keeps
// the loaded preset under this path.
juce::String relativePathInBank (const juce::File& file);

// True when the file lies strictly inside the bank root and its relative path passes the gate.
bool isInsideBank (const juce::File& file);

// A full path handed over as text (a drag's description): the file when the text is an absolute
// path ('/' first; never a '~' form) the framework can hold and it lies strictly inside the bank;
// else the empty file.
juce::File bankPlaceFromPath (const juce::String& absolutePath);

// True when `place` is `folder` or lies below it, judged on the bytes of the two normalised paths
// (whole components: "Pad" is not within "Pa").
bool liesWithin (const juce::File& place, const juce::File& folder);

// Where `place` is after `oldFolder` became `newFolder`: newFolder itself, or newFolder plus the
// place's path below oldFolder; empty when the place is not within oldFolder.
juce::File samePlaceUnder (const juce::File& place, const juce::File& oldFolder, const juce::File& newFolder);

// True when a file name ends in the preset extension, letter case ignored.
bool hasPresetExtension (const juce::String& fileName);

//==============================================================================
// Names, notes, tags and save targets

// "MID", "SIDE", "L", "R" for the channel modes 1 to 4; "NONE" for any other value.
juce::String modeWord (int mode);
juce::String roleSuffix (int mode);
juce::String nameWithRole (const juce::String& name, bool addRole, int mode);
juce::String noteWithModePrefix (const juce::String& note, bool addSentence, int mode);
juce::String noteOverflowMessage (const juce::String& note);
juce::String sanitiseNote (const juce::String& text);
juce::String validateName (const juce::String& name);
juce::String validateTag (const juce::String& tag);
juce::String validateTagList (const juce::String& tagsText);
juce::StringArray splitTags (const juce::String& tagsText);
juce::String normaliseTags (const juce::StringArray& tags);
juce::String describeMissingLoadedPreset (const juce::File& loadedFile);
juce::String nameOnDisk (const juce::File& file);
bool changedOnDisk (const juce::File& loadedFile, juce::int64 rememberedModTimeMs);

// changedOnDisk for a file whose identity was recorded when it was loaded or written: any change of
// it counts (a file replaced within the same second too). With an identity not known, the test in
// whole seconds above.
bool changedOnDisk (const juce::File& loadedFile, juce::int64 rememberedModTimeMs, const FileIdentity& remembered);

struct SaveTarget
{
    juce::File target;     // file to write; empty when refused
    juce::File renameFrom; // rename this to target before writing; empty when no rename is needed
    juce::String message;  // empty when the save may go ahead
};

SaveTarget checkSaveTarget (const juce::File& loadedFile, juce::int64 rememberedModTimeMs,
                            const juce::File& destinationFolder, bool saveAs, const juce::String& name,
                            const FileIdentity& rememberedIdentity = {});

//==============================================================================
// Favourites and the globals settings file

// The options every reader and writer of the globals settings file uses. The file itself is
// opened as a SettingsFile (shared/SettingsFile.h), never as a juce::PropertiesFile, whose parser
// must not see a file from outside.
juce::PropertiesFile::Options globalsSettingsOptions();
juce::File getGlobalsSettingsFile();

// What a change of a settings file did.
enum class SettingsChange
{
    written,    // the change is in the file
    unchanged,  // the file already was as the change wants it: nothing written
    unreadable, // the file could not be read, and is left as it is (never written over)
    tooLarge,   // the result would be larger than the reader takes: the file is as it was
    failed,     // the write failed: the file is as it was
    contended,  // other writers came in between every time: the file is as they left it
    busy,       // another writer was in the middle of replacing it and kept it through the whole
                // wait: the file is as it left it
    // The file did not read, and changed at every look meanwhile: another program is writing it in
    // place. It is left as it is (never written over).
    beingWritten
};

// Changes a settings file that every instance shares (the globals: favourites, the help switch)
// without losing what another instance writes at the same moment, with or without the bank lock:
// reads it, lets `change` alter the values read (false: nothing needs writing), and puts the result
// in place of the very file it read (the bytes it read), never over a newer one. When another write
// came in between, it reads again and applies the change to what is there now, a bounded number of
// times (fewer once others kept it held for two whole waits of a file lock in all). A file that
// cannot be read (not a settings file, larger than SettingsFile::maxFileBytes, closed to this user,
// a disk error) is never written over: `unreadable`, with the reader's sentence naming the file in
// `whyUnreadable` (when given). One that does not read because another program is rewriting it in
// place (it changed at each look while it was read again for a moment) is not written over either:
// `beingWritten`. For `failed`, `error` (when given) receives the cause: EISDIR for a folder at the
// file's name, ENOTDIR for a file where one of its folders should be, kLinkLeadsNowhere for a link
// that leads nowhere, else the system's reason for the failed write (0 when it gave none).
SettingsChange changeSettingsFile (const juce::File& file,
                                   const std::function<bool (juce::PropertySet& values)>& change, int* error = nullptr,
                                   juce::String* whyUnreadable = nullptr);

// Removes what hosts killed in the middle of writing the globals settings file left beside it: the
// writer's hidden temporary files of that file, stale and not reading as a whole settings file (the
// sweep of the bank's strays, for the settings folder). Returns how many went.
int removeStaleSettingsTemporaries (juce::int64 nowSeconds);

juce::String favouriteKeyFor (const juce::File& file);
juce::File fileForFavouriteKey (const juce::String& key);
// True when the entry is the key or lies below it, in the same letter case ("Bass/x" for "Bass",
// not "bass/x" nor "Bass2/x").
bool favouriteMatches (const juce::String& entry, const juce::String& key);
// The list as the settings file holds it; empty when there is none, or when the file cannot be
// read (then `whyUnreadable`, when given, receives the reader's sentence naming it).
juce::StringArray loadFavourites (juce::String* whyUnreadable = nullptr);
// The same as keys; `beingWritten` (when given) tells whether the file did not read because another
// program was writing it at every look (then `whyUnreadable` says that, and no repair is needed).
FavouriteKeys loadFavouriteKeys (juce::String* whyUnreadable = nullptr, bool* beingWritten = nullptr);

bool saveFavourites (const juce::StringArray& favourites);
// True when the list holds the file's key, or a spelling of it that stands for this very file (see
// FavouriteKeys: never one of another preset whose name differs in letter case alone).
bool isFavourite (const juce::File& file);
// Stars or un-stars the preset (the opposite of what the list holds when it is read). When the
// change is made (or the list already was as it wants), `listNow` (when given) receives the list as
// it was left in the file, so that a caller need not read it again.
bool toggleFavourite (const juce::File& file, juce::String& message, FavouriteKeys* listNow = nullptr);
// Stars (on) or un-stars the preset, whatever the list holds: what a drop on the Favorites view
// means. As toggleFavourite otherwise; `alreadySo` (when given) receives whether the list already
// was as wanted (another instance did the same meanwhile), so that nothing was changed.
bool setFavourite (const juce::File& file, bool on, juce::String& message, FavouriteKeys* listNow = nullptr,
                   bool* alreadySo = nullptr);
int rekeyFavourites (const juce::File& oldPlace, const juce::File& newPlace, juce::String& message);
int removeFavouritesUnder (const juce::File& place, juce::String& message);
int pruneMissingFavourites (bool bankHasEntries);
// The presets the list stars that are there, each once, as spelled on disk, in path order.
juce::Array<juce::File> getFavouriteFiles();
// Finds the places on disk that entries spelled otherwise than their keys stand for, and keeps them
// in the list (FavouriteKeys::starsPlace): one pass over the list, as getFavouriteFiles.
void findPlacesStarredOtherwise (FavouriteKeys& list);
int comparePathsByComponent (const juce::File& a, const juce::File& b);
// Sorts as a stable sort by comparePathsByComponent does, each path split and each distinct
// component compared once.
void sortPathsByComponent (juce::Array<juce::File>& files);

//==============================================================================
// Search folding and matching (pure; any thread)

juce::String foldForSearch (const juce::String& text);
juce::StringArray splitSearchWords (const juce::String& query);
bool matchesQueryWord (const juce::String& foldedWord, const juce::String& haystack,
                       const juce::StringArray& foldedTags);

//==============================================================================
// Fault injection for tests: lets a test make one step of the file code fail as a full disk, a
// failing rename or an old kernel would, without such a machine. Never set in the product.
namespace faultInjection
{
    enum class WriteFault
    {
        none,
        createTemporary,
        write,
        sync,
        sizeCheck,
        replace
    };

    void setWriteFault (WriteFault fault);
    void setRenameNoReplaceUnsupported (bool unsupported);

    // Where the file system cannot make hard links either (link fails with EPERM, as on exFAT).
    void setHardLinksUnsupported (bool unsupported);

    // Where the file system cannot exchange two names (renameat2 RENAME_EXCHANGE).
    void setExchangeUnsupported (bool unsupported);

    // Runs right before a write puts its temporary file in place of its target (the moment another
    // instance's DELETE, SAVE or a file manager could come in between); none to clear.
    void setBeforeReplace (std::function<void (const juce::File& target)> action);

    // The steps of a replace (or a removal) after that moment, where a writer may be stopped.
    enum class ReplaceStep
    {
        checked,  // it holds the target's lock and found the target unchanged
        exchanged // its file is in place and the old one under its temporary name, not yet looked at
    };

    // Runs at each of those steps; none to clear.
    void setDuringReplace (std::function<void (ReplaceStep step, const juce::File& target)> action);

    // Runs between the two looks at a target that tell whether the user may write it (its mode, then
    // the system's access test), where another instance may move or delete it; none to clear.
    void setBetweenLooks (std::function<void (const juce::File& target)> action);

    // Runs when a read of a settings file did not give a file that reads, before the look that
    // tells a file another program is writing from one that stays unreadable (where that
    // program's next write may land); none to clear.
    void setAfterUnreadableRead (std::function<void (const juce::File& file)> action);

    // Identities as a file system gives them whose times are coarser than anything a test does and
    // which gives a freed inode number to the next file written: every identity taken from then on
    // (until cleared) reads one inode number and one modification and change time, so any two files
    // of one size on one disk have the same identity. The locks of files are not affected (a lock
    // holds its file open, so no other file can take its number meanwhile), nor are contents.
    void setIndistinctIdentities (bool indistinct);
} // namespace faultInjection
} // namespace PresetStore
