/*
 * Pixel tools for the generator's art. A coordinate hash gives repeatable per-pixel randomness,
 * and value noise and fractal noise are built on it. A blur made of three box passes per axis
 * softens images and the filled paths from softShape. Images are treated as premultiplied with
 * alpha in channel 3. addLight adds one image's colour into another, differenceLayer finds the
 * least opaque overlay that turns one image into another, and coverLayer copies the pixels where
 * two images differ.
 */
#include "ArtPixels.h"

#include <cmath>
#include <vector>

namespace artgen
{
namespace
{
    // JUCE's BitmapData takes a non-const image even for reading.
    juce::Image& forReading (const juce::Image& image) { return const_cast<juce::Image&> (image); }

    // Mixes the coordinates and the seed with multiplies and xor-shifts. The same inputs always
    // give the same value, and neighbouring pixels get unrelated values.
    juce::uint32 hash (juce::uint32 x, juce::uint32 y, juce::uint32 seed) noexcept
    {
        juce::uint32 h = seed * 0x9e3779b9u ^ x * 0x85ebca6bu ^ y * 0xc2b2ae35u;
        h ^= h >> 16;
        h *= 0x7feb352du;
        h ^= h >> 15;
        h *= 0x846ca68bu;
        h ^= h >> 16;
        return h;
    }

    float lattice (int x, int y, juce::uint32 seed) noexcept
    {
        // The low 24 bits divided by 2^23, minus 1, give the range [-1, 1). A value of 0 maps to
        // -1 and 0x800000 maps to 0.
        return (float)(hash ((juce::uint32)x, (juce::uint32)y, seed) & 0xffffffu) / (float)0x800000 - 1.0f;
    }

    // Computes 6t^5−15t^4+10t^3, which is 0 at t=0 and 1 at t=1 with flat first and second
    // derivatives there. This keeps the noise smooth across cell edges.
    float fade (float t) noexcept { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

    // One box pass of half-width r along rows (horizontal) or columns, over 4 interleaved
    // channels held as floats.
    void boxPass (std::vector<float>& src, std::vector<float>& dst, int w, int h, int r, bool horizontal)
    {
        // A horizontal line is a row with neighbouring samples 4 floats apart. A vertical line is
        // a column with samples 4·w floats apart.
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        const int step = horizontal ? 4 : 4 * w;
        const float norm = 1.0f / (float)(2 * r + 1);

        for (int line = 0; line < lines; ++line)
        {
            const size_t base = horizontal ? (size_t)line * (size_t)w * 4 : (size_t)line * 4;
            float sum[4] = { 0, 0, 0, 0 };

            // The window starts holding samples 0..r. Samples beyond the line count as zero, yet
            // the divisor stays 2r+1, so edges fade toward transparent. With r=2, position 0
            // averages samples 0–2 over 5.
            for (int i = 0; i <= juce::jmin (r, length - 1); ++i)
                for (int c = 0; c < 4; ++c)
                    sum[c] += src[base + (size_t)(i * step) + (size_t)c];

            for (int i = 0; i < length; ++i)
            {
                for (int c = 0; c < 4; ++c)
                    dst[base + (size_t)(i * step) + (size_t)c] = sum[c] * norm;

                // After writing position i, the window slides. With r=2 at i=0, sample 3 is added
                // and nothing is removed, so the window covers samples 0–3.
                const int add = i + r + 1;
                const int remove = i - r;
                if (add < length)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += src[base + (size_t)(add * step) + (size_t)c];
                if (remove >= 0)
                    for (int c = 0; c < 4; ++c)
                        sum[c] -= src[base + (size_t)(remove * step) + (size_t)c];
            }
        }
    }
} // namespace

float hashUnit (int x, int y, juce::uint32 seed) noexcept
{
    // The low 24 bits divided by 2^24 give the range [0, 1).
    return (float)(hash ((juce::uint32)x, (juce::uint32)y, seed) & 0xffffffu) / (float)0x1000000;
}

float valueNoise (float x, float y, juce::uint32 seed) noexcept
{
    // floor, unlike truncation, puts a negative coordinate in the cell below. x = −0.25 lies in
    // cell −1 at offset 0.75.
    const float fx = std::floor (x), fy = std::floor (y);
    const int ix = (int)fx, iy = (int)fy;
    const float tx = fade (x - fx), ty = fade (y - fy);
    const float a = lattice (ix, iy, seed), b = lattice (ix + 1, iy, seed);
    const float c = lattice (ix, iy + 1, seed), d = lattice (ix + 1, iy + 1, seed);
    // Bilinear blending of the four corner values with faded weights keeps the result within the
    // corners' range.
    const float top = a + (b - a) * tx;
    const float bottom = c + (d - c) * tx;
    return top + (bottom - top) * ty;
}

float fractalNoise (float x, float y, int octaves, juce::uint32 seed) noexcept
{
    float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;

    for (int o = 0; o < octaves; ++o)
    {
        // Each octave hashes with a seed offset by 101 per octave, so octaves do not repeat one
        // another.
        sum += amplitude * valueNoise (x, y, seed + (juce::uint32)o * 101u);
        norm += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }

    // Dividing by the summed amplitudes keeps the result in the lattice range. Three octaves
    // divide by 0.875.
    return sum / norm;
}

void blur (juce::Image& image, float radius)
{
    const int w = image.getWidth(), h = image.getHeight();
    // Three box passes of half-width r approximate a Gaussian of sigma ~ r.
    const int r = juce::jmax (1, juce::roundToInt (radius));

    // Nothing happens for an empty image or a radius at or below zero. Radii from 0 to 0.5 still
    // blur, with r=1.
    if (w <= 0 || h <= 0 || radius <= 0.0f)
        return;

    // Two float buffers alternate. Each round writes b from a and then a from b, so the result
    // ends up in a.
    std::vector<float> a ((size_t)w * (size_t)h * 4), b (a.size());
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* p = data.getPixelPointer (x, y);
                for (int c = 0; c < 4; ++c)
                    a[((size_t)y * (size_t)w + (size_t)x) * 4 + (size_t)c] = (float)p[c];
            }
    }

    for (int pass = 0; pass < 3; ++pass)
    {
        boxPass (a, b, w, h, r, true);
        boxPass (b, a, w, h, r, false);
    }

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* p = data.getPixelPointer (x, y);
            const float* s = &a[((size_t)y * (size_t)w + (size_t)x) * 4];
            // Channel 3 is alpha; premultiplied colour never exceeds it.
            const int alpha = juce::jlimit (0, 255, (int)std::lround (s[3]));
            p[3] = (juce::uint8)alpha;
            // Clamping colour to alpha keeps each pixel valid premultiplied after rounding.
            for (int c = 0; c < 3; ++c)
                p[c] = (juce::uint8)juce::jlimit (0, alpha, (int)std::lround (s[c]));
        }
}

// The image starts cleared, so everything outside the path stays transparent before the blur
// spreads the filled colour.
juce::Image softShape (int width, int height, const juce::Path& path, juce::Colour colour, float blurRadius)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.setColour (colour);
        g.fillPath (path);
    }
    blur (image, blurRadius);
    return image;
}

// Only the overlap of the two images is touched. The light's colour times gain is added, the
// target's alpha is kept, and each colour is capped at that alpha. With alpha 200, colour 180,
// light 40 and gain 0.5, the result is 200.
void addLight (juce::Image& target, const juce::Image& light, float gain)
{
    const int w = juce::jmin (target.getWidth(), light.getWidth());
    const int h = juce::jmin (target.getHeight(), light.getHeight());
    const juce::Image::BitmapData dst (target, 0, 0, w, h, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (forReading (light), 0, 0, w, h, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            auto* d = dst.getPixelPointer (x, y);
            const auto* s = src.getPixelPointer (x, y);
            for (int c = 0; c < 3; ++c)
                d[c] = (juce::uint8)juce::jmin ((int)d[3], (int)d[c] + (int)std::lround ((float)s[c] * gain));
        }
}

juce::Image differenceLayer (const juce::Image& under, const juce::Image& lit, juce::Rectangle<int> area)
{
    // The area is cut to both images. The output has the area's size, with 0,0 at the area's
    // corner.
    area = area.getIntersection (under.getBounds()).getIntersection (lit.getBounds());
    juce::Image out (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    const juce::Image::BitmapData u (forReading (under), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData l (forReading (lit), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData o (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto* pu = u.getPixelPointer (area.getX() + x, area.getY() + y);
            const auto* pl = l.getPixelPointer (area.getX() + x, area.getY() + y);
            auto* po = o.getPixelPointer (x, y);

            // The least coverage that can carry every channel's change.
            float needed = 0.0f;
            for (int c = 0; c < 3; ++c)
            {
                const float uc = (float)pu[c] / 255.0f, lc = (float)pl[c] / 255.0f;
                // An overlay of alpha a and colour c ≤ a gives u(1−a)+c. Raising a value needs a ≥
                // (l−u)/(1−u), and lowering it needs a ≥ (u−l)/u. With u=0.5 and l=0.75, that
                // gives 0.5.
                if (lc > uc)
                    needed = juce::jmax (needed, (lc - uc) / juce::jmax (1.0e-6f, 1.0f - uc));
                else if (lc < uc)
                    needed = juce::jmax (needed, (uc - lc) / juce::jmax (1.0e-6f, uc));
            }

            // The small subtraction stops float error just above a whole number from rounding up.
            // Needed 0.5 gives 127.5, which becomes 128.
            const int alpha = juce::jlimit (0, 255, (int)std::ceil (needed * 255.0f - 1.0e-3f));
            po[0] = po[1] = po[2] = po[3] = 0;

            if (alpha == 0)
                continue;

            const float a = (float)alpha / 255.0f;
            po[3] = (juce::uint8)alpha;
            for (int c = 0; c < 3; ++c)
                po[c] =
                    (juce::uint8)juce::jlimit (0, alpha, (int)std::lround ((float)pl[c] - (float)pu[c] * (1.0f - a)));
        }

    return out;
}

juce::Image coverLayer (const juce::Image& base, const juce::Image& variant, int rows, int tolerance, int grow)
{
    const int w = base.getWidth();
    // The row count is capped by both heights, and the width is taken from base.
    rows = juce::jmin (rows, base.getHeight(), variant.getHeight());
    std::vector<char> mask ((size_t)w * (size_t)rows, 0);
    const juce::Image::BitmapData b (forReading (base), juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData v (forReading (variant), juce::Image::BitmapData::readOnly);

    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x)
        {
            const auto* pb = b.getPixelPointer (x, y);
            const auto* pv = v.getPixelPointer (x, y);
            // A pixel counts as changed when any of the four channels differs by more than
            // tolerance.
            for (int c = 0; c < 4; ++c)
                if (std::abs ((int)pb[c] - (int)pv[c]) > tolerance)
                    mask[(size_t)y * (size_t)w + (size_t)x] = 1;
        }

    juce::Image out (juce::Image::ARGB, w, rows, true, juce::SoftwareImageType());
    const juce::Image::BitmapData o (out, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < w; ++x)
        {
            bool covered = false;
            // A pixel is covered when a changed pixel lies within grow of it on both axes. grow 1
            // checks a 3×3 square, and grow 0 covers only the changed pixels.
            for (int dy = -grow; dy <= grow && !covered; ++dy)
                for (int dx = -grow; dx <= grow && !covered; ++dx)
                {
                    const int sx = x + dx, sy = y + dy;
                    covered = sx >= 0 && sy >= 0 && sx < w && sy < rows && mask[(size_t)sy * (size_t)w + (size_t)sx];
                }

            if (!covered)
                continue;

            const auto* pv = v.getPixelPointer (x, y);
            auto* po = o.getPixelPointer (x, y);
            // Covered pixels take the variant's colour bytes at full alpha.
            for (int c = 0; c < 3; ++c)
                po[c] = pv[c];
            po[3] = 255;
        }

    return out;
}
} // namespace artgen
