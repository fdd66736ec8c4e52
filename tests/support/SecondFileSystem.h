#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

// A small file system of its own (tmpfs) mounted on a folder for one test, unmounted when the test
// ends: a second disk for what must work across file systems (a bank on another disk than the
// user's Trash). Mounting needs the superuser; where it is refused, `reason()` says so and the test
// skips with it.
class SecondFileSystem
{
public:
    explicit SecondFileSystem (const juce::File& mountPoint) : folder (mountPoint)
    {
        folder.createDirectory();
        if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                     "size=8m,mode=0755") == 0)
            mounted = true;
        else
            why = "no second file system: mounting a tmpfs needs the superuser (" +
                  juce::String (std::strerror (errno)) + ")";
    }

    ~SecondFileSystem()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    SecondFileSystem (const SecondFileSystem&) = delete;
    SecondFileSystem& operator= (const SecondFileSystem&) = delete;

    bool isReady() const { return mounted; }
    const juce::String& reason() const { return why; }
    const juce::File& top() const { return folder; }

private:
    juce::File folder;
    bool mounted = false;
    juce::String why;
};
