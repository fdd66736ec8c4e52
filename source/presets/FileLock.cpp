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
    // The file whose holder last kept a writer waiting until it gave up, and when: a stalled holder
    // stays stalled, so the next steps on that file do not wait for it again at once.
    struct StalledFile
    {
        std::mutex lock;
        std::uint64_t device = 0, inode = 0;
        juce::uint32 since = 0;
        bool known = false;

        bool isStalled (std::uint64_t d, std::uint64_t i)
        {
            const std::lock_guard<std::mutex> l (lock);
            return known && d == device && i == inode &&
                   static_cast<juce::int32> (juce::Time::getMillisecondCounter() - since) < FileLock::kStalledHolderMs;
        }

        void remember (std::uint64_t d, std::uint64_t i)
        {
            const std::lock_guard<std::mutex> l (lock);
            device = d;
            inode = i;
            since = juce::Time::getMillisecondCounter();
            known = true;
        }

        void forget (std::uint64_t d, std::uint64_t i)
        {
            const std::lock_guard<std::mutex> l (lock);
            if (known && d == device && i == inode)
                known = false;
        }
    };

    StalledFile& stalledFile()
    {
        static StalledFile file;
        return file;
    }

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
    // retries come soon, later ones less often.
    const auto waitMs = stalledFile().isStalled (device, inode) ? 0 : detail::lockWaitLeftInStepMs (kWaitMs);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + waitMs;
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
    detail::noteLockWait (juce::Time::getMillisecondCounterHiRes() - start);

    if (got)
    {
        stalledFile().forget (device, inode);
        current = State::held;
        return;
    }
    if (error == EWOULDBLOCK)
        stalledFile().remember (device, inode);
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
} // namespace PresetStore
