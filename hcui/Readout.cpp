#include "Readout.h"

#include "Accessibility.h"
#include "Fonts.h"
#include "LookAndFeel.h"
#include "Palette.h"

namespace hcui
{
Readout::Readout(const juce::String& captionText, float height) : caption(captionText), valueHeight(height)
{
    setTitle(spokenText(caption));
}

void Readout::setSpokenUnit(const juce::String& unit)
{
    spokenUnit = unit;
}

void Readout::setTooltip(const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip(newTooltip);
    setDescription(newTooltip);
}

juce::String Readout::spokenValue() const
{
    // A dash has no unit: only a number is followed by one.
    auto text = valueText;
    const auto unit = unitText.isNotEmpty() ? unitText : spokenUnit;
    if (unit.isNotEmpty() && text.containsAnyOf("0123456789"))
        text << " " << unit;
    if (subText.isNotEmpty())
        text << ", " << subText;
    return spokenText(text);
}

std::unique_ptr<juce::AccessibilityHandler> Readout::createAccessibilityHandler()
{
    return std::make_unique<DisplayAccessibility>(*this, juce::AccessibilityRole::staticText,
                                                  [this] { return spokenValue(); });
}

void Readout::setValue(const juce::String& newValue, const juce::String& newUnit)
{
    if (newValue != valueText || newUnit != unitText)
    {
        valueText = newValue;
        unitText = newUnit;
        repaint();
    }
}

void Readout::setSubText(const juce::String& text)
{
    if (text != subText)
    {
        subText = text;
        repaint();
    }
}

void Readout::setHighlight(bool shouldHighlight)
{
    if (shouldHighlight != highlight)
    {
        highlight = shouldHighlight;
        repaint();
    }
}

void Readout::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto c = juce::jmin(h, 18.0f);
    drawTrackedText(g, caption, {0.0f, 0.0f, w, c}, juce::Justification::centredLeft, inkSoft, 11.5f);

    const auto R = h - c;
    const auto f = juce::jmin(R, 20.0f);
    const auto gh = R - f;

    if (subText.isNotEmpty())
    {
        g.setColour(inkSoft);
        g.setFont(displayFont(13.5f, false, 0.0f));
        g.drawText(subText, juce::Rectangle<float>(0.0f, c + R - f, w, f), juce::Justification::centredLeft);
    }

    const auto numberFont = displayFont(valueHeight, true, 0.0f);
    const auto tw = textWidth(numberFont, valueText);
    g.setColour(ink);
    g.setFont(numberFont);
    g.drawText(valueText, juce::Rectangle<float>(0.0f, c, w, gh), juce::Justification::bottomLeft);

    if (unitText.isNotEmpty())
    {
        // 6 px right of the number, baseline raised by 12 % of the number's height.
        g.setColour(inkSoft);
        g.setFont(displayFont(14.5f, false, 0.0f));
        g.drawText(unitText,
                   juce::Rectangle<float>(tw + 6.0f, c, juce::jmax(w - tw - 6.0f, 0.0f),
                                          juce::jmax(gh - 0.12f * valueHeight, 0.0f)),
                   juce::Justification::bottomLeft);
    }

    if (highlight)
        if (auto* kit = dynamic_cast<LookAndFeel*>(&getLookAndFeel()))
        {
            g.setColour(kit->accent);
            g.fillRect(0.0f, c + gh + 1.0f, juce::jmin(w, tw), 3.0f);
        }
}
} // namespace hcui
