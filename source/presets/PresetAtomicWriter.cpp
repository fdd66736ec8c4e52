#include "presets/PresetStoreInternal.h"

#include "presets/FileLock.h"

#include "shared/NameText.h"
#include "shared/SafeXml.h"
#include "shared/ThreadRandom.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace PresetStore
{
namespace
{
    std::atomic<int> injectedWriteFault { static_cast<int> (faultInjection::WriteFault::none) };
    std::atomic<bool> noReplaceUnsupported { false };
    std::atomic<bool> exchangeUnsupported { false };
    std::atomic<bool> hardLinksUnsupported { false };
    std::atomic<bool> indistinctIdentities { false };

    std::mutex beforeReplaceLock;
    std::function<void (const juce::File&)> beforeReplace;
    std::function<void (const juce::File&)> betweenLooks;
    std::function<void (const juce::File&)> afterUnreadableRead;
    std::function<void (faultInjection::ReplaceStep, const juce::File&)> duringReplace;

    // File names are limited to 255 bytes; the temporary name adds a leading dot, a dot, 8 hex
    // digits and the suffix to the target's name, so a long name is shortened (at a character
    // boundary) to fit.
    constexpr size_t kMaxFileNameBytes = 255;
    constexpr size_t kTemporaryExtraBytes = 1 + 1 + 8 + 7;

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
        detail::runBetweenLooks (file);
        if (::access (file.getFullPathName().toRawUTF8(), W_OK) == 0)
            return true;
        // Another instance or a file manager moved or deleted it since the first look: that is not
        // a locked file, and the step that acts on it says what it finds there.
        return errno == ENOENT || errno == ENOTDIR;
    }
} // namespace

namespace faultInjection
{
    void setWriteFault (WriteFault fault) { injectedWriteFault.store (static_cast<int> (fault)); }
    void setRenameNoReplaceUnsupported (bool unsupported) { noReplaceUnsupported.store (unsupported); }
    void setExchangeUnsupported (bool unsupported) { exchangeUnsupported.store (unsupported); }
    void setHardLinksUnsupported (bool unsupported) { hardLinksUnsupported.store (unsupported); }
    void setIndistinctIdentities (bool indistinct) { indistinctIdentities.store (indistinct); }

    void setBeforeReplace (std::function<void (const juce::File& target)> action)
    {
        const std::lock_guard<std::mutex> lock (beforeReplaceLock);
        beforeReplace = std::move (action);
    }

    void setDuringReplace (std::function<void (ReplaceStep step, const juce::File& target)> action)
    {
        const std::lock_guard<std::mutex> lock (beforeReplaceLock);
        duringReplace = std::move (action);
    }

    void setBetweenLooks (std::function<void (const juce::File& target)> action)
    {
        const std::lock_guard<std::mutex> lock (beforeReplaceLock);
        betweenLooks = std::move (action);
    }

    void setAfterUnreadableRead (std::function<void (const juce::File& file)> action)
    {
        const std::lock_guard<std::mutex> lock (beforeReplaceLock);
        afterUnreadableRead = std::move (action);
    }
} // namespace faultInjection

namespace detail
{
    bool faultInjected (faultInjection::WriteFault step) noexcept
    {
        return injectedWriteFault.load (std::memory_order_relaxed) == static_cast<int> (step);
    }

    bool renameNoReplaceForcedUnsupported() noexcept { return noReplaceUnsupported.load (std::memory_order_relaxed); }

    bool exchangeForcedUnsupported() noexcept { return exchangeUnsupported.load (std::memory_order_relaxed); }

    bool hardLinksForcedUnsupported() noexcept { return hardLinksUnsupported.load (std::memory_order_relaxed); }

    // Runs a test's hook, taken under the lock and called without it (a hook may write files that
    // take the same path again).
    template <typename Hook, typename... Args>
    void runHook (const Hook& hook, Args&&... args)
    {
        Hook action;
        {
            const std::lock_guard<std::mutex> lock (beforeReplaceLock);
            action = hook;
        }
        if (action)
            action (std::forward<Args> (args)...);
    }

    void runBeforeReplace (const juce::File& target) { runHook (beforeReplace, target); }
    void runBetweenLooks (const juce::File& target) { runHook (betweenLooks, target); }
    void runAfterUnreadableRead (const juce::File& file) { runHook (afterUnreadableRead, file); }
    void runDuringReplace (faultInjection::ReplaceStep step, const juce::File& target)
    {
        runHook (duringReplace, step, target);
    }

    FileIdentity identityFromStat (const struct ::stat& st) noexcept
    {
        FileIdentity id;
        id.device = static_cast<std::uint64_t> (st.st_dev);
        id.inode = static_cast<std::uint64_t> (st.st_ino);
        id.size = static_cast<juce::int64> (st.st_size);
        id.modTimeNs = static_cast<juce::int64> (st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        id.changeTimeNs = static_cast<juce::int64> (st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
        if (indistinctIdentities.load (std::memory_order_relaxed))
        {
            constexpr juce::int64 kOneTimeNs = juce::int64 (1700000000) * 1000000000;
            id.inode = 1;
            id.modTimeNs = id.changeTimeNs = kOneTimeNs;
        }
        return id;
    }

    LinkedFile linkedFileOf (const juce::File& file)
    {
        LinkedFile linked;
        const auto path = file.getFullPathName();
        struct stat st
        {
        };
        if (file == juce::File() || ::lstat (path.toRawUTF8(), &st) != 0 || !S_ISLNK (st.st_mode))
        {
            linked.file = file;
            return linked;
        }
        linked.isLink = true;

        char said[PATH_MAX + 1] = {};
        if (const auto n = ::readlink (path.toRawUTF8(), said, PATH_MAX); n > 0)
        {
            said[n] = 0;
            linked.text = NameText::forDisplay (juce::String::fromUTF8 (said, static_cast<int> (n)));
        }

        // Every link on the way resolved, the last one included: the file's own folder is where its
        // replacement must be written and exchanged. A link that leads nowhere (its file gone, or
        // round a loop) has no such folder.
        char* resolved = ::realpath (path.toRawUTF8(), nullptr);
        if (resolved == nullptr)
        {
            linked.error = errno == ENOTDIR ? ENOENT : errno;
            return linked;
        }
        juce::String resolvedText;
        if (NameText::fromFileSystem (resolved, resolvedText))
            linked.file = juce::File::createFileWithoutCheckingPath (resolvedText);
        else
            linked.error = EILSEQ;
        std::free (resolved);
        return linked;
    }

    juce::String linkOutOfBankMessage (const juce::File& link, const juce::File& linkedTo)
    {
        return "\"" + link.getFileNameWithoutExtension() + "\" is a link to a file outside the preset bank (\"" +
               NameText::forDisplay (linkedTo.getFullPathName()) +
               "\"). T46 writes presets only inside the bank, so it does not write through that link. Nothing "
               "was changed; use SAVE AS to keep this sound in the bank.";
    }

    int createTemporaryBeside (const juce::File& target, juce::File& temporary, int* error)
    {
        temporary = juce::File();
        if (faultInjected (faultInjection::WriteFault::createTemporary))
        {
            if (error != nullptr)
                *error = ENOSPC;
            return -1;
        }

        // Beside the target, always: the name is appended to the target's own folder, so a name
        // that begins with '~' is a name in that folder, not a path from the home folder (or, for
        // an unknown user, from the host's working folder). Hidden, and without the preset
        // extension at its end, so that no listing (the browser's, a file manager's) shows a file
        // that is still being written.
        const auto folder = target.getParentDirectory();
        const auto name = stemThatFits (target.getFileName(), kTemporaryExtraBytes);

        // A random suffix keeps concurrent writers apart; on the rare clash a new number is drawn.
        for (int attempt = 0; attempt < 32; ++attempt)
        {
            const auto suffix = juce::String::toHexString (ThreadRandom::next()).paddedLeft ('0', 8);
            const auto candidate = appendName (folder, "." + name + "." + suffix + temporarySuffix());
            if (candidate == juce::File())
            {
                if (error != nullptr)
                    *error = EINVAL;
                return -1;
            }
            const int fd =
                ::open (candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0)
            {
                temporary = candidate;
                return fd;
            }
            if (errno != EEXIST)
            {
                if (error != nullptr)
                    *error = errno;
                return -1;
            }
        }
        if (error != nullptr)
            *error = EEXIST;
        return -1;
    }

    bool writeSyncAndClose (int fd, const void* data, size_t numBytes, FileIdentity* written, int* error)
    {
        int reason = 0;
        bool ok = !faultInjected (faultInjection::WriteFault::write);
        if (!ok)
            reason = ENOSPC;

        auto* p = static_cast<const char*> (data);
        size_t left = numBytes;
        while (ok && left > 0)
        {
            const auto n = ::write (fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                reason = n < 0 ? errno : ENOSPC;
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t> (n);
        }

        // The data must be on the disk before the rename makes it the preset, or a power cut could
        // leave an empty file where the old preset was.
        if (ok && ::fsync (fd) != 0)
        {
            reason = errno;
            ok = false;
        }
        if (ok && faultInjected (faultInjection::WriteFault::sync))
        {
            reason = EIO;
            ok = false;
        }

        struct stat st
        {
        };
        if (ok && (::fstat (fd, &st) != 0 || static_cast<size_t> (st.st_size) != numBytes ||
                   faultInjected (faultInjection::WriteFault::sizeCheck)))
        {
            reason = ENOSPC;
            ok = false;
        }

        if (::close (fd) != 0 && ok)
        {
            reason = errno;
            ok = false;
        }

        // A rename keeps the inode, size and time (not the change time, which settledAt takes once
        // the file is in place): this is the file expected there.
        if (ok && written != nullptr)
        {
            *written = identityFromStat (st);
            written->content = ContentDigest::of (data, numBytes);
        }
        if (!ok && error != nullptr)
            *error = reason != 0 ? reason : EIO;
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

namespace
{
    // The file image, and a fresh temporary file beside the target holding it whole on the disk.
    struct PreparedWrite
    {
        TemporaryGuard guard;
        bool ok = false;
    };

    void prepareImage (PreparedWrite& w, const juce::File& target, const juce::MemoryBlock& image,
                       const juce::File& permissionsFrom, WriteDetails* details)
    {
        int error = 0;
        const int fd = detail::createTemporaryBeside (target, w.guard.file, &error);
        if (fd < 0)
        {
            if (details != nullptr)
                details->error = error;
            return;
        }

        // Keep the permissions the user gave the preset.
        struct stat model
        {
        };
        if (permissionsFrom != juce::File() && ::stat (permissionsFrom.getFullPathName().toRawUTF8(), &model) == 0 &&
            S_ISREG (model.st_mode))
            ::fchmod (fd, model.st_mode & 07777);

        FileIdentity written;
        if (!detail::writeSyncAndClose (fd, image.getData(), image.getSize(), &written, &error))
        {
            if (details != nullptr)
                details->error = error;
            return;
        }
        if (details != nullptr)
            details->written = written;
        w.ok = true;
    }

    juce::MemoryBlock presetImage (const juce::XmlElement& xml)
    {
        juce::MemoryBlock image;
        std::unique_ptr<juce::XmlElement> cleaned;
        juce::AudioProcessor::copyXmlToBinary (SafeXml::writable (xml, cleaned), image);
        return image;
    }

    void prepare (PreparedWrite& w, const juce::File& target, const juce::XmlElement& xml,
                  const juce::File& permissionsFrom, WriteDetails* details)
    {
        prepareImage (w, target, presetImage (xml), permissionsFrom, details);
    }

    void failWith (WriteDetails* details, int error)
    {
        if (details != nullptr)
        {
            details->error = error;
            details->written = {};
        }
    }

    bool refused (const juce::File& file, WriteDetails* details)
    {
        const auto why = checkWritableTarget (file);
        if (why.isNotEmpty() && details != nullptr)
            details->refusal = why;
        return why.isNotEmpty();
    }

    // Why nothing was written, for a target gone or another writer's.
    ReplaceResult refuseAs (ReplaceResult result, WriteDetails* details)
    {
        failWith (details, result == ReplaceResult::missing ? ENOENT : result == ReplaceResult::busy ? EWOULDBLOCK : 0);
        return result;
    }

    // What a step that replaces, moves or removes a file found once it took the file's lock.
    enum class Checked
    {
        go,      // the lock is held (or cannot be had) and the path names the file expected
        missing, // nothing is at the path
        busy,    // another writer holds the lock and did not let go in time
        changed  // another file is at the path
    };

    Checked notTheFileExpected (const juce::File& file)
    {
        int error = 0;
        const auto found = identityOf (file, &error);
        return !found.isKnown() && (error == ENOENT || error == ENOTDIR) ? Checked::missing : Checked::changed;
    }

    Checked checkUnderLock (const FileLock& lock, const juce::File& file, const ExpectedFile& expected)
    {
        if (lock.state() == FileLock::State::missing)
            return Checked::missing;
        if (lock.state() == FileLock::State::busy)
            return Checked::busy;
        if (lock.state() == FileLock::State::replaced)
            return notTheFileExpected (file);
        // Held: the path must name the very file held, and that file must be the one expected, its
        // bytes read through the lock. Not lockable here: the file at the path, by its path.
        if (lock.isHeld() ? !lock.isAt (file) || !lock.holds (expected) : !expected.isAt (file))
            return notTheFileExpected (file);
        detail::runDuringReplace (faultInjection::ReplaceStep::checked, file);
        return Checked::go;
    }

    // What a replace, remove or move reports when its check under the lock did not let it go on, with
    // the reason (none for another file at the path).
    template <typename Result>
    Result refusalFor (Checked checked, int* error)
    {
        if (error != nullptr)
            *error = checked == Checked::missing ? ENOENT : checked == Checked::busy ? EWOULDBLOCK : 0;
        return checked == Checked::missing ? Result::missing
               : checked == Checked::busy  ? Result::busy
                                           : Result::changed;
    }

    ReplaceResult refuseAs (Checked checked, WriteDetails* details)
    {
        return refuseAs (refusalFor<ReplaceResult> (checked, nullptr), details);
    }

    // Puts the temporary file in place of the file expected at `target`: under that file's lock, once
    // it is found unchanged. Exchanging the two names is one step that needs a file at the target, so
    // a preset deleted or moved meanwhile is never brought back.
    ReplaceResult putInPlace (TemporaryGuard& guard, const juce::File& target, const ExpectedFile& expected,
                              WriteDetails* details)
    {
        const auto temporary = guard.file;
        const auto from = temporary.getFullPathName();
        const auto to = target.getFullPathName();

        detail::runBeforeReplace (target);
        if (detail::faultInjected (faultInjection::WriteFault::replace))
        {
            failWith (details, EIO);
            return ReplaceResult::failed;
        }

        // From here until the old file is looked at, no other writer can replace the file held: one
        // that comes late (even one stopped before its own check, however long) finds this writer's
        // file there, which it did not expect, and refuses.
        FileLock lock (target);
        if (const auto checked = checkUnderLock (lock, target, expected); checked != Checked::go)
            return refuseAs (checked, details);

        int exchangeError = EINVAL;
        if (!detail::exchangeForcedUnsupported())
        {
            if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE) == 0)
            {
                detail::runDuringReplace (faultInjection::ReplaceStep::exchanged, target);

                // The old file now has the temporary name. With the lock, it must be the file held;
                // without it (a file system that cannot lock), the file expected, where the
                // exchange's new change time leaves the contents to decide.
                const auto cameBack = identityOf (temporary);
                const bool expectedOne = lock.isHeld()
                                             ? lock.isAt (temporary)
                                             : expected.isAt (temporary) ||
                                                   (expected.identity.isKnown() && !expected.identity.content.known &&
                                                    cameBack.sameExceptChangeTime (expected.identity));
                if (expectedOne)
                {
                    // Done with the file held: the old file is no one's any more.
                    lock.release();
                    ::unlink (from.toRawUTF8());
                    guard.keep = true;
                    if (details != nullptr)
                        details->written = detail::settledAt (target, details->written);
                    return ReplaceResult::replaced;
                }
                // A program that takes no lock put another file there in the moment between the check
                // and the exchange: it goes back where it was, ours is dropped. Should the name have
                // been taken again meanwhile, the other file is kept under the temporary name rather
                // than lost.
                if (::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_EXCHANGE) != 0 &&
                    !renameNoReplace (temporary, target))
                    guard.keep = true;
                failWith (details, 0);
                return ReplaceResult::changed;
            }
            exchangeError = errno;
        }

        if (exchangeError == ENOENT && !target.exists())
            return refuseAs (ReplaceResult::missing, details);
        if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP)
        {
            failWith (details, exchangeError);
            return ReplaceResult::failed;
        }

        // No exchange on this file system: the check comes again right before a plain rename.
        if ((lock.isHeld() && !lock.isAt (target)) || !expected.isAt (target))
            return refuseAs (notTheFileExpected (target), details);
        if (std::rename (from.toRawUTF8(), to.toRawUTF8()) != 0)
        {
            failWith (details, errno);
            return ReplaceResult::failed;
        }
        guard.keep = true;
        if (details != nullptr)
            details->written = detail::settledAt (target, details->written);
        return ReplaceResult::replaced;
    }
} // namespace

CreateResult writeXmlAsNewFile (const juce::File& file, const juce::XmlElement& xml, const juce::File& permissionsFrom,
                                WriteDetails* details)
{
    return writeBytesAsNewFile (file, presetImage (xml), permissionsFrom, details);
}

CreateResult writeBytesAsNewFile (const juce::File& file, const juce::MemoryBlock& bytes,
                                  const juce::File& permissionsFrom, WriteDetails* details)
{
    struct stat existing
    {
    };
    if (::lstat (file.getFullPathName().toRawUTF8(), &existing) == 0)
        return CreateResult::taken;

    PreparedWrite w;
    prepareImage (w, file, bytes, permissionsFrom, details);
    if (!w.ok)
        return CreateResult::failed;

    int error = 0;
    if (detail::faultInjected (faultInjection::WriteFault::replace))
        error = EIO;
    else if (renameNoReplace (w.guard.file, file, &error))
    {
        w.guard.keep = true;
        if (details != nullptr)
            details->written = detail::settledAt (file, details->written);
        return CreateResult::created;
    }
    if (::lstat (file.getFullPathName().toRawUTF8(), &existing) == 0)
        return CreateResult::taken;
    failWith (details, error != 0 ? error : EIO);
    return CreateResult::failed;
}

bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& xml, WriteDetails* details)
{
    if (refused (file, details))
        return false;

    PreparedWrite w;
    prepare (w, file, xml, file, details);
    if (!w.ok)
        return false;

    // One rename(2): the target is either the old file or the new one, never a mixture. The
    // framework's move would fall back to copying into the target, which is not whole.
    detail::runBeforeReplace (file);
    if (detail::faultInjected (faultInjection::WriteFault::replace))
    {
        failWith (details, EIO);
        return false;
    }
    if (std::rename (w.guard.file.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        failWith (details, errno);
        return false;
    }

    w.guard.keep = true;
    if (details != nullptr)
        details->written = detail::settledAt (file, details->written);
    return true;
}

ReplaceResult replaceXmlIfUnchanged (const juce::File& file, const juce::XmlElement& xml, const ExpectedFile& expected,
                                     WriteDetails* details)
{
    // A preset that is a link is written through only where the link leads to a file of the bank: a
    // link that came with an archive unpacked into the bank must not let a SAVE or a tag replace a
    // file anywhere else.
    if (const auto linked = detail::linkedFileOf (file);
        linked.isLink && linked.file != juce::File() && !isInsideBank (file))
    {
        failWith (details, EACCES);
        if (details != nullptr)
            details->refusal = detail::linkOutOfBankMessage (file, linked.file);
        return ReplaceResult::failed;
    }
    return replaceBytesIfUnchanged (file, presetImage (xml), expected, details);
}

ReplaceResult replaceBytesIfUnchanged (const juce::File& file, const juce::MemoryBlock& bytes,
                                       const ExpectedFile& expected, WriteDetails* details)
{
    // A symbolic link stays a link (a settings file kept with the user's other settings elsewhere,
    // a preset shared by a link): what is replaced is the file it leads to, in that file's own
    // folder, where the temporary file is written, locked, checked and exchanged as for any other
    // file. Replacing the link itself would leave the linked file with the old bytes, and every
    // later change would go to a plain file in the link's place.
    const auto linked = detail::linkedFileOf (file);
    if (linked.isLink && linked.file == juce::File())
    {
        failWith (details, linked.error == ENOENT ? kLinkLeadsNowhere : linked.error);
        if (details != nullptr && linked.error == ENOENT)
            details->refusal = checkWritableTarget (file);
        return ReplaceResult::failed;
    }
    const auto& target = linked.file;

    // Nothing is written for a file that is already gone or already another.
    int error = 0;
    const auto before = identityOf (target, &error);
    if (!before.isKnown() && (error == ENOENT || error == ENOTDIR))
        return ReplaceResult::missing;
    if (!expected.isAt (target))
        return ReplaceResult::changed;
    if (refused (file, details))
        return ReplaceResult::failed;

    PreparedWrite w;
    prepareImage (w, target, bytes, target, details);
    if (!w.ok)
    {
        // Said with the link: the folder that could not be written to is not the one the user sees.
        if (linked.isLink && details != nullptr && details->refusal.isEmpty())
            details->refusal =
                "\"" + file.getFileNameWithoutExtension() + "\" is a link to \"" +
                NameText::forDisplay (target.getFullPathName()) +
                "\", and T46 writes through the link into that file's folder, where it could not write: " +
                describeSystemError (details->error) + ". Nothing was changed; the link and its file are as they were.";
        return ReplaceResult::failed;
    }

    return putInPlace (w.guard, target, expected, details);
}

RemoveResult removeIfUnchanged (const juce::File& file, const ExpectedFile& expected, int* error)
{
    const auto fail = [error] (int reason, RemoveResult result)
    {
        if (error != nullptr)
            *error = reason;
        return result;
    };
    if (error != nullptr)
        *error = 0;

    int reason = 0;
    const auto before = identityOf (file, &reason);
    if (!before.isKnown())
        return reason == ENOENT || reason == ENOTDIR ? fail (ENOENT, RemoveResult::missing)
                                                     : fail (reason, RemoveResult::failed);
    if (!expected.isAt (file))
        return RemoveResult::changed;

    // A hidden name of our own beside it, which the move below takes over in one step.
    juce::File aside;
    const int fd = detail::createTemporaryBeside (file, aside, &reason);
    if (fd < 0)
        return fail (reason, RemoveResult::failed);
    ::close (fd);
    TemporaryGuard guard { aside };

    // Under the file's lock, as a replace takes it: a writer that comes late finds nothing there.
    detail::runBeforeReplace (file);
    const FileLock lock (file);
    if (const auto checked = checkUnderLock (lock, file, expected); checked != Checked::go)
        return refusalFor<RemoveResult> (checked, error);

    if (std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
    {
        reason = errno;
        return reason == ENOENT ? fail (ENOENT, RemoveResult::missing) : fail (reason, RemoveResult::failed);
    }
    detail::runDuringReplace (faultInjection::ReplaceStep::exchanged, file);

    // A move changes nothing but the change time: with the lock, the file held must be what moved;
    // without it, the file expected, its contents deciding.
    if (lock.isHeld() ? lock.isAt (aside) : expected.isAt (aside))
        return RemoveResult::removed; // the guard removes it

    // Another file came in between: it goes back under its name, or beside it when that was taken
    // meanwhile; it is never removed.
    guard.keep = true;
    if (renameNoReplace (aside, file))
        return RemoveResult::changed;
    const auto stem = file.getFileNameWithoutExtension();
    for (int n = 1; n < 100; ++n)
    {
        const auto kept = appendName (file.getParentDirectory(),
                                      stem + (n == 1 ? juce::String (" (kept)") : " (kept " + juce::String (n) + ")") +
                                          file.getFileExtension());
        if (kept != juce::File() && renameNoReplace (aside, kept))
            return RemoveResult::changed;
    }
    return RemoveResult::changed;
}

MoveResult moveIfUnchanged (const juce::File& file, const juce::File& target, const ExpectedFile& expected, int* error)
{
    const auto fail = [error] (int reason, MoveResult result)
    {
        if (error != nullptr)
            *error = reason;
        return result;
    };
    if (error != nullptr)
        *error = 0;

    detail::runBeforeReplace (file);
    const FileLock lock (file);
    if (const auto checked = checkUnderLock (lock, file, expected); checked != Checked::go)
        return refusalFor<MoveResult> (checked, error);

    if (int reason = 0; !renameNoReplace (file, target, &reason))
        return reason == ENOENT ? fail (ENOENT, MoveResult::missing) : fail (reason, MoveResult::failed);

    // The move changed only the change time: with the lock, the file held must have moved; without
    // it, the file expected, its contents deciding.
    if (lock.isHeld() ? lock.isAt (target) : expected.isAt (target))
        return MoveResult::moved;
    renameNoReplace (target, file);
    return MoveResult::changed;
}
} // namespace PresetStore
