#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Which mount a path lies on, as the system's own table of this process's mounts says
// (/proc/self/mountinfo). A rename works only within one mount: two bind mounts of the same disk
// share the device number and still refuse a rename between them (EXDEV), so the device alone
// cannot tell where an item may be moved. Any thread; reads the table on every call.
namespace Mounts
{
struct Mount
{
    std::uint64_t id = 0; // the mount's number in the table
    std::string point;    // where it is mounted, as an absolute path
};

// The mount the entry at `path` (which must exist) belongs to: for a symbolic link or a file, the
// mount of the folder holding it; for a mount point itself, the mount on it. `followLast` follows a
// link at the end of the path first. None when the table cannot be read (no /proc).
std::optional<Mount> mountOf (const std::string& path, bool followLast);

// The device the kernel's tables name for the file system an open file lies on (the table of locks,
// /proc/locks, among them), as major and minor numbers: on most file systems the device stat
// reports, but btrfs reports a device of the file's subvolume to stat and names the file system's
// own in its tables. None where it cannot be told (no statx mount number, no /proc).
struct TableDevice
{
    unsigned major = 0;
    unsigned minor = 0;
};
std::optional<TableDevice> tableDeviceOf (int fd);

// A mount point as the table writes it, with the octal escapes of blanks, tabs, line feeds and
// back-slashes ("\040") turned back into the characters.
std::string unescapeMountPath (const std::string& field);
} // namespace Mounts
