#pragma once

#include "presets/PathCheckPass.h"
#include "presets/PresetStore.h"

#include <cctype>
#include <string>
#include <sys/stat.h>

// Helpers shared by the preset store's source files; not part of its interface.
namespace PresetStore::detail
{
// A new, empty temporary file beside `target` under a hidden name no listing shows
// (".<stem>.<8 hex digits>.t46tmp") and created exclusively (O_EXCL), so it never takes over an
// existing file. Returns the open descriptor (or -1, with `error` set) and sets `temporary`.
int createTemporaryBeside (const juce::File& target, juce::File& temporary, int* error = nullptr);

// Writes all bytes, syncs and checks the size on disk. Closes fd in every case. On success the
// identity of what was written (as it will be once renamed into place) goes to `written`; on
// failure the system's reason to `error`.
bool writeSyncAndClose (int fd, const void* data, size_t numBytes, FileIdentity* written = nullptr,
                        int* error = nullptr);

// The identity stat gave (its contents not known).
FileIdentity identityFromStat (const struct ::stat& st) noexcept;

// What a symbolic link at a path leads to, for a write that must reach that file rather than
// replace the link.
struct LinkedFile
{
    bool isLink = false; // the path itself is a symbolic link
    juce::File file;     // the file it leads to, every link on the way resolved (the path itself when
                         // it is no link); empty when the link cannot be followed
    int error = 0;       // why not: ENOENT (it leads nowhere), ELOOP (round a loop), EACCES (through a
                         // folder closed to the user), EILSEQ (to a path the framework cannot hold)
    juce::String text;   // what the link says it points to, as it says it (for messages)
};
LinkedFile linkedFileOf (const juce::File& file);

// Why nothing is written through a preset that is a link to a file outside the bank.
juce::String linkOutOfBankMessage (const juce::File& link, const juce::File& linkedTo);

// Reads a file of at most `maxBytes` whole, through the guarded reader, with the identity of exactly
// the bytes read (its contents digest included): a file changed while it was read is read again.
// Returns why it could not be read, as GuardedFile::readWhole words it; empty when it was.
// `keptChanging` (when given) tells whether the file was seen changing while it was read: a file
// that then fails to read is being written, not damaged.
juce::String readWithIdentity (const juce::File& file, juce::MemoryBlock& data, FileIdentity& identity,
                               juce::int64 maxBytes = kMaxPresetFileBytes, bool* keptChanging = nullptr);

// The identity a file just written has in place. Putting it in place (a rename) changed its change
// time; when the file there is still the one written, with the bytes written, its identity now is
// taken, so that later checks need not read it. Otherwise `written` stays what is expected.
FileIdentity settledAt (const juce::File& target, const FileIdentity& written);

// Removes the unfinished saves of `target` beside it: files under exactly the hidden names the
// writer gives its temporary files for that target, single, stale (as isStaleTemporary says) and not
// reading whole (`readsWhole` false). Returns how many went.
int removeStaleTemporariesOf (const juce::File& target, const std::function<bool (const juce::File&)>& readsWhole,
                              juce::int64 nowSeconds);

// The gate (resolveInsideFolder) with the link resolutions of a pass shared; the same decision.
juce::File resolveInsideFolder (const juce::File& root, const juce::String& relativePath, PathCheckPass* pass);

// Adds a wait for a lock held elsewhere to what BankLock::millisecondsWaited reports.
void noteLockWait (double milliseconds);

bool faultInjected (faultInjection::WriteFault step) noexcept;
bool renameNoReplaceForcedUnsupported() noexcept;
bool hardLinksForcedUnsupported() noexcept;
bool exchangeForcedUnsupported() noexcept;
void runBeforeReplace (const juce::File& target);
void runBetweenLooks (const juce::File& target);
void runAfterUnreadableRead (const juce::File& file);
void runDuringReplace (faultInjection::ReplaceStep step, const juce::File& target);

// The suffix of the writer's hidden temporary files.
inline const char* temporarySuffix() noexcept { return ".t46tmp"; }

// Stem and extension of a file name split as the framework does.
inline bool endsWithPresetExtension (const juce::String& fileName, bool ignoreCase)
{
    const auto& ext = Product::presetExtension;
    if (fileName.length() <= ext.length())
        return false;
    const auto tail = fileName.getLastCharacters (ext.length());
    return ignoreCase ? tail.equalsIgnoreCase (ext) : tail == ext;
}

// The same test on the raw bytes of a name from a directory listing (which may not be UTF-8).
inline bool endsWithPresetExtensionBytes (const std::string& fileName, bool ignoreCase)
{
    const std::string ext = Product::presetExtension.toStdString();
    if (fileName.size() <= ext.size())
        return false;
    const auto tail = fileName.substr (fileName.size() - ext.size());
    if (!ignoreCase)
        return tail == ext;
    for (size_t i = 0; i < ext.size(); ++i)
        if (std::tolower (static_cast<unsigned char> (tail[i])) != std::tolower (static_cast<unsigned char> (ext[i])))
            return false;
    return true;
}
} // namespace PresetStore::detail
