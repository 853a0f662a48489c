#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hcui
{
// An on/off parameter as a boxed text button that fills while on, in the colours of its role. A toggle
// button with its state to screen readers, described by its tooltip (by the parameter's name until it
// has one); Space and Return press it while it has keyboard focus.
class Toggle : public juce::ToggleButton
{
public:
    Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
           const juce::String& text, const juce::String& role);
    ~Toggle() override;

    void setTooltip(const juce::String&) override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE(Toggle)
};
} // namespace hcui
