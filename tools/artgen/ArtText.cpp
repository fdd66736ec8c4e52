/*
 * Turns text into outline paths and measures it, using typefaces read from files on first use. One
 * mutex guards the typeface cache, the font folder and all glyph layout. A face is loaded from
 * whatever folder is set when that face is first requested. While a LetteringLog lives on the
 * calling thread, textPath also records each non-empty path it returns.
 */
#include "ArtText.h"

#include <cmath>
#include <map>
#include <mutex>

namespace artgen
{
namespace
{
    std::mutex& fontLock()
    {
        static std::mutex m;
        return m;
    }

    // Set only by LetteringLog's constructor and cleared by its destructor; since it is per
    // thread, each painter thread can only write into its own log.
    thread_local LetteringLog* activeLog = nullptr;

    juce::File& fontFolder()
    {
        static juce::File folder ("/usr/share/fonts/opentype/inter");
        return folder;
    }

    const char* fileFor (Face face)
    {
        switch (face)
        {
        case Face::regular:
            return "Inter-Regular.otf";
        case Face::semiBold:
            return "Inter-SemiBold.otf";
        case Face::bold:
            return "Inter-Bold.otf";
        case Face::black:
            return "Inter-Black.otf";
        case Face::displayBold:
            return "InterDisplay-Bold.otf";
        case Face::displayBlack:
            return "InterDisplay-Black.otf";
        }
        return "Inter-Regular.otf";
    }

    juce::Typeface::Ptr typeface (Face face)
    {
        // The map has no lock of its own; its only caller, artFont, holds fontLock around this
        // call. A face stays cached once loaded, so a later setFontFolder does not change it.
        static std::map<Face, juce::Typeface::Ptr> faces;
        auto& slot = faces[face];

        if (slot == nullptr)
        {
            juce::MemoryBlock data;
            const auto file = fontFolder().getChildFile (fileFor (face));
            // A missing or empty font file ends the process instead of letting the text render in
            // some other face.
            if (!file.loadFileAsData (data) || data.getSize() == 0)
            {
                std::fprintf (stderr, "t46_artgen: cannot read %s\n", file.getFullPathName().toRawUTF8());
                std::abort();
            }
            slot = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
        }

        return slot;
    }

} // namespace

LetteringLog::LetteringLog()
{
    jassert (activeLog == nullptr);
    activeLog = this;
}

LetteringLog::~LetteringLog() { activeLog = nullptr; }

void setFontFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (fontLock());
    fontFolder() = folder;
}

juce::Font artFont (Face face, float height)
{
    const std::lock_guard<std::mutex> lock (fontLock());
    return juce::Font (typeface (face)).withHeight (height);
}

float textWidth (const juce::String& text, const juce::Font& font, float tracking)
{
    const std::lock_guard<std::mutex> lock (fontLock());
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font.withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
    // Tracking adds space after every glyph, the last one included; it is not part of the text.
    return glyphs.getBoundingBox (0, -1, true).getWidth() - (text.isEmpty() ? 0.0f : tracking * font.getHeight());
}

juce::Path textPath (const juce::String& text, const juce::Font& font, float tracking, juce::Point<float> anchor,
                     juce::Justification justification)
{
    juce::Path path;
    float width = 0.0f, capHeight = 0.0f, size = 0.0f;
    {
        const std::lock_guard<std::mutex> lock (fontLock());
        size = font.getHeight() * font.getTypefacePtr()->getHeightToPointsFactor();
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font.withExtraKerningFactor (tracking), text, 0.0f, 0.0f);
        glyphs.createPath (path);
        width = glyphs.getBoundingBox (0, -1, true).getWidth() - (text.isEmpty() ? 0.0f : tracking * font.getHeight());

        // Capitals are centred on their own height, so a label sits optically in the middle.
        juce::GlyphArrangement capital;
        capital.addLineOfText (font, "H", 0.0f, 0.0f);
        juce::Path h;
        capital.createPath (h);
        // Path y grows downward with the baseline at 0, so the top of "H" is negative; negating it
        // gives the cap height.
        capHeight = -h.getBounds().getY();
    }

    // Baseline at y = 0; capitals reach up to -capHeight.
    float dx = anchor.x, dy = anchor.y;

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        dx -= 0.5f * width;
    else if (justification.testFlags (juce::Justification::right))
        dx -= width;

    // Centred example: width 100, cap height 12 and anchor (50, 20) give dx 0 and dy 26, so the
    // baseline sits at 26 and the capitals span 14 to 26, centred on 20.
    if (justification.testFlags (juce::Justification::verticallyCentred))
        dy += 0.5f * capHeight;
    else if (justification.testFlags (juce::Justification::top))
        dy += capHeight;

    path.applyTransform (juce::AffineTransform::translation (dx, dy));
    if (activeLog != nullptr && !path.isEmpty())
    {
        const auto& t = activeLog->placement;
        // The hypot of mat01 and mat11 is the length of the mapped vertical unit, so the logged
        // size follows the placement's vertical scale. This runs outside the lock because the log
        // belongs to this thread.
        activeLog->lines.push_back ({ text, size * std::hypot (t.mat01, t.mat11), path.getBoundsTransformed (t) });
    }
    return path;
}
} // namespace artgen
