/*
 * Renders one frame on a canvas kSupersample times larger than the frame and box-filters it down
 * to frame size, and offers a rounding pass that matches what a PNG round trip does to
 * premultiplied pixels. renderFrame owns the whole path: it clears the large canvas, scales the
 * Graphics so the painter works in frame pixels, then calls downsampleInto to average each block
 * into one output pixel. roundTripThroughPng is a separate step for the caller to apply
 * afterwards. polar and circle are plain geometry helpers that painters use inside the
 * FramePainter.
 */
#include "SupersampledCanvas.h"

namespace SupersampledCanvas
{
namespace
{
    // Averages kSupersample x kSupersample blocks of premultiplied pixels into one, which is the
    // correct box filter for premultiplied data: colour and coverage are filtered together.
    void downsampleInto (const juce::Image& big, juce::Image& dest)
    {
        const juce::Image::BitmapData src (big, juce::Image::BitmapData::readOnly);
        // The destination height is taken from the large image divided by kSupersample, which
        // equals frameHeight because renderFrame made the large image exactly frameHeight *
        // kSupersample tall.
        juce::Image::BitmapData dst (dest, 0, 0, dest.getWidth(), big.getHeight() / kSupersample,
                                     juce::Image::BitmapData::writeOnly);
        constexpr int area = kSupersample * kSupersample;

        for (int y = 0; y < dst.height; ++y)
        {
            for (int x = 0; x < dst.width; ++x)
            {
                int sums[4] = { 0, 0, 0, 0 };

                for (int sy = 0; sy < kSupersample; ++sy)
                {
                    // Each pointer starts a run of kSupersample source pixels in one sub-row,
                    // stepped by pixelStride with the four channel bytes summed separately.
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
        // The Graphics lives in its own block so drawing on the large image is finished before its
        // pixels are read for downsampling.
        juce::Graphics g (big);
        // With this scale the painter draws in frame pixels while every unit covers kSupersample
        // canvas pixels.
        g.addTransform (juce::AffineTransform::scale ((float)kSupersample));
        paint (g, { 0.0f, 0.0f, (float)frameWidth, (float)frameHeight }, frameIndex);
    }

    juce::Image frame (juce::Image::ARGB, frameWidth, frameHeight, true, juce::SoftwareImageType());
    downsampleInto (big, frame);
    return frame;
}

void roundTripThroughPng (juce::Image& image)
{
    // Only ARGB images carry alpha to round; any other format, or an invalid image, is left
    // untouched.
    if (!image.isValid() || image.getFormat() != juce::Image::ARGB)
        return;

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y));
            p->unpremultiply();
            p->premultiply();
        }
}

juce::Point<float> polar (juce::Point<float> centre, float radius, float angleRadians)
{
    // x uses sin and y subtracts cos because screen y grows downward: angle 0 lands directly above
    // the centre, and pi/2 lands at radius to the right of it.
    return { centre.x + radius * std::sin (angleRadians), centre.y - radius * std::cos (angleRadians) };
}

juce::Rectangle<float> circle (juce::Point<float> centre, float radius)
{
    // The square bounding a circle of that radius, for use with ellipse drawing calls.
    return { centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace SupersampledCanvas
