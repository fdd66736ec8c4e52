#pragma once

#include <juce_core/juce_core.h>

// Where the user guides (PDF files, one per language and page theme) are installed: in the user's
// data folder, or system-wide under /usr/local/share or /usr/share.
namespace UserGuides
{
// Codes of the guides: "EN", "DE", "JA" for printing, with "_D" for the dark page theme.
juce::String codeFor (const juce::String& language, bool dark);

// The guide the Quick Guides entry and the About window's link open: English, for printing.
juce::String mainGuideCode();

// "Korvane/T46 Vuzuzazed/User Guides/T46 Vuzuzazed User Guide-EN_D.pdf"
juce::String relativePath (const juce::String& code);

// XDG_DATA_HOME when it is set to an absolute path (one beginning "/" or "~"), else the home
// folder's ".local/share".
juce::File userDataFolder (const char* xdgDataHome, const juce::File& home);

// The folders searched, in order: the user data folder, /usr/local/share, /usr/share.
juce::Array<juce::File> searchFolders();

// The guide in the first folder where it exists (as a file or a folder), else where it would be
// in the first folder, so the caller finds no file there and reports it missing.
juce::File find (const juce::String& code, const juce::Array<juce::File>& folders);
} // namespace UserGuides
