#pragma once

#include <juce_core/juce_core.h>

#include <ctime>
#include <string>

// Moving a preset or a folder (with everything in it) into the user's Trash, laid out as the
// freedesktop.org Trash layout describes, so that any desktop's file manager lists the item
// and can put it back where it was. Nothing in the plug-in deletes a preset or a folder any other
// way. Message thread; no state of its own.
namespace PresetTrash
{
enum class Result
{
    moved,       // the item is in Trash/files with its record in Trash/info
    missing,     // there was nothing at that path: nothing moved, nothing created
    nameTooLong, // the item's name plus the Trash's suffixes is longer than a file name may be
    failed       // the Trash could not be made or written, or the move was refused
};

// The user's Trash: "Trash" in $XDG_DATA_HOME when that is set to an absolute path (a leading '~'
// standing for the home folder), else in ~/.local/share. Computed on every call.
juce::File trashHome();

// Moves the item. Whatever the result other than `moved`, the item is still where it was and no
// record of this attempt is left in Trash/info.
Result moveToTrash (const juce::File& item);

// The path as a trash record stores it: every UTF-8 byte except A-Z a-z 0-9 - . / _ ~ written as
// %XX with upper-case hex digits ("/a b/é" -> "/a%20b/%C3%A9").
juce::String percentEncodePath (const juce::String& path);

// The whole record: "[Trash Info]", "Path=<encoded path>", "DeletionDate=YYYY-MM-DDTHH:MM:SS" in
// local time, each line ending in a line feed.
std::string trashInfoText (const juce::String& originalPath, std::time_t deletionTime);
} // namespace PresetTrash
