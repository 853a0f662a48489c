#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hcui
{
// An on/off parameter as a boxed text button that fills while on, in the colours of its role.
class Toggle : public juce::ToggleButton
{
public:
    Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
           const juce::String& text, const juce::String& role);
    ~Toggle() override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE(Toggle)
};
} // namespace hcui
