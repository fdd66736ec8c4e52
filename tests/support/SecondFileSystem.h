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

// A folder mounted a second time at another place (mount --bind) for one test, optionally read-only
// there, unmounted when the test ends. A rename between the two places fails (EXDEV) although they
// are the same disk. Needs the superuser; where it is refused, `reason()` says so.
class BindMount
{
public:
    BindMount (const juce::File& source, const juce::File& mountPoint, bool readOnly = false) : folder (mountPoint)
    {
        source.createDirectory();
        folder.createDirectory();
        const auto at = folder.getFullPathName().toRawUTF8();
        if (::mount (source.getFullPathName().toRawUTF8(), at, nullptr, MS_BIND, nullptr) != 0)
        {
            why = "no bind mount: mounting needs the superuser (" + juce::String (std::strerror (errno)) + ")";
            return;
        }
        mounted = true;
        // A bind mount takes read-only only when it is mounted again with the flag.
        if (readOnly && ::mount (nullptr, at, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            why = "no read-only bind mount (" + juce::String (std::strerror (errno)) + ")";
    }

    ~BindMount()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    BindMount (const BindMount&) = delete;
    BindMount& operator= (const BindMount&) = delete;

    bool isReady() const { return mounted && why.isEmpty(); }
    const juce::String& reason() const { return why; }

private:
    juce::File folder;
    bool mounted = false;
    juce::String why;
};
