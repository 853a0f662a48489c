#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The kit's two embedded type families and the text helpers built on them.
namespace hcui
{
// Noto Sans JP: bold 700, otherwise regular 400. kerning is extra space as a fraction of the height.
juce::Font bodyFont(float height, bool bold = false, float kerning = 0.0f);

// Space Grotesk: bold 700, otherwise medium 500.
juce::Font displayFont(float height, bool bold = false, float kerning = 0.0f);

// Laid-out width of text in font: the union of its glyph boxes.
float textWidth(const juce::Font& font, const juce::String& text);

// Small tracked caption: body regular, kerning 0.14, no ellipsis.
void drawTrackedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, juce::Colour colour, float height);

// Section title in body bold 12.5 followed by a faint rule to the right edge of area.
void drawSectionHeader(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);
} // namespace hcui
