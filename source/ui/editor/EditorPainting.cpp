// Layout and painting of the face: every control placed from the layout tables, the art scaled to
// the content area, the valve glows, the status strip and the MIDI-learn outlines.

#include "PluginEditor.h"

#include "EditorArt.h"
#include "EditorLayout.h"
#include "StatusStripLayout.h"
#include "WindowSizing.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/Palette.h"

#include <cmath>

namespace
{
using EditorLayout::Box;

// Paint fills the whole window with this first, so it shows wherever the content area does not
// reach the window's edges.
const juce::Colour kLetterbox { 0xff1b1b1d };
const juce::Colour kHeaderTopLine { 0xff3f3f3a };
const juce::Colour kArmedColour { 0xffffa500 };
// Strength of the black veil laid over the blurred backdrop while an overlay is showing.
constexpr float kOverlayVeilAlpha = 0.2f;
// The strip is a translucent rounded box; kGrownStripAlpha makes it darker once it has grown over
// the knob row.
constexpr float kStripAlpha = 0.62f;
constexpr float kGrownStripAlpha = 0.88f;
// Glow opacities at or below this are skipped in paint, so a glow that has faded to almost nothing
// costs no drawing.
constexpr float kGlowVisible = 0.002f;
// Side of both corner resizers, in window pixels rather than design units.
constexpr int kResizerSize = 16;
// The valves' band: 512 of the art's 990 rows.
constexpr double kValveBandShare = 0.51717174;

// Maps a header slot to the component it places; scope breaks out of the switch and, like any
// value not listed, ends on scopeButton.
juce::Component& headerComponent (PluginEditor& e, EditorLayout::HeaderControl c)
{
    using H = EditorLayout::HeaderControl;
    switch (c)
    {
    case H::abStrip:
        return e.abStrip;
    case H::bypass:
        return e.bypassSwitch;
    case H::circuit:
        return e.circuitButton;
    case H::channelMode:
        return e.channelModeButton;
    case H::isol:
        return e.isolButton;
    case H::load:
        return e.loadButton;
    case H::amp:
        return e.ampButton;
    case H::match:
        return e.matchButton;
    case H::scope:
        break;
    }
    return e.scopeButton;
}
} // namespace

//==============================================================================
void PluginEditor::resized()
{
    // With no area there is nothing to lay out, and the scale factor below would come out as zero.
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // A host that scales the window up may leave it wider than the display now allows.
    if (!hostRules.lv2 && !inFitDown && editorScale() > 1.01f)
    {
        // The window is shrunk to the widest size the display allows, with the height following
        // the design's proportions; if it already fits, layout goes on at the host's size.
        const int fitted = fittedWidth (displayForEditor());
        if (fitted < getWidth())
        {
            // setSize runs resized again at once; holding inFitDown true keeps that nested pass
            // from fitting a second time, and it does the layout, so this pass returns.
            const juce::ScopedValueSetter<bool> guard (inFitDown, true);
            setSize (fitted, WindowSizing::heightForWidth (fitted));
            return;
        }
    }

    const auto content = contentArea();
    const EditorLayout::Frame frame (content);
    // Window pixels per design unit: content 1800 wide on a 1200-unit design would give 1.5.
    // showInlineMenu and layoutMenuBackdrop read it, with 1 standing in for a value that is not
    // positive.
    scaleFactor = static_cast<float> (content.getWidth()) / static_cast<float> (WindowSizing::kDesignWidth);

    // An open menu gets the same scale-then-offset transform that showInlineMenu gives it, so a
    // resize keeps it on the face.
    if (inlineMenu.isVisible())
    {
        const auto t = juce::AffineTransform::scale (scaleFactor > 0.0f ? scaleFactor : 1.0f)
                           .translated (static_cast<float> (content.getX()), static_cast<float> (content.getY()));
        inlineMenu.setTransform (t);
        inlineMenu.getBackdrop().setTransform (t);
        layoutMenuBackdrop();
    }

    // Any corner resizer among the children other than cornerResizer; if there are several, the
    // last in child order is kept.
    juce::ResizableCornerComponent* frameworkCorner = nullptr;
    for (auto* child : getChildren())
        if (auto* corner = dynamic_cast<juce::ResizableCornerComponent*> (child);
            corner != nullptr && corner != cornerResizer.get())
            frameworkCorner = corner;

    // The fit-down return above means an oversized width is never saved here; the nested pass
    // saves the fitted one.
    saveUiWidth();

    const bool withBar = bar != nullptr;
    // The header slots are placed differently with and without the preset bar, so headerBounds is
    // told which.
    if (withBar)
        bar->setBounds (frame.design (EditorLayout::kPresetBar));
    for (const auto& slot : EditorLayout::kHeader)
        headerComponent (*this, slot.control).setBounds (EditorLayout::headerBounds (frame, slot, withBar));

    menuButton.setBounds (frame.design (EditorLayout::kMenuButton));
    midiLearnButton.setBounds (frame.design (EditorLayout::kMidiLearnButton));

    // The order must follow FaceControl's numbering: a slot's control is cast to an index into
    // this list and into knobLafs, and only inOut is handled before that cast.
    const std::array<T46Slider*, 6> knobList {
        &bassKnob, &trebleKnob, &shelfKnob, &sourceKnob, &inputKnob, &outputKnob
    };
    for (const auto& slot : EditorLayout::kFace)
    {
        const auto& b = slot.bounds;
        if (slot.control == EditorLayout::FaceControl::inOut)
        {
            // Face slots are in art units, which placeSwitch halves into design units; the image
            // size tells the look-and-feel how big to draw the art inside those bounds.
            placeSwitch (b.x, b.y, b.w, b.h, inOutSwitch, slot.imageWidth, slot.imageHeight, 0.0f, 0.0f, powerLaf);
            continue;
        }
        const auto index = static_cast<size_t> (slot.control);
        placeKnob (b.x, b.y, b.w, b.h, *knobList[index], slot.imageWidth, slot.imageHeight, 0.0f, 0.0f,
                   knobLafs[index]);
    }

    valveAreaLeft.setBounds (frame.design (EditorLayout::kValveAreaLeft));
    valveAreaRight.setBounds (frame.design (EditorLayout::kValveAreaRight));
    inputLamp.setBounds (frame.design (EditorLayout::kInputLamp));

    // A centred box half the content's size: content 1000×600 at the origin gives 500×300 at (250,
    // 150).
    if (aboutWindow != nullptr)
        aboutWindow->setBounds (content.getX() + content.getWidth() / 4, content.getY() + content.getHeight() / 4,
                                content.getWidth() / 2, content.getHeight() / 2);

    // The panel is laid out only while visible; it is laid out again before it is shown.
    if (midiMapPanel != nullptr && midiMapPanel->isVisible())
        layoutMidiPanel();
    if (browser != nullptr)
        browser->setBounds (frame.design (EditorLayout::kBrowser));

    // One resizer sits at the window's corner, the other at the content area's corner; both come
    // to the front so the face's children never cover them.
    if (frameworkCorner != nullptr)
    {
        frameworkCorner->setBounds (getWidth() - kResizerSize, getHeight() - kResizerSize, kResizerSize, kResizerSize);
        frameworkCorner->toFront (false);
    }
    if (cornerResizer != nullptr)
    {
        cornerResizer->setBounds (content.getRight() - kResizerSize, content.getBottom() - kResizerSize, kResizerSize,
                                  kResizerSize);
        cornerResizer->toFront (false);
    }

    // Under LV2 the X11 minimum-size hint is sent again after each layout, once a minimum width is
    // known.
    if (hostRules.lv2 && minWidth > 0)
        applyX11MinSizeHint();
}

void PluginEditor::placeKnob (float x, float y, float w, float h, T46Slider& knob, float imageWidth, float imageHeight,
                              float centreX, float centreY, LAFs::SliderLAF& laf)
{
    // Art units are half design units.
    const EditorLayout::Frame frame (contentArea());
    knob.setBounds (frame.design ({ x * 0.5f, y * 0.5f, w * 0.5f, h * 0.5f }));
    // The look-and-feel gets the knob's size in pixels and the art's size scaled by the same
    // design-to-pixel factors, so the art matches the bounds at every window size.
    laf.setLayout (static_cast<float> (knob.getWidth()), static_cast<float> (knob.getHeight()),
                   imageWidth * 0.5f * frame.designX, imageHeight * 0.5f * frame.designY, centreX, centreY);
}

void PluginEditor::placeSwitch (float x, float y, float w, float h, MToggleButton& button, float imageWidth,
                                float imageHeight, float centreX, float centreY, LAFs::ButtonLAF& laf)
{
    const EditorLayout::Frame frame (contentArea());
    // Same art-to-design halving and scaling as placeKnob, for a toggle switch.
    button.setBounds (frame.design ({ x * 0.5f, y * 0.5f, w * 0.5f, h * 0.5f }));
    laf.setLayout (static_cast<float> (button.getWidth()), static_cast<float> (button.getHeight()),
                   imageWidth * 0.5f * frame.designX, imageHeight * 0.5f * frame.designY, centreX, centreY);
}

void PluginEditor::layoutMenuBackdrop()
{
    const auto content = contentArea();
    // The same transform that showInlineMenu and resized give the menu; its inverse maps window
    // pixels back into menu units.
    const auto t = juce::AffineTransform::scale (scaleFactor > 0.0f ? scaleFactor : 1.0f)
                       .translated (static_cast<float> (content.getX()), static_cast<float> (content.getY()));
    // The backdrop covers the whole window in the menu's scaled coordinates.
    const auto mapped = getLocalBounds().toFloat().transformedBy (t.inverted());
    // Rounding outwards (floor on the left and top, ceil on the right and bottom) keeps the
    // backdrop from falling a pixel short of any window edge.
    inlineMenu.getBackdrop().setBounds (juce::Rectangle<int>::leftTopRightBottom (
        static_cast<int> (std::floor (mapped.getX())), static_cast<int> (std::floor (mapped.getY())),
        static_cast<int> (std::ceil (mapped.getRight())), static_cast<int> (std::ceil (mapped.getBottom()))));
}

void PluginEditor::layoutMidiPanel()
{
    if (midiMapPanel == nullptr)
        return;

    const auto content = contentArea();
    const int w = content.getWidth(), h = content.getHeight();
    // 55% of the content width held to 360–900 pixels, and 60% of the height held to 260–620:
    // content 1000×600 gives 550×360, content 2000 wide gives 900.
    const int width = juce::jlimit (360, 900, WindowSizing::roundHalfEven (0.55f * static_cast<float> (w)));
    const int height = juce::jlimit (260, 620, WindowSizing::roundHalfEven (0.6f * static_cast<float> (h)));
    // Centred on the content area.
    const juce::Rectangle<int> box (content.getX() + w / 2 - width / 2, content.getY() + h / 2 - height / 2, width,
                                    height);
    // In content smaller than the panel's minimum, the box spills over and is cut back to the
    // content; an empty cut leaves the panel with zero bounds.
    const auto placed = box.getIntersection (content);
    midiMapPanel->setBounds (placed.isEmpty() ? juce::Rectangle<int>() : placed);
}

//==============================================================================
void PluginEditor::setCircuitArt (int index)
{
    // The overlay and all four glows are cleared because takeReadyArt fills only images that are
    // still invalid; without this the old circuit's art would stay.
    shownCircuitArt = index;
    circuitOverlay = {};
    leftGlow1 = leftGlow2 = rightGlow1 = rightGlow2 = {};
    takeReadyArt();
}

void PluginEditor::takeReadyArt()
{
    bool arrived = false;
    // Fills an image only if it is still invalid and has a name to ask for; arrived records
    // whether any call this pass got a valid image.
    const auto take = [this, &arrived] (juce::Image& image, const char* name, bool soon)
    {
        if (name == nullptr || image.isValid())
            return;
        image = art->still (name, soon);
        arrived = arrived || image.isValid();
    };

    take (backgroundImage, EditorArt::background, true);

    const bool hadSymbol = shelfSymbol.isValid();
    take (shelfSymbol, EditorArt::shelfSymbol, true);
    // The symbol is a vertical strip of frames, cut up once when it first arrives: with two
    // frames, a 200-row image gives rows 0–99 and 100–199; integer division drops any leftover
    // rows.
    if (!hadSymbol && shelfSymbol.isValid())
    {
        const int frameHeight = shelfSymbol.getHeight() / EditorArt::shelfSymbolFrames;
        for (int i = 0; i < EditorArt::shelfSymbolFrames; ++i)
            faceCache.shelfFrames[static_cast<size_t> (i)] =
                shelfSymbol.getClippedImage ({ 0, i * frameHeight, shelfSymbol.getWidth(), frameHeight });
    }

    if (shownCircuitArt >= 0)
    {
        // The circuit index is mapped to a set of art, which holds the overlay and the four glow
        // names.
        const auto& set = EditorArt::circuitSets()[static_cast<size_t> (EditorArt::setIndexFor (shownCircuitArt))];
        // 1952 is what the background shows; its overlay is never drawn.
        take (circuitOverlay, shownCircuitArt <= 0 ? nullptr : set.overlay, true);
        // The glows show only while audio drives the valves; until then they are not decoded.
        if (glowsWanted)
        {
            take (leftGlow1, set.leftGlow1, true);
            take (leftGlow2, set.leftGlow2, true);
            take (rightGlow1, set.rightGlow1, true);
            take (rightGlow2, set.rightGlow2, true);
        }
    }

    // Repaints also with nothing new while the composite is awaited, so paint asks for it again
    // and picks it up once made.
    if (arrived || awaitingComposite)
        repaint();
}

// Each round takes what is ready and paints into a snapshot, thrown away, just so paint asks for
// what it lacks; then it waits for the art threads. The last take picks up what the third round
// brought.
void PluginEditor::waitForArt()
{
    // A paint asks for what it lacks (the knobs their frames); each round waits for that.
    for (int round = 0; round < 3; ++round)
    {
        takeReadyArt();
        if (getWidth() > 0 && getHeight() > 0)
            createComponentSnapshot (getLocalBounds(), true, 1.0f);
        art->waitUntilIdle();
    }
    takeReadyArt();
}

void PluginEditor::updateValveGlows()
{
    const auto now = juce::Time::getMillisecondCounter();
    // When update returns false, nothing is repainted.
    if (!valveGlow.update (view.getDriveLamps (now), now))
        return;

    // The first time the lamps call for glows, the flag lets takeReadyArt fetch the glow images it
    // skipped until then.
    if (!glowsWanted)
    {
        glowsWanted = true;
        takeReadyArt();
    }

    const auto content = contentArea();
    const EditorLayout::Frame frame (content);
    // Each cache slot is paired with its image, in the order that paint uses for faceCache.glows.
    const std::array<std::pair<ScaledArt::Slot*, const juce::Image*>, 4> glows { {
        { &faceCache.glows[0], &leftGlow1 },
        { &faceCache.glows[1], &leftGlow2 },
        { &faceCache.glows[2], &rightGlow1 },
        { &faceCache.glows[3], &rightGlow2 },
    } };

    // Only the glows' own pixels change from one frame of the animation to the next. Repainting
    // the whole valve band redrew half the face and every header button 30 times a second.
    juce::RectangleList<int> changed;
    for (const auto& [slot, image] : glows)
    {
        // One glow missing is enough to repaint the whole band and stop.
        if (!image->isValid())
        {
            // Not decoded yet: the band stands in until the art arrives and repaints the face.
            repaint (content.getX(), content.getY(), content.getWidth(),
                     WindowSizing::roundHalfEven (content.getHeight() * kValveBandShare));
            return;
        }
        // The slot gives the glow scaled to the current art scale; its bounds moved by the content
        // origin and the slot's offset are the window area it covers.
        const auto& visible = slot->get (*image, frame.artX, frame.artY);
        if (visible.isValid())
            changed.add (visible.getBounds() + content.getPosition() + slot->offset());
    }
    for (const auto& area : changed)
        repaint (area);
}

//==============================================================================
const juce::Image& PluginEditor::faceComposite (const juce::Rectangle<int>& content)
{
    auto& cache = faceCache;

    // Only the content's size is compared, not its position, since the composite is drawn at the
    // content origin; the images are compared as handles.
    if (cache.composite.isValid() && cache.compositeArea.getWidth() == content.getWidth() &&
        cache.compositeArea.getHeight() == content.getHeight() && cache.compositeBackground == backgroundImage &&
        cache.compositeOverlay == circuitOverlay)
        return cache.composite;

    // The background, the header band and the circuit overlay change only with the size and the
    // circuit, so they are drawn together once and painted as one image. That is made on the art
    // threads (scaling the 1818-pixel art takes a while), once for every window of the process
    // that has the same size; until it comes, paint shows the last one stretched.
    const auto id = [] (const juce::Image& image)
    {
        // Names an image by the address of its pixel data, so holding a different image changes
        // the key, and handles sharing the same pixels give the same name.
        return juce::String::toHexString (
            static_cast<juce::pointer_sized_int> (reinterpret_cast<juce::pointer_sized_int> (image.getPixelData())));
    };
    // A key such as "face 1200x650 <background> <overlay>" lets windows of the same size and art
    // share one composite.
    const auto key = "face " + juce::String (content.getWidth()) + "x" + juce::String (content.getHeight()) + " " +
                     id (backgroundImage) + " " + id (circuitOverlay);
    const int width = content.getWidth(), height = content.getHeight();
    // The job captures the image handles and the size by value, so it does not read the editor's
    // members while it runs.
    auto made = art->derived (key, [background = backgroundImage, overlay = circuitOverlay, width, height]
                              { return composeFace (background, overlay, width, height); });

    // When no composite comes back, the previous one is returned, possibly of another size or
    // invalid, and the flag keeps takeReadyArt repainting.
    awaitingComposite = !made.isValid();
    if (awaitingComposite)
        return cache.composite;

    cache.composite = made;
    cache.compositeArea = content;
    cache.compositeBackground = backgroundImage;
    cache.compositeOverlay = circuitOverlay;
    return cache.composite;
}

juce::Image PluginEditor::composeFace (const juce::Image& background, const juce::Image& overlay, int width, int height)
{
    const EditorLayout::Frame frame ({ 0, 0, width, height });
    // Works only from its arguments and draws at the origin, so the result can be painted at any
    // content position.
    juce::Image composite (juce::Image::ARGB, width, height, true);
    juce::Graphics g (composite);
    if (background.isValid())
        g.drawImageAt (ScaledArt::resample (background, frame.artX, frame.artY, width, height), 0, 0);
    // The header band lies over the background and under the circuit overlay.
    paintHeaderBand (g, composite.getBounds());
    if (overlay.isValid())
    {
        // The overlay is scaled by its own size times the art scale, not stretched to the
        // composite, so an overlay smaller than the art keeps its proportions from the top-left
        // corner.
        const auto scaled =
            ScaledArt::resample (overlay, frame.artX, frame.artY,
                                 static_cast<int> (std::ceil (static_cast<float> (overlay.getWidth()) * frame.artX)),
                                 static_cast<int> (std::ceil (static_cast<float> (overlay.getHeight()) * frame.artY)));
        g.setOpacity (1.0f);
        g.drawImageAt (scaled, 0, 0);
    }
    return composite;
}

void PluginEditor::paintHeaderBand (juce::Graphics& g, const juce::Rectangle<int>& content)
{
    const auto& palette = Palette::get();
    const float x0 = static_cast<float> (content.getX()), y0 = static_cast<float> (content.getY());
    const float w = static_cast<float> (content.getWidth());
    // Vertical design scale; the band's height and the line thickness follow it, and the line is
    // never thinner than one pixel.
    const float s = static_cast<float> (content.getHeight()) / static_cast<float> (WindowSizing::kDesignHeight);
    const float bandHeight = EditorLayout::kHeaderBandHeight * s;

    g.setGradientFill (
        juce::ColourGradient (palette.windowTop, 0.0f, y0, palette.windowBottom, 0.0f, y0 + bandHeight, false));
    g.fillRect (x0, y0, w, bandHeight);

    const float line = juce::jmax (1.0f, s);
    g.setColour (kHeaderTopLine);
    // Placing the stroke half a line down keeps its full width inside the band's top edge.
    g.drawLine (x0, y0 + line / 2.0f, x0 + w, y0 + line / 2.0f, line);

    // A soft shadow under the band, fading over five lines.
    for (int i = 0; i < 5; ++i)
    {
        // Each shadow line lies one line-thickness below the previous, with alpha 0.2, 0.16, 0.12,
        // 0.08, then 0.04.
        const float y = y0 + bandHeight + (static_cast<float> (i) + 0.5f) * line;
        g.setColour (juce::Colours::black.withAlpha (0.2f - 0.04f * static_cast<float> (i)));
        g.drawLine (x0, y, x0 + w, y, line);
    }
}

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (kLetterbox);
    const auto content = contentArea();

    // While an overlay shows, only the blurred picture of the face, stretched over the content
    // area, and a veil are drawn.
    if (overlayShowing())
    {
        if (backdrop.isValid())
            g.drawImage (backdrop, content.toFloat());
        g.fillAll (juce::Colours::black.withAlpha (kOverlayVeilAlpha));
        return;
    }

    if (content.isEmpty())
        return;

    // Until the face at this size is made, the one made last stands in, stretched.
    if (const auto& face = faceComposite (content); face.getBounds() == content.withZeroOrigin())
        g.drawImageAt (face, content.getX(), content.getY());
    else if (face.isValid())
        g.drawImage (face, content.toFloat());

    const EditorLayout::Frame frame (content);
    const auto& opacities = valveGlow.opacities();
    const std::array<std::pair<const juce::Image*, float>, 4> glows { {
        { &leftGlow1, opacities.left1 },
        { &leftGlow2, opacities.left2 },
        { &rightGlow1, opacities.right1 },
        { &rightGlow2, opacities.right2 },
    } };
    // Each glow is drawn at its opacity capped at 1, and the opacity is set back so later drawing
    // is not faded.
    for (size_t i = 0; i < glows.size(); ++i)
    {
        const auto& [image, opacity] = glows[i];
        if (opacity <= kGlowVisible || !image->isValid())
            continue;
        g.setOpacity (juce::jmin (1.0f, opacity));
        faceCache.glows[i].draw (g, *image, frame.artX, frame.artY, content.getX(), content.getY());
        g.setOpacity (1.0f);
    }

    if (shelfSymbol.isValid())
    {
        const auto* circuit = processor.parameters.getRawParameterValue (ParamIDs::circuit);
        // A circuit value that rounds to 1 or more shows frame 1; anything lower, or a missing
        // parameter, shows frame 0.
        const int frameIndex = circuit != nullptr && juce::roundToInt (circuit->load()) >= 1 ? 1 : 0;
        const auto place = frame.artF (EditorLayout::kShelfSymbol);
        faceCache.shelfSymbol[static_cast<size_t> (frameIndex)].draw (
            g, faceCache.shelfFrames[static_cast<size_t> (frameIndex)], frame.artX, frame.artY,
            juce::roundToInt (place.getX()), juce::roundToInt (place.getY()));
    }

    // A help text that needs more lines than the strip's own place grows upwards over the knob row,
    // so it has to be drawn above the knobs: paintOverChildren takes it then.
    if (statusText.isNotEmpty() && !statusStripOverChildren (content))
        paintStatusStrip (g, content);
}

// True only when the help text needs more height than the strip's own box; paint and
// paintOverChildren both use this test, so the strip is drawn once, by one of them.
bool PluginEditor::statusStripOverChildren (const juce::Rectangle<int>& content) const
{
    // With an overlay or the browser showing, the strip is never drawn above the children.
    if (statusText.isEmpty() || content.isEmpty() || overlayShowing() || (browser != nullptr && browser->isVisible()))
        return false;
    const auto base = EditorLayout::Frame (content).artF (EditorLayout::kStatusStrip);
    return StatusStripLayout::compute (content, base, statusText).strip.getHeight() > base.getHeight();
}

void PluginEditor::paintStatusStrip (juce::Graphics& g, const juce::Rectangle<int>& content)
{
    // Design-to-pixel scale, used only so the corner radius stays 8 design units.
    const float k = static_cast<float> (content.getWidth()) / static_cast<float> (WindowSizing::kDesignWidth);
    const auto base = EditorLayout::Frame (content).artF (EditorLayout::kStatusStrip);
    const auto layout = StatusStripLayout::compute (content, base, statusText);

    // Over the knob row the backdrop has to hide the knobs' art, or the lines become hard to read.
    const bool grown = layout.strip.getHeight() > base.getHeight();
    g.setColour (juce::Colours::black.withAlpha (grown ? kGrownStripAlpha : kStripAlpha));
    g.fillRoundedRectangle (layout.strip, 8.0f * k);
    layout.makeTextLayout (statusText, Palette::get().gold).draw (g, layout.text);
}

void PluginEditor::paintOverChildren (juce::Graphics& g)
{
    const auto content = contentArea();
    if (statusStripOverChildren (content))
        paintStatusStrip (g, content);

    // The learn outlines are left off while an overlay covers the face.
    if (processor.midiMap.learnMode.load() && !overlayShowing())
        paintLearnOverlay (g);
}

void PluginEditor::paintLearnOverlay (juce::Graphics& g)
{
    const auto& accent = Palette::get().amber;

    for (const auto& learnable : learnableControls)
    {
        auto* control = learnable.control;
        if (control == nullptr || !control->isShowing())
            continue;

        // Controls may sit inside other components, so their bounds are mapped from the parent
        // into editor coordinates, then grown by 2 pixels on each side.
        const auto r = getLocalArea (control->getParentComponent(), control->getBounds());
        const juce::Rectangle<float> o (static_cast<float> (r.getX() - 2), static_cast<float> (r.getY() - 2),
                                        static_cast<float> (juce::jmax (0, r.getWidth() + 4)),
                                        static_cast<float> (juce::jmax (0, r.getHeight() + 4)));

        // Three looks: armed is filled and outlined in orange, unmapped is a faint white outline,
        // mapped is the accent outline with a CC badge.
        if (processor.midiMap.isArmed (learnable.parameterId))
        {
            g.setColour (kArmedColour.withAlpha (0.35f));
            g.fillRoundedRectangle (o, 3.0f);
            g.setColour (kArmedColour);
            g.drawRoundedRectangle (o, 3.0f, 2.0f);
            continue;
        }

        const int controller = processor.midiMap.controllerFor (learnable.parameterId);
        if (controller < 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            g.drawRoundedRectangle (o, 3.0f, 1.5f);
            continue;
        }

        g.setColour (accent);
        g.drawRoundedRectangle (o, 3.0f, 1.5f);

        const juce::String badge = "CC" + juce::String (controller);
        // Badge height is at least 11 pixels or 24% of the outline's height, and its width is
        // estimated per character: "CC74" at 11 pixels gives 4 × 0.62 × 11 + 4 ≈ 31.3.
        const float bh = juce::jmax (11.0f, 0.24f * o.getHeight());
        const float bw = static_cast<float> (badge.length()) * 0.62f * bh + 4.0f;
        // The badge is right-aligned and straddles the outline's top edge.
        const juce::Rectangle<float> box (o.getRight() - bw, o.getY() - bh / 2.0f, bw, bh);
        g.fillRoundedRectangle (box, 0.3f * bh);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (0.68f * bh, juce::Font::bold));
        g.drawText (badge, box, juce::Justification::centred, true);
    }
}
