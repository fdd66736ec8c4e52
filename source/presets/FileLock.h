#pragma once

#include "presets/FileIdentity.h"

#include <juce_core/juce_core.h>

#include <cstdint>

namespace PresetStore
{
struct ExpectedFile;

// The right to put another file in place of the very file now at a path, or to move or remove it:
// an exclusive flock on that file itself (its inode), which every writer of the bank and the
// settings takes before its last check of the file and keeps until the step that replaces it is
// done.
//
// Why a lock on the file and not only a check before the step: the system has no step that
// replaces a name only while it still names a given file. A writer that checked and then replaced
// can be stopped (a host in a debugger, a hung process) between the two, and a replace made after
// such a stop would undo whatever was written meanwhile. With this lock, a file can only be
// replaced by the one writer that holds it and found it unchanged while holding it: whoever comes
// late finds another file there (which it did not check) and refuses. The lock goes with its
// holder's process, so a host that crashed or was killed never keeps it. A holder keeps it for
// the few system calls between its check and its replace; the slow part of a write (writing the
// temporary file and syncing it) comes before.
//
// A writer that finds the lock held waits a little (kWaitMs), then gives up and says so: a holder
// that kept it through the whole wait is stopped or hung, and no window waits for it. The system
// says what the holder is doing where it can: one stopped by a signal (SIGSTOP) or by a debugger
// or tracer (gdb, strace) is not waited for at all, one still running or waiting for its disk (a
// machine so busy that a few system calls take that long) a little longer (kWorkingHolderWaitMs).
// A wait ends at once when the path comes to name another file: the file waited for was replaced
// (or moved), and whoever still holds it (a writer that came late and is about to find that out)
// is no cause for a wait. After that, the same file (as long as nothing of it changes) is not
// waited for again for a while. Where the file system cannot lock files, or the file cannot be
// opened to lock it, the writer goes on with its checks alone, as it would without the lock.
//
// Threads of one process are kept apart by it as processes are (each lock is its own open file).
// It must not be taken twice on one file by one thread. Message thread, mostly.
class FileLock
{
public:
    // What the system said of another process holding the file when this writer found it held.
    enum class Holder
    {
        none,    // no holder is listed (it let go just now), or the lock was free
        unknown, // not known, or sleeping: it may be hung
        working, // a thread of it is running, waiting to run, or waiting for its disk
        stopped  // stopped by a signal or by a debugger or tracer: it will not let go by itself
    };

    enum class State
    {
        held,       // this writer may act on the file now at the path
        missing,    // nothing is at the path
        busy,       // another writer kept it through the whole wait: nothing may be done
        replaced,   // while this writer waited, the path came to name another file (or none): the
                    // file it was about to act on is gone from there
        notLockable // neither held nor refused: the writer goes on with its checks alone
    };

    explicit FileLock (const juce::File& file);
    ~FileLock();
    FileLock (const FileLock&) = delete;
    FileLock& operator= (const FileLock&) = delete;

    State state() const noexcept { return current; }
    bool isHeld() const noexcept { return current == State::held; }

    // The system's reason when the file was missing or could not be locked.
    int error() const noexcept { return reason; }

    // True when the path names the locked file right now (the same device and inode, as the system
    // reports them: the lock holds the file open, so no other file can have its number meanwhile).
    bool isAt (const juce::File& file) const;

    // True when the locked file is the file expected, judged as ExpectedFile does but on the very
    // file held open (its bytes read through the lock's own descriptor), so that nothing can come
    // between the look and what it looks at.
    bool holds (const ExpectedFile& expected) const;

    // Lets go before the object goes (what remains of a step does not need the file any more).
    void release();

    // The path the lock took, which tests check instead of the time it took (a busy machine can
    // pause a thread for longer than any wait): what it first saw of another holder, and how many
    // times it paused for one.
    Holder holderSeen() const noexcept { return seenHolder; }
    int pausesTaken() const noexcept { return pauses; }

    // The longest wait for another holder.
    static constexpr int kWaitMs = 40;

    // The longest wait for a holder the system shows working (running, waiting to run, or waiting
    // for its disk) when a whole wait ran out.
    static constexpr int kWorkingHolderWaitMs = 160;

    // After a wait ran out, the same file is not waited for again for this long.
    static constexpr int kStalledHolderMs = 2000;

private:
    int fd = -1;
    State current = State::notLockable;
    int reason = 0;
    std::uint64_t device = 0, inode = 0;
    Holder seenHolder = Holder::none;
    int pauses = 0;
};

namespace detail
{
    // The time the calling thread has spent waiting for locks of files held elsewhere, in all; the
    // difference across a step is what that step waited.
    double fileLockWaitsOnThisThreadMs() noexcept;

    // The same as counts: how many times the calling thread paused for a lock of a file held
    // elsewhere, and how many holders it found stopped, in all. A step that finds a stopped holder
    // pauses for it not once; the pauses of a whole wait are bounded by its length, however slowly
    // a loaded machine runs it.
    int fileLockPausesOnThisThread() noexcept;
    int stoppedHoldersSeenOnThisThread() noexcept;
} // namespace detail
} // namespace PresetStore
