#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <stdexcept>

// A fresh folder for one test, removed with everything in it when the test ends. It refuses to
// hand out a folder inside a real user's home: the test main has already moved HOME.
class TempDir
{
public:
    TempDir()
    {
        const juce::String home (std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "");
        if (!home.contains ("t46-test-home-"))
            throw std::runtime_error ("tests must run with an isolated HOME");

        dir = juce::File (home).getChildFile ("tmp").getNonexistentChildFile ("case", "", false);
        dir.createDirectory();
    }

    ~TempDir() { dir.deleteRecursively(); }

    TempDir (const TempDir&) = delete;
    TempDir& operator= (const TempDir&) = delete;

    const juce::File& path() const noexcept { return dir; }
    juce::File operator/ (const juce::String& name) const { return dir.getChildFile (name); }

private:
    juce::File dir;
};
