#include "Toggle.h"

namespace hcui
{
Toggle::Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
               const juce::String& buttonText, const juce::String& role)
    : juce::ToggleButton(buttonText)
{
    getProperties().set("hcRole", role);
    if (state.getParameter(parameterId) != nullptr)
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, parameterId, *this);
}

Toggle::~Toggle()
{
    attachment.reset();
}
} // namespace hcui
