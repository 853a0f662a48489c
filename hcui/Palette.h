#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The maker's palette: warm paper and ink with one product accent.
namespace hcui
{
inline const juce::Colour paper{0xFFF2EEE2};
inline const juce::Colour ink{0xFF23211E};
inline const juce::Colour inkSoft{0xFF3D3A35};
inline const juce::Colour inkFaint{0xFF6E6A62};
inline const juce::Colour rule{0xFFC4BFB5};
inline const juce::Colour accent{0xFF9D4F39};

// A colour with the hue of base (hue-saturation-brightness form) at the given HSL saturation and lightness.
juce::Colour tone(juce::Colour base, float saturation, float lightness);

// The component's "hcRole" property: "ink" (default), "accent" or "danger".
juce::String roleOf(const juce::Component& component);
} // namespace hcui
