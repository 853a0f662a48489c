#pragma once

#include "SpeakerPosition.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Per-channel BS.1770-4 loudness weights and loudspeaker positions of a channel layout.
struct SpeakerDescription
{
    std::vector<double> weights;
    std::vector<SpeakerPosition> positions;
};

// +1.5 dB, the BS.1770-4 weight of surround channels.
inline constexpr double surroundChannelWeight = 1.4125375446227544;

// One entry per channel of the set (at least one, for an empty set).
SpeakerDescription describeSpeakers(const juce::AudioChannelSet& channelSet);
