/*
 * Reads a whole file into memory only when it is a regular file no larger than the caller's cap,
 * and otherwise returns a short reason. It checks the type and size twice: first by name with
 * stat, then on the opened descriptor with fstat. The file is read only after both checks pass.
 * describeRefusal wraps a reason into the full sentence the readers show.
 */
#include "GuardedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GuardedFile
{
namespace
{
    // Common errors get plain phrases; any other error number falls back to the system's own text.
    juce::String errorText (int error)
    {
        if (error == EACCES || error == EPERM)
            return "you do not have permission to read it";
        if (error == ENOENT || error == ENOTDIR)
            return "it does not exist";
        if (error == ELOOP)
            return "its path holds a loop of symbolic links";

        char buffer[128] = {};
        // The GNU form returns the text, which may or may not live in the buffer.
        const char* text = ::strerror_r (error, buffer, sizeof (buffer));
        return "the system reported: " + juce::String (text != nullptr ? text : "unknown error");
    }

    juce::String kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "it is a folder";
        if (S_ISFIFO (mode))
            return "it is a named pipe, not a file";
        if (S_ISSOCK (mode))
            return "it is a socket, not a file";
        if (S_ISCHR (mode) || S_ISBLK (mode))
            return "it is a device, not a file";
        return "it is not a regular file";
    }

    juce::String tooLarge (juce::int64 maxBytes)
    {
        return "it is larger than " + juce::File::descriptionOfSizeInBytes (maxBytes) +
               ", far more than such a file ever holds";
    }
} // namespace

juce::String readWhole (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data,
                        struct ::stat* openedBefore, struct ::stat* openedAfter)
{
    // Cleared first so that a refusal never leaves earlier contents in the caller's block.
    data.reset();
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return "no file was named";

    // A first look by name (following links) refuses pipes, devices and folders without opening them:
    // opening some devices has effects of its own.
    struct stat byName
    {
    };
    if (::stat (path.toRawUTF8(), &byName) != 0)
        return errorText (errno);
    if (!S_ISREG (byName.st_mode))
        return kindOf (byName.st_mode);
    // For example, with a cap of 1 MB a 5 MB file is refused here, before it is ever opened.
    if (byName.st_size > maxBytes)
        return tooLarge (maxBytes);

    // O_NONBLOCK keeps open from waiting for a writer if the name now leads to a pipe, and
    // O_NOCTTY stops a terminal from becoming the controlling one.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errorText (errno);

    // The name may lead somewhere else by now; what counts is what was opened.
    struct stat opened
    {
    };
    juce::String refusal;
    if (::fstat (fd, &opened) != 0)
        refusal = errorText (errno);
    else if (!S_ISREG (opened.st_mode))
        refusal = kindOf (opened.st_mode);
    else if (opened.st_size > maxBytes)
        refusal = tooLarge (maxBytes);

    if (refusal.isEmpty())
    {
        // The size comes from the opened descriptor, so bytes added after the fstat are not read.
        const auto size = static_cast<size_t> (opened.st_size);
        data.setSize (size);
        size_t done = 0;
        while (done < size)
        {
            // A short read continues from where the last one ended, and EINTR retries. A zero
            // return before the full size means the file shrank.
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + done, size - done);
            if (got > 0)
                done += static_cast<size_t> (got);
            else if (got < 0 && errno == EINTR)
                continue;
            else
            {
                refusal = got < 0 ? errorText (errno) : juce::String ("it became shorter while it was being read");
                break;
            }
        }
    }

    if (refusal.isEmpty() && openedBefore != nullptr)
        *openedBefore = opened;
    // This fstat is taken after the read, so a caller can compare it with openedBefore to notice a
    // change during the read.
    if (refusal.isEmpty() && openedAfter != nullptr && ::fstat (fd, openedAfter) != 0)
        refusal = errorText (errno);

    ::close (fd);
    // Partial data from a failed read is dropped.
    if (refusal.isNotEmpty())
        data.reset();
    return refusal;
}

juce::String describeRefusal (const juce::File& file, const juce::String& reason)
{
    return "\"" + file.getFileName() + "\" could not be read: " + reason + ".";
}
} // namespace GuardedFile
