#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace hcui
{
// What the brand panel shows for one product.
struct Product
{
    juce::Colour panelColour;
    juce::Colour inkColour;
    juce::String nameLine1;
    juce::String nameLine2; // empty: a one-line name
    juce::String tagline;
    std::function<void(juce::Graphics&, juce::Rectangle<float>, juce::Colour)> drawMark; // may be empty
};

// Halcyra Tidemark: accent panel, paper ink, two level lines with a dot as its mark.
Product tidemarkProduct();
} // namespace hcui
