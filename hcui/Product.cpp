#include "Product.h"

#include "Palette.h"

namespace hcui
{
namespace
{
// Two level lines, the lower one full width, with a dot on it.
void drawTidemarkMark(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    g.setColour(colour);
    g.drawLine(x, y + 0.35f * h, x + 0.82f * w, y + 0.35f * h, 2.2f);
    g.drawLine(x, y + 0.68f * h, x + w, y + 0.68f * h, 3.0f);
    g.fillEllipse(x + 0.5f * w - 6.0f, y + 0.68f * h - 6.0f, 12.0f, 12.0f);
}
} // namespace

Product tidemarkProduct()
{
    return {accent,          paper, "Tidemark", {}, juce::String::fromUTF8("Loudness \xc2\xb7 BS.1770-4"),
            drawTidemarkMark};
}
} // namespace hcui
