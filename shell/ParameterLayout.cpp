#include "ParameterLayout.h"

juce::StringArray presetNames()
{
    return {"EBU R128 -23", "ATSC A/85 -24", "Streaming -14", "Atmos -18", "Custom"};
}

juce::StringArray profileNames() { return {"Live", "Speech", "Broadcast", "Music", "Universal"}; }

juce::StringArray limiterModeNames() { return {"Transparent", "Punch"}; }

juce::StringArray detectionModeNames() { return {"Peak", "RMS"}; }

namespace
{
constexpr int versionHint = 1;

std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float step, float skew, float defaultValue,
                                                     const char* unit)
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, versionHint}, name, juce::NormalisableRange<float>(start, end, step, skew),
        defaultValue, juce::AudioParameterFloatAttributes().withLabel(unit));
}

std::unique_ptr<juce::AudioParameterChoice> makeChoice(const char* id, const char* name,
                                                       const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, versionHint}, name, choices,
                                                        defaultIndex);
}

std::unique_ptr<juce::AudioParameterBool> makeSwitch(const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, versionHint}, name, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    namespace id = parameter_ids;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(makeChoice(id::preset, "Standard Preset", presetNames(), customPresetIndex),
               makeChoice(id::profile, "Content Profile", profileNames(), 4),
               makeSwitch(id::levelerOn, "Leveler On", true),
               makeFloat(id::targetLufs, "Target LUFS", -36.0f, -6.0f, 0.1f, 1.0f, -23.0f, "LUFS"),
               makeFloat(id::levelerTime, "Leveler Time", 0.2f, 10.0f, 0.01f, 0.35f, 1.5f, "s"),
               makeFloat(id::maxBoost, "Max Boost", 0.0f, 24.0f, 0.1f, 1.0f, 12.0f, "dB"),
               makeFloat(id::maxCut, "Max Cut", 0.0f, 24.0f, 0.1f, 1.0f, 12.0f, "dB"),
               makeSwitch(id::limiterOn, "Limiter On", true),
               makeChoice(id::limiterMode, "Limiter Mode", limiterModeNames(), 0),
               makeChoice(id::detectionMode, "Detection Mode", detectionModeNames(), 0),
               makeFloat(id::ceiling, "True Peak Ceiling", -6.0f, -0.1f, 0.1f, 1.0f, -1.0f, "dBTP"),
               makeSwitch(id::bypass, "Bypass", false),
               makeSwitch(id::deClip, "De-Clipper", false),
               makeSwitch(id::binauralGuard, "Binaural Guard", false),
               makeFloat(id::binauralLimitLufs, "Binaural Limit", -36.0f, -6.0f, 0.1f, 1.0f, -18.0f, "LUFS"));
    return layout;
}
