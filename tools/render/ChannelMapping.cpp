#include "ChannelMapping.h"

#include "SupportedLayouts.h"

#include <algorithm>
#include <cstdio>

namespace channel_mapping
{
namespace
{
using Type = juce::AudioChannelSet::ChannelType;

const char* const speakerNames[] = {"FL", "FR", "FC", "LFE", "BL",  "BR",  "FLC", "FRC", "BC",
                                    "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

std::string describeMask(uint32_t mask)
{
    std::string names;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u)
        {
            if (!names.empty())
                names += ' ';
            names += bit < 18 ? speakerNames[bit] : "bit" + std::to_string(bit);
        }
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%X", mask);
    return std::string(hex) + " (" + names + ")";
}

// The processor channel type a WAVE speaker feeds in a layout of numChannels, or unknown.
Type typeForSpeaker(int speaker, int numChannels)
{
    switch (speaker)
    {
    case frontLeft:
        return juce::AudioChannelSet::left;
    case frontRight:
        return juce::AudioChannelSet::right;
    case frontCentre:
        return juce::AudioChannelSet::centre;
    case lowFrequency:
        return juce::AudioChannelSet::LFE;
    default:
        break;
    }
    if (numChannels == 6)
    {
        // 5.1 has one surround pair: back (0x3F) and side (0x60F) files both feed it.
        if (speaker == backLeft || speaker == sideLeft)
            return juce::AudioChannelSet::leftSurround;
        if (speaker == backRight || speaker == sideRight)
            return juce::AudioChannelSet::rightSurround;
        return juce::AudioChannelSet::unknown;
    }
    switch (speaker)
    {
    case sideLeft:
        return juce::AudioChannelSet::leftSurroundSide;
    case sideRight:
        return juce::AudioChannelSet::rightSurroundSide;
    case backLeft:
        return juce::AudioChannelSet::leftSurroundRear;
    case backRight:
        return juce::AudioChannelSet::rightSurroundRear;
    default:
        break;
    }
    if (numChannels == 10)
    {
        // 7.1.2 has one height pair, which WAVE can only name as front or back tops.
        if (speaker == topFrontLeft || speaker == topBackLeft)
            return juce::AudioChannelSet::topSideLeft;
        if (speaker == topFrontRight || speaker == topBackRight)
            return juce::AudioChannelSet::topSideRight;
    }
    if (numChannels == 12)
    {
        switch (speaker)
        {
        case topFrontLeft:
            return juce::AudioChannelSet::topFrontLeft;
        case topFrontRight:
            return juce::AudioChannelSet::topFrontRight;
        case topBackLeft:
            return juce::AudioChannelSet::topRearLeft;
        case topBackRight:
            return juce::AudioChannelSet::topRearRight;
        default:
            break;
        }
    }
    return juce::AudioChannelSet::unknown;
}
} // namespace

juce::AudioChannelSet layoutForChannelCount(int numChannels)
{
    const auto* layout = findSupportedLayout(numChannels);
    return layout != nullptr ? layout->set : juce::AudioChannelSet::disabled();
}

std::string layoutName(int numChannels)
{
    // Lower case in the tool's reports and JSON, as it always was ("stereo", "7.1.4").
    const auto* layout = findSupportedLayout(numChannels);
    return layout != nullptr ? juce::String(layout->name).toLowerCase().toStdString() : std::string();
}

uint32_t defaultWaveMask(int numChannels)
{
    switch (numChannels)
    {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 6:
        return 0x3F;
    case 8:
        return 0x63F;
    case 10:
        return 0x563F;
    case 12:
        return 0x2D63F;
    default:
        return 0;
    }
}

std::vector<int> speakersOfMask(uint32_t mask)
{
    std::vector<int> speakers;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask >> bit) & 1u)
            speakers.push_back(bit);
    return speakers;
}

Mapping makeMapping(int numChannels, uint32_t waveMask)
{
    Mapping m;
    m.processorLayout = layoutForChannelCount(numChannels);
    if (m.processorLayout.isDisabled())
    {
        m.error = std::to_string(numChannels) +
                  " channels is not a supported layout (1, 2, 6, 8, 10 or 12 channels: mono, stereo, 5.1, "
                  "7.1, 7.1.2, 7.1.4)";
        return m;
    }

    m.maskFromFile = waveMask != 0;
    m.waveMask = m.maskFromFile ? waveMask : defaultWaveMask(numChannels);
    m.processorChannel.resize(static_cast<size_t>(numChannels));

    if (numChannels <= 2)
    {
        for (int f = 0; f < numChannels; ++f)
            m.processorChannel[static_cast<size_t>(f)] = f;
        return m;
    }

    const auto speakers = speakersOfMask(m.waveMask);
    const std::string wanted = "a " + layoutName(numChannels) + " layout";
    if (static_cast<int>(speakers.size()) != numChannels)
    {
        m.error = "the WAV channel mask " + describeMask(m.waveMask) + " names " +
                  std::to_string(speakers.size()) + " speakers for " + std::to_string(numChannels) +
                  " channels";
        return m;
    }

    std::vector<bool> used(static_cast<size_t>(numChannels), false);
    for (int f = 0; f < numChannels; ++f)
    {
        const auto type = typeForSpeaker(speakers[static_cast<size_t>(f)], numChannels);
        const int index =
            type == juce::AudioChannelSet::unknown ? -1 : m.processorLayout.getChannelIndexForType(type);
        if (index < 0 || used[static_cast<size_t>(index)])
        {
            m.error = "the WAV channel mask " + describeMask(m.waveMask) + " does not describe " + wanted;
            return m;
        }
        used[static_cast<size_t>(index)] = true;
        m.processorChannel[static_cast<size_t>(f)] = index;
    }
    return m;
}

void fileToProcessor(const Mapping& mapping, const juce::AudioBuffer<float>& file, int fileStart,
                     juce::AudioBuffer<float>& processor, int processorStart, int numSamples)
{
    for (size_t f = 0; f < mapping.processorChannel.size(); ++f)
        processor.copyFrom(mapping.processorChannel[f], processorStart, file, static_cast<int>(f), fileStart,
                           numSamples);
}

void processorToFile(const Mapping& mapping, const juce::AudioBuffer<float>& processor, int processorStart,
                     juce::AudioBuffer<float>& file, int fileStart, int numSamples)
{
    for (size_t f = 0; f < mapping.processorChannel.size(); ++f)
        file.copyFrom(static_cast<int>(f), fileStart, processor, mapping.processorChannel[f], processorStart,
                      numSamples);
}
} // namespace channel_mapping
