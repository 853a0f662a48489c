#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hcui
{
// A choice parameter as a row of adjoining segments; the current choice is lit in the accent.
class ChoiceSegment : public juce::Component
{
public:
    // Empty labels: the choice parameter's own texts. The parameter must exist in the tree.
    ChoiceSegment(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
                  const juce::StringArray& labels);
    ~ChoiceSegment() override;

    void resized() override;

private:
    juce::OwnedArray<juce::TextButton> buttons;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE(ChoiceSegment)
};
} // namespace hcui
