#include "Palette.h"

namespace hcui
{
juce::Colour tone(juce::Colour base, float saturation, float lightness)
{
    return juce::Colour::fromHSL(base.getHue(), saturation, lightness, 1.0f);
}

juce::String roleOf(const juce::Component& component)
{
    const auto* role = component.getProperties().getVarPointer("hcRole");
    return role != nullptr ? role->toString() : juce::String("ink");
}
} // namespace hcui
