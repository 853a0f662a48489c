#include "ValueTag.h"

#include "Fonts.h"
#include "Palette.h"

namespace hcui
{
ValueTag::ValueTag(const juce::String& captionText) : caption(captionText) {}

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
