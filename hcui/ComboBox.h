#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace hcui
{
// juce::ComboBox that screen readers name by its title, with the chosen item as its value. (JUCE 7 names a
// combo box by its chosen item, so the box itself would go unnamed.) Its tooltip is its description too.
class ComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    void setTooltip(const juce::String&) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
};
} // namespace hcui
