#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// A thin horizontal bar filled in proportion to a value: from the left, or from zero either way.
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

    void paint(juce::Graphics&) override;

private:
    const Mode mode;
    const float minimum;
    const float maximum;
    float value = -1000.0f; // below any range in use, so a new meter starts empty
    juce::Colour fillColour{0x00000000};
};
} // namespace hcui
