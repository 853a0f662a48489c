#include "HalcyraTidemarkProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
void setParam(HalcyraTidemarkProcessor& p, const char* id, float denormalised)
{
    auto& parameter = *p.parameters.getParameter(id);
    parameter.setValueNotifyingHost(parameter.convertTo0to1(denormalised));
}

void prepareWithLayout(HalcyraTidemarkProcessor& p, const juce::AudioChannelSet& set, double fs)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(p.setBusesLayout(layout));
    p.setRateAndBufferSizeDetails(fs, 512); // as a host does before preparing
    p.prepareToPlay(fs, 512);
}

// Seconds of a loud stereo tone, processed in blocks.
void feed(HalcyraTidemarkProcessor& p, double seconds, float amplitude = 0.5f)
{
    const int channels = p.getTotalNumOutputChannels();
    juce::AudioBuffer<float> buffer(channels, 512);
    juce::MidiBuffer midi;
    const int blocks = static_cast<int>(seconds * p.getSampleRate() / 512.0);
    int n = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample(c, i,
                                 amplitude * std::sin(2.0f * juce::MathConstants<float>::pi * 997.0f *
                                                      static_cast<float>(n + i) / 48000.0f));
        n += 512;
        p.processBlock(buffer, midi);
    }
}
} // namespace

TEST(ProcessingFrame, LatencyAndLayoutArePublishedAtPrepare)
{
    HalcyraTidemarkProcessor p;
    EXPECT_EQ(p.meters.latencySamples.load(), 0);
    EXPECT_EQ(p.meters.channelCount.load(), 0);
    EXPECT_EQ(p.getLatencySamples(), 0);

    prepareWithLayout(p, juce::AudioChannelSet::stereo(), 48000.0);
    EXPECT_EQ(p.meters.latencySamples.load(), 237);
    EXPECT_EQ(p.getLatencySamples(), 237);
    EXPECT_EQ(p.meters.sampleRate.load(), 48000.0f);

    prepareWithLayout(p, juce::AudioChannelSet::create7point1point2(), 96000.0);
    EXPECT_EQ(p.meters.channelCount.load(), 10);
    EXPECT_EQ(p.getLatencySamples(), 333);
    EXPECT_EQ(p.meters.sampleRate.load(), 96000.0f);
}

TEST(ProcessingFrame, BlocksPublishEveryReading)
{
    HalcyraTidemarkProcessor p;
    prepareWithLayout(p, juce::AudioChannelSet::stereo(), 48000.0);
    EXPECT_EQ(p.meters.inTruePeakDbtp.load(), -240.0f) << "a true-peak hold of 0 shows as -240";
    feed(p, 3.5);
    // -6 dBFS peak 997 Hz sine on both channels: -9.01 dBFS RMS, +0.691 dB K-weighting, +3 dB two channels.
    EXPECT_NEAR(p.meters.inShortTermLufs.load(), -9.01 - 0.691 + 0.691 + 3.01, 0.05);
    EXPECT_NEAR(p.meters.inIntegratedLufs.load(), p.meters.inShortTermLufs.load(), 0.05);
    EXPECT_NEAR(p.meters.inTruePeakDbtp.load(), -6.02f, 0.05);
    EXPECT_NEAR(p.meters.inPeakDbfs.load(), -6.02f, 0.05);
    EXPECT_LT(p.meters.levelerGainDb.load(), -3.0f) << "a -6 LUFS programme is cut towards -23";
    EXPECT_NEAR(p.meters.outShortTermLufs.load(),
                p.meters.inShortTermLufs.load() + p.meters.levelerGainDb.load() +
                    p.meters.limiterGainDb.load() + p.meters.transientGainDb.load(),
                0.3);
    EXPECT_EQ(p.meters.channelCount.load(), 2);
    EXPECT_EQ(p.meters.latencySamples.load(), 237);
}

TEST(ProcessingFrame, ResetMetersClearsAtOnceAndTheEngineAtTheNextBlock)
{
    HalcyraTidemarkProcessor p;
    setParam(p, "binauralGuard", 1.0f);
    prepareWithLayout(p, juce::AudioChannelSet::stereo(), 48000.0);
    feed(p, 3.0);
    feed(p, 0.05, 0.05f); // the loud samples leave the delay lines before the reset
    ASSERT_GT(p.meters.inIntegratedLufs.load(), -30.0f);
    const float momentaryBefore = p.meters.inMomentaryLufs.load();

    p.resetMeters();
    // At once, while the host is stopped.
    EXPECT_EQ(p.meters.inIntegratedLufs.load(), -120.0f);
    EXPECT_EQ(p.meters.outIntegratedLufs.load(), -120.0f);
    EXPECT_EQ(p.meters.inTruePeakDbtp.load(), -240.0f);
    EXPECT_EQ(p.meters.outTruePeakDbtp.load(), -240.0f);
    EXPECT_EQ(p.meters.inLoudnessRangeLu.load(), 0.0f);
    EXPECT_EQ(p.meters.outLoudnessRangeLu.load(), 0.0f);
    EXPECT_EQ(p.meters.binauralIntegratedLufs.load(), -120.0f);
    EXPECT_EQ(p.meters.binauralGapLu.load(), 0.0f);
    EXPECT_EQ(p.meters.binauralGapValid.load(), 0);
    EXPECT_EQ(p.meters.binauralGuardActive.load(), 0);
    EXPECT_EQ(p.meters.inMomentaryLufs.load(), momentaryBefore) << "momentary is left to the next block";
    EXPECT_TRUE(p.resetRequested.load());

    // The next block clears the engine's history: the integrated loudness of a quiet passage after the
    // reset is no longer held up by the loud one before it (the relative gate would hide it otherwise).
    feed(p, 10.0, 0.05f);
    EXPECT_FALSE(p.resetRequested.load());
    EXPECT_LT(p.meters.inIntegratedLufs.load(), -15.0f);
    EXPECT_LT(p.meters.inTruePeakDbtp.load(), -20.0f) << "the true-peak hold restarted";

    HalcyraTidemarkProcessor withoutReset;
    prepareWithLayout(withoutReset, juce::AudioChannelSet::stereo(), 48000.0);
    feed(withoutReset, 3.0);
    feed(withoutReset, 10.05, 0.05f);
    EXPECT_GT(withoutReset.meters.inIntegratedLufs.load(), -10.0f);
}

TEST(ProcessingFrame, BypassAndReleaseKeepTheMetersRunning)
{
    HalcyraTidemarkProcessor p;
    prepareWithLayout(p, juce::AudioChannelSet::mono(), 48000.0);
    setParam(p, "bypass", 1.0f);
    feed(p, 1.0);
    EXPECT_GT(p.meters.inMomentaryLufs.load(), -30.0f);
    EXPECT_NEAR(p.meters.outMomentaryLufs.load(), p.meters.inMomentaryLufs.load(), 0.1)
        << "bypassed output loudness equals the input's";
    const float last = p.meters.inMomentaryLufs.load();
    p.releaseResources();
    EXPECT_EQ(p.meters.inMomentaryLufs.load(), last);
}

// Hosts that call the processor directly (the Standalone app, tidemark-render) may send blocks longer
// than prepareToPlay announced, or a single sample at a time: the output and the meters are those of
// the announced block size, sample for sample.
TEST(ProcessingFrame, BlockSizesOtherThanAnnouncedGiveTheSameResult)
{
    const auto programme = [] {
        juce::AudioBuffer<float> audio(2, 48000 * 3);
        juce::Random random(5);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample(c, i, ((i / 12000) % 2 == 0 ? 0.1f : 1.4f) * (random.nextFloat() - 0.5f));
        return audio;
    }();
    struct Result
    {
        juce::AudioBuffer<float> audio;
        float outIntegrated, outTruePeak, levelerGain;
    };
    const auto run = [&](int blockSize) {
        HalcyraTidemarkProcessor p;
        setParam(p, "deClip", 1.0f);
        prepareWithLayout(p, juce::AudioChannelSet::stereo(), 48000.0); // announces 512
        Result r{programme, 0.0f, 0.0f, 0.0f};
        juce::MidiBuffer midi;
        for (int start = 0; start < r.audio.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block(r.audio.getArrayOfWritePointers(), 2, start,
                                           std::min(blockSize, r.audio.getNumSamples() - start));
            p.processBlock(block, midi);
        }
        r.outIntegrated = p.meters.outIntegratedLufs.load();
        r.outTruePeak = p.meters.outTruePeakDbtp.load();
        r.levelerGain = p.meters.levelerGainDb.load();
        return r;
    };
    const auto announced = run(512);
    EXPECT_GT(announced.outIntegrated, -70.0f); // the meters ran
    for (const int blockSize : {1, 7, 4096, 48000 * 3})
    {
        SCOPED_TRACE(blockSize);
        const auto other = run(blockSize);
        EXPECT_EQ(other.outIntegrated, announced.outIntegrated);
        EXPECT_EQ(other.outTruePeak, announced.outTruePeak);
        EXPECT_EQ(other.levelerGain, announced.levelerGain);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < programme.getNumSamples(); ++i)
                ASSERT_EQ(other.audio.getSample(c, i), announced.audio.getSample(c, i)) << "channel " << c << " sample " << i;
    }
}
