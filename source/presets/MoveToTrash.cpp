#include "presets/MoveToTrash.h"

#include "presets/PresetStore.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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

    RecordResult writeRecord (const std::string& path, const std::string& text)
    {
        const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kRecordMode);
        if (fd < 0)
        {
            if (errno == EEXIST)
                return RecordResult::nameTaken;
            return errno == ENAMETOOLONG ? RecordResult::nameTooLong : RecordResult::failed;
        }

        const auto written = ::write (fd, text.data(), text.size());
        const bool closed = ::close (fd) == 0;
        if (written != static_cast<ssize_t> (text.size()) || !closed)
        {
            ::unlink (path.c_str());
            return RecordResult::failed;
        }
        return RecordResult::written;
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

Result moveToTrash (const juce::File& item)
{
    const auto itemPath = item.getFullPathName().toStdString();
    if (item == juce::File() || !entryExists (itemPath))
        return Result::missing;

    const auto home = trashHome().getFullPathName().toStdString();
    const auto filesFolder = home + "/files";
    const auto infoFolder = home + "/info";
    for (const auto* folder : { &home, &filesFolder, &infoFolder })
        if (!makeFolder (*folder))
            return Result::failed;
    if (!isFolder (filesFolder) || !isFolder (infoFolder))
        return Result::failed;

    const auto record = trashInfoText (item.getFullPathName(), std::time (nullptr));
    const auto name = item.getFileName();

    for (int n = 1; n <= kMaxCandidateNames; ++n)
    {
        const auto candidate = n == 1 ? name : name + "." + juce::String (n);
        const auto infoPath = infoFolder + "/" + candidate.toStdString() + ".trashinfo";
        const auto target = filesFolder + "/" + candidate.toStdString();

        switch (writeRecord (infoPath, record))
        {
        case RecordResult::nameTaken:
            continue;
        case RecordResult::nameTooLong:
            return Result::nameTooLong;
        case RecordResult::failed:
            return Result::failed;
        case RecordResult::written:
            break;
        }

        // The record reserves the name; the move itself never replaces an entry (a file, or an
        // empty folder) that appeared at the target meanwhile.
        if (!entryExists (target) &&
            PresetStore::renameNoReplace (item, juce::File (juce::String::fromUTF8 (target.c_str()))))
            return Result::moved;

        ::unlink (infoPath.c_str());
        if (entryExists (target))
            continue;
        if (!entryExists (itemPath))
            return Result::missing; // gone meanwhile: nothing was moved, and nothing must say so
        return Result::failed;      // the target was free and the move still failed
    }
    return Result::failed;
}
} // namespace PresetTrash
