// What lets many instances and outside programs share one bank: the identity of a file, the lock
// that keeps one instance's check and change together, the temporary files of writes in flight
// and the strays of killed ones, and the wording of the system's reasons.

#include "presets/PresetStoreInternal.h"

#include "presets/MoveToTrash.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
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

bool FileIdentity::operator== (const FileIdentity& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size && modTimeNs == other.modTimeNs;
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
        return found == identity;
    if (wholeSecondMs != 0)
        return found.wholeSecondMs() == wholeSecondMs;
    return true;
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
            juce::Thread::sleep (2);
            if (::flock (lockFd, LOCK_EX | LOCK_NB) == 0)
            {
                got = true;
                break;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                static_cast<juce::int32> (juce::Time::getMillisecondCounter() - end) >= 0)
                break;
        }
        microsecondsWaited += static_cast<juce::int64> ((juce::Time::getMillisecondCounterHiRes() - start) * 1000.0);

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

bool BankLock::isHeld() noexcept
{
    const std::unique_lock<std::recursive_mutex> lock (processLock(), std::try_to_lock);
    return lock.owns_lock() && lockDepth > 0 && lockFd >= 0;
}

double BankLock::millisecondsWaited() noexcept { return static_cast<double> (microsecondsWaited.load()) / 1000.0; }

void pauseBeforeAnotherTry() { juce::Thread::sleep (1 + juce::Random::getSystemRandom().nextInt (4)); }

//==============================================================================
bool isTemporaryFile (const juce::String& fileName)
{
    return isOwnTemporaryName (fileName) || isEarlierWritersName (fileName);
}

bool isStaleTemporary (const juce::File& file, juce::int64 nowSeconds)
{
    if (!isTemporaryFile (file.getFileName()))
        return false;
    struct stat st
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG (st.st_mode))
        return false;
    return nowSeconds - static_cast<juce::int64> (st.st_mtime) >= kStaleTemporarySeconds;
}

bool removeStaleTemporary (const juce::File& file)
{
    if (!isStaleTemporary (file, static_cast<juce::int64> (std::time (nullptr))))
        return false;
    if (isOwnTemporaryName (file.getFileName()))
        return ::unlink (file.getFullPathName().toRawUTF8()) == 0;
    return PresetTrash::moveToTrash (file) == PresetTrash::Result::moved;
}
} // namespace PresetStore
