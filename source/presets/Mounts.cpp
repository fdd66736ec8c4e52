/*
 * Finds which mount a path or an open file lies on, using this process's mount table. readTable
 * parses each line into the mount id, the unescaped mount point and the "major:minor" device
 * field. tableDeviceOf and mountOf ask statx for the mount id and match it against the table.
 * Where statx gives no mount id, mountOf falls back to byLongestPoint, which resolves the path and
 * picks the deepest mount point above it. The table is read afresh on each call.
 */
#include "presets/Mounts.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace Mounts
{
namespace
{
    struct Entry
    {
        // The line's first field, the number statx reports as stx_mnt_id.
        std::uint64_t id = 0;
        std::string point;
        std::string device; // "major:minor", as the table writes it
    };

    // Every mount of this process, in the table's order (a later mount on the same point covers an
    // earlier one).
    std::vector<Entry> readTable()
    {
        std::vector<Entry> entries;
        std::ifstream table ("/proc/self/mountinfo");
        std::string line;
        while (std::getline (table, line))
        {
            // "36 35 98:0 /root /mount/point options ... - type source super-options"
            std::istringstream fields (line);
            std::string id, parent, device, root, point;
            // A line with fewer than five fields is skipped.
            if (!(fields >> id >> parent >> device >> root >> point))
                continue;
            char* end = nullptr;
            errno = 0;
            const auto number = std::strtoull (id.c_str(), &end, 10);
            // The id must be all digits. A partial parse or an overflow (ERANGE) skips the line.
            if (errno != 0 || end == id.c_str() || *end != 0)
                continue;
            // The table writes characters such as spaces in mount points as octal escapes, so the
            // point is compared only after unescaping.
            entries.push_back ({ static_cast<std::uint64_t> (number), unescapeMountPath (point), device });
        }
        return entries;
    }

    bool liesAtOrBelow (const std::string& path, const std::string& point)
    {
        if (point == "/")
            return !path.empty() && path[0] == '/';
        // The prefix must end at a path component: "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
        return path.compare (0, point.size(), point) == 0 && (path.size() == point.size() || path[point.size()] == '/');
    }

    // Where statx cannot name the mount (kernels before 5.8): the deepest mount point above the
    // resolved path, the last one mounted there winning.
    std::optional<Mount> byLongestPoint (const std::string& path, bool followLast)
    {
        std::string resolved;
        if (followLast)
        {
            char* real = ::realpath (path.c_str(), nullptr);
            if (real == nullptr)
                return std::nullopt;
            resolved = real;
            std::free (real);
        }
        else
        {
            // The folder resolved, the last name as it is.
            const auto slash = path.find_last_of ('/');
            // Example: "/a/b/link" gives the folder "/a/b". "/x" has slash 0, so the folder is
            // "/". "name" has no slash, so the folder is ".", and slash + 1 wraps from npos to 0
            // and keeps the whole name.
            const auto folder =
                slash == std::string::npos ? std::string (".") : path.substr (0, slash == 0 ? 1 : slash);
            char* real = ::realpath (folder.c_str(), nullptr);
            if (real == nullptr)
                return std::nullopt;
            resolved = std::string (real) + (std::string (real) == "/" ? "" : "/") + path.substr (slash + 1);
            std::free (real);
        }

        std::optional<Mount> best;
        for (const auto& e : readTable())
            if (liesAtOrBelow (resolved, e.point) && (!best || e.point.size() >= best->point.size()))
                best = Mount { e.id, e.point };
        return best;
    }
} // namespace

std::string unescapeMountPath (const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // A first digit of 0 to 3 keeps the value within a byte: "\134" gives 1*64 + 3*8 + 4 = 92,
        // and at most 255.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7')
        {
            out.push_back (
                static_cast<char> ((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
        }
        else
            out.push_back (field[i]);
    }
    return out;
}

std::optional<TableDevice> tableDeviceOf (int fd)
{
    struct statx info
    {
    };
    // With AT_EMPTY_PATH and an empty name, statx describes the descriptor itself. The mask check
    // covers kernels that return without filling in the mount id.
    if (::statx (fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info) != 0 || (info.stx_mask & STATX_MNT_ID) == 0)
        return std::nullopt;
    for (const auto& e : readTable())
    {
        if (e.id != info.stx_mnt_id)
            continue;
        TableDevice device;
        char colon = 0;
        std::istringstream text (e.device);
        // A device field that is not two numbers joined by a colon gives nullopt rather than a
        // wrong device.
        if (text >> device.major >> colon >> device.minor && colon == ':')
            return device;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Mount> mountOf (const std::string& path, bool followLast)
{
    struct statx info
    {
    };
    // Without followLast, a link at the end is looked at itself, as byLongestPoint does in that
    // case.
    if (::statx (AT_FDCWD, path.c_str(), followLast ? 0 : AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0)
        return std::nullopt;
    if ((info.stx_mask & STATX_MNT_ID) == 0)
        return byLongestPoint (path, followLast);

    for (const auto& e : readTable())
        if (e.id == info.stx_mnt_id)
            return Mount { e.id, e.point };
    // Also reached when the mount is gone from the table by the time it is read.
    return std::nullopt;
}
} // namespace Mounts
