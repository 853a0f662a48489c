#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// A one-line caption (left) and value (right) pair.
class ValueTag : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ValueTag(const juce::String& caption);

    // Repaints only when the text changes.
    void setValue(const juce::String& valueText);

    void paint(juce::Graphics&) override;

private:
    const juce::String caption;
    juce::String valueText;
};
} // namespace hcui
