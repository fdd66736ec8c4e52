#include "ui/controls/EmbeddedFonts.h"
#include "ui/controls/Glyphs.h"
#include "ui/controls/InterLookAndFeel.h"

#include "ControlsTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Installs the window's type mapping as the default look-and-feel for one test and puts the
// previous default back afterwards.
struct WithInterDefault : testing::Test
{
    WithInterDefault() : previous (&juce::LookAndFeel::getDefaultLookAndFeel()) { inter.makeDefault(); }

    ~WithInterDefault() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (previous);
        juce::Typeface::clearTypefaceCache();
    }

    juce::LookAndFeel* previous;
    InterLookAndFeel inter;
};

TEST_F (WithInterDefault, DefaultFontRequestsDrawTheMatchingInterFace)
{
    struct Case
    {
        int style;
        juce::Typeface::Ptr expected;
    };

    const Case cases[] = {
        { juce::Font::plain, EmbeddedFonts::regular() },
        { juce::Font::bold, EmbeddedFonts::bold() },
        { juce::Font::bold | juce::Font::italic, EmbeddedFonts::boldItalic() },
        // No Inter Italic is embedded: an italic request draws upright Regular.
        { juce::Font::italic, EmbeddedFonts::regular() },
    };

    for (const auto& c : cases)
    {
        ASSERT_NE (c.expected, nullptr);
        const juce::Font font (14.0f, c.style);
        EXPECT_EQ (font.getTypefacePtr(), c.expected) << "style " << c.style;
    }

    // The same through the Inter name, as fonts copied from an embedded face carry it.
    EXPECT_EQ (juce::Font ("Inter", 14.0f, juce::Font::bold).getTypefacePtr(), EmbeddedFonts::bold());
}

TEST_F (WithInterDefault, BoldTextIsSetWiderThanRegular)
{
    // The fault this mapping mends: with one default face, bold and regular measure the same.
    const auto text = "T46 VUZUZAZED - hover any control";
    EXPECT_GT (juce::Font (20.0f, juce::Font::bold).getStringWidthFloat (text),
               1.02f * juce::Font (20.0f, juce::Font::plain).getStringWidthFloat (text));
}

TEST (EmbeddedFonts, OtherTypefacesAreLeftToTheFramework)
{
    EXPECT_EQ (EmbeddedFonts::typefaceFor (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, 0)), nullptr);
    EXPECT_EQ (EmbeddedFonts::typefaceFor (juce::Font ("DejaVu Serif", 12.0f, juce::Font::bold)), nullptr);

    const auto boldItalic = EmbeddedFonts::boldItalic();
    ASSERT_NE (boldItalic, nullptr);
    EXPECT_EQ (boldItalic->getName(), "Inter");
    EXPECT_TRUE (boldItalic->getStyle().containsIgnoreCase ("italic"));
}

//==============================================================================
TEST (Glyphs, OnlyTheMissingCharactersAreDrawnAsPaths)
{
    EXPECT_TRUE (Glyphs::isDrawnAsPath (0x2315));
    EXPECT_TRUE (Glyphs::isDrawnAsPath (0x25b8));
    for (const juce::juce_wchar c : { (juce::juce_wchar)'A', (juce::juce_wchar)0x2605, (juce::juce_wchar)' ' })
    {
        EXPECT_FALSE (Glyphs::isDrawnAsPath (c));
        EXPECT_TRUE (Glyphs::pathFor (c, { 0, 0, 20, 20 }).isEmpty());
    }
}

TEST (Glyphs, ShapesFitTheirBoxAndReadAsTheirCharacters)
{
    const juce::Rectangle<float> box (10.0f, 20.0f, 16.0f, 20.0f);

    // The triangle points right: its tip is the box's right edge at the middle of the line, its
    // back the left edge, and it is 0.42 of the line tall.
    const auto triangle = Glyphs::pathFor (Glyphs::smallRightTriangle, box);
    const auto t = triangle.getBounds();
    EXPECT_NEAR (t.getX(), box.getX(), 1e-3);
    EXPECT_NEAR (t.getRight(), box.getRight(), 1e-3);
    EXPECT_NEAR (t.getCentreY(), box.getCentreY(), 1e-3);
    EXPECT_NEAR (t.getHeight(), 0.42f * box.getHeight(), 1e-3);
    EXPECT_TRUE (triangle.contains (box.getRight() - 1.0f, box.getCentreY()));
    EXPECT_FALSE (triangle.contains (box.getRight() - 1.0f, t.getY() + 0.5f));

    // The search mark: a ring, hollow in the middle, in the upper right, and a handle reaching
    // into the lower left.
    const auto search = Glyphs::pathFor (Glyphs::search, box);
    EXPECT_TRUE (box.expanded (0.5f).contains (search.getBounds()));
    const auto c = box.getCentre();
    const float s = juce::jmin (box.getWidth(), 0.72f * box.getHeight());
    const juce::Point<float> ring (c.x + 0.1f * s, c.y - 0.1f * s);
    EXPECT_FALSE (search.contains (ring));
    EXPECT_TRUE (search.contains (ring.translated (0.27f * s, 0.0f)));
    EXPECT_TRUE (search.contains (ring.translated (0.0f, -0.27f * s)));
    EXPECT_TRUE (search.contains (c.x - 0.3f * s, c.y + 0.3f * s));
    EXPECT_FALSE (search.contains (c.x + 0.3f * s, c.y + 0.4f * s));
}

juce::Image render (const juce::String& text, bool withGlyphs)
{
    juce::Image image (juce::Image::ARGB, 200, 24, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (EmbeddedFonts::regular()).withHeight (14.0f));
    if (withGlyphs)
        Glyphs::drawText (g, text, { 4.0f, 0.0f, 192.0f, 24.0f }, juce::Justification::centredLeft);
    else
        g.drawText (text, juce::Rectangle<float> (4.0f, 0.0f, 192.0f, 24.0f), juce::Justification::centredLeft, true);
    return image;
}

TEST (Glyphs, TextWithTheSearchMarkShowsItAndKeepsItsWords)
{
    const auto search = juce::String::charToString (Glyphs::search);
    const auto drawn = render (search + "  Search (3)", true);

    // The mark is there, left of the words: a ring with a clear middle, where the font alone
    // would draw its empty missing-glyph box.
    const auto font = juce::Font (EmbeddedFonts::regular()).withHeight (14.0f);
    const float advance = Glyphs::advanceFor (Glyphs::search, font);
    const juce::Rectangle<float> box (4.0f, 12.0f - 0.5f * font.getHeight(), advance, font.getHeight());
    const auto path = Glyphs::pathFor (Glyphs::search, box);
    int inside = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 16; ++x)
            if (path.contains ((float)x + 0.5f, (float)y + 0.5f))
            {
                ++inside;
                EXPECT_GT (drawn.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
            }
    EXPECT_GT (inside, 10);
    const float s = juce::jmin (advance, 0.72f * font.getHeight());
    const auto ring = box.getCentre().translated (0.1f * s, -0.1f * s).toInt();
    EXPECT_EQ (drawn.getPixelAt (ring.x, ring.y).getAlpha(), 0);

    // The words come out as the font sets them, moved right by the mark's advance.
    EXPECT_GT (
        controls_test::countOpaquePixels (drawn.getClippedImage ({ 4 + juce::roundToInt (advance), 0, 120, 24 })), 100);

    // Plain text is exactly what Graphics::drawText draws.
    EXPECT_EQ (controls_test::countDifferentPixels (render ("All / root", true), render ("All / root", false)), 0);
}
} // namespace
