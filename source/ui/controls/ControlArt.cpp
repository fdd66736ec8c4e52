/*
 * Builds the window's image, knob and filmstrip tables from the manifest's X-macro lists, and
 * looks entries up in them. Each table is a function-local static, filled on its first call and
 * kept for the whole process, so the pointers the find functions return stay valid. A lookup is a
 * linear scan in manifest order, and the first match wins. loadImage goes from a name to its
 * manifest row and then to the process-wide image cache. The filmstrip table is built on top of
 * findImage and takes its sizes from the matching image row.
 */
#include "ControlArt.h"

#include "ArtManifest.h"
#include "BinaryData.h"

namespace ControlArt
{
// Each T46_ART_MANIFEST row expands to one ArtImage, so the vector holds the rows in manifest
// order. It is built once, on the first call.
const std::vector<ArtImage>& allImages()
{
    // Naming BinaryData's symbols here makes a manifest row without its embedded image a build
    // error rather than a blank window.
#define T46_ART_IMAGE(resource, width, height, frames, painter)                                                        \
    ArtImage { #resource, BinaryData::resource, BinaryData::resource##Size, width, height, frames },
    static const std::vector<ArtImage> images { T46_ART_MANIFEST (T46_ART_IMAGE) };
#undef T46_ART_IMAGE
    return images;
}

// Compares each row's name as a juce::String and returns the first match. It returns a pointer
// into the static vector, or nullptr when no row matches.
const ArtImage* findImage (juce::StringRef resourceName)
{
    for (const auto& image : allImages())
        if (juce::String (image.resourceName) == resourceName)
            return &image;

    return nullptr;
}

juce::Image loadImage (juce::StringRef resourceName)
{
    const auto* image = findImage (resourceName);

    // A row with no data or a non-positive size gives an invalid image instead of reaching the
    // cache.
    if (image == nullptr || image->data == nullptr || image->dataSize <= 0)
        return {};

    return juce::ImageCache::getFromMemory (image->data, image->dataSize);
}

// Each T46_ART_BANDS row is tested against the name, and only a matching base adds entries. For
// example, a row ("_T46_background", 3) gives "_T46_background_band0_png", "_band1_png" and
// "_band2_png" in that order. The function returns an empty vector for any other name.
std::vector<juce::String> bandsOf (juce::StringRef name)
{
    std::vector<juce::String> bands;
#define T46_BANDS_OF(base, count)                                                                                      \
    if (name == juce::StringRef (#base))                                                                               \
        for (int i = 0; i < count; ++i)                                                                                \
            bands.push_back (juce::String (#base) + "_band" + juce::String (i) + "_png");
    T46_ART_BANDS (T46_BANDS_OF)
#undef T46_BANDS_OF
    return bands;
}

const std::vector<KnobArt>& allKnobs()
{
#define T46_KNOB_ART(name, style, frameWidth, frameHeight, frames, look)                                               \
    KnobArt { style, #name, frameWidth, frameHeight, frames, &KnobPainting::looks::look },
    static const std::vector<KnobArt> knobs { T46_KNOB_MANIFEST (T46_KNOB_ART) };
#undef T46_KNOB_ART
    return knobs;
}

const KnobArt* findKnob (int styleId)
{
    for (const auto& knob : allKnobs())
        if (knob.styleId == styleId)
            return &knob;

    return nullptr;
}

const std::vector<Filmstrip>& allStrips()
{
    // The lambda runs once. A style whose resource has no manifest row is left out of the list, so
    // findStrip returns nullptr for it.
    static const std::vector<Filmstrip> strips = []
    {
        struct Style
        {
            int styleId;
            const char* resourceName;
        };
        const Style styles[] = {
            { 48, "T46_button_power_2f_png" }, // IN/OUT
        };

        std::vector<Filmstrip> list;
        for (const auto& s : styles)
            if (const auto* image = findImage (s.resourceName))
                list.push_back ({ s.styleId, image->resourceName, image->frameCount, image->width, image->height });
        return list;
    }();
    return strips;
}

const Filmstrip* findStrip (int styleId)
{
    for (const auto& strip : allStrips())
        if (strip.styleId == styleId)
            return &strip;

    return nullptr;
}

juce::Image loadStrip (const Filmstrip& strip) { return loadImage (strip.resourceName); }

juce::Array<juce::Image> cutFrames (const juce::Image& strip, int frameCount)
{
    juce::Array<juce::Image> frames;

    if (!strip.isValid() || frameCount <= 0)
        return frames;

    // This is integer division, so leftover rows are never drawn. For example, a strip 200 px tall
    // cut into 3 frames gives frames 66 px tall at y = 0, 66 and 132, and the bottom 2 px go
    // unused.
    const int frameHeight = strip.getHeight() / frameCount;

    for (int i = 0; i < frameCount; ++i)
        frames.add (strip.getClippedImage ({ 0, i * frameHeight, strip.getWidth(), frameHeight }));

    return frames;
}
} // namespace ControlArt
