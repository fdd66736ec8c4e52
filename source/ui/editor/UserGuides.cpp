/*
 * Builds guide file names from a language code and a page theme, and finds the files under a list
 * of data folders: the user's own first, then two system folders.
 */
#include "UserGuides.h"

#include "shared/SharedConstants.h"

#include <cstdlib>

namespace UserGuides
{
// codeFor ("DE", true) gives "DE_D"; codeFor ("DE", false) gives "DE".
juce::String codeFor (const juce::String& language, bool dark) { return dark ? language + "_D" : language; }

juce::String mainGuideCode() { return codeFor ("EN", false); }

juce::String relativePath (const juce::String& code)
{
    return Product::manufacturer + "/" + Product::name + "/User Guides/" + Product::name + " User Guide-" + code +
           ".pdf";
}

juce::File userDataFolder (const char* xdgDataHome, const juce::File& home)
{
    // A null pointer, meaning the variable is unset, falls through to the home folder below, like
    // any value that starts with neither / nor ~.
    const juce::String value (juce::CharPointer_UTF8 (xdgDataHome != nullptr ? xdgDataHome : ""));
    // A relative value would be read against whatever folder the host runs in.
    if (value.startsWithChar ('/') || value.startsWithChar ('~'))
        return juce::File (value);
    return home.getChildFile (".local/share");
}

juce::Array<juce::File> searchFolders()
{
    // The order sets precedence: a copy in the user's folder wins over the system-wide ones.
    return { userDataFolder (std::getenv ("XDG_DATA_HOME"),
                             juce::File::getSpecialLocation (juce::File::userHomeDirectory)),
             juce::File ("/usr/local/share"), juce::File ("/usr/share") };
}

juce::File find (const juce::String& code, const juce::Array<juce::File>& folders)
{
    const auto rel = relativePath (code);
    for (const auto& folder : folders)
        if (const auto candidate = folder.getChildFile (rel); candidate.exists())
            return candidate;
    // When no folder has it, the path in the first folder is returned; with an empty folder list,
    // a default File.
    return folders.isEmpty() ? juce::File() : folders.getFirst().getChildFile (rel);
}
} // namespace UserGuides
