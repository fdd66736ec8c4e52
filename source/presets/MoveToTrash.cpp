#include "presets/MoveToTrash.h"

#include "presets/Mounts.h"
#include "presets/PresetStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace PresetTrash
{
namespace
{
    // A second item of the same name gets ".2", ".3", ... appended to its whole name; after this many
    // names the Trash is taken to be unusable rather than searched for ever.
    constexpr int kMaxCandidateNames = 1000;

    // The Trash holds other people's deleted files: only the user may look into it.
    constexpr mode_t kFolderMode = 0700;
    constexpr mode_t kRecordMode = 0600;

    bool entryExists (const std::string& path)
    {
        struct stat st
        {
        };
        return ::lstat (path.c_str(), &st) == 0; // a dangling link is an entry too
    }

    bool isFolder (const std::string& path)
    {
        struct stat st
        {
        };
        return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
    }

    bool makeFolder (const std::string& path) { return ::mkdir (path.c_str(), kFolderMode) == 0 || errno == EEXIST; }

    // Creates the record exclusively: an existing record means another item holds that name, even
    // when its file was already restored or emptied.
    enum class RecordResult
    {
        written,
        nameTaken,
        nameTooLong,
        failed
    };

    RecordResult writeRecord (const std::string& path, const std::string& text, int& error)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kRecordMode);
        if (fd < 0)
        {
            error = errno;
            if (errno == EEXIST)
                return RecordResult::nameTaken;
            return errno == ENAMETOOLONG ? RecordResult::nameTooLong : RecordResult::failed;
        }

        const auto written = ::write (fd, text.data(), text.size());
        error = written < 0 ? errno : ENOSPC;
        const bool closed = ::close (fd) == 0;
        if (written != static_cast<ssize_t> (text.size()) || !closed)
        {
            ::unlink (path.c_str());
            return RecordResult::failed;
        }
        return RecordResult::written;
    }

    // The path itself, or its deepest existing folder when it does not exist yet (a Trash not made
    // yet lies where the folder it will be made in lies); empty when nothing of it exists.
    std::string deepestExisting (std::string path)
    {
        for (;;)
        {
            struct stat st
            {
            };
            if (::stat (path.c_str(), &st) == 0)
                return path;
            const auto slash = path.find_last_of ('/');
            if (slash == std::string::npos || path == "/")
                return {};
            path = slash == 0 ? std::string ("/") : path.substr (0, slash);
        }
    }

    // The item's folder with every link in its path resolved; empty when it cannot be.
    std::string realParentOf (const juce::File& item)
    {
        char* real = ::realpath (item.getParentDirectory().getFullPathName().toRawUTF8(), nullptr);
        if (real == nullptr)
            return {};
        std::string resolved (real);
        std::free (real);
        return resolved;
    }

    // Where the table of mounts cannot be read: the top of the mount that holds `folder` (a resolved
    // path) taken as its highest ancestor still on device `device`.
    std::string topOfMount (const std::string& folder, dev_t device)
    {
        std::string top = folder;
        while (top != "/")
        {
            const auto slash = top.find_last_of ('/');
            const auto up = slash == 0 ? std::string ("/") : top.substr (0, slash);
            struct stat st
            {
            };
            if (::stat (up.c_str(), &st) != 0 || st.st_dev != device)
                break;
            top = up;
        }
        return top;
    }

    // A folder of ours (not a link, owned by this user): another user's folder of that name is
    // never written into.
    bool isOwnFolder (const std::string& path)
    {
        struct stat st
        {
        };
        return ::lstat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode) && st.st_uid == ::getuid();
    }
} // namespace

juce::File trashHome()
{
    juce::File dataHome;
    if (const char* env = std::getenv ("XDG_DATA_HOME"))
    {
        const auto value = juce::String::fromUTF8 (env);
        if (value.isNotEmpty() && (value.startsWithChar ('/') || value.startsWithChar ('~')))
            dataHome = juce::File (value);
    }
    if (dataHome == juce::File())
        dataHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");
    return dataHome.getChildFile ("Trash");
}

juce::String percentEncodePath (const juce::String& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto byte = static_cast<unsigned char> (*p);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '/' || byte == '_' ||
                           byte == '~';
        if (plain)
            out.push_back (static_cast<char> (byte));
        else
        {
            out.push_back ('%');
            out.push_back (hex[byte >> 4]);
            out.push_back (hex[byte & 0x0f]);
        }
    }
    return juce::String (out); // ASCII only
}

std::string trashInfoText (const juce::String& originalPath, std::time_t deletionTime)
{
    std::tm local {};
    ::localtime_r (&deletionTime, &local);
    char date[32] = {};
    std::strftime (date, sizeof (date), "%Y-%m-%dT%H:%M:%S", &local);

    return std::string ("[Trash Info]\nPath=") + percentEncodePath (originalPath).toStdString() +
           "\nDeletionDate=" + date + "\n";
}

juce::File trashFor (const juce::File& item, juce::File& topDirectory, int* error)
{
    topDirectory = juce::File();
    const auto fail = [error] (int e)
    {
        if (error != nullptr)
            *error = e;
        return juce::File();
    };

    struct stat itemInfo
    {
    };
    if (::lstat (item.getFullPathName().toRawUTF8(), &itemInfo) != 0)
        return fail (errno);

    const auto parent = realParentOf (item);
    if (parent.empty())
        return fail (errno != 0 ? errno : ENOENT);
    const auto realItem = (parent == "/" ? std::string() : parent) + "/" + item.getFileName().toStdString();

    // The item can go where a rename takes it: into a Trash on its own mount. That is the user's
    // Trash when it lies on the same mount, else the Trash at the top of the item's mount (for a
    // bind mount, the folder it is mounted on), as for any other disk.
    const auto home = trashHome();
    const auto homeExisting = deepestExisting (home.getFullPathName().toStdString());
    const auto itemMount = Mounts::mountOf (item.getFullPathName().toStdString(), false);
    const auto homeMount = homeExisting.empty() ? std::nullopt : Mounts::mountOf (homeExisting, true);

    std::string top;
    if (itemMount && homeMount)
    {
        if (itemMount->id == homeMount->id)
            return home;
        if (itemMount->point == realItem)
            return fail (EBUSY); // the item is itself mounted there: it cannot be moved at all
        top = itemMount->point;
        const auto below = top == "/" ? std::string ("/") : top + "/";
        if (realItem.compare (0, below.size(), below) != 0)
            return fail (EXDEV); // the mount's place and the item's path disagree: no Trash to trust
    }
    else
    {
        struct stat homeInfo
        {
        };
        if (!homeExisting.empty() && ::stat (homeExisting.c_str(), &homeInfo) == 0 &&
            homeInfo.st_dev == itemInfo.st_dev)
            return home;
        top = topOfMount (parent, itemInfo.st_dev);
    }
    const auto uid = std::to_string (::getuid());
    const auto topPrefix = top == "/" ? std::string() : top;

    // "$topdir/.Trash" counts only as the administrator made it: a real folder (not a link) with
    // the sticky bit, so that users cannot take each other's items out of it.
    const auto shared = topPrefix + "/.Trash";
    struct stat sharedInfo
    {
    };
    if (::lstat (shared.c_str(), &sharedInfo) == 0 && S_ISDIR (sharedInfo.st_mode) &&
        (sharedInfo.st_mode & S_ISVTX) != 0)
    {
        const auto own = shared + "/" + uid;
        if (makeFolder (own) && isOwnFolder (own))
        {
            topDirectory = juce::File (juce::String::fromUTF8 (top.c_str()));
            return juce::File (juce::String::fromUTF8 (own.c_str()));
        }
    }

    const auto own = topPrefix + "/.Trash-" + uid;
    if (!makeFolder (own))
        return fail (errno);
    if (!isOwnFolder (own))
        return fail (EPERM); // a file, a link or someone else's folder has the name
    topDirectory = juce::File (juce::String::fromUTF8 (top.c_str()));
    return juce::File (juce::String::fromUTF8 (own.c_str()));
}

Result moveToTrash (const juce::File& item, int* error)
{
    const auto itemPath = item.getFullPathName().toStdString();
    if (item == juce::File() || !entryExists (itemPath))
        return Result::missing;

    const auto fail = [error] (Result result, int e)
    {
        if (error != nullptr)
            *error = e;
        return result;
    };

    // A disk (or a bind mount) that is read-only takes nothing out: no Trash to ask about.
    struct statvfs volume
    {
    };
    if (::statvfs (item.getParentDirectory().getFullPathName().toRawUTF8(), &volume) == 0 &&
        (volume.f_flag & ST_RDONLY) != 0)
        return fail (Result::failed, EROFS);

    juce::File topDirectory;
    int trashError = 0;
    const auto trash = trashFor (item, topDirectory, &trashError);
    if (trash == juce::File())
    {
        if (!entryExists (itemPath))
            return Result::missing;
        // A mount point is never offered for deleting for good: that would empty what is mounted.
        return fail (trashError == EBUSY ? Result::failed : Result::noTrash, trashError);
    }

    const auto home = trash.getFullPathName().toStdString();
    const auto filesFolder = home + "/files";
    const auto infoFolder = home + "/info";
    for (const auto* folder : { &home, &filesFolder, &infoFolder })
        if (!makeFolder (*folder))
            return fail (topDirectory == juce::File() ? Result::failed : Result::noTrash, errno);
    if (!isFolder (filesFolder) || !isFolder (infoFolder))
        return fail (topDirectory == juce::File() ? Result::failed : Result::noTrash, ENOTDIR);

    // A top directory Trash names the item relative to the top of the mount.
    juce::String recordedPath = item.getFullPathName();
    if (topDirectory != juce::File())
    {
        const auto real = realParentOf (item) + "/" + item.getFileName().toStdString();
        const auto top = topDirectory.getFullPathName().toStdString();
        recordedPath = juce::String::fromUTF8 (real.substr (top == "/" ? 1 : top.size() + 1).c_str());
    }
    const auto record = trashInfoText (recordedPath, std::time (nullptr));
    const auto name = item.getFileName();

    for (int n = 1; n <= kMaxCandidateNames; ++n)
    {
        const auto candidate = n == 1 ? name : name + "." + juce::String (n);
        const auto infoPath = infoFolder + "/" + candidate.toStdString() + ".trashinfo";
        const auto target = filesFolder + "/" + candidate.toStdString();

        int recordError = 0;
        switch (writeRecord (infoPath, record, recordError))
        {
        case RecordResult::nameTaken:
            continue;
        case RecordResult::nameTooLong:
            return Result::nameTooLong;
        case RecordResult::failed:
            return fail (Result::failed, recordError);
        case RecordResult::written:
            break;
        }

        // The record reserves the name; the move itself never replaces an entry (a file, or an
        // empty folder) that appeared at the target meanwhile.
        int moveError = 0;
        if (!entryExists (target) &&
            PresetStore::renameNoReplace (item, juce::File (juce::String::fromUTF8 (target.c_str())), &moveError))
            return Result::moved;

        ::unlink (infoPath.c_str());
        if (entryExists (target))
            continue;
        if (!entryExists (itemPath))
            return Result::missing;              // gone meanwhile: nothing was moved, and nothing must say so
        return fail (Result::failed, moveError); // the target was free and the move still failed
    }
    return fail (Result::failed, EEXIST);
}
} // namespace PresetTrash
