#include "AudioFileIo.h"
#include "ChannelMapping.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <random>

using namespace channel_mapping;
using Type = juce::AudioChannelSet::ChannelType;

// The processor's channel order is JUCE's ascending channel-type order, not the order create...() lists.
TEST(ChannelMapping, ProcessorLayoutsKeepAscendingChannelTypeOrder)
{
    using S = juce::AudioChannelSet;
    const std::vector<std::pair<int, std::vector<Type>>> cases = {
        {1, {S::centre}},
        {2, {S::left, S::right}},
        {6, {S::left, S::right, S::centre, S::LFE, S::leftSurround, S::rightSurround}},
        {8,
         {S::left, S::right, S::centre, S::LFE, S::leftSurroundSide, S::rightSurroundSide,
          S::leftSurroundRear, S::rightSurroundRear}},
        {10,
         {S::left, S::right, S::centre, S::LFE, S::leftSurroundSide, S::rightSurroundSide,
          S::leftSurroundRear, S::rightSurroundRear, S::topSideLeft, S::topSideRight}},
        {12,
         {S::left, S::right, S::centre, S::LFE, S::leftSurroundSide, S::rightSurroundSide, S::topFrontLeft,
          S::topFrontRight, S::topRearLeft, S::topRearRight, S::leftSurroundRear, S::rightSurroundRear}}};
    for (const auto& [count, types] : cases)
    {
        const auto layout = layoutForChannelCount(count);
        ASSERT_EQ(layout.size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(layout.getTypeOfChannel(i), types[static_cast<size_t>(i)])
                << count << " channels, channel " << i;
    }
    for (const int unsupported : {0, 3, 4, 5, 7, 9, 11, 16})
        EXPECT_TRUE(layoutForChannelCount(unsupported).isDisabled()) << unsupported;
}

// processorChannel[f] for file channel f. File channels are in WAVE mask order.
TEST(ChannelMapping, MapsWaveOrderOntoTheProcessorsChannels)
{
    struct Case
    {
        int channels;
        uint32_t mask;
        std::vector<int> expected;
        bool maskFromFile;
    };
    const Case cases[] = {
        {1, 0, {0}, false},
        {2, 0, {0, 1}, false},
        {2, 0x3, {0, 1}, true},
        {6, 0, {0, 1, 2, 3, 4, 5}, false},       // FL FR FC LFE BL BR
        {6, 0x60F, {0, 1, 2, 3, 4, 5}, true},    // FL FR FC LFE SL SR: side surrounds feed the 5.1 surrounds
        {8, 0, {0, 1, 2, 3, 6, 7, 4, 5}, false}, // BL BR are the rear pair, SL SR the side pair
        {8, 0x63F, {0, 1, 2, 3, 6, 7, 4, 5}, true},
        {10, 0, {0, 1, 2, 3, 6, 7, 4, 5, 8, 9}, false},      // + TFL TFR as the top-side pair
        {10, 0x2863F, {0, 1, 2, 3, 6, 7, 4, 5, 8, 9}, true}, // + TBL TBR as the top-side pair
        {12, 0, {0, 1, 2, 3, 10, 11, 4, 5, 6, 7, 8, 9}, false},
        {12, 0x2D63F, {0, 1, 2, 3, 10, 11, 4, 5, 6, 7, 8, 9}, true},
    };
    for (const auto& c : cases)
    {
        const auto m = makeMapping(c.channels, c.mask);
        ASSERT_TRUE(m.ok()) << c.channels << ": " << m.error;
        EXPECT_EQ(m.processorChannel, c.expected) << c.channels << " channels, mask " << c.mask;
        EXPECT_EQ(m.maskFromFile, c.maskFromFile);
        EXPECT_EQ(m.processorLayout, layoutForChannelCount(c.channels));
    }
}

TEST(ChannelMapping, RejectsCountsAndMasksThatAreNotALayout)
{
    const std::tuple<int, uint32_t, const char*> cases[] = {
        {3, 0, "3 channels is not a supported layout"},
        {16, 0, "16 channels is not a supported layout"},
        {8, 0xFF, "does not describe a 7.1 layout"}, // 7.1 SDDS: front-centre pair, no side pair
        {6, 0x63F, "names 8 speakers for 6 channels"},
        {12, 0xD73F, "does not describe a 7.1.4 layout"}, // back centre instead of TBR
    };
    for (const auto& [channels, mask, message] : cases)
    {
        const auto m = makeMapping(channels, mask);
        EXPECT_FALSE(m.ok());
        EXPECT_NE(m.error.find(message), std::string::npos) << m.error;
        EXPECT_EQ(m.error.find('\n'), std::string::npos);
    }
}

TEST(ChannelMapping, FileToProcessorAndBackIsTheIdentity)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (const int channels : {1, 2, 6, 8, 10, 12})
    {
        const auto m = makeMapping(channels, 0);
        juce::AudioBuffer<float> file(channels, 64), processor(channels, 64), back(channels, 64);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 64; ++i)
                file.setSample(c, i, d(rng));
        fileToProcessor(m, file, 0, processor, 0, 64);
        for (int f = 0; f < channels; ++f)
            EXPECT_EQ(processor.getSample(m.processorChannel[static_cast<size_t>(f)], 5),
                      file.getSample(f, 5));
        processorToFile(m, processor, 0, back, 0, 64);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ(back.getSample(c, i), file.getSample(c, i));
    }
}

// JUCE's WAV reader exposes the mask the tool maps from; a plain WAV has none.
TEST(ChannelMapping, ReadsTheMaskOfAWavFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto dir = tool_process::freshFolder("mask");
    for (const auto& [mask, expected] : {std::pair<uint32_t, uint32_t>{0x2D63F, 0x2D63F}, {0, 0}})
    {
        const auto file = dir.getChildFile("f.wav");
        file.deleteFile();
        juce::AudioChannelSet layout = juce::AudioChannelSet::discreteChannels(12);
        if (mask != 0)
        {
            layout = {};
            for (const int bit : speakersOfMask(mask))
                layout.addChannel(static_cast<Type>(bit + 1));
        }
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w(
                wav.createWriterFor(new juce::FileOutputStream(file), 48000.0, layout, 16, {}, 0));
            ASSERT_NE(w, nullptr);
            juce::AudioBuffer<float> silence(12, 100);
            silence.clear();
            w->writeFromAudioSampleBuffer(silence, 0, 100);
        }
        audio_file_io::InputFile input;
        ASSERT_EQ(audio_file_io::openInput(formats, file, input), "");
        EXPECT_EQ(input.waveMask, expected);
        EXPECT_EQ(input.reader->numChannels, 12u);
    }
    dir.deleteRecursively();
}
