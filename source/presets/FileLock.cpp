#include "presets/FileLock.h"

#include "presets/Mounts.h"
#include "presets/PresetStoreInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
    thread_local int fileLockPauses = 0;
    thread_local int stoppedHoldersSeen = 0;

    // What the process holding a file's lock is doing, as far as the system tells: it lists every
    // lock with the process that took it (/proc/locks), and every thread's state.
    using Holder = FileLock::Holder;

    // "T" is a stop by a signal (SIGSTOP, a terminal's ^Z); "t" a tracing stop, where a debugger or
    // tracer holds it (gdb at a breakpoint, strace between calls). Neither lets go by itself.
    bool isStopped (char state) noexcept { return state == 'T' || state == 't'; }

    char stateOf (const std::string& statPath)
    {
        char buffer[512];
        const int fd = ::open (statPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return '?';
        const auto n = ::read (fd, buffer, sizeof buffer - 1);
        ::close (fd);
        if (n <= 0)
            return '?';
        buffer[n] = 0;
        // "pid (name) S ...": the name may hold anything, so the state follows the last ')'.
        const char* close = std::strrchr (buffer, ')');
        return close != nullptr && close[1] == ' ' && close[2] != 0 ? close[2] : '?';
    }

    // True when process `pid` has the file (as stat reports it) open, or when that cannot be looked at.
    bool hasOpen (long pid, std::uint64_t device, std::uint64_t inode)
    {
        const auto folder = "/proc/" + std::to_string (pid) + "/fd";
        DIR* fds = ::opendir (folder.c_str());
        if (fds == nullptr)
            return true; // another user's process: its lock line is all there is to go by
        bool found = false;
        while (const auto* entry = ::readdir (fds))
        {
            struct stat st
            {
            };
            if (entry->d_name[0] != '.' && ::stat ((folder + "/" + entry->d_name).c_str(), &st) == 0 &&
                static_cast<std::uint64_t> (st.st_dev) == device && static_cast<std::uint64_t> (st.st_ino) == inode)
            {
                found = true;
                break;
            }
        }
        ::closedir (fds);
        return found;
    }

    // The file's place in the lock table: " <major>:<minor>:<inode> ", the device in hex.
    std::string lockTableKey (unsigned major, unsigned minor, std::uint64_t inode)
    {
        char key[64];
        std::snprintf (key, sizeof key, " %02x:%02x:%llu ", major, minor, static_cast<unsigned long long> (inode));
        return key;
    }

    // The file is named in the lock table by the device the table knows its file system by
    // (`tableDevice`), which on btrfs is not the one stat reports: there the lock of a stopped holder
    // was never found, and a click waited the working holder's whole wait for it. Within one btrfs,
    // files of two subvolumes can have the same inode number, so a holder found only by the table's
    // device must have this very file open.
    Holder holderOf (std::uint64_t device, const std::optional<Mounts::TableDevice>& tableDevice, std::uint64_t inode)
    {
        const auto byStat =
            lockTableKey (::major (static_cast<dev_t> (device)), ::minor (static_cast<dev_t> (device)), inode);
        const auto byTable = tableDevice ? lockTableKey (tableDevice->major, tableDevice->minor, inode) : byStat;
        FILE* locks = std::fopen ("/proc/locks", "re");
        if (locks == nullptr)
            return Holder::unknown;
        long pid = -1;
        char line[256];
        while (pid < 0 && std::fgets (line, sizeof line, locks) != nullptr)
        {
            // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; lines of waiters have "->".
            if (std::strstr (line, "->") != nullptr || std::strstr (line, " FLOCK ") == nullptr)
                continue;
            const bool statNamesIt = std::strstr (line, byStat.c_str()) != nullptr;
            if (!statNamesIt && (byTable == byStat || std::strstr (line, byTable.c_str()) == nullptr))
                continue;
            const char* write = std::strstr (line, " WRITE ");
            if (write == nullptr)
                continue;
            const long candidate = std::strtol (write + 7, nullptr, 10);
            if (statNamesIt || candidate <= 0 || hasOpen (candidate, device, inode))
                pid = candidate;
        }
        std::fclose (locks);
        if (pid == 0)
            return Holder::unknown; // in a namespace of processes this one cannot see
        if (pid < 0)
            return Holder::none;

        // In this very process (another thread holds it), the thread asking is running and says
        // nothing about the holder.
        const bool own = pid == static_cast<long> (::getpid());
        const auto self = std::to_string (static_cast<long> (::gettid()));
        const auto process = "/proc/" + std::to_string (pid);
        if (!own)
        {
            const auto leader = stateOf (process + "/stat");
            if (isStopped (leader))
                return Holder::stopped;
            if (leader == 'R' || leader == 'D')
                return Holder::working;
        }

        // The thread that holds it need not be the first one.
        constexpr int kMostThreadsLookedAt = 256;
        int looked = 0;
        bool working = false;
        if (DIR* tasks = ::opendir ((process + "/task").c_str()); tasks != nullptr)
        {
            while (const auto* entry = ::readdir (tasks))
            {
                if (entry->d_name[0] == '.' || (own && self == entry->d_name) || ++looked > kMostThreadsLookedAt)
                    continue;
                const auto state = stateOf (process + "/task/" + entry->d_name + "/stat");
                if (state == 'R' || state == 'D')
                {
                    working = true;
                    break;
                }
            }
            ::closedir (tasks);
        }
        return working ? Holder::working : Holder::unknown;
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
    const auto path = file.getFullPathName();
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
    // retries come soon, later ones less often. A holder the system shows stopped is not waited for;
    // one it shows working (on a machine or a disk so busy that a few system calls take long) is
    // waited for longer; any other that keeps it through the whole wait counts as stopped or hung.
    const auto tableDevice = Mounts::tableDeviceOf (fd);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto holder = holderOf (device, tableDevice, inode);
    seenHolder = holder;
    if (holder == Holder::stopped)
        ++stoppedHoldersSeen;
    const bool stalled = holder == Holder::stopped || (holder == Holder::unknown && stalledFile().isStalled (seen));
    auto end = start + (stalled ? 0 : kWaitMs);
    double pauseMs = 0.2;
    bool got = false, moved = false;
    for (;;)
    {
        if (juce::Time::getMillisecondCounterHiRes() >= end)
        {
            // The wait ran out: what the holder does now, then a last try, so that what counts is
            // the moment the wait ends. A holder still working gets the longer wait, and so does one
            // that took the lock since the system listed none (the one before let go just now).
            const auto now = holderOf (device, tableDevice, inode);
            if (tryLock (fd, error))
            {
                got = true;
                break;
            }
            if (error != EWOULDBLOCK || stalled || end >= start + kWorkingHolderWaitMs ||
                (now != Holder::working && now != Holder::none))
                break;
            end = start + kWorkingHolderWaitMs;
        }
        ::usleep (static_cast<useconds_t> (pauseMs * 1000.0));
        ++pauses;
        ++fileLockPauses;
        pauseMs = std::min (pauseMs * 2.0, 4.0);
        if (tryLock (fd, error))
        {
            got = true;
            break;
        }
        if (error != EWOULDBLOCK)
            break;
        struct stat now
        {
        };
        if (::stat (path.toRawUTF8(), &now) != 0 || static_cast<std::uint64_t> (now.st_dev) != device ||
            static_cast<std::uint64_t> (now.st_ino) != inode)
        {
            moved = true;
            break;
        }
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
    if (moved)
    {
        current = State::replaced;
        ::close (fd);
        fd = -1;
        return;
    }
    if (error == EWOULDBLOCK && holder != Holder::stopped && !stalled)
        stalledFile().remember (seen);
    reason = error;
    current = error == EWOULDBLOCK ? State::busy : State::notLockable;
    ::close (fd);
    fd = -1;
}

FileLock::~FileLock() { release(); }

void FileLock::release()
{
    if (fd >= 0)
        ::close (fd); // lets the lock go
    fd = -1;
    if (current == State::held)
        current = State::notLockable;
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

    // The bytes of the file held, read in pieces through the lock's descriptor, whatever its size. A
    // program rewriting it in place meanwhile shows in what stat reports after.
    const auto content = ContentDigest::ofOpenFile (fd, found.size);
    struct stat after
    {
    };
    if (!content.known || ::fstat (fd, &after) != 0 || detail::identityFromStat (after) != found)
        return false;
    found.content = content;
    return expected.matches (found);
}

namespace detail
{
    double fileLockWaitsOnThisThreadMs() noexcept { return fileLockWaitsMs; }
    int fileLockPausesOnThisThread() noexcept { return fileLockPauses; }
    int stoppedHoldersSeenOnThisThread() noexcept { return stoppedHoldersSeen; }
} // namespace detail
} // namespace PresetStore
