#pragma once

#include "RenderReport.h"

#include <juce_graphics/juce_graphics.h>

// The --plot picture: input and output short-term loudness against programme time, with the target
// line and the true-peak ceiling, drawn with JUCE graphics in the plug-in's palette and fonts.
namespace loudness_plot
{
juce::Image draw(const RenderReport& report, int width = 1200, int height = 560);
} // namespace loudness_plot
