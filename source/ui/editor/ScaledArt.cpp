#include "ScaledArt.h"

#include <cmath>
#include <vector>

namespace ScaledArt
{
namespace
{
    // Weights are 16-bit fixed point and sum to exactly kOne per destination pixel, so an
    // opaque region stays exactly opaque and no colour channel can exceed its alpha.
    constexpr juce::uint32 kOne = 1u << 16;

    // Which source pixels make each destination pixel along one axis, and by how much:
    // destination d uses source first[d] .. first[d] + count - 1 with weights[d * count ..].
    struct Taps
    {
        int count = 0;
        std::vector<int> first;
        std::vector<juce::uint32> weights;
    };

    void normalise (juce::uint32* w, const std::vector<double>& raw)
    {
        double total = 0.0;
        for (auto r : raw)
            total += r;

        juce::uint32 sum = 0;
        size_t largest = 0;
        for (size_t i = 0; i < raw.size(); ++i)
        {
            w[i] = total > 0.0 ? static_cast<juce::uint32> (raw[i] / total * kOne) : 0;
            sum += w[i];
            if (raw[i] > raw[largest])
                largest = i;
        }
        w[largest] += kOne - sum; // the rounding remainder goes where it matters least
    }

    // Shrinking: the average of every source pixel the destination pixel covers, destination d
    // covering source [d / scale, (d + 1) / scale). Enlarging: linear interpolation between the
    // two nearest source pixel centres.
    Taps tapsFor (int sourceSize, float scale, int outSize)
    {
        Taps taps;
        const double step = 1.0 / static_cast<double> (scale);
        const bool shrinking = scale < 1.0f;
        taps.count = shrinking ? static_cast<int> (std::ceil (step)) + 1 : 2;
        taps.first.resize (static_cast<size_t> (outSize));
        taps.weights.assign (static_cast<size_t> (outSize) * static_cast<size_t> (taps.count), 0);

        std::vector<double> raw;
        for (int d = 0; d < outSize; ++d)
        {
            raw.assign (static_cast<size_t> (taps.count), 0.0);
            int first = 0;

            if (shrinking)
            {
                const double start = d * step;
                const double end = juce::jmin (static_cast<double> (sourceSize), (d + 1) * step);
                first = juce::jlimit (0, sourceSize - 1, static_cast<int> (std::floor (start)));
                for (int i = 0; i < taps.count && first + i < sourceSize; ++i)
                {
                    const int s = first + i;
                    raw[static_cast<size_t> (i)] =
                        juce::jmax (0.0, juce::jmin (end, s + 1.0) - juce::jmax (start, 1.0 * s));
                }
                // Past the source's edge (the last destination pixel may hang over it) nothing
                // is covered; the pixel then repeats the edge.
                if (end <= start)
                    raw[0] = 1.0;
            }
            else
            {
                const double centre = (d + 0.5) * step - 0.5;
                first = juce::jlimit (0, juce::jmax (0, sourceSize - 2), static_cast<int> (std::floor (centre)));
                const double t = juce::jlimit (0.0, 1.0, centre - first);
                raw[0] = 1.0 - t;
                if (sourceSize > 1)
                    raw[1] = t;
            }

            taps.first[static_cast<size_t> (d)] = first;
            normalise (&taps.weights[static_cast<size_t> (d) * static_cast<size_t> (taps.count)], raw);
        }
        return taps;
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
    const auto tapsX = static_cast<size_t> (columns.count), tapsY = static_cast<size_t> (rows.count);

    // Vertical pass into 16-bit channels (source value x 256), then horizontal into bytes. The
    // four bytes of a pixel go through the same arithmetic, whatever their order in memory.
    std::vector<juce::uint16> vertical (static_cast<size_t> (sw) * static_cast<size_t> (outHeight) * 4);
    {
        const juce::Image::BitmapData in (argb, juce::Image::BitmapData::readOnly);
        std::vector<juce::uint32> sums (static_cast<size_t> (sw) * 4);

        for (int y = 0; y < outHeight; ++y)
        {
            std::fill (sums.begin(), sums.end(), 0u);
            const int first = rows.first[static_cast<size_t> (y)];
            const auto* w = &rows.weights[static_cast<size_t> (y) * tapsY];

            for (size_t i = 0; i < tapsY && first + static_cast<int> (i) < sh; ++i)
            {
                if (w[i] == 0)
                    continue;
                const auto* line = in.getLinePointer (first + static_cast<int> (i));
                for (size_t b = 0; b < sums.size(); ++b)
                    sums[b] += w[i] * line[b];
            }

            auto* out = &vertical[static_cast<size_t> (y) * sums.size()];
            for (size_t b = 0; b < sums.size(); ++b)
                out[b] = static_cast<juce::uint16> ((sums[b] + 128u) >> 8);
        }
    }

    juce::Image result (juce::Image::ARGB, outWidth, outHeight, false);
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < outHeight; ++y)
    {
        const auto* line = &vertical[static_cast<size_t> (y) * static_cast<size_t> (sw) * 4];
        auto* target = out.getLinePointer (y);

        for (int x = 0; x < outWidth; ++x)
        {
            const auto* p = line + static_cast<size_t> (columns.first[static_cast<size_t> (x)]) * 4;
            const auto* w = &columns.weights[static_cast<size_t> (x) * tapsX];
            const int available = sw - columns.first[static_cast<size_t> (x)];
            juce::uint32 c0 = 0, c1 = 0, c2 = 0, c3 = 0;

            for (size_t i = 0; i < tapsX && static_cast<int> (i) < available; ++i, p += 4)
            {
                c0 += w[i] * p[0];
                c1 += w[i] * p[1];
                c2 += w[i] * p[2];
                c3 += w[i] * p[3];
            }

            // 16 bits of weight and 8 of the vertical pass's extra precision come off here.
            constexpr juce::uint32 half = 1u << 23;
            auto* px = target + static_cast<size_t> (x) * 4;
            px[0] = static_cast<juce::uint8> ((c0 + half) >> 24);
            px[1] = static_cast<juce::uint8> ((c1 + half) >> 24);
            px[2] = static_cast<juce::uint8> ((c2 + half) >> 24);
            px[3] = static_cast<juce::uint8> ((c3 + half) >> 24);
        }
    }
    return result;
}

juce::Rectangle<int> visibleBounds (const juce::Image& image)
{
    if (!image.isValid())
        return {};
    if (!image.hasAlphaChannel())
        return image.getBounds();

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int left = image.getWidth(), right = -1, top = image.getHeight(), bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto* line = reinterpret_cast<const juce::PixelARGB*> (data.getLinePointer (y));
        for (int x = 0; x < image.getWidth(); ++x)
        {
            if (line[x].getAlpha() == 0)
                continue;
            left = juce::jmin (left, x);
            right = juce::jmax (right, x);
            top = juce::jmin (top, y);
            bottom = y;
        }
    }
    return right < 0 ? juce::Rectangle<int>()
                     : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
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
        const auto scaled =
            resample (source, scaleX, scaleY,
                      static_cast<int> (std::ceil (static_cast<float> (source.getWidth()) * scaleX - 0.001f)),
                      static_cast<int> (std::ceil (static_cast<float> (source.getHeight()) * scaleY - 0.001f)));
        const auto area = visibleBounds (scaled);
        visibleOffset = area.getPosition();
        visible = area.isEmpty() ? juce::Image() : scaled.getClippedImage (area);
    }
    return visible;
}

void Slot::draw (juce::Graphics& g, const juce::Image& source, float scaleX, float scaleY, int x, int y)
{
    const auto& image = get (source, scaleX, scaleY);
    if (image.isValid())
        g.drawImageAt (image, x + visibleOffset.x, y + visibleOffset.y);
}

void Slot::clear() noexcept
{
    visible = {};
    visibleOffset = {};
    sourceKey = {};
    keyX = keyY = 0.0f;
}
} // namespace ScaledArt
