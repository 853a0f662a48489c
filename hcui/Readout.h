#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// A captioned large number with a unit, an optional second line and an optional accent underline.
// Screen readers read it as text: its title (the caption until the owner sets one) and, as its value, the
// number with its unit and then the second line.
class Readout : public juce::Component, public juce::SettableTooltipClient
{
public:
    Readout(const juce::String& caption, float valueHeight);

    // The unit spoken after a number when the caption, not the readout, shows it ("LUFS").
    void setSpokenUnit(const juce::String& unit);
    // Screen readers read the tooltip as the description too.
    void setTooltip(const juce::String&) override;

    // Each setter repaints only when what it shows changes.
    void setValue(const juce::String& valueText, const juce::String& unitText);
    void setSubText(const juce::String& text);
    void setHighlight(bool shouldHighlight);

    void paint(juce::Graphics&) override;

private:
    juce::String spokenValue() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const juce::String caption;
    juce::String valueText{"-"};
    juce::String unitText;
    juce::String subText;
    const float valueHeight;
    bool highlight = false;
    juce::String spokenUnit;
};
} // namespace hcui
