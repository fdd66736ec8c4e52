/*
 * Puts a pipe in place of standard error and splits what arrives into lines on a reader thread.
 * Status lines are stored under the mutex, mark lines advance a counter that wakes sync, and every
 * other line goes on to a duplicate of the real standard error. sync relies on the pipe keeping
 * write order. The destructor puts standard error back, so the reader reaches the end of the pipe
 * and can be joined.
 */
#include "StatusTap.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

// Where a sanitizer writes its reports; present only in an instrumented process.
extern "C" void __sanitizer_set_report_fd (void* fd) __attribute__ ((weak));

namespace
{
const char* const kStatusPrefix = "t46-status: ";
const char* const kMarkLine = "t46-monkey-mark\n";

void writeAll (int fd, const char* bytes, size_t size)
{
    // A partial write advances the buffer; an error or a zero-byte write drops the rest.
    while (size > 0)
    {
        const auto n = ::write (fd, bytes, size);
        if (n <= 0)
            return;
        bytes += n;
        size -= static_cast<size_t> (n);
    }
}
} // namespace

StatusTap::StatusTap()
{
    int fds[2];
    if (::pipe (fds) != 0)
        return;
    // Taken before standard error is replaced; forwarded lines and sanitizer reports both go here.
    original = ::dup (STDERR_FILENO);
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::intptr_t> (original)));
    ::dup2 (fds[1], STDERR_FILENO);
    ::close (fds[1]);
    // Set only once the pipe exists, so ready() stays false if pipe() failed.
    readEnd = fds[0];
    reader = std::thread ([this] { readLines(); });
}

StatusTap::~StatusTap()
{
    if (original >= 0)
    {
        ::dup2 (original, STDERR_FILENO); // the last write end goes: the reader sees the end
        if (reader.joinable())
            reader.join();
        if (__sanitizer_set_report_fd != nullptr)
            __sanitizer_set_report_fd (reinterpret_cast<void*> (static_cast<std::intptr_t> (STDERR_FILENO)));
        ::close (original);
    }
    if (readEnd >= 0)
        ::close (readEnd);
}

size_t StatusTap::count() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return lines.size();
}

std::vector<juce::String> StatusTap::linesFrom (size_t first) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (first >= lines.size())
        return {};
    return { lines.begin() + static_cast<long> (first), lines.end() };
}

size_t StatusTap::sync (int timeoutMs)
{
    long mark = 0;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Because the pipe keeps order, marksRead reaching this number means every earlier write
        // has been read.
        mark = ++marksWritten;
    }
    writeAll (STDERR_FILENO, kMarkLine, std::strlen (kMarkLine));
    std::unique_lock<std::mutex> lock (mutex);
    // On a timeout it still returns the current count.
    marked.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return marksRead >= mark; });
    return lines.size();
}

void StatusTap::readLines()
{
    std::string pending;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (readEnd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        pending.append (buffer, static_cast<size_t> (n));
        // An incomplete line waits in pending for the next read, so "t46-st" followed by "atus:
        // x\n" joins into one line.
        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = pending.substr (0, end + 1);
            pending.erase (0, end + 1);
            if (line == kMarkLine)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                ++marksRead;
                marked.notify_all();
                continue;
            }
            if (line.rfind (kStatusPrefix, 0) != 0)
            {
                writeAll (original, line.data(), line.size());
                continue;
            }
            const std::lock_guard<std::mutex> lock (mutex);
            // Drops the prefix and the newline: "t46-status: ok\n" is 15 bytes, giving 15 - 12 - 1
            // = 2 characters.
            lines.push_back (juce::String::fromUTF8 (line.c_str() + std::strlen (kStatusPrefix),
                                                     static_cast<int> (line.size() - std::strlen (kStatusPrefix) - 1)));
        }
    }
    // Text left without a final newline is passed on as it is.
    if (!pending.empty())
        writeAll (original, pending.data(), pending.size());
}
