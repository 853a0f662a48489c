#include "ValueTag.h"

#include "Accessibility.h"
#include "Fonts.h"
#include "Palette.h"

namespace hcui
{
ValueTag::ValueTag(const juce::String& captionText) : caption(captionText)
{
    setTitle(spokenText(caption));
}

void ValueTag::setTooltip(const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip(newTooltip);
    setDescription(newTooltip);
}

std::unique_ptr<juce::AccessibilityHandler> ValueTag::createAccessibilityHandler()
{
    return std::make_unique<DisplayAccessibility>(*this, juce::AccessibilityRole::staticText,
                                                  [this] { return spokenText(valueText); });
}

void ValueTag::setValue(const juce::String& text)
{
    if (text != valueText)
    {
        valueText = text;
        repaint();
    }
}

void ValueTag::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour(inkSoft);
    g.setFont(bodyFont(11.5f, false, 0.1f));
    g.drawText(caption, area, juce::Justification::centredLeft);
    g.setColour(ink);
    g.setFont(displayFont(14.5f, true, 0.0f));
    g.drawText(valueText, area, juce::Justification::centredRight);
}
} // namespace hcui
