#pragma once

#include <juce_core/juce_core.h>

#include <ctime>
#include <string>

// Moving a preset or a folder (with everything in it) into the user's Trash, laid out as the
// freedesktop.org Trash layout describes, so that any desktop's file manager lists the item
// and can put it back where it was. An item on another mount than the user's Trash (another disk,
// or a bind mount, even of the same disk: a rename never crosses mounts) goes to that mount's own
// Trash, at its mount point: "$topdir/.Trash/$uid" where the administrator made "$topdir/.Trash" (a
// real folder with the sticky bit), else "$topdir/.Trash-$uid" (made with mode 0700 when missing);
// its records name the item relative to $topdir, so the Trash stays right wherever the disk is
// mounted next. An item on a read-only mount is refused as such (EROFS). Nothing in the plug-in
// deletes a preset or a folder any other way, except where no Trash can be had and the user said
// so. Message thread; no state of its own.
namespace PresetTrash
{
enum class Result
{
    moved,       // the item is in Trash/files with its record in Trash/info
    missing,     // there was nothing at that path: nothing moved, nothing created
    nameTooLong, // the item's name plus the Trash's suffixes is longer than a file name may be
    noTrash,     // the item is on a file system where no Trash exists or can be made
    failed       // the Trash could not be written, or the move was refused (see `error`)
};

// The user's Trash: "Trash" in $XDG_DATA_HOME when that is set to an absolute path (a leading '~'
// standing for the home folder), else in ~/.local/share. Computed on every call.
juce::File trashHome();

// The Trash an item goes to: the user's when the item is on the same mount, else the top directory
// Trash of the item's own mount (made when missing). Empty when there is none (`error` EBUSY when
// the item is itself a mount point, which cannot be moved); `topDirectory` receives the mount point
// for a top directory Trash, else the empty file.
juce::File trashFor (const juce::File& item, juce::File& topDirectory, int* error = nullptr);

// Moves the item. Whatever the result other than `moved`, the item is still where it was and no
// record of this attempt is left in Trash/info; `error`, when given, receives the system's reason
// for `failed` (EROFS for an item on a read-only mount) and `noTrash`.
Result moveToTrash (const juce::File& item, int* error = nullptr);

// The path as a trash record stores it: every UTF-8 byte except A-Z a-z 0-9 - . / _ ~ written as
// %XX with upper-case hex digits ("/a b/é" -> "/a%20b/%C3%A9").
juce::String percentEncodePath (const juce::String& path);

// The whole record: "[Trash Info]", "Path=<encoded path>", "DeletionDate=YYYY-MM-DDTHH:MM:SS" in
// local time, each line ending in a line feed. The path is absolute for the user's Trash and
// relative to the top directory for a Trash at the top of a mount.
std::string trashInfoText (const juce::String& originalPath, std::time_t deletionTime);
} // namespace PresetTrash
