#pragma once

// The System V shared memory segments of this IPC namespace that given processes made. A window
// draws through such segments; one that its process never marked for removal stays until the next
// reboot, whatever becomes of the process, and a machine has only so many (4,096 by default).

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace shm_segments
{
// The ids of the segments still there whose creator is one of these processes (by process id).
inline std::vector<long> madeBy (const std::set<pid_t>& creators)
{
    std::vector<long> ids;
    std::ifstream table ("/proc/sysvipc/shm");
    std::string line;
    if (!std::getline (table, line))
        return ids;

    // The columns by name: "key shmid perms size cpid ...".
    std::istringstream header (line);
    std::vector<std::string> columns;
    for (std::string name; header >> name;)
        columns.push_back (name);
    size_t idColumn = columns.size(), creatorColumn = columns.size();
    for (size_t i = 0; i < columns.size(); ++i)
    {
        if (columns[i] == "shmid")
            idColumn = i;
        else if (columns[i] == "cpid")
            creatorColumn = i;
    }
    if (idColumn == columns.size() || creatorColumn == columns.size())
        return ids;

    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        std::vector<std::string> values;
        for (std::string value; fields >> value;)
            values.push_back (value);
        if (values.size() <= std::max (idColumn, creatorColumn))
            continue;
        if (creators.count (static_cast<pid_t> (std::stol (values[creatorColumn]))) != 0)
            ids.push_back (std::stol (values[idColumn]));
    }
    return ids;
}

// Waits until none of these processes' segments is left, and returns those still there at the
// deadline. A segment marked for removal goes at its last detach: the X server's comes once it has
// seen the process's connection close, which a loaded machine may take a while to get to.
inline std::vector<long> leftBy (const std::set<pid_t>& creators, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    auto left = madeBy (creators);
    while (!left.empty() && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        left = madeBy (creators);
    }
    return left;
}
} // namespace shm_segments
