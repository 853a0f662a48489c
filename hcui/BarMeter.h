#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hcui
{
// A thin horizontal bar filled in proportion to a value: from the left, or from zero either way. Screen
// readers read it as a progress bar whose value is the text its owner gives (the bar knows no units).
class BarMeter : public juce::Component, public juce::SettableTooltipClient
{
public:
    enum class Mode
    {
        Level,
        Bipolar
    };

    BarMeter(Mode mode, float minimum, float maximum);

    // Changes of 0.01 or less are ignored and do not repaint.
    void setValue(float v);
    // Transparent means the accent of the kit's look-and-feel.
    void setFillColour(juce::Colour c);
    float getValue() const noexcept { return value; }

    // What a screen reader says the bar shows, asked for only when it reads the bar.
    void setSpokenText(std::function<juce::String()> text);
    // Screen readers read the tooltip as the description too.
    void setTooltip(const juce::String&) override;

    void paint(juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const Mode mode;
    const float minimum;
    const float maximum;
    float value; // a new meter starts empty (see the constructor)
    juce::Colour fillColour{0x00000000};
    std::function<juce::String()> spokenTextSource;
};
} // namespace hcui
