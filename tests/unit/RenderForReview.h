#pragma once

// Writes what a component draws to "<T46_RENDER_DIR>/<name>.png" when that variable is set, so
// a developer can look at the window's panels; does nothing otherwise.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

inline void saveForReview (juce::Component& component, const juce::String& name)
{
    const char* folder = std::getenv ("T46_RENDER_DIR");
    if (folder == nullptr || *folder == 0)
        return;

    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
