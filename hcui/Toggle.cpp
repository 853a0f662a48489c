#include "Toggle.h"

#include "Accessibility.h"

namespace hcui
{
Toggle::Toggle(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
               const juce::String& buttonText, const juce::String& role)
    : juce::ToggleButton(buttonText)
{
    getProperties().set("hcRole", role);
    // Keyboard focus comes from Tab, not from clicks: a click leaves the host's keys with the host.
    setMouseClickGrabsKeyboardFocus(false);
    pressWithSpaceOrReturn(*this);
    if (auto* parameter = state.getParameter(parameterId))
    {
        setDescription(parameter->getName(64));
        attachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, parameterId, *this);
    }
}

void Toggle::setTooltip(const juce::String& newTooltip)
{
    juce::ToggleButton::setTooltip(newTooltip);
    setDescription(newTooltip);
}

Toggle::~Toggle()
{
    attachment.reset();
}
} // namespace hcui
