#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's typefaces, Inter Regular, Bold and Bold Italic, read from the embedded resources
// once per process so the plug-in looks the same whatever fonts the system has.
namespace EmbeddedFonts
{
juce::Typeface::Ptr regular();
juce::Typeface::Ptr bold();
juce::Typeface::Ptr boldItalic();

// The embedded face for a font request that names the default sans-serif typeface (or Inter):
// Bold for bold, Bold Italic for bold italic, Regular otherwise (an italic request without bold
// draws upright: no Inter Italic is embedded and the framework does not slant type). nullptr for
// a font that names another typeface, which the caller resolves as usual.
juce::Typeface::Ptr typefaceFor (const juce::Font&);

// Makes the three faces on a thread of its own, once per process, while nothing else draws text.
// The framework reads the name of every font installed on the system the first time it makes a
// typeface (a fifth of a second here, more on a desktop with many fonts); a plug-in started by its
// host does that while the host goes on, not when its window opens. Whoever asks for a face while
// it is being made waits for it (the faces are function-local statics). The plug-in's entry point
// calls this; finishPreparing waits for the thread, which must end before the framework shuts
// down: every instance's destructor calls it, and the framework lives until the last instance is
// gone, whichever of its VST3 objects a host releases last. When the process ends with instances
// alive, the thread is stopped with every other thread of the plug-in (PluginThreads), and none is
// started afterwards (a face asked for later is made on the thread that asks).
void prepareInBackground();
void finishPreparing();
} // namespace EmbeddedFonts
