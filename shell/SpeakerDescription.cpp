#include "SpeakerDescription.h"

#include <algorithm>
#include <optional>

// Switches below list the types that matter; every other type takes the default row.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wswitch-enum"
#endif

namespace
{
using Type = juce::AudioChannelSet::ChannelType;

double weightOf(std::optional<Type> type, int channelIndex)
{
    if (!type.has_value())
        return surroundChannelWeight;
    switch (*type)
    {
    case juce::AudioChannelSet::left:
    case juce::AudioChannelSet::right:
    case juce::AudioChannelSet::centre:
    case juce::AudioChannelSet::leftCentre:
    case juce::AudioChannelSet::rightCentre:
        return 1.0;
    case juce::AudioChannelSet::LFE:
    case juce::AudioChannelSet::LFE2:
        return 0.0;
    case juce::AudioChannelSet::unknown:
        return channelIndex <= 2 ? 1.0 : surroundChannelWeight;
    default:
        return surroundChannelWeight;
    }
}

SpeakerPosition positionOf(std::optional<Type> type, int channelIndex)
{
    if (!type.has_value())
        return {0.0f, 0.0f, true};
    switch (*type)
    {
    case juce::AudioChannelSet::left: return {-30.0f, 0.0f, true};
    case juce::AudioChannelSet::right: return {30.0f, 0.0f, true};
    case juce::AudioChannelSet::centre: return {0.0f, 0.0f, true};
    case juce::AudioChannelSet::LFE:
    case juce::AudioChannelSet::LFE2: return {0.0f, 0.0f, false};
    case juce::AudioChannelSet::leftSurround: return {-110.0f, 0.0f, true};
    case juce::AudioChannelSet::rightSurround: return {110.0f, 0.0f, true};
    case juce::AudioChannelSet::leftCentre: return {-22.5f, 0.0f, true};
    case juce::AudioChannelSet::rightCentre: return {22.5f, 0.0f, true};
    case juce::AudioChannelSet::centreSurround: return {180.0f, 0.0f, true};
    case juce::AudioChannelSet::leftSurroundSide: return {-90.0f, 0.0f, true};
    case juce::AudioChannelSet::rightSurroundSide: return {90.0f, 0.0f, true};
    case juce::AudioChannelSet::topMiddle: return {0.0f, 90.0f, true};
    case juce::AudioChannelSet::topFrontLeft: return {-45.0f, 45.0f, true};
    case juce::AudioChannelSet::topFrontCentre: return {0.0f, 45.0f, true};
    case juce::AudioChannelSet::topFrontRight: return {45.0f, 45.0f, true};
    case juce::AudioChannelSet::topRearLeft: return {-135.0f, 45.0f, true};
    case juce::AudioChannelSet::topRearCentre: return {180.0f, 45.0f, true};
    case juce::AudioChannelSet::topRearRight: return {135.0f, 45.0f, true};
    case juce::AudioChannelSet::leftSurroundRear: return {-150.0f, 0.0f, true};
    case juce::AudioChannelSet::rightSurroundRear: return {150.0f, 0.0f, true};
    case juce::AudioChannelSet::wideLeft: return {-60.0f, 0.0f, true};
    case juce::AudioChannelSet::wideRight: return {60.0f, 0.0f, true};
    case juce::AudioChannelSet::topSideLeft: return {-90.0f, 45.0f, true};
    case juce::AudioChannelSet::topSideRight: return {90.0f, 45.0f, true};
    case juce::AudioChannelSet::unknown:
        return {channelIndex == 0 ? -30.0f : (channelIndex == 1 ? 30.0f : 0.0f), 0.0f, true};
    default: return {0.0f, 0.0f, true};
    }
}
} // namespace

SpeakerDescription describeSpeakers(const juce::AudioChannelSet& channelSet)
{
    const int setSize = channelSet.size();
    const int n = std::max(1, setSize);
    SpeakerDescription description;
    description.weights.reserve(static_cast<size_t>(n));
    description.positions.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        std::optional<Type> type;
        if (i < setSize)
            type = channelSet.getTypeOfChannel(i);
        description.weights.push_back(weightOf(type, i));
        description.positions.push_back(positionOf(type, i));
    }
    return description;
}
