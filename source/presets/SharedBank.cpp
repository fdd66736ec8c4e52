// What lets many instances and outside programs share one bank: the identity of a file, the lock
// that keeps one instance's check and change together, the temporary files of writes in flight
// and the strays of killed ones, and the wording of the system's reasons.

#include "presets/PresetStoreInternal.h"

#include "presets/MoveToTrash.h"
#include "shared/GuardedFile.h"
#include "shared/ThreadRandom.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PresetStore
{
namespace
{
    constexpr juce::int64 kNsPerSecond = 1000000000;

    // The old writer's names: "<stem>_temp<1 to 8 hex digits>" plus the preset extension.
    bool isEarlierWritersName (const juce::String& fileName)
    {
        return hasPresetExtension (fileName) &&
               isTemporaryFileName (fileName.dropLastCharacters (Product::presetExtension.length()));
    }

    bool isOwnTemporaryName (const juce::String& fileName)
    {
        return fileName.startsWithChar ('.') && fileName.endsWith (detail::temporarySuffix()) &&
               fileName.length() > 1 + static_cast<int> (std::strlen (detail::temporarySuffix()));
    }

    // Exactly the name this writer gives: "." + a name + "." + 8 lower-case hex digits + suffix.
    bool isWritersExactTemporaryName (const juce::String& fileName)
    {
        constexpr int kHexDigits = 8;
        const juce::String suffix (detail::temporarySuffix());
        if (!fileName.startsWithChar ('.') || !fileName.endsWith (suffix))
            return false;
        const auto inner = fileName.substring (1, fileName.length() - suffix.length()); // "<name>.<hex>"
        const int dot = inner.length() - kHexDigits - 1;
        if (dot < 1 || inner[dot] != '.')
            return false;
        for (int i = dot + 1; i < inner.length(); ++i)
            if (!((inner[i] >= '0' && inner[i] <= '9') || (inner[i] >= 'a' && inner[i] <= 'f')))
                return false;
        return true;
    }

    // Exactly the name an earlier writer gave: a visible "<name>_temp<hex>" with the extension as it
    // wrote it, letter case included.
    bool isEarlierWritersExactName (const juce::String& fileName)
    {
        const auto& ext = Product::presetExtension;
        return !fileName.startsWithChar ('.') && fileName.length() > ext.length() && fileName.endsWith (ext) &&
               isTemporaryFileName (fileName.dropLastCharacters (ext.length()));
    }

    // What a stray must be before the sweep may touch it, as lstat sees it now: a regular file
    // under one name only (a second name is someone's link to it) last written long enough ago.
    bool looksLikeAStaleStray (const FileIdentity& seen, const struct stat& st, juce::int64 nowSeconds)
    {
        return seen.isKnown() && S_ISREG (st.st_mode) && st.st_nlink == 1 &&
               nowSeconds - static_cast<juce::int64> (st.st_mtime) >= kStaleTemporarySeconds;
    }

    // True when the stray (its name already checked) may go now: a stale single file that does not
    // read whole (`readsWhole`) and was not changed while it was read.
    bool staleAndCutShort (const juce::File& file, juce::int64 nowSeconds,
                           const std::function<bool (const juce::File&)>& readsWhole)
    {
        const auto pathText = file.getFullPathName();
        const char* const path = pathText.toRawUTF8();
        struct stat st
        {
        };
        if (::lstat (path, &st) != 0)
            return false;
        const auto seen = detail::identityFromStat (st);
        if (!looksLikeAStaleStray (seen, st, nowSeconds) || readsWhole (file))
            return false;
        struct stat after
        {
        };
        return ::lstat (path, &after) == 0 && detail::identityFromStat (after) == seen;
    }

    bool readsAsWholePreset (const juce::File& file)
    {
        ProcessorSnapshot snapshot;
        return loadPreset (file, snapshot);
    }

    // True when the stray may go now. A file that reads as a whole preset is never swept, whatever its
    // name says.
    bool strayMayGo (const juce::File& file, juce::int64 nowSeconds)
    {
        return isUnfinishedSaveName (file.getFileName()) && staleAndCutShort (file, nowSeconds, readsAsWholePreset);
    }
} // namespace

//==============================================================================
juce::int64 FileIdentity::wholeSecondMs() const noexcept
{
    if (!isKnown())
        return 0;
    // Floor division, so that times before 1970 round the way st_mtime does.
    const auto seconds = modTimeNs >= 0 ? modTimeNs / kNsPerSecond : -((-modTimeNs + kNsPerSecond - 1) / kNsPerSecond);
    return seconds * 1000;
}

bool FileIdentity::sameExceptChangeTime (const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size && modTimeNs == other.modTimeNs;
}

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return sameExceptChangeTime (other) && changeTimeNs == other.changeTimeNs;
}

bool describesSameContents (const FileIdentity& a, const FileIdentity& b) noexcept
{
    if (!a.isKnown() || !a.sameExceptChangeTime (b))
        return false;
    // Where both contents are known they decide, whatever the times say: a file system may give a
    // freed inode number to the next file written, and times may move in whole seconds or in
    // ticks, so another file can have everything stat reports of the one read. One that holds the
    // very same bytes loses nothing when it is taken for it.
    if (a.content.known && b.content.known)
        return a.content.sameAs (b.content);
    return a.changeTimeNs == b.changeTimeNs;
}

namespace detail
{
    juce::String readWithIdentity (const juce::File& file, juce::MemoryBlock& data, FileIdentity& identity,
                                   juce::int64 maxBytes, bool* keptChanging)
    {
        // A writer in the middle of changing the file in place shows as a change between the two
        // looks; a few tries see it through, and a file that keeps changing is not known.
        constexpr int kTries = 4;
        if (keptChanging != nullptr)
            *keptChanging = false;
        juce::String refusal;
        for (int attempt = 0; attempt < kTries; ++attempt)
        {
            struct stat before
            {
            };
            struct stat after
            {
            };
            refusal = GuardedFile::readWhole (file, maxBytes, data, &before, &after);
            if (refusal.isNotEmpty())
                break;
            identity = identityFromStat (before);
            if (identity == identityFromStat (after) && identity.size == static_cast<juce::int64> (data.getSize()))
            {
                identity.content = ContentDigest::of (data.getData(), data.getSize());
                return {};
            }
            refusal = "it kept changing while it was being read";
            if (keptChanging != nullptr)
                *keptChanging = true;
        }
        identity = {};
        data.reset();
        return refusal;
    }

    FileIdentity settledAt (const juce::File& target, const FileIdentity& written)
    {
        const auto now = identityWithContent (target);
        return now.sameExceptChangeTime (written) && now.content.sameAs (written.content) ? now : written;
    }
} // namespace detail

FileIdentity identityWithContent (const juce::File& file, int* error)
{
    // Only a regular file is opened (opening some devices has effects of its own), without
    // blocking on a pipe swapped in meanwhile. Its bytes are digested in pieces, whatever its size:
    // the bytes decide for a file larger than any reader takes as much as for a preset.
    const auto path = file.getFullPathName();
    struct stat byName
    {
    };
    const int fd = file != juce::File() && ::stat (path.toRawUTF8(), &byName) == 0 && S_ISREG (byName.st_mode)
                       ? ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                       : -1;
    if (fd >= 0)
    {
        // A writer in the middle of changing the file in place shows as a change between the two
        // looks; a few tries see it through, and a file that keeps changing is not known by its bytes.
        constexpr int kTries = 4;
        for (int attempt = 0; attempt < kTries; ++attempt)
        {
            struct stat before
            {
            };
            struct stat after
            {
            };
            if (::fstat (fd, &before) != 0 || !S_ISREG (before.st_mode))
                break;
            auto identity = detail::identityFromStat (before);
            const auto content = ContentDigest::ofOpenFile (fd, identity.size);
            if (::fstat (fd, &after) != 0)
                break;
            if (content.known && detail::identityFromStat (after) == identity)
            {
                ::close (fd);
                identity.content = content;
                if (error != nullptr)
                    *error = 0;
                return identity;
            }
        }
        ::close (fd);
    }
    return identityOf (file, error); // there, but its bytes could not be read: what stat reports
}

FileIdentity identityOf (const juce::File& file, int* error)
{
    struct stat st
    {
    };
    if (file == juce::File() || ::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
    {
        if (error != nullptr)
            *error = file == juce::File() ? ENOENT : errno;
        return {};
    }
    if (error != nullptr)
        *error = 0;
    return detail::identityFromStat (st);
}

bool ExpectedFile::matches (const FileIdentity& found) const noexcept
{
    if (!found.isKnown())
        return false;
    if (identity.isKnown())
        return identity.content.known ? found.content.known && describesSameContents (identity, found)
                                      : describesSameContents (identity, found);
    if (wholeSecondMs != 0)
        return found.wholeSecondMs() == wholeSecondMs;
    return true;
}

bool ExpectedFile::isAt (const juce::File& file) const
{
    const auto found = identityOf (file);
    if (!identity.isKnown() || !identity.content.known)
        return matches (found);

    // The same file to everything stat reports but the change time, then the contents decide.
    return found.isKnown() && found.sameExceptChangeTime (identity) && matches (identityWithContent (file));
}

juce::String describeSystemError (int error)
{
    switch (error)
    {
    case ENOSPC:
    case EDQUOT:
        return "the disk is full";
    case EACCES:
    case EPERM:
        return "no permission (a folder on its way is closed to you, or the file is)";
    case EROFS:
        return "the disk is read-only";
    case ENAMETOOLONG:
        return "its name or path is longer than the system allows";
    case ELOOP:
        return "a link on its path leads round in a loop";
    case ENOENT:
        return "it is gone (moved or deleted outside T46)";
    case ENOTDIR:
        return "a file stands where a folder should be";
    case EEXIST:
    case ENOTEMPTY:
        return "something else has that name now";
    case EXDEV:
        return "it is on another disk";
    case EIO:
        return "the disk reported an error";
    case EBUSY:
        return "the system says it is in use";
    case kLinkLeadsNowhere:
        return "it is a symbolic link that leads nowhere (what it points to is gone)";
    case kCannotRenameSafely:
        return "the disk's file system cannot give a file a name without the risk of replacing another file there "
               "(it has no rename that refuses to replace, and no hard links), so T46 does not try it on that disk";
    default:
        return error != 0 ? juce::String (std::strerror (error)) : juce::String ("the system gave no reason");
    }
}

//==============================================================================
namespace
{
    // One lock per process, held while any BankLock lives. The mutex keeps the threads of one
    // process apart (a lock on a file does not); the file lock keeps processes apart.
    std::recursive_mutex& processLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    int lockDepth = 0;
    int lockFd = -1;

    std::atomic<juce::int64> microsecondsWaited { 0 };
    std::atomic<int> pausesForTheLock { 0 };

    // When the last wait ran out (the millisecond counter), and whether it did at all since the
    // lock was last had.
    std::atomic<juce::uint32> lastWaitRanOutAt { 0 };
    std::atomic<bool> holderStalled { false };

    bool holderLooksStalled()
    {
        return holderStalled.load() && static_cast<juce::int32> (juce::Time::getMillisecondCounter() -
                                                                 lastWaitRanOutAt.load()) < BankLock::kStalledHolderMs;
    }

    // The lock is taken on the bank root folder itself, so it leaves nothing in the bank. Where the
    // file system cannot lock a folder (a network disk), or another process keeps it longer than a
    // window may wait, the step goes on without it: its own checks keep it right.
    void takeFileLock (BankLock::Wait wait)
    {
        lockFd = ::open (getBankRoot().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (lockFd < 0)
            return;

        const auto giveUp = []
        {
            ::close (lockFd);
            lockFd = -1;
        };

        if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
        {
            holderStalled = false;
            return;
        }
        if (errno != EWOULDBLOCK || wait == BankLock::Wait::never || holderLooksStalled())
        {
            giveUp();
            return;
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (BankLock::kWaitMs);
        bool got = false;
        for (;;)
        {
            juce::Thread::sleep (BankLock::kPauseMs);
            ++pausesForTheLock;
            if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            {
                got = true;
                break;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                static_cast<juce::int32> (juce::Time::getMillisecondCounter() - end) >= 0)
                break;
        }
        detail::noteLockWait (juce::Time::getMillisecondCounterHiRes() - start);

        if (got)
        {
            holderStalled = false;
            return;
        }
        lastWaitRanOutAt = juce::Time::getMillisecondCounter();
        holderStalled = true;
        giveUp();
    }

    void dropFileLock()
    {
        if (lockFd >= 0)
        {
            ::flock (lockFd, LOCK_UN);
            ::close (lockFd);
            lockFd = -1;
        }
    }
} // namespace

BankLock::BankLock (Wait wait)
{
    processLock().lock();
    if (lockDepth++ == 0)
        takeFileLock (wait);
}

BankLock::~BankLock()
{
    if (--lockDepth == 0)
        dropFileLock();
    processLock().unlock();
}

namespace detail
{
    void noteLockWait (double milliseconds) { microsecondsWaited += static_cast<juce::int64> (milliseconds * 1000.0); }
} // namespace detail

bool BankLock::isHeld() noexcept
{
    const std::unique_lock<std::recursive_mutex> lock (processLock(), std::try_to_lock);
    return lock.owns_lock() && lockDepth > 0 && lockFd >= 0;
}

double BankLock::millisecondsWaited() noexcept { return static_cast<double> (microsecondsWaited.load()) / 1000.0; }

int BankLock::pausesTaken() noexcept { return pausesForTheLock.load(); }

void pauseBeforeAnotherTry() { juce::Thread::sleep (1 + ThreadRandom::below (4)); }

//==============================================================================
bool isTemporaryFile (const juce::String& fileName)
{
    return isOwnTemporaryName (fileName) || isEarlierWritersName (fileName);
}

bool isUnfinishedSaveName (const juce::String& fileName)
{
    return isWritersExactTemporaryName (fileName) || isEarlierWritersExactName (fileName);
}

bool isStaleTemporary (const juce::File& file, juce::int64 nowSeconds) { return strayMayGo (file, nowSeconds); }

bool removeStaleTemporary (const juce::File& file)
{
    if (!strayMayGo (file, static_cast<juce::int64> (std::time (nullptr))))
        return false;
    if (isWritersExactTemporaryName (file.getFileName()))
        return ::unlink (file.getFullPathName().toRawUTF8()) == 0;
    return PresetTrash::moveToTrash (file) == PresetTrash::Result::moved;
}
namespace detail
{
    int removeStaleTemporariesOf (const juce::File& target, const std::function<bool (const juce::File&)>& readsWhole,
                                  juce::int64 nowSeconds)
    {
        // Exactly the names the writer gives its temporary files for this target, nothing else.
        const auto prefix = "." + target.getFileName() + ".";
        const auto folder = target.getParentDirectory();
        int removed = 0;
        const juce::String suffix (temporarySuffix());
        for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, ".*" + suffix))
        {
            const auto name = child.getFileName();
            if (name.startsWith (prefix) && name.length() == prefix.length() + 8 + suffix.length() &&
                isWritersExactTemporaryName (name) && staleAndCutShort (child, nowSeconds, readsWhole) &&
                ::unlink (child.getFullPathName().toRawUTF8()) == 0)
                ++removed;
        }
        return removed;
    }
} // namespace detail
} // namespace PresetStore
