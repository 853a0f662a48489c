#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The channel layouts the plug-in runs in, one per channel count, with the names the product shows.
struct SupportedLayout
{
    int channels;
    const char* name; // "Mono", "Stereo", "5.1", "7.1", "7.1.2", "7.1.4"
    juce::AudioChannelSet set;
};

const std::vector<SupportedLayout>& supportedLayouts();

// The layout for a channel count, or nullptr when the plug-in has none.
const SupportedLayout* findSupportedLayout(int channelCount);

// The layout's name, or "<n> ch" for a count without one.
juce::String layoutName(int channelCount);
