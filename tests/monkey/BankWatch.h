#pragma once

// The window monkey's eye on the preset bank: it plants a small bank before the plug-in starts,
// takes a picture of the bank, the Trash and the favourites list before and after every event, and
// holds what changed on disk against what the browser said it did (its status messages). Every
// change must be one the browser announced, and every change it announced must be on disk:
//
//   "Saved N ..."                      a preset N written (a role rename also removes its old name)
//   "Saved as the startup default ..." the root's Default written
//   "Renamed to N ..."                 a preset now named N, its old name gone from that folder
//   "Deleted (moved to the Trash)."    one preset gone from the bank, the same file in the Trash
//   "Moved "N" to F."                  the same file N now in folder F, gone from where it was
//   "Folder "N" ready; ..."            a new folder N
//   "Folder renamed to "N"."           the same folder now named N, everything in it along
//   "Moved folder "N" to F, ..."       the same folder N now in F, everything in it along
//   "Folder "N" moved to the Trash."   folder N and everything in it gone, the same folder in the Trash
//   ""N" starred." / "un-starred."     the favourites list gained / lost N
//   descriptions and tags              preset N rewritten in place
//
// and after every event: no temporary file of a write is left in the bank, every preset written
// reads whole, and every favourite names a preset in the bank. Refusals change nothing.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

class BankWatch
{
public:
    // The bank, its Trash and the globals settings file (with the favourites) of the home in the
    // environment (HOME, XDG_DATA_HOME).
    BankWatch();

    // A few folders and presets (the plug-in adds its Default when it starts).
    bool plant() const;

    struct Entry
    {
        bool folder = false;
        unsigned long device = 0, inode = 0;
        long long size = 0, modifiedNs = 0;
    };
    using Tree = std::map<std::string, Entry>; // by path relative to its root, '/' between names

    struct Picture
    {
        Tree bank, trash; // the Trash: its files/ folder
        std::vector<juce::String> favourites;
    };

    Picture take() const;

    // What the browser said during one event against the bank before and after it; empty when they
    // agree, else what does not.
    juce::String check (const Picture& before, const Picture& after, const std::vector<juce::String>& said);

    // The file operations the browser announced and the disk showed, by kind.
    const std::map<juce::String, int>& operations() const { return done; }
    int operationCount() const;
    juce::String operationSummary() const;

private:
    std::filesystem::path root, trashFiles, trashInfo, settings;
    std::map<juce::String, int> done;
};
