#include "ScaledArt.h"

#include <cmath>
#include <vector>

namespace ScaledArt
{
namespace
{
    // Weights of the source pixels that make one destination pixel along one axis.
    struct Tap
    {
        int first = 0;
        std::vector<float> weights;
    };

    // Area average: destination pixel d covers source [d / scale, (d + 1) / scale).
    std::vector<Tap> shrinkTaps (int sourceSize, float scale, int outSize)
    {
        std::vector<Tap> taps (static_cast<size_t> (outSize));
        const double step = 1.0 / static_cast<double> (scale);

        for (int d = 0; d < outSize; ++d)
        {
            const double start = d * step;
            const double end = juce::jmin (static_cast<double> (sourceSize), (d + 1) * step);
            auto& tap = taps[static_cast<size_t> (d)];
            tap.first = juce::jlimit (0, sourceSize - 1, static_cast<int> (std::floor (start)));
            const int last = juce::jlimit (tap.first, sourceSize - 1, static_cast<int> (std::ceil (end)) - 1);

            double total = 0.0;
            for (int s = tap.first; s <= last; ++s)
            {
                const double overlap = juce::jmin (end, s + 1.0) - juce::jmax (start, static_cast<double> (s));
                tap.weights.push_back (static_cast<float> (juce::jmax (0.0, overlap)));
                total += juce::jmax (0.0, overlap);
            }
            // The last pixel may hang over the source's edge; what it covers is renormalised.
            if (total > 0.0)
                for (auto& w : tap.weights)
                    w = static_cast<float> (w / total);
        }
        return taps;
    }

    // Linear interpolation between the two nearest source pixel centres.
    std::vector<Tap> growTaps (int sourceSize, float scale, int outSize)
    {
        std::vector<Tap> taps (static_cast<size_t> (outSize));
        for (int d = 0; d < outSize; ++d)
        {
            const double centre = (d + 0.5) / static_cast<double> (scale) - 0.5;
            const int left = juce::jlimit (0, sourceSize - 1, static_cast<int> (std::floor (centre)));
            const int right = juce::jmin (sourceSize - 1, left + 1);
            const float t = juce::jlimit (0.0f, 1.0f, static_cast<float> (centre - left));
            auto& tap = taps[static_cast<size_t> (d)];
            tap.first = left;
            tap.weights = right > left ? std::vector<float> { 1.0f - t, t } : std::vector<float> { 1.0f };
        }
        return taps;
    }

    std::vector<Tap> tapsFor (int sourceSize, float scale, int outSize)
    {
        return scale < 1.0f ? shrinkTaps (sourceSize, scale, outSize) : growTaps (sourceSize, scale, outSize);
    }
} // namespace

juce::Image resample (const juce::Image& source, float scaleX, float scaleY, int outWidth, int outHeight)
{
    if (!source.isValid() || outWidth <= 0 || outHeight <= 0 || !(scaleX > 0.0f) || !(scaleY > 0.0f))
        return {};

    const auto argb = source.convertedToFormat (juce::Image::ARGB);
    const int sw = argb.getWidth(), sh = argb.getHeight();
    const auto columns = tapsFor (sw, scaleX, outWidth);
    const auto rows = tapsFor (sh, scaleY, outHeight);

    // Premultiplied channels, so transparent pixels add no colour to their neighbours.
    std::vector<float> horizontal (static_cast<size_t> (outWidth) * static_cast<size_t> (sh) * 4);
    {
        const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < sh; ++y)
        {
            const auto* line = reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y));
            for (int x = 0; x < outWidth; ++x)
            {
                const auto& tap = columns[static_cast<size_t> (x)];
                float a = 0, r = 0, g = 0, b = 0;
                for (size_t i = 0; i < tap.weights.size(); ++i)
                {
                    const auto& p = line[tap.first + static_cast<int> (i)];
                    const float w = tap.weights[i];
                    a += w * p.getAlpha();
                    r += w * p.getRed();
                    g += w * p.getGreen();
                    b += w * p.getBlue();
                }
                auto* out =
                    &horizontal[(static_cast<size_t> (y) * static_cast<size_t> (outWidth) + static_cast<size_t> (x)) *
                                4];
                out[0] = a, out[1] = r, out[2] = g, out[3] = b;
            }
        }
    }

    juce::Image result (juce::Image::ARGB, outWidth, outHeight, false);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    const auto toByte = [] (float v) { return static_cast<juce::uint8> (juce::jlimit (0, 255, juce::roundToInt (v))); };

    for (int y = 0; y < outHeight; ++y)
    {
        const auto& tap = rows[static_cast<size_t> (y)];
        auto* line = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        for (int x = 0; x < outWidth; ++x)
        {
            float a = 0, r = 0, g = 0, b = 0;
            for (size_t i = 0; i < tap.weights.size(); ++i)
            {
                const auto* p = &horizontal[(static_cast<size_t> (tap.first + static_cast<int> (i)) *
                                                 static_cast<size_t> (outWidth) +
                                             static_cast<size_t> (x)) *
                                            4];
                const float w = tap.weights[i];
                a += w * p[0], r += w * p[1], g += w * p[2], b += w * p[3];
            }
            const auto alpha = toByte (a);
            // Rounding may leave a colour channel a step above its alpha; premultiplied
            // pixels must never have that.
            line[x].setARGB (alpha, juce::jmin (alpha, toByte (r)), juce::jmin (alpha, toByte (g)),
                             juce::jmin (alpha, toByte (b)));
        }
    }
    return result;
}

const juce::Image& Slot::get (const juce::Image& source, float scaleX, float scaleY)
{
    // Holding the source keeps its pixels alive, so another image can never take its place and
    // be mistaken for it.
    if (source != sourceKey || scaleX != keyX || scaleY != keyY)
    {
        sourceKey = source;
        keyX = scaleX;
        keyY = scaleY;
        scaled = resample (source, scaleX, scaleY,
                           static_cast<int> (std::ceil (static_cast<float> (source.getWidth()) * scaleX - 0.001f)),
                           static_cast<int> (std::ceil (static_cast<float> (source.getHeight()) * scaleY - 0.001f)));
    }
    return scaled;
}

void Slot::clear() noexcept
{
    scaled = {};
    sourceKey = {};
    keyX = keyY = 0.0f;
}
} // namespace ScaledArt
