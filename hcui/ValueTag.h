#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// A one-line caption (left) and value (right) pair; to screen readers a text titled with the caption.
class ValueTag : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ValueTag(const juce::String& caption);

    // Screen readers read the tooltip as the description too.
    void setTooltip(const juce::String&) override;

    // Repaints only when the text changes.
    void setValue(const juce::String& valueText);

    void paint(juce::Graphics&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const juce::String caption;
    juce::String valueText;
};
} // namespace hcui
