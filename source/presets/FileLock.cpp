#include "presets/FileLock.h"

#include "presets/PresetStoreInternal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PresetStore
{
namespace
{
    // The file whose holder last kept a writer waiting through its whole wait, and when: a stalled
    // holder stays stalled, so the next steps on that file do not wait for it again at once. The file
    // is known by everything stat reports of it, not its inode number alone: once the holder lets go
    // and the file is replaced, the next file written may have the same number.
    struct StalledFile
    {
        std::mutex lock;
        FileIdentity file;
        juce::uint32 since = 0;

        bool isStalled (const FileIdentity& f)
        {
            const std::lock_guard<std::mutex> l (lock);
            return file.isKnown() && file == f &&
                   static_cast<juce::int32> (juce::Time::getMillisecondCounter() - since) < FileLock::kStalledHolderMs;
        }

        void remember (const FileIdentity& f)
        {
            const std::lock_guard<std::mutex> l (lock);
            file = f;
            since = juce::Time::getMillisecondCounter();
        }

        void forget (const FileIdentity& f)
        {
            const std::lock_guard<std::mutex> l (lock);
            if (file == f)
                file = {};
        }
    };

    StalledFile& stalledFile()
    {
        static StalledFile file;
        return file;
    }

    thread_local double fileLockWaitsMs = 0.0;

    bool tryLock (int fd, int& error)
    {
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EINTR)
            {
                error = errno;
                return false;
            }
        }
    }
} // namespace

FileLock::FileLock (const juce::File& file)
{
    // Opened as every check of the file reads it (links followed), read only (the lock needs no
    // more), and without blocking on a pipe or a device someone put at the name.
    fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
    {
        reason = errno;
        current = reason == ENOENT || reason == ENOTDIR ? State::missing : State::notLockable;
        return;
    }

    struct stat st
    {
    };
    if (::fstat (fd, &st) != 0 || !S_ISREG (st.st_mode))
    {
        // Not a file a writer replaces (a folder, a pipe): the writer's own checks refuse it.
        reason = errno;
        ::close (fd);
        fd = -1;
        return;
    }
    device = static_cast<std::uint64_t> (st.st_dev);
    inode = static_cast<std::uint64_t> (st.st_ino);
    FileIdentity seen; // as the system reports it, for the memory of stalled holders
    seen.device = device;
    seen.inode = inode;
    seen.size = static_cast<juce::int64> (st.st_size);
    seen.modTimeNs = static_cast<juce::int64> (st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    seen.changeTimeNs = static_cast<juce::int64> (st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;

    int error = 0;
    if (tryLock (fd, error))
    {
        current = State::held;
        return;
    }
    if (error != EWOULDBLOCK)
    {
        // The file system does not lock files (some network and FUSE file systems).
        reason = error;
        ::close (fd);
        fd = -1;
        return;
    }

    // Another writer holds it. One that is working lets go within a few system calls; the first
    // retries come soon, later ones less often. Only a holder that keeps it through the whole wait
    // counts as stopped.
    const bool stalled = stalledFile().isStalled (seen);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + (stalled ? 0 : kWaitMs);
    double pauseMs = 0.2;
    bool got = false;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        ::usleep (static_cast<useconds_t> (pauseMs * 1000.0));
        pauseMs = std::min (pauseMs * 2.0, 4.0);
        if (tryLock (fd, error))
        {
            got = true;
            break;
        }
        if (error != EWOULDBLOCK)
            break;
    }
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;
    detail::noteLockWait (waited);
    fileLockWaitsMs += waited;

    if (got)
    {
        stalledFile().forget (seen);
        current = State::held;
        return;
    }
    if (error == EWOULDBLOCK && !stalled)
        stalledFile().remember (seen);
    reason = error;
    current = error == EWOULDBLOCK ? State::busy : State::notLockable;
    ::close (fd);
    fd = -1;
}

FileLock::~FileLock()
{
    if (fd >= 0)
        ::close (fd); // lets the lock go
}

bool FileLock::isAt (const juce::File& file) const
{
    struct stat st
    {
    };
    return isHeld() && ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 &&
           static_cast<std::uint64_t> (st.st_dev) == device && static_cast<std::uint64_t> (st.st_ino) == inode;
}

bool FileLock::holds (const ExpectedFile& expected) const
{
    struct stat before
    {
    };
    if (!isHeld() || ::fstat (fd, &before) != 0)
        return false;
    auto found = detail::identityFromStat (before);
    if (!expected.identity.isKnown() || !expected.identity.content.known)
        return expected.matches (found);
    if (!found.sameExceptChangeTime (expected.identity))
        return false;

    // The bytes of the file held, read whole through the lock's descriptor. A program rewriting it in
    // place meanwhile shows in what stat reports after.
    const auto size = static_cast<size_t> (found.size);
    juce::MemoryBlock data (size);
    size_t done = 0;
    while (done < size)
    {
        const auto got =
            ::pread (fd, static_cast<char*> (data.getData()) + done, size - done, static_cast<off_t> (done));
        if (got > 0)
            done += static_cast<size_t> (got);
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    struct stat after
    {
    };
    if (::fstat (fd, &after) != 0 || detail::identityFromStat (after) != found)
        return false;
    found.content = ContentDigest::of (data.getData(), size);
    return expected.matches (found);
}

namespace detail
{
    double fileLockWaitsOnThisThreadMs() noexcept { return fileLockWaitsMs; }
} // namespace detail
} // namespace PresetStore
