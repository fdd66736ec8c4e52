#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>

// Reads whole files that come from outside the program: presets, MIDI maps, the globals settings
// file and whatever the window loads. Only a regular file is ever read. A named pipe in its place
// would block the reader until some writer appeared, a device such as /dev/zero would never end,
// and a folder has no content; all of them are refused, and the file is opened without blocking
// before its type is checked again, so a name swapped for a pipe in between cannot block either.
// A file larger than the caller's cap is refused before any of it is read.
namespace GuardedFile
{
// Reads the whole file into `data`. Returns an empty text when it did; otherwise why not, phrased
// to follow "<file name> could not be read:" (for example "it is a folder"). When asked for, what
// the system said of the opened file right before and right after the read (the same when nothing
// changed it meanwhile).
juce::String readWhole (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data,
                        struct ::stat* openedBefore = nullptr, struct ::stat* openedAfter = nullptr);

// "\"<file name>\" could not be read: <reason>." -- the one wording every reader uses.
juce::String describeRefusal (const juce::File& file, const juce::String& reason);
} // namespace GuardedFile
