#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The plug-in's fifteen parameters, in the order hosts list them and the A/B store records them.
namespace parameter_ids
{
inline constexpr const char* preset = "preset";
inline constexpr const char* profile = "profile";
inline constexpr const char* levelerOn = "levelerOn";
inline constexpr const char* targetLufs = "targetLufs";
inline constexpr const char* levelerTime = "levelerTime";
inline constexpr const char* maxBoost = "maxBoost";
inline constexpr const char* maxCut = "maxCut";
inline constexpr const char* limiterOn = "limiterOn";
inline constexpr const char* limiterMode = "limiterMode";
inline constexpr const char* detectionMode = "detectionMode";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* bypass = "bypass";
inline constexpr const char* deClip = "deClip";
inline constexpr const char* binauralGuard = "binauralGuard";
inline constexpr const char* binauralLimitLufs = "binauralLimitLufs";
} // namespace parameter_ids

// Index of "Custom" in the preset list: the only preset that lets "targetLufs" through.
inline constexpr int customPresetIndex = 4;

// Targets of the standard presets, indexed like the "preset" choice; "Custom" uses "targetLufs".
inline constexpr std::array<double, 4> standardPresetTargets{-23.0, -24.0, -14.0, -18.0};

juce::StringArray presetNames();
juce::StringArray profileNames();
juce::StringArray limiterModeNames();
juce::StringArray detectionModeNames();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
