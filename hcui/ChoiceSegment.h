#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hcui
{
// A choice parameter as a row of adjoining segments; the current choice is lit in the accent.
// For screen readers the row is a group of radio buttons, the lit one checked. From the keyboard it is one
// stop, the lit segment: arrows move the choice (focus follows it), Home and End go to the ends, Space and
// Return choose the focused segment.
class ChoiceSegment : public juce::Component
{
public:
    // Empty labels: the choice parameter's own texts. The parameter must exist in the tree.
    ChoiceSegment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                  const juce::StringArray& labels);
    ~ChoiceSegment() override;

    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;

    // The segment that takes keyboard focus: the lit one, else the first.
    juce::Component* getFocusTarget() const;

private:
    // Sets the parameter to the choice as one complete gesture (nothing when it already holds it).
    void choose(int index);
    int litIndex() const;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE(ChoiceSegment)
};
} // namespace hcui
