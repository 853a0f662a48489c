#pragma once

#include "Slider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace hcui
{
// A named rotary control bound to one parameter of the tree. Screen readers and the keyboard meet its
// slider, titled with the knob's name; the knob itself stays out of their way.
class Knob : public juce::Component
{
public:
    Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId, const juce::String& name,
         const juce::String& suffix);
    ~Knob() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    const juce::String name;
    Slider slider;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE(Knob)
};
} // namespace hcui
