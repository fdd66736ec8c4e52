#include "ArtCanvas.h"

#include <cstring>

namespace artgen
{
namespace
{
    // Averages kSupersample x kSupersample blocks of premultiplied pixels into one, which is the
    // correct box filter for premultiplied data: colour and coverage are filtered together.
    void downsampleInto (const juce::Image& big, juce::Image& dest, int destY)
    {
        const juce::Image::BitmapData src (big, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData dst (dest, 0, destY, dest.getWidth(), big.getHeight() / kSupersample,
                                     juce::Image::BitmapData::writeOnly);
        constexpr int area = kSupersample * kSupersample;

        for (int y = 0; y < dst.height; ++y)
        {
            for (int x = 0; x < dst.width; ++x)
            {
                int sums[4] = { 0, 0, 0, 0 };

                for (int sy = 0; sy < kSupersample; ++sy)
                {
                    const auto* row = src.getPixelPointer (x * kSupersample, y * kSupersample + sy);

                    for (int sx = 0; sx < kSupersample; ++sx)
                        for (int c = 0; c < 4; ++c)
                            sums[c] += row[sx * src.pixelStride + c];
                }

                auto* out = dst.getPixelPointer (x, y);

                for (int c = 0; c < 4; ++c)
                    out[c] = (juce::uint8) ((sums[c] + area / 2) / area);
            }
        }
    }
} // namespace

juce::Image renderFrame (int frameWidth, int frameHeight, int frameIndex, const FramePainter& paint)
{
    juce::Image big (juce::Image::ARGB, frameWidth * kSupersample, frameHeight * kSupersample, true,
                     juce::SoftwareImageType());
    {
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale ((float)kSupersample));
        paint (g, { 0.0f, 0.0f, (float)frameWidth, (float)frameHeight }, frameIndex);
    }

    juce::Image frame (juce::Image::ARGB, frameWidth, frameHeight, true, juce::SoftwareImageType());
    downsampleInto (big, frame, 0);
    return frame;
}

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
    file.deleteFile();
    juce::FileOutputStream out (file);

    if (!out.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, out);
}

juce::Point<float> polar (juce::Point<float> centre, float radius, float angleRadians)
{
    // Angle 0 points straight up and grows clockwise, the way a knob's travel is described.
    return { centre.x + radius * std::sin (angleRadians), centre.y - radius * std::cos (angleRadians) };
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace artgen
