#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

// A file system of its own, made in an image file and mounted through a loop device on a folder for
// one test. Three kinds: ext2 with inodes of 128 bytes (times in whole seconds, and an inode number
// freed by a replace is given to the next file written: both what makes two files look alike to
// `stat`), btrfs (whose stat reports a device of the subvolume, while the kernel's tables, the
// lock table among them, name the file system's own), and exFAT through FUSE (names that ignore
// letter case: "Warm" is found as "warm" too, and a listing holds the one spelling). Needs the
// superuser, the loop devices and the kind's mkfs (and for exFAT its FUSE driver); where any is
// missing, `reason()` says so and the test skips with it. The folder is
// unmounted and the loop device let go when the object goes, whatever the test did; processes the
// test started must have ended by then.
class LoopFileSystem
{
public:
    enum class Kind
    {
        ext2SmallInodes,
        btrfs,
        exfat
    };

    LoopFileSystem (Kind kind, const juce::File& mountPoint, int megabytes = 32)
        : folder (mountPoint), image (mountPoint.getSiblingFile (mountPoint.getFileName() + ".img"))
    {
        const bool btrfs = kind == Kind::btrfs;
        const bool exfat = kind == Kind::exfat;
        const juce::String name (btrfs ? "btrfs" : (exfat ? "exfat" : "ext2"));
        if (::geteuid() != 0)
        {
            why = "no " + name + " file system of its own: making and mounting one needs the superuser";
            return;
        }
        juce::File mkfs;
        for (const auto* prefix : { "/usr/sbin/mkfs.", "/sbin/mkfs." })
            if (juce::File (prefix + name).existsAsFile())
                mkfs = juce::File (prefix + name);
        if (mkfs == juce::File())
        {
            why = "no " + name + " file system of its own: mkfs." + name + " (" +
                  (btrfs ? "btrfs-progs" : (exfat ? "exfatprogs" : "e2fsprogs")) + ") is not installed";
            return;
        }
        const juce::File fuseDriver ("/sbin/mount.exfat-fuse");
        if (exfat && (!fuseDriver.existsAsFile() || ::access ("/dev/fuse", R_OK | W_OK) != 0))
        {
            why = "no exfat file system of its own: its FUSE driver (exfat-fuse) or /dev/fuse is missing";
            return;
        }

        folder.createDirectory();
        image.deleteFile();
        {
            const int fd = ::open (image.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const bool sized = fd >= 0 && ::ftruncate (fd, static_cast<off_t> (megabytes) << 20) == 0;
            if (fd >= 0)
                ::close (fd);
            if (!sized)
            {
                why = "no image file for a " + name + " file system (" + juce::String (std::strerror (errno)) + ")";
                return;
            }
        }
        // btrfs makes a small file system only with data and metadata mixed.
        const auto made = btrfs   ? run ({ mkfs.getFullPathName(), "-q", "-f", "-M", image.getFullPathName() })
                          : exfat ? run ({ mkfs.getFullPathName(), image.getFullPathName() })
                                  : run ({ mkfs.getFullPathName(), "-q", "-F", "-I", "128", image.getFullPathName() });
        if (!made)
        {
            why = "mkfs." + name + " could not make a file system in " + image.getFullPathName();
            return;
        }
        if (!attachLoopDevice())
            return;
        if (exfat)
        {
            // The FUSE driver mounts and stays as the file system's server until it is unmounted.
            if (run ({ fuseDriver.getFullPathName(), "-o", "nosuid,nodev", device, folder.getFullPathName() }))
                mounted = true;
            else
                why = "the exfat file system could not be mounted through FUSE";
            return;
        }
        // A kernel may serve ext2 through its ext4 driver.
        const auto types = btrfs ? std::vector<const char*> { "btrfs" } : std::vector<const char*> { "ext2", "ext4" };
        for (const char* type : types)
            if (::mount (device.toRawUTF8(), folder.getFullPathName().toRawUTF8(), type, MS_NOSUID | MS_NODEV,
                         nullptr) == 0)
            {
                mounted = true;
                break;
            }
        if (!mounted)
            why = "the " + name + " file system could not be mounted (" + juce::String (std::strerror (errno)) + ")";
    }

    ~LoopFileSystem()
    {
        if (mounted)
        {
            const auto at = folder.getFullPathName().toRawUTF8();
            bool gone = false;
            for (int attempt = 0; attempt < 50 && !gone; ++attempt)
            {
                gone = ::umount2 (at, 0) == 0 || errno == EINVAL;
                if (!gone)
                    ::usleep (100000); // a process of the test may still be closing its files
            }
            if (!gone)
                ::umount2 (at, MNT_DETACH);
        }
        if (loopFd >= 0)
        {
            // Let go through the descriptor held since attaching: no other test's device can be
            // named by mistake. The kernel detaches it once the file system has let it go too.
            ::ioctl (loopFd, LOOP_CLR_FD, 0);
            ::close (loopFd);
        }
        image.deleteFile();
        folder.deleteRecursively();
    }

    LoopFileSystem (const LoopFileSystem&) = delete;
    LoopFileSystem& operator= (const LoopFileSystem&) = delete;

    bool isReady() const { return mounted; }
    const juce::String& reason() const { return why; }
    const juce::File& top() const { return folder; }

private:
    static bool run (const juce::StringArray& arguments)
    {
        std::vector<std::string> args;
        for (const auto& a : arguments)
            args.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        char* envp[] = { nullptr };
        pid_t pid = -1;
        if (::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp) != 0)
            return false;
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        return WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    bool attachLoopDevice()
    {
        const int control = ::open ("/dev/loop-control", O_RDWR | O_CLOEXEC);
        const int backing = ::open (image.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        for (int attempt = 0; attempt < 20 && control >= 0 && backing >= 0 && loopFd < 0; ++attempt)
        {
            // Another test may take the same free device at the same moment: then the next one.
            const int number = ::ioctl (control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const auto path = "/dev/loop" + juce::String (number);
            const int fd = ::open (path.toRawUTF8(), O_RDWR | O_CLOEXEC);
            if (fd < 0)
                continue;
            if (::ioctl (fd, LOOP_SET_FD, backing) == 0)
            {
                loopFd = fd;
                device = path;
                loop_info64 info {};
                info.lo_flags = LO_FLAGS_AUTOCLEAR;
                ::ioctl (fd, LOOP_SET_STATUS64, &info);
                break;
            }
            ::close (fd);
        }
        if (control >= 0)
            ::close (control);
        if (backing >= 0)
            ::close (backing);
        if (loopFd < 0)
            why = "no loop device for a file system of its own (" + juce::String (std::strerror (errno)) + ")";
        return loopFd >= 0;
    }

    juce::File folder, image;
    juce::String device;
    int loopFd = -1;
    bool mounted = false;
    juce::String why;
};

// The ext2 with small inodes most tests of files `stat` cannot tell apart use.
class LoopExt2 : public LoopFileSystem
{
public:
    explicit LoopExt2 (const juce::File& mountPoint, int megabytes = 32)
        : LoopFileSystem (Kind::ext2SmallInodes, mountPoint, megabytes)
    {
    }
};
