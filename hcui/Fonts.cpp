#include "Fonts.h"

#include "Palette.h"

#include <BinaryData.h>

#include <array>

namespace hcui
{
namespace
{
// 0 Noto Sans JP regular, 1 Noto Sans JP bold, 2 Space Grotesk medium, 3 Space Grotesk bold.
const juce::Typeface::Ptr& typeface(int index)
{
    static const std::array<juce::Typeface::Ptr, 4> faces{
        juce::Typeface::createSystemTypefaceFor(TidemarkFonts::NotoSansJPRegular_ttf,
                                                (size_t)TidemarkFonts::NotoSansJPRegular_ttfSize),
        juce::Typeface::createSystemTypefaceFor(TidemarkFonts::NotoSansJPBold_ttf,
                                                (size_t)TidemarkFonts::NotoSansJPBold_ttfSize),
        juce::Typeface::createSystemTypefaceFor(TidemarkFonts::SpaceGroteskMedium_ttf,
                                                (size_t)TidemarkFonts::SpaceGroteskMedium_ttfSize),
        juce::Typeface::createSystemTypefaceFor(TidemarkFonts::SpaceGroteskBold_ttf,
                                                (size_t)TidemarkFonts::SpaceGroteskBold_ttfSize)};
    return faces[(size_t)index];
}

juce::Font makeFont(int index, float height, float kerning)
{
    // JUCE 7 has no FontOptions: the same font through the typeface constructor.
    return juce::Font(typeface(index)).withHeight(height).withExtraKerningFactor(kerning);
}
} // namespace

juce::Font bodyFont(float height, bool bold, float kerning)
{
    return makeFont(bold ? 1 : 0, height, kerning);
}

juce::Font displayFont(float height, bool bold, float kerning)
{
    return makeFont(bold ? 3 : 2, height, kerning);
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

void drawTrackedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, juce::Colour colour, float height)
{
    g.setColour(colour);
    g.setFont(bodyFont(height, false, 0.14f));
    g.drawText(text, area, justification, false);
}

void drawSectionHeader(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    const auto font = bodyFont(12.5f, true, 0.18f);
    g.setFont(font);
    g.setColour(ink);
    const auto tw = textWidth(font, text);
    g.drawText(
        text, juce::Rectangle<float>(area.getX(), area.getY(), juce::jmax(tw + 2.0f, 0.0f), area.getHeight()),
        juce::Justification::centredLeft, false);

    const auto lineX = area.getX() + tw + 12.0f;
    const auto lineWidth = area.getRight() - lineX;
    if (lineWidth > 0.0f)
    {
        g.setColour(ink.withAlpha((juce::uint8)0x80));
        g.fillRect(lineX, area.getY() + area.getHeight() / 2.0f, lineWidth, 1.0f);
    }
}
} // namespace hcui
