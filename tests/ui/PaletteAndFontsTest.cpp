// Palette, knob tones, the look-and-feel's colour table and the embedded typefaces.
#include "UiTestSupport.h"

#include "Hcui.h"

#include <BinaryData.h>

namespace
{
// The tones are compared bit for bit, so a change to the accent or to the way tones are derived
// shows up here first. The knob face takes its pointer from tone 5, its arc from tone 6 and its
// disabled arc from tone 7.
TEST(Palette, KnobTonesOfTheProductAccent)
{
    const juce::uint32 expected[8] = {0xFFF8F4F3, 0xFFE3D6D2, 0xFFD9C6C1, 0xFFC5A8A0,
                                      0xFFBB9990, 0xFF5C4038, 0xFFA87D70, 0xFFCCB2AB};
    const auto tones = hcui::knobTones(hcui::accent);
    for (size_t k = 0; k < 8; ++k)
        EXPECT_EQ(tones[k].getARGB(), expected[k]) << "T" << k;
}

TEST(Palette, KnobToneSaturationIsHeldBetweenItsLimits)
{
    // A grey accent has no saturation: every tone takes its own lower limit, so they are not all grey.
    const auto grey = hcui::knobTones(juce::Colour(0xFF808080));
    // The lower limit differs from tone to tone: 0.15 for tone 0 but 0.11 for tone 5. The
    // tolerances are needed because saturation is read back from channels already rounded to 8
    // bits.
    EXPECT_NEAR(grey[0].getSaturationHSL(), 0.15f, 0.02f);
    EXPECT_NEAR(grey[5].getSaturationHSL(), 0.11f, 0.03f);
    // A fully saturated accent is limited to 0.24.
    const auto red = hcui::knobTones(juce::Colour(0xFFFF0000));
    EXPECT_NEAR(red[6].getSaturationHSL(), 0.24f, 0.02f);
    // Limiting the saturation must leave the hue alone, so a red accent still gives a red tone.
    EXPECT_NEAR(red[6].getHue(), 0.0f, 0.01f);
}

TEST(Palette, RoleDefaultsToInk)
{
    juce::TextButton button;
    // The role is read from the component's own "hcRole" property; a component without one counts
    // as "ink". Setting the property later takes effect on the next call.
    EXPECT_EQ(hcui::roleOf(button), "ink");
    button.getProperties().set("hcRole", "danger");
    EXPECT_EQ(hcui::roleOf(button), "danger");
}

TEST(LookAndFeel, ColourTable)
{
    // Because no palette colour equals it, this value can only turn up where the constructor's
    // second argument was really used, which in the table is the highlighted menu text.
    const juce::Colour onAccent(0xFF102030); // distinct from every palette colour
    hcui::LookAndFeel laf(hcui::accent, onAccent);
    // The alpha 0x59 is 89 / 255, about 35 percent, so selected text stays readable through the
    // highlight.
    const auto highlight = juce::Colour(0x599D4F39);
    const juce::Colour transparent(0x00000000);
    const struct
    {
        int id;
        juce::Colour colour;
        const char* name;
    } table[] = {
        {juce::ResizableWindow::backgroundColourId, hcui::paper, "window background"},
        {juce::Label::textColourId, hcui::ink, "label text"},
        {juce::Slider::textBoxTextColourId, hcui::ink, "slider text"},
        {juce::Slider::textBoxOutlineColourId, transparent, "slider text outline"},
        {juce::Slider::textBoxBackgroundColourId, transparent, "slider text background"},
        {juce::Slider::textBoxHighlightColourId, highlight, "slider text highlight"},
        {juce::TextEditor::backgroundColourId, hcui::paper, "editor background"},
        {juce::TextEditor::textColourId, hcui::ink, "editor text"},
        {juce::TextEditor::highlightColourId, highlight, "editor highlight"},
        {juce::TextEditor::highlightedTextColourId, hcui::ink, "editor highlighted text"},
        {juce::TextEditor::outlineColourId, hcui::ink, "editor outline"},
        {juce::TextEditor::focusedOutlineColourId, hcui::accent, "editor focused outline"},
        {juce::CaretComponent::caretColourId, hcui::ink, "caret"},
        {juce::ComboBox::backgroundColourId, hcui::paper, "combo background"},
        {juce::ComboBox::textColourId, hcui::ink, "combo text"},
        {juce::ComboBox::outlineColourId, hcui::ink, "combo outline"},
        {juce::ComboBox::arrowColourId, hcui::ink, "combo arrow"},
        {juce::PopupMenu::backgroundColourId, hcui::paper, "menu background"},
        {juce::PopupMenu::textColourId, hcui::ink, "menu text"},
        {juce::PopupMenu::highlightedBackgroundColourId, hcui::accent, "menu highlight"},
        {juce::PopupMenu::highlightedTextColourId, onAccent, "menu highlighted text"},
        {juce::TooltipWindow::backgroundColourId, hcui::ink, "tooltip background"},
        {juce::TooltipWindow::textColourId, hcui::paper, "tooltip text"},
        {juce::TooltipWindow::outlineColourId, hcui::ink, "tooltip outline"},
    };
    for (const auto& entry : table)
    {
        // The check comes first because findColour falls back to a default colour for an id that
        // was never set, and the mismatch would then hide the real cause. The assertion stops at
        // the first such id.
        ASSERT_TRUE(laf.isColourSpecified(entry.id)) << entry.name;
        EXPECT_EQ(laf.findColour(entry.id).getARGB(), entry.colour.getARGB()) << entry.name;
    }
}

// usWeightClass from the OS/2 table of a TrueType file.
int weightClassOf(const char* data, int size)
{
    // Plain char may be signed; without this cast a byte of 0x80 or more would turn negative and
    // spoil the shifts below.
    const auto* bytes = reinterpret_cast<const juce::uint8*>(data);
    // TrueType numbers are big-endian, so they are put together byte by byte, whatever the byte
    // order of the machine.
    const auto u16 = [bytes](int at) { return (bytes[at] << 8) | bytes[at + 1]; };
    const auto u32 = [bytes](int at) {
        return (juce::uint32)((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                              bytes[at + 3]);
    };
    // The table count sits at byte 4 of the file header.
    const auto tables = u16(4);
    for (int i = 0; i < tables; ++i)
    {
        // The directory follows the 12-byte header with 16 bytes for each table, so the record for
        // i = 2 starts at byte 44.
        const auto record = 12 + 16 * i;
        if (record + 16 <= size && std::memcmp(bytes + record, "OS/2", 4) == 0)
            return u16((int)u32(record + 8) + 4);
    }
    // No weight is negative, so a file without the table fails the comparison in the test below.
    return -1;
}

TEST(Fonts, FourEmbeddedFacesWithTheirFamiliesAndWeights)
{
    const struct
    {
        juce::Font font;
        const char* data;
        int size;
        const char* family;
        const char* style;
        int weight;
    } faces[] = {
        {hcui::bodyFont(14.0f, false), TidemarkFonts::NotoSansJPRegular_ttf,
         TidemarkFonts::NotoSansJPRegular_ttfSize, "Noto Sans JP", "Regular", 400},
        {hcui::bodyFont(14.0f, true), TidemarkFonts::NotoSansJPBold_ttf,
         TidemarkFonts::NotoSansJPBold_ttfSize, "Noto Sans JP", "Bold", 700},
        {hcui::displayFont(14.0f, false), TidemarkFonts::SpaceGroteskMedium_ttf,
         TidemarkFonts::SpaceGroteskMedium_ttfSize, "Space Grotesk", "Medium", 500},
        {hcui::displayFont(14.0f, true), TidemarkFonts::SpaceGroteskBold_ttf,
         TidemarkFonts::SpaceGroteskBold_ttfSize, "Space Grotesk", "Bold", 700},
    };
    for (const auto& face : faces)
    {
        auto typeface = face.font.getTypefacePtr();
        // The later checks dereference the typeface, so a missing one has to end the test here.
        ASSERT_NE(typeface, nullptr) << face.family << " " << face.style;
        // JUCE names a typeface made from font data by its family and style with FreeType (Linux), and by
        // the font's full name with no style through GDI (Windows): either way, this face.
        const auto name = typeface->getName() + (typeface->getStyle().isEmpty() ? "" : " " + typeface->getStyle());
        EXPECT_EQ(name, juce::String(face.family) + " " + face.style);
        // The weight is read from the embedded bytes and not from the typeface, so it catches a
        // wrong file stored under the right name.
        EXPECT_EQ(weightClassOf(face.data, face.size), face.weight) << face.family << " " << face.style;

        // A glyph renders with an outline of its own.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(face.font, "Ag", 0.0f, 0.0f);
        // The arguments 0 and -1 take in all the glyphs from the first on, and false leaves
        // whitespace out of the width.
        EXPECT_GT(glyphs.getBoundingBox(0, -1, false).getWidth(), 5.0f);
        juce::Path outline;
        glyphs.getGlyph(0).createPath(outline);
        EXPECT_FALSE(outline.getBounds().isEmpty());
    }
}

TEST(Fonts, CreatedOnceAndShapedAsAsked)
{
    const auto a = hcui::bodyFont(12.0f, false, 0.12f);
    const auto b = hcui::bodyFont(30.0f, false, 0.0f);
    // Size and kerning belong to the font, while the typeface behind it is shared. Two sizes of
    // the same face must therefore hold the very same object, not merely an equal one.
    EXPECT_EQ(a.getTypefacePtr().get(), b.getTypefacePtr().get());
    EXPECT_FLOAT_EQ(a.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ(a.getExtraKerningFactor(), 0.12f);
    // Bold and medium are separate files, so they must not share a typeface.
    EXPECT_NE(hcui::displayFont(12.0f, true).getTypefacePtr().get(),
              hcui::displayFont(12.0f, false).getTypefacePtr().get());

    // Kerning adds that fraction of the height after every letter (JUCE counts the last one too).
    const auto plain = hcui::textWidth(hcui::bodyFont(20.0f, false, 0.0f), "HALCYRA");
    const auto spread = hcui::textWidth(hcui::bodyFont(20.0f, false, 0.1f), "HALCYRA");
    // A tenth of 20 px is 2 px for each of the seven letters, 14 px in all.
    EXPECT_NEAR(spread - plain, 7 * 2.0f, 0.5f);
}

TEST(Fonts, EveryCharacterOfTheSubsetHasAGlyph)
{
    // A sample of the ranges the UI draws from; a missing character would map to glyph 0 (.notdef).
    const auto text =
        juce::String::fromUTF8("Az09 ~\xc2\xb7\xc3\xa9\xc3\xbf\xe2\x80\x93\xe2\x80\x94\xe2\x80\x9c"
                               "\xe2\x80\xa2\xe2\x80\xa6\xe2\x80\xb2\xe2\x82\xac\xe2\x84\xa2\xe2\x86\x91"
                               "\xe2\x86\x93\xe2\x88\x92\xe2\x88\x95");
    for (const auto& font : {hcui::bodyFont(14.0f, false), hcui::bodyFont(14.0f, true),
                             hcui::displayFont(14.0f, false), hcui::displayFont(14.0f, true)})
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions(text, glyphs, offsets);
        // The loop pairs glyph i with character i, which is only valid when each character gives
        // exactly one glyph. A ligature or a dropped character would shift the pairs, so the sizes
        // are asserted first.
        ASSERT_EQ(glyphs.size(), text.length());
        // The space is skipped and every other character must map to a real glyph.
        for (int i = 0; i < glyphs.size(); ++i)
            if (text[i] != ' ')
            {
                EXPECT_NE(glyphs[i], 0)
                    << font.getTypefaceName() << " char U+" << juce::String::toHexString((int)text[i]);
            }
    }
}

// Draws the text in black on a cleared image of fixed size. With colour, position and size the
// same for each call, two results can differ only through the font or the text.
juce::Image textImage(const juce::Font& font, const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 200, 40, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.setColour(juce::Colours::black);
    g.setFont(font);
    g.drawText(text, image.getBounds(), juce::Justification::centredLeft, false);
    return image;
}

TEST(Fonts, TextIsDrawnWithTheEmbeddedFaceNotASystemFallback)
{
    const auto text = juce::String("Tidemark 0.1");
    for (const auto& c :
         {std::make_pair(hcui::bodyFont(18.0f), TidemarkFonts::NotoSansJPRegular_ttf),
          std::make_pair(hcui::displayFont(18.0f, true), TidemarkFonts::SpaceGroteskBold_ttf)})
    {
        // The embedded data pointer tells which face this is; comparing addresses is enough
        // because the pair holds the same pointer.
        const auto size = c.second == TidemarkFonts::NotoSansJPRegular_ttf
                              ? TidemarkFonts::NotoSansJPRegular_ttfSize
                              : TidemarkFonts::SpaceGroteskBold_ttfSize;
        // The same file loaded independently draws the same pixels; the system's sans serif does not.
        auto independent = juce::Typeface::createSystemTypefaceFor(c.second, (size_t)size);
        // The height must match the 18 px of the kit's font, or the images would differ even with
        // the same face.
        const auto reference = textImage(juce::Font(independent).withHeight(18.0f), text);
        const auto kit = textImage(c.first, text);
        EXPECT_TRUE(uitest::sameImages(kit, reference));
        const auto system = textImage(juce::Font(juce::Font::getDefaultSansSerifFontName(), 18.0f, 0), text);
        EXPECT_FALSE(uitest::sameImages(kit, system));
        // Two blank images would also count as the same, so this makes sure that text was really
        // drawn.
        EXPECT_GT(uitest::countDiffering(kit, kit.getBounds(), juce::Colour(0x00000000)), 50);
    }
}

TEST(TextHelpers, SectionHeaderRuleStartsTwelvePixelsAfterTheText)
{
    juce::Image image(juce::Image::ARGB, 300, 20, true, juce::SoftwareImageType());
    {
        // The inner scope ends the drawing before any pixel is read.
        juce::Graphics g(image);
        hcui::drawSectionHeader(g, "LEVELER", {10.0f, 0.0f, 280.0f, 20.0f});
    }
    // The height, weight and kerning here have to match what drawSectionHeader uses, as the rule's
    // expected start is worked out from this width.
    const auto tw = hcui::textWidth(hcui::bodyFont(12.5f, true, 0.18f), "LEVELER");
    const auto lineStart = 10.0f + tw + 12.0f;
    // The rule: 1 px high from y = 10, in ink at alpha 0x80, to the right edge of the area (x 290).
    const int probeX = (int)std::ceil(lineStart) + 2;
    const juce::Colour halfInk(0x8023211E); // stored premultiplied: allow a rounding step
    EXPECT_TRUE(uitest::near(image.getPixelAt(probeX, 10), halfInk, 2));
    EXPECT_TRUE(uitest::near(image.getPixelAt(289, 10), halfInk, 2));
    // The area covers x 10 to 289, so column 290 is the first one outside it. The row below the
    // rule must be empty too, which holds the rule to one pixel.
    EXPECT_EQ(image.getPixelAt(290, 10).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(probeX, 11).getAlpha(), 0);
    // Nothing between the text and the start of the rule.
    EXPECT_EQ(uitest::countDiffering(image,
                                     {(int)std::ceil(10.0f + tw + 1.0f), 0,
                                      (int)std::floor(lineStart) - (int)std::ceil(10.0f + tw + 1.0f), 20},
                                     juce::Colour(0x00000000)),
              0);
    // A text wider than the area draws no rule.
    juce::Image narrow(juce::Image::ARGB, 200, 20, true, juce::SoftwareImageType());
    {
        juce::Graphics g(narrow);
        // In a 40 px area the rule would have to start beyond the right edge, so its length would
        // be negative and nothing may be drawn.
        hcui::drawSectionHeader(g, "LEVELER", {0.0f, 0.0f, 40.0f, 20.0f});
    }
    // The text starts at x = 0 and may run past its area, so the check begins 2 px after its full
    // width and looks only for a stray rule.
    const int textEnd = (int)std::ceil(tw + 2.0f);
    EXPECT_EQ(uitest::countDiffering(narrow, {textEnd, 0, 200 - textEnd, 20}, juce::Colour(0x00000000)), 0);
}
} // namespace
