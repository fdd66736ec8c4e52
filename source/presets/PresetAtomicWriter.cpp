#include "presets/PresetStoreInternal.h"

#include "shared/SafeXml.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PresetStore
{
namespace
{
    std::atomic<int> injectedWriteFault { static_cast<int> (faultInjection::WriteFault::none) };
    std::atomic<bool> noReplaceUnsupported { false };

    // File names are limited to 255 bytes; the temporary name adds "_temp", up to 8 hex digits and
    // the extension to the stem, so a long stem is shortened (at a character boundary) to fit.
    constexpr size_t kMaxFileNameBytes = 255;

    juce::String stemThatFits (const juce::String& stem, size_t bytesAfterStem)
    {
        if (stem.getNumBytesAsUTF8() + bytesAfterStem <= kMaxFileNameBytes)
            return stem;

        juce::String shortened;
        size_t bytes = 0;
        for (auto p = stem.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
            if (bytes + n + bytesAfterStem > kMaxFileNameBytes)
                break;
            shortened += c;
            bytes += n;
        }
        return shortened.isEmpty() ? juce::String ("x") : shortened;
    }

    // Removes the temporary file unless the rename consumed it.
    struct TemporaryGuard
    {
        juce::File file;
        bool keep = false;
        ~TemporaryGuard()
        {
            if (!keep && file != juce::File())
                ::unlink (file.getFullPathName().toRawUTF8());
        }
    };

    bool userMayWrite (const juce::File& file)
    {
        struct stat st
        {
        };
        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
            return true; // vanished: nothing there to protect

        // The superuser passes every access test, so a file whose owner removed all its write bits
        // counts as locked for everybody: that is how users protect a preset.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return false;
        return ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
    }
} // namespace

namespace faultInjection
{
    void setWriteFault (WriteFault fault) { injectedWriteFault.store (static_cast<int> (fault)); }
    void setRenameNoReplaceUnsupported (bool unsupported) { noReplaceUnsupported.store (unsupported); }
} // namespace faultInjection

namespace detail
{
    bool faultInjected (faultInjection::WriteFault step) noexcept
    {
        return injectedWriteFault.load (std::memory_order_relaxed) == static_cast<int> (step);
    }

    bool renameNoReplaceForcedUnsupported() noexcept { return noReplaceUnsupported.load (std::memory_order_relaxed); }

    int createTemporaryBeside (const juce::File& target, juce::File& temporary)
    {
        temporary = juce::File();
        if (faultInjected (faultInjection::WriteFault::createTemporary))
            return -1;

        // Beside the target, always: the name is appended to the target's own folder, so a stem
        // that begins with '~' is a name in that folder, not a path from the home folder (or, for
        // an unknown user, from the host's working folder).
        const auto folder = target.getParentDirectory();
        const auto extension = target.getFileExtension();
        const auto stem = stemThatFits (target.getFileNameWithoutExtension(),
                                        5 + 8 + static_cast<size_t> (extension.getNumBytesAsUTF8()));

        // A random suffix keeps concurrent writers apart; on the rare clash a new number is drawn
        // rather than a counter appended, so the bank walk always recognises the name as temporary.
        for (int attempt = 0; attempt < 32; ++attempt)
        {
            const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
            const auto candidate = appendName (folder, stem + "_temp" + suffix + extension);
            if (candidate == juce::File())
                return -1;
            const int fd =
                ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                temporary = candidate;
                return fd;
            }
            if (errno != EEXIST)
                return -1;
        }
        return -1;
    }

    bool writeSyncAndClose (int fd, const void* data, size_t numBytes)
    {
        bool ok = !faultInjected (faultInjection::WriteFault::write);

        auto* p = static_cast<const char*> (data);
        size_t left = numBytes;
        while (ok && left > 0)
        {
            const auto n = ::write (fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t> (n);
        }

        // The data must be on the disk before the rename makes it the preset, or a power cut could
        // leave an empty file where the old preset was.
        if (ok && (::fsync (fd) != 0 || faultInjected (faultInjection::WriteFault::sync)))
            ok = false;

        struct stat st
        {
        };
        if (ok && (::fstat (fd, &st) != 0 || static_cast<size_t> (st.st_size) != numBytes ||
                   faultInjected (faultInjection::WriteFault::sizeCheck)))
            ok = false;

        if (::close (fd) != 0)
            ok = false;
        return ok;
    }
} // namespace detail

juce::String checkWritableTarget (const juce::File& file)
{
    // A link that leads nowhere (its target is gone, or it points back at itself) is something the
    // user made on purpose; renaming a new file over it would silently put a plain file there.
    struct stat linkInfo
    {
    };
    struct stat targetInfo
    {
    };
    const auto path = file.getFullPathName();
    if (::lstat (path.toRawUTF8(), &linkInfo) == 0 && S_ISLNK (linkInfo.st_mode) &&
        ::stat (path.toRawUTF8(), &targetInfo) != 0)
        return "\"" + file.getFileNameWithoutExtension() +
               "\" is a link that leads nowhere (what it points to is gone, or it points to itself). Repair or "
               "remove the link, then save again.";

    if (file.isDirectory())
        return "\"" + file.getFileName() +
               "\" is a folder on disk, not a preset. Move it or remove it, then try again.";

    if (file.exists() && !userMayWrite (file))
        return "\"" + file.getFileNameWithoutExtension() + "\" is locked (read-only). Unlock it, then save again.";

    return {};
}

CreateResult writeXmlAsNewFile (const juce::File& file, const juce::XmlElement& xml, const juce::File& permissionsFrom)
{
    struct stat existing
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &existing) == 0)
        return CreateResult::taken;

    juce::MemoryBlock image;
    std::unique_ptr<juce::XmlElement> cleaned;
    juce::AudioProcessor::copyXmlToBinary (SafeXml::writable (xml, cleaned), image);

    TemporaryGuard guard;
    const int fd = detail::createTemporaryBeside (file, guard.file);
    if (fd < 0)
        return CreateResult::failed;

    struct stat model
    {
    };
    if (permissionsFrom != juce::File() && ::stat (permissionsFrom.getFullPathName().toRawUTF8(), &model) == 0 &&
        S_ISREG (model.st_mode))
        ::fchmod (fd, model.st_mode & 07777);

    if (!detail::writeSyncAndClose (fd, image.getData(), image.getSize()))
        return CreateResult::failed;

    if (!detail::faultInjected (faultInjection::WriteFault::replace) && renameNoReplace (guard.file, file))
    {
        guard.keep = true;
        return CreateResult::created;
    }
    return ::lstat (file.getFullPathName().toRawUTF8(), &existing) == 0 ? CreateResult::taken : CreateResult::failed;
}

bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& xml)
{
    if (checkWritableTarget (file).isNotEmpty())
        return false;

    juce::MemoryBlock image;
    std::unique_ptr<juce::XmlElement> cleaned;
    juce::AudioProcessor::copyXmlToBinary (SafeXml::writable (xml, cleaned), image);

    TemporaryGuard guard;
    const int fd = detail::createTemporaryBeside (file, guard.file);
    if (fd < 0)
        return false;

    // Keep the permissions the user gave the preset.
    struct stat old
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &old) == 0 && S_ISREG (old.st_mode))
        ::fchmod (fd, old.st_mode & 07777);

    if (!detail::writeSyncAndClose (fd, image.getData(), image.getSize()))
        return false;

    // One rename(2): the target is either the old file or the new one, never a mixture. The
    // framework's move would fall back to copying into the target, which is not whole.
    if (detail::faultInjected (faultInjection::WriteFault::replace) ||
        std::rename (guard.file.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return false;

    guard.keep = true;
    return true;
}
} // namespace PresetStore
