#pragma once

// An IPC namespace of a child process's own: System V shared memory segments made inside are not
// seen outside it, and those outside not inside, as between a host and a remote X server or a
// container and its machine. Taken in a child right after fork() in a process with threads, so
// with system calls alone; what it needs is prepared before the fork.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace own_ipc
{
// What a process that could not get an IPC namespace of its own ends with, before it runs anything.
constexpr int kNoIpcNamespace = 77;

// A file of the kernel's, written with system calls alone.
inline bool writeKernelFile (const char* path, const std::string& text)
{
    const int fd = ::open (path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = ::write (fd, text.data(), text.size()) == static_cast<ssize_t> (text.size());
    return ::close (fd) == 0 && written;
}

// The user and group id maps of a user namespace in which this process's ids stay what they are.
struct Ids
{
    std::string uidMap = std::to_string (getuid()) + " " + std::to_string (getuid()) + " 1";
    std::string gidMap = std::to_string (getgid()) + " " + std::to_string (getgid()) + " 1";
};

// Takes the calling child into an IPC namespace of its own: as root directly, otherwise in a user
// namespace of its own too, which may make one. Writes why to standard error and ends the child
// with kNoIpcNamespace where the machine refuses.
inline void enterOrEnd (const Ids& ids)
{
    const auto refuse = [] (const char* why)
    {
        [[maybe_unused]] const auto written = ::write (2, why, std::strlen (why));
        _exit (kNoIpcNamespace);
    };
    if (geteuid() == 0)
    {
        if (unshare (CLONE_NEWIPC) != 0)
            refuse ("unshare (CLONE_NEWIPC) was refused\n");
        return;
    }
    if (unshare (CLONE_NEWUSER | CLONE_NEWIPC) != 0)
        refuse ("unshare (CLONE_NEWUSER | CLONE_NEWIPC) was refused\n");
    if (!writeKernelFile ("/proc/self/setgroups", "deny") || !writeKernelFile ("/proc/self/uid_map", ids.uidMap) ||
        !writeKernelFile ("/proc/self/gid_map", ids.gidMap))
        refuse ("the user namespace's ids cannot be mapped\n");
}
} // namespace own_ipc
