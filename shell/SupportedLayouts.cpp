#include "SupportedLayouts.h"

const std::vector<SupportedLayout>& supportedLayouts()
{
    static const std::vector<SupportedLayout> layouts = {
        {1, "Mono", juce::AudioChannelSet::mono()},
        {2, "Stereo", juce::AudioChannelSet::stereo()},
        {6, "5.1", juce::AudioChannelSet::create5point1()},
        {8, "7.1", juce::AudioChannelSet::create7point1()},
        {10, "7.1.2", juce::AudioChannelSet::create7point1point2()},
        {12, "7.1.4", juce::AudioChannelSet::create7point1point4()}};
    return layouts;
}

const SupportedLayout* findSupportedLayout(int channelCount)
{
    for (const auto& layout : supportedLayouts())
        if (layout.channels == channelCount)
            return &layout;
    return nullptr;
}

juce::String layoutName(int channelCount)
{
    if (const auto* layout = findSupportedLayout(channelCount))
        return layout->name;
    return juce::String(channelCount) + " ch";
}
