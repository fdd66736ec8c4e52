// t46_artpreview: composes the drawn art the way the window shows it, for review without a host.
//
//   t46_artpreview window <art folder> <out.png> [circuit 0..2] [glow 0..1] [knob 0..1] [on 0/1] [width]
//       background, circuit overlay, valve glows at one level, every knob at one position and the
//       IN/OUT switch, placed by the window's art-unit table and scaled to the given width
//       (default 1818, the art's own size).
//   t46_artpreview crop <in.png> <out.png> <x> <y> <w> <h> [zoom]
//       a rectangle of any image, enlarged by an integer zoom (nearest neighbour).
//
// Not run by the build.

#include "ui/art/KnobPainting.h"

#include <juce_graphics/juce_graphics.h>

#include <iostream>

namespace
{
juce::Image load (const juce::File& f)
{
    auto image = juce::ImageFileFormat::loadFrom (f);
    if (!image.isValid())
        std::cerr << "t46_artpreview: cannot read " << f.getFullPathName() << "\n";
    return image;
}

bool save (const juce::Image& image, const juce::File& f)
{
    f.deleteFile();
    juce::FileOutputStream out (f);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

struct Placed
{
    KnobPainting::Look look;
    int frameWidth, frameHeight, frames;
    float x, y; // art units
};

// The window's knobs at their places in art units, drawn as the window draws them.
const Placed kControls[] = {
    { KnobPainting::looks::small1(), 123, 123, 141, 110, 719 },
    { KnobPainting::looks::small2(), 123, 124, 141, 324, 718 },
    { KnobPainting::looks::mid(), 156, 157, 141, 544, 695 },
    { KnobPainting::looks::big(), 213, 213, 141, 1016, 665 },
    { KnobPainting::looks::small3(), 123, 123, 141, 1371, 719 },
    { KnobPainting::looks::small4(), 123, 124, 141, 1582, 718 },
};

int window (const juce::StringArray& args)
{
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (args[3]));
    const int circuit = args.size() > 4 ? args[4].getIntValue() : 0;
    const float glow = args.size() > 5 ? args[5].getFloatValue() : 0.0f;
    const float knob = args.size() > 6 ? args[6].getFloatValue() : 0.5f;
    const bool on = args.size() > 7 ? args[7].getIntValue() != 0 : true;
    const int width = args.size() > 8 ? args[8].getIntValue() : 1818;
    const int height = juce::roundToInt (width * 990.0 / 1818.0);

    const char* sets[] = { "year1_1952", "year2_1957", "year3_1957a" };
    const juce::String set = sets[juce::jlimit (0, 2, circuit)];

    juce::Image canvas (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (canvas);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float sx = (float)width / 1818.0f, sy = (float)height / 990.0f;

    g.fillAll (juce::Colour (0xff1b1b1d));
    // The faceplate's six stored bands, stacked.
    juce::Image face (juce::Image::ARGB, 1818, 990, true);
    {
        juce::Graphics fg (face);
        for (int band = 0; band < 6; ++band)
            fg.drawImageAt (load (dir.getChildFile ("_T46_background_band" + juce::String (band) + ".png")), 0,
                            band * 165);
    }
    g.drawImage (face, canvas.getBounds().toFloat());

    // The header band the window paints over the art.
    {
        const float s = (float)height / 495.0f;
        g.setGradientFill (
            juce::ColourGradient::vertical (juce::Colour (0xff332a24), 0.0f, juce::Colour (0xff1e1813), 31.0f * s));
        g.fillRect (0.0f, 0.0f, (float)width, 31.0f * s);
        for (int i = 0; i < 5; ++i)
        {
            g.setColour (juce::Colours::black.withAlpha (0.2f - 0.04f * (float)i));
            g.fillRect (0.0f, 31.0f * s + (float)i * s, (float)width, s);
        }
    }

    // Image drawing takes its opacity from the current colour.
    g.setOpacity (1.0f);

    auto drawScaled = [&] (const juce::Image& image)
    {
        if (image.isValid())
            g.drawImage (image, { 0.0f, 0.0f, (float)image.getWidth() * sx, (float)image.getHeight() * sy });
    };

    if (circuit > 0)
        drawScaled (load (dir.getChildFile ("_T46_overlay_" + set + ".png")));

    // The window's glow curve: glow 1 reaches full at 0.65 of the level, glow 2 starts at 0.55.
    auto smooth = [] (float a) { return a * a * (3.0f - 2.0f * a); };
    const float u = std::pow (juce::jlimit (0.0f, 1.0f, glow), 0.6f);
    const float g1 = smooth (juce::jmin (1.0f, u / 0.65f));
    const float g2 = u > 0.55f ? smooth (juce::jmin (1.0f, (u - 0.55f) / 0.45f)) : 0.0f;

    for (const auto* side : { "L", "R" })
        for (int level = 1; level <= 2; ++level)
        {
            const float opacity = level == 1 ? g1 : g2;
            if (opacity <= 0.002f)
                continue;
            g.setOpacity (opacity);
            drawScaled (
                load (dir.getChildFile ("_T46_valve_" + set + "_" + side + "_glow" + juce::String (level) + ".png")));
            g.setOpacity (1.0f);
        }

    {
        const auto symbol = load (dir.getChildFile ("T46_symbol_shelf_type_2f.png"));
        if (symbol.isValid())
            g.drawImage (symbol, juce::roundToInt (548.0f * sx), juce::roundToInt (870.0f * sy),
                         juce::roundToInt (147.0f * sx), juce::roundToInt (20.0f * sy), 0, circuit >= 1 ? 20 : 0, 147,
                         20);
    }

    for (const auto& c : kControls)
    {
        const int frame = juce::roundToInt ((float)(c.frames - 1) * knob);
        const auto image = KnobPainting::renderFrame (c.look, c.frameWidth, c.frameHeight, frame, c.frames);
        g.drawImage (image, juce::roundToInt (c.x * sx), juce::roundToInt (c.y * sy),
                     juce::roundToInt ((float)c.frameWidth * sx), juce::roundToInt ((float)c.frameHeight * sy), 0, 0,
                     c.frameWidth, c.frameHeight);
    }

    if (const auto power = load (dir.getChildFile ("T46_button_power_2f.png")); power.isValid())
        g.drawImage (power, juce::roundToInt (763 * sx), juce::roundToInt (665 * sy), juce::roundToInt (158 * sx),
                     juce::roundToInt (262 * sy), 0, on ? 262 : 0, 158, 262);

    return save (canvas, out) ? 0 : 1;
}

int crop (const juce::StringArray& args)
{
    const auto image = load (juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
    if (!image.isValid() || args.size() < 8)
        return 1;
    const juce::Rectangle<int> area (args[4].getIntValue(), args[5].getIntValue(), args[6].getIntValue(),
                                     args[7].getIntValue());
    const int zoom = args.size() > 8 ? juce::jmax (1, args[8].getIntValue()) : 1;
    juce::Image out (juce::Image::ARGB, area.getWidth() * zoom, area.getHeight() * zoom, true);
    juce::Graphics g (out);
    // A checkerboard shows transparency.
    g.fillCheckerBoard (out.getBounds().toFloat(), 8.0f, 8.0f, juce::Colour (0xff303030), juce::Colour (0xff404040));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    g.drawImage (image, 0, 0, out.getWidth(), out.getHeight(), area.getX(), area.getY(), area.getWidth(),
                 area.getHeight());
    return save (out, juce::File::getCurrentWorkingDirectory().getChildFile (args[3])) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (argv[i]);

    if (args.size() >= 4 && args[1] == "window")
        return window (args);
    if (args.size() >= 8 && args[1] == "crop")
        return crop (args);

    std::cerr << "usage: t46_artpreview window <art folder> <out.png> [circuit] [glow] [knob] [on] [width]\n"
                 "       t46_artpreview crop <in.png> <out.png> <x> <y> <w> <h> [zoom]\n";
    return 2;
}
