#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// A captioned large number with a unit, an optional second line and an optional accent underline.
class Readout : public juce::Component, public juce::SettableTooltipClient
{
public:
    Readout(const juce::String& caption, float valueHeight);

    // Each setter repaints only when what it shows changes.
    void setValue(const juce::String& valueText, const juce::String& unitText);
    void setSubText(const juce::String& text);
    void setHighlight(bool shouldHighlight);

    void paint(juce::Graphics&) override;

private:
    const juce::String caption;
    juce::String valueText{"-"};
    juce::String unitText;
    juce::String subText;
    const float valueHeight;
    bool highlight = false;
};
} // namespace hcui
