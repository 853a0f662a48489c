#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <string>
#include <vector>

// Moves audio between a file's channel order and the processor's. WAV files (and FLAC) carry their
// channels in WAVE channel-mask order (FL FR FC LFE BL BR ... SL SR ... TFL TFR TBL TBR); JUCE keeps a
// layout's channels in ascending channel-type order, where 7.1 is L R C LFE Lss Rss Lrs Rrs. A file without
// a mask is assumed to be in the WAVE order of the standard mask for its channel count
// (defaultWaveMask).
namespace channel_mapping
{
// WAVE speaker-position bits (bit numbers of dwChannelMask).
enum WaveSpeaker : int
{
    frontLeft = 0,
    frontRight = 1,
    frontCentre = 2,
    lowFrequency = 3,
    backLeft = 4,
    backRight = 5,
    frontLeftOfCentre = 6,
    frontRightOfCentre = 7,
    backCentre = 8,
    sideLeft = 9,
    sideRight = 10,
    topCentre = 11,
    topFrontLeft = 12,
    topFrontCentre = 13,
    topFrontRight = 14,
    topBackLeft = 15,
    topBackCentre = 16,
    topBackRight = 17
};

// The processor's layout for a channel count: 1, 2, 6, 8, 10, 12 give mono, stereo, 5.1, 7.1, 7.1.2,
// 7.1.4; any other count gives the disabled (empty) set.
juce::AudioChannelSet layoutForChannelCount(int numChannels);

// "mono", "stereo", "5.1", "7.1", "7.1.2", "7.1.4", or "" for an unsupported count.
std::string layoutName(int numChannels);

// The mask assumed for a file without one: 0x4 (FC), 0x3 (FL FR), 0x3F (5.1, back surrounds),
// 0x63F (7.1), 0x563F (7.1.2: 7.1 + TFL TFR), 0x2D63F (7.1.4); 0 for other counts.
uint32_t defaultWaveMask(int numChannels);

// Speaker bits of a mask in file order (ascending bit number).
std::vector<int> speakersOfMask(uint32_t mask);

struct Mapping
{
    // processorChannel[f] is the processor channel that file channel f feeds (and is read back from).
    std::vector<int> processorChannel;
    juce::AudioChannelSet processorLayout;
    uint32_t waveMask = 0;     // the mask the mapping was built from
    bool maskFromFile = false; // false: the default mask was assumed
    std::string error;         // non-empty when the file's channels cannot be mapped

    bool ok() const { return error.empty(); }
};

// Builds the mapping for a file of numChannels channels. waveMask is the file's channel mask, or 0 when
// it has none. Mono and stereo files are taken in file order whatever their mask says.
Mapping makeMapping(int numChannels, uint32_t waveMask);

// Copies numSamples samples of every file channel into its processor channel, and back.
void fileToProcessor(const Mapping& mapping, const juce::AudioBuffer<float>& file, int fileStart,
                     juce::AudioBuffer<float>& processor, int processorStart, int numSamples);
void processorToFile(const Mapping& mapping, const juce::AudioBuffer<float>& processor, int processorStart,
                     juce::AudioBuffer<float>& file, int fileStart, int numSamples);
} // namespace channel_mapping
