/*
 * Records the text a component draws by painting it through a software renderer that watches each
 * glyph. snapshotWithText sets up the image and scale and paints through RecordingRenderer. For
 * each glyph that renderer measures the outline under the current transform and clip and records
 * the visible ink box and type size. It can also join consecutive glyphs into runs. A stack of
 * open transparency layers maps positions drawn into a layer image back onto the picture and
 * suppresses glyphs in a fully faded layer. readFaceLettering parses the generator's tab table,
 * and textBoxLines prints boxes as text.
 */
#include "TextSizeRecorder.h"

#include <cmath>

namespace
{
// The framework's software renderer, noting each glyph it is asked to draw where it lands on the
// image and whether any of it survives the clip.
class RecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    // The renderer appends to the caller's vectors, which must outlive it. A null runsOut turns
    // run joining off.
    RecordingRenderer (const juce::Image& image, std::vector<TextBox>& out, std::vector<TextBox>* runsOut)
        : juce::LowLevelGraphicsSoftwareRenderer (image), boxes (out), runs (runsOut)
    {
    }

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        // The glyph is recorded from the same graphics state the base class then draws it with.
        note (glyphNumber, t);
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    // A transparency layer (a component drawn translucent) is an image of the clip's size whose
    // origin moves to the clip's corner, and is laid over the picture at its opacity.
    void beginTransparencyLayer (float opacity) override
    {
        // The new layer's image starts at the current clip's corner. Adding that corner to the
        // enclosing layer's origin keeps a cumulative offset back to the picture. Opacities
        // multiply, so 0.5 inside 0.5 gives 0.25.
        const auto corner = stack->clip != nullptr ? stack->clip->getClipBounds().getPosition() : juce::Point<int>();
        layers.push_back ({ layer().origin + corner, layer().opacity * opacity });
        juce::LowLevelGraphicsSoftwareRenderer::beginTransparencyLayer (opacity);
    }

    void endTransparencyLayer() override
    {
        juce::LowLevelGraphicsSoftwareRenderer::endTransparencyLayer();
        // The guard keeps an unmatched end from popping an empty stack.
        if (!layers.empty())
            layers.pop_back();
    }

private:
    struct Layer
    {
        juce::Point<int> origin;
        float opacity = 1.0f;
    };

    // With no layer open, drawing lands directly on the picture, at origin 0,0 and opacity 1.
    Layer layer() const { return layers.empty() ? Layer() : layers.back(); }

    void note (int glyphNumber, const juce::AffineTransform& t)
    {
        const auto& state = *stack;
        const auto& fill = state.fillType;
        // Nothing visible is drawn when there is no clip, when the layer or fill is fully faded,
        // or when the fill colour is transparent. Such glyphs are not recorded.
        if (state.clip == nullptr || layer().opacity <= 0.0f || fill.getOpacity() <= 0.0f ||
            (fill.isColour() && fill.colour.isTransparent()))
            return;

        const auto& font = state.font;
        juce::Path outline;
        // Glyphs without an outline, such as blanks, give no ink and are skipped.
        if (font.getTypefacePtr() == nullptr || !font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline) ||
            outline.isEmpty())
            return;

        const auto placed = t.followedBy (state.transform.getTransform());
        // The outline is scaled by font height and horizontal scale before placement. With height
        // 14 and horizontal scale 1, the outline is scaled 14× on both axes.
        const auto ink = outline.getBoundsTransformed (
            juce::AffineTransform::scale (font.getHeight() * font.getHorizontalScale(), font.getHeight())
                .followedBy (placed));
        // Only the part of the ink inside the clip counts. A glyph that is fully clipped away is
        // not recorded.
        const auto shown = ink.getIntersection (state.clip->getClipBounds().toFloat());
        if (shown.isEmpty())
            return;

        // The type size is font height times the points factor times the length of the placed y
        // axis. With height 14, a factor of 0.8 and a 2× picture scale, that gives 22.4.
        const float size = font.getHeight() * font.getTypefacePtr()->getHeightToPointsFactor() *
                           std::hypot (placed.mat01, placed.mat11);
        // The box is moved from the layer's image into picture pixels.
        const auto box = shown + layer().origin.toFloat();
        boxes.push_back ({ size, box, false });
        noteRun (font, fill.colour.getARGB(), size,
                 juce::Point<float> (placed.getTranslationX(), placed.getTranslationY()) + layer().origin.toFloat(),
                 box);
    }

    // The glyph continues the run before it when it follows it in the same font and colour on the
    // same baseline, at most an em to its right (the framework leaves out the blanks' glyphs).
    void noteRun (const juce::Font& font, juce::uint32 colour, float size, juce::Point<float> origin,
                  juce::Rectangle<float> box)
    {
        if (runs == nullptr)
            return;
        // A glyph joins the run when it has the same font and colour, a baseline within half a
        // pixel, an origin not left of the previous one, and a gap under one type size. At size
        // 12, a run ending at x 100 takes a glyph starting at 108 but not one starting at 115.
        const bool continues = inRun && runFont == font && runColour == colour &&
                               std::abs (origin.y - runOrigin.y) < 0.5f && origin.x > runOrigin.x - 0.5f &&
                               box.getX() - runs->back().box.getRight() < size;
        if (continues)
            runs->back().box = runs->back().box.getUnion (box);
        else
            runs->push_back ({ size, box, false });
        // The glyph's own origin is stored, so the next glyph is compared with this one rather
        // than with the run's first glyph.
        inRun = true;
        runFont = font;
        runColour = colour;
        runOrigin = origin;
    }

    std::vector<TextBox>& boxes;
    std::vector<TextBox>* runs;
    bool inRun = false;
    juce::Font runFont;
    juce::uint32 runColour = 0;
    juce::Point<float> runOrigin;
    std::vector<Layer> layers;
};
} // namespace

juce::Image snapshotWithText (juce::Component& component, float scale, std::vector<TextBox>& boxes,
                              std::vector<TextBox>* runs)
{
    const auto area = component.getLocalBounds();
    // The size is rounded to whole pixels, and the transform below uses the rounded ratio, so the
    // component fills the image exactly. A width of 100 at scale 0.333 gives 33 pixels and a ratio
    // of 0.33.
    const int w = juce::roundToInt (scale * static_cast<float> (area.getWidth()));
    const int h = juce::roundToInt (scale * static_cast<float> (area.getHeight()));
    // An opaque component gets an RGB image without alpha.
    juce::Image image (component.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, w, h, true,
                       juce::SoftwareImageType());
    RecordingRenderer context (image, boxes, runs);
    juce::Graphics g (context);
    if (w != area.getWidth() || h != area.getHeight())
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (w) / static_cast<float> (area.getWidth()),
                                                      static_cast<float> (h) / static_cast<float> (area.getHeight())));
    // Passing true ignores the component's own alpha level, as a snapshot does.
    component.paintEntireComponent (g, true);
    return image;
}

// Each tab-separated line gives circuit, size, left, top, width and height, then the text. Shorter
// lines are skipped.
std::vector<FaceLettering> readFaceLettering (const juce::File& table)
{
    std::vector<FaceLettering> lines;
    for (const auto& line : juce::StringArray::fromLines (table.loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() < 6)
            continue;
        lines.push_back ({ fields[0].getIntValue(),
                           fields[1].getFloatValue(),
                           { fields[2].getFloatValue(), fields[3].getFloatValue(), fields[4].getFloatValue(),
                             fields[5].getFloatValue() },
                           fields[6] });
    }
    return lines;
}

juce::String textBoxLines (const std::vector<TextBox>& boxes, juce::Point<float> offset)
{
    juce::String text;
    for (const auto& b : boxes)
    {
        const auto r = b.box + offset;
        // The size gets three decimals and the coordinates one, followed by the kind word.
        text << juce::String (b.size, 3) << " " << juce::String (r.getX(), 1) << " " << juce::String (r.getY(), 1)
             << " " << juce::String (r.getRight(), 1) << " " << juce::String (r.getBottom(), 1) << " "
             << (b.lettering ? "lettering" : "text") << "\n";
    }
    return text;
}
