#include "BrandPanel.h"

#include "Fonts.h"

namespace hcui
{
const juce::String BrandPanel::makerLine{"MADE BY HALCYRA"};

BrandPanel::BrandPanel(Product productToShow) : product(std::move(productToShow))
{
    setInterceptsMouseClicks(false, false);
}

std::unique_ptr<juce::AccessibilityHandler> BrandPanel::createAccessibilityHandler()
{
    // Decoration: the window's own title names the product, and the fader repeats the leveler gain.
    return createIgnoredAccessibilityHandler(*this);
}

void BrandPanel::setCompact(bool shouldBeCompact)
{
    compact = shouldBeCompact;
    repaint();
}

// What the fader's value moves: the handle over its whole travel, with its shadow and outline, and the
// gain text under it.
const juce::Rectangle<int> BrandPanel::faderArea{110, 184, 98, 142};

void BrandPanel::setFaderGain(float targetDb)
{
    const auto target = juce::jlimit(-12.0f, 12.0f, targetDb);
    const auto shown = faderGainDb + (target - faderGainDb) * 0.3f;
    if (std::abs(shown - faderGainDb) > 0.005f || std::abs(target - faderTargetDb) > 0.01f)
    {
        faderGainDb = shown;
        faderTargetDb = target;
        repaint(faderArea);
    }
}

void BrandPanel::paint(juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto H = (float)getHeight();
    const auto inkAt = [this](int alpha) { return product.inkColour.withAlpha((juce::uint8)alpha); };
    const auto text = [&g](const juce::String& s, float x, float y, float w, float h)
    { g.drawText(s, juce::Rectangle<float>(x, y, w, h), juce::Justification::centredLeft, false); };

    g.fillAll(product.panelColour);

    // spine, with the maker's name running down along the right edge
    g.setColour(inkAt(0xD9));
    g.fillRect(W - 30.0f, 20.0f, 1.4f, H - 40.0f);
    {
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(
            juce::AffineTransform::rotation(juce::MathConstants<float>::halfPi).translated(W - 9.0f, 22.0f));
        g.setColour(inkAt(0xE6));
        g.setFont(bodyFont(11.0f, false, 0.3f));
        text("HALCYRA PLUGINS", 0.0f, 0.0f, 220.0f, 14.0f);
    }

    g.setColour(product.inkColour);
    g.setFont(displayFont(compact ? 27.0f : 30.0f, true, 0.06f));
    text("HALCYRA", 22.0f, compact ? 18.0f : 24.0f, W - 42.0f, 36.0f);
    g.setFont(bodyFont(11.0f, false, 0.28f));
    text("VESSARA", 22.0f, compact ? 52.0f : 62.0f, W - 42.0f, 14.0f);
    g.fillRect(22.0f, compact ? 74.0f : 86.0f, W - 62.0f, 1.5f);

    const auto S = compact ? 27.0f : 34.0f;
    const auto N = compact ? 92.0f : 112.0f;
    auto lines = 1;
    g.setFont(bodyFont(S, true, 0.0f));
    text(product.nameLine1, 22.0f, N, W - 42.0f, 1.2f * S);
    if (product.nameLine2.isNotEmpty())
    {
        text(product.nameLine2, 22.0f, N + 1.12f * S, W - 42.0f, 1.2f * S);
        lines = 2;
    }
    g.setFont(bodyFont(11.5f, false, 0.1f));
    text(product.tagline, 22.0f, N + 1.12f * S * (float)lines + 8.0f, W - 42.0f, 16.0f);

    if (H > 330.0f)
    {
        g.setColour(inkAt(0xBF));
        g.setFont(bodyFont(10.5f, false, 0.22f));
        text("AUTO FADER", 114.0f, 182.0f, 84.0f, 14.0f);

        g.setColour(juce::Colour(0x38000000));
        g.fillRoundedRectangle(153.5f, 196.0f, 5.0f, 104.0f, 2.5f);
        g.setColour(inkAt(0x73));
        g.fillRect(155.4f, 198.0f, 1.2f, 100.0f);

        g.setColour(inkAt(0xE6));
        g.setFont(bodyFont(11.0f, false, 0.06f));
        for (auto [label, y] : {std::pair<const char*, float>{"+12", 189.0f}, {"0", 241.0f}, {"-12", 293.0f}})
            g.drawText(label, juce::Rectangle<float>(114.0f, y, 36.0f, 14.0f),
                       juce::Justification::centredRight, false);

        g.setColour(inkAt(0x8C));
        g.fillRect(162.0f, 247.25f, 14.0f, 1.5f);

        // +12 dB at the top, 0 dB centred on the unity tick, -12 dB at the bottom
        const auto t = juce::jlimit(0.0f, 1.0f, (12.0f - faderGainDb) / 24.0f);
        const auto yh = 188.0f + 104.0f * t;
        const juce::Rectangle<float> handle(135.0f, yh, 42.0f, 16.0f);
        g.setColour(juce::Colour(0x2E000000));
        g.fillRoundedRectangle(handle.translated(0.0f, 1.5f), 3.0f);
        g.setColour(inkAt(0xEB));
        g.fillRoundedRectangle(handle, 3.0f);
        g.setColour(product.panelColour);
        g.fillRect(142.0f, yh + 7.0f, 28.0f, 2.0f);
        g.setColour(inkAt(0xE6));
        g.drawRoundedRectangle(handle, 3.0f, 1.2f);

        const auto gainText = (faderGainDb >= 0.05f ? "+" : "") + juce::String(faderGainDb, 1) + " dB";
        g.setFont(displayFont(12.5f, true, 0.0f));
        text(gainText, 114.0f, 306.0f, 88.0f, 16.0f);

        if (product.drawMark)
            product.drawMark(g, {22.0f, 208.0f, 64.0f, 64.0f}, inkAt(0xD9));
    }

    g.setColour(inkAt(0xE6));
    g.setFont(bodyFont(10.5f, false, 0.16f));
    text(makerLine, 22.0f, H - 34.0f, W - 42.0f, 16.0f);
}
} // namespace hcui
