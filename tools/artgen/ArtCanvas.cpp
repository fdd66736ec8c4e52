/*
 * Two helpers for the art generator. renderStrip paints each frame on its own through the shared
 * renderFrame and copies it, row by row, into its slot in one tall image. writePng replaces a file
 * with a PNG of an image.
 */
#include "ArtCanvas.h"

#include <cstring>

namespace artgen
{
juce::Image renderStrip (int frameWidth, int frameHeight, int frameCount, const FramePainter& paint)
{
    juce::Image strip (juce::Image::ARGB, frameWidth, frameHeight * frameCount, true, juce::SoftwareImageType());

    for (int i = 0; i < frameCount; ++i)
    {
        const auto frame = renderFrame (frameWidth, frameHeight, i, paint);
        const juce::Image::BitmapData src (frame, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (strip, 0, i * frameHeight, frameWidth, frameHeight,
                                     juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < frameHeight; ++y)
            std::memcpy (dst.getLinePointer (y), src.getLinePointer (y), (size_t)(frameWidth * src.pixelStride));
    }

    return strip;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // The old file is deleted first because FileOutputStream appends to an existing file.
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (!out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}
} // namespace artgen
