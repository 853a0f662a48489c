#pragma once

#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

class HalcyraTidemarkProcessor;

// The tool's settings reach the processor as a host's would: a state block through setStateInformation,
// then parameter values through the parameter objects.
namespace processor_settings
{
// Loads a state block saved by the plug-in (JUCE's binary XML with root "PARAMETERS"); returns an error
// message or "". A block the plug-in would ignore is an error here, not a silent no-op.
std::string loadState(HalcyraTidemarkProcessor& processor, const juce::MemoryBlock& block);

// Applies the command line's settings in order, after checking each value against its parameter's range.
// "targetLufs" without "preset" selects "Custom"; a target that contradicts a standard preset is an error.
// Ends with the preset/target synchronisation the plug-in's timer would run.
std::string applySettings(HalcyraTidemarkProcessor& processor, const std::vector<ParameterSetting>& settings);

// Every parameter's name and value text, in the processor's order.
std::vector<std::pair<std::string, std::string>> describe(HalcyraTidemarkProcessor& processor);
} // namespace processor_settings
