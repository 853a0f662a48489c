#include "KWeightingFilter.h"
#include "LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace
{
constexpr double surroundWeight = 1.4125375446227544;

// K-weighting and meter for a few channels, fed with generated samples.
struct Metering
{
    Metering(double fs, std::vector<double> weights)
        : sampleRate(fs), channels(static_cast<int>(weights.size()))
    {
        filter.prepare(fs, channels);
        for (int c = 0; c < channels; ++c)
            filter.setWeight(c, weights[static_cast<size_t>(c)]);
        meter.prepare(fs);
    }

    // Runs seconds of a 997 Hz sine at an RMS level (dBFS) on the channels marked in `active`.
    void tone(double seconds, double rmsDb, std::vector<bool> active = {})
    {
        const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
        run(seconds,
            [&](long long i, int c)
            {
                if (!active.empty() && !active[static_cast<size_t>(c)])
                    return 0.0;
                return amplitude * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / sampleRate);
            });
    }

    void run(double seconds, const std::function<double(long long, int)>& sample)
    {
        const auto n = std::llround(seconds * sampleRate);
        std::vector<float> frame(static_cast<size_t>(channels));
        for (long long i = 0; i < n; ++i, ++position)
        {
            for (int c = 0; c < channels; ++c)
                frame[static_cast<size_t>(c)] = static_cast<float>(sample(position, c));
            meter.addSample(filter.power(frame.data(), channels));
        }
    }

    double sampleRate;
    int channels;
    long long position = 0;
    KWeightingFilter filter;
    LoudnessMeter meter;
};
} // namespace

TEST(LoudnessMeter, SineAtMinus20DbfsReadsMinus20Lufs)
{
    // At 96 kHz the rate-derived K-weighting reads 0.017 LU low.
    const struct
    {
        double fs, expected;
    } cases[] = {{44100.0, -20.0}, {48000.0, -20.0}, {96000.0, -20.017}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fs);
        Metering m(c.fs, {1.0});
        m.tone(0.4, -20.0);
        EXPECT_NEAR(m.meter.momentaryLufs(), c.expected, 0.01);
        m.tone(2.6, -20.0);
        EXPECT_NEAR(m.meter.shortTermLufs(), c.expected, 0.01);
        m.tone(7.0, -20.0);
        EXPECT_NEAR(m.meter.momentaryLufs(), c.expected, 0.01);
        EXPECT_NEAR(m.meter.shortTermLufs(), c.expected, 0.01);
        EXPECT_NEAR(m.meter.integratedLufs(), c.expected, 0.01);
        EXPECT_TRUE(m.meter.integratedValid());
        EXPECT_NEAR(m.meter.loudnessRangeLu(), 0.0, 0.11);
    }
}

TEST(LoudnessMeter, ReadingsChangeOnlyAtBlockBoundaries)
{
    LoudnessMeter meter;
    meter.prepare(44100.0);
    ASSERT_EQ(meter.getBlockLength(), 4410);
    const double p = 0.01; // -20.691 LUFS
    for (int i = 0; i < 4409; ++i)
        meter.addSample(p);
    EXPECT_EQ(meter.momentaryLufs(), -120.0);
    meter.addSample(p);
    EXPECT_NEAR(meter.momentaryLufs(), -20.691, 1e-9); // first block: averages what is there
    EXPECT_NEAR(meter.shortTermLufs(), -20.691, 1e-9);
    for (int i = 0; i < 2 * 4410; ++i)
        meter.addSample(p);
    EXPECT_FALSE(meter.integratedValid()); // three blocks: no full 400 ms window yet
    for (int i = 0; i < 4410; ++i)
        meter.addSample(p);
    EXPECT_TRUE(meter.integratedValid());
    EXPECT_NEAR(meter.integratedLufs(), -20.691, 1e-9);

    LoudnessMeter fallback;
    fallback.prepare(0.0);
    EXPECT_EQ(fallback.getSampleRate(), 48000.0);
    EXPECT_EQ(fallback.getBlockLength(), 4800);
}

TEST(LoudnessMeter, AbsoluteAndRelativeGates)
{
    // Entirely below -70 LUFS: nothing is integrated.
    Metering quiet(48000.0, {1.0});
    quiet.tone(3.0, -75.0);
    EXPECT_NEAR(quiet.meter.momentaryLufs(), -75.0, 0.01);
    EXPECT_EQ(quiet.meter.integratedLufs(), -120.0);
    EXPECT_FALSE(quiet.meter.integratedValid());

    // A -40 section lies more than 10 LU under the ungated mean: gated out.
    Metering gatedOut(48000.0, {1.0});
    gatedOut.tone(20.0, -20.0);
    gatedOut.tone(20.0, -40.0);
    EXPECT_NEAR(gatedOut.meter.integratedLufs(), -20.0, 0.05);

    // A -26 section lies within 10 LU of it: both count, power-averaged.
    Metering bothCount(48000.0, {1.0});
    bothCount.tone(20.0, -20.0);
    bothCount.tone(20.0, -26.0);
    const double expected = 10.0 * std::log10((std::pow(10.0, -2.0) + std::pow(10.0, -2.6)) / 2.0);
    EXPECT_NEAR(bothCount.meter.integratedLufs(), expected, 0.05);
}

TEST(LoudnessMeter, LoudnessRangeOfSteppedProgrammes)
{
    const struct
    {
        std::vector<double> levels;
        double expected;
    } cases[] = {
        {{-20.0, -30.0}, 10.0},              // two equal halves: 10th percentile low, 95th high
        {{-23.0, -29.0, -23.0, -29.0}, 6.0}, // alternating
        {{-20.0, -20.0, -20.0, -45.0}, 0.0}, // the -45 part is under the -20 LU relative gate
    };
    for (const auto& c : cases)
    {
        Metering m(48000.0, {1.0});
        for (double level : c.levels)
            m.tone(20.0, level);
        EXPECT_NEAR(m.meter.loudnessRangeLu(), c.expected, 0.15) << c.levels.back();
    }
    // Shorter than 3 s: no short-term value yet, no range.
    Metering brief(48000.0, {1.0});
    brief.tone(1.4, -20.0);
    brief.tone(1.4, -40.0);
    EXPECT_EQ(brief.meter.loudnessRangeLu(), 0.0);
}

TEST(LoudnessMeter, ChannelWeights)
{
    // Layout L R C LFE Ls Rs: a surround channel reads 1.5 dB above a front channel; LFE not at all.
    const std::vector<double> weights51 = {1.0, 1.0, 1.0, 0.0, surroundWeight, surroundWeight};
    const struct
    {
        int channel;
        double expected;
    } cases[] = {{0, -20.0}, {2, -20.0}, {4, -18.5}, {5, -18.5}, {3, -120.0}};
    for (const auto& c : cases)
    {
        Metering m(48000.0, weights51);
        std::vector<bool> active(6, false);
        active[static_cast<size_t>(c.channel)] = true;
        m.tone(5.0, -20.0, active);
        EXPECT_NEAR(m.meter.momentaryLufs(), c.expected, 0.01) << "channel " << c.channel;
        EXPECT_NEAR(m.meter.integratedLufs(), c.expected, 0.01) << "channel " << c.channel;
        EXPECT_EQ(m.meter.integratedValid(), c.expected > -70.0);
    }
}

TEST(LoudnessMeter, ClearHistoryRestartsIntegratedAndRangeOnly)
{
    Metering m(48000.0, {1.0});
    m.tone(20.0, -20.0);
    m.tone(20.0, -30.0);
    EXPECT_GT(m.meter.loudnessRangeLu(), 5.0);
    const double momentary = m.meter.momentaryLufs();
    const double shortTerm = m.meter.shortTermLufs();
    m.meter.clearHistory();
    EXPECT_EQ(m.meter.integratedLufs(), -120.0);
    EXPECT_FALSE(m.meter.integratedValid());
    EXPECT_EQ(m.meter.loudnessRangeLu(), 0.0);
    EXPECT_EQ(m.meter.momentaryLufs(), momentary);
    EXPECT_EQ(m.meter.shortTermLufs(), shortTerm);
    // The very next block integrates again (its 400 ms window is already full).
    m.tone(0.1, -30.0);
    EXPECT_TRUE(m.meter.integratedValid());
    EXPECT_NEAR(m.meter.integratedLufs(), -30.0, 0.01);
    EXPECT_NEAR(m.meter.shortTermLufs(), -30.0, 0.01);
    m.tone(10.0, -30.0);
    EXPECT_NEAR(m.meter.integratedLufs(), -30.0, 0.01);
    EXPECT_NEAR(m.meter.loudnessRangeLu(), 0.0, 0.11);
}

TEST(LoudnessMeter, SilenceNeverEntersTheHistograms)
{
    LoudnessMeter silent;
    silent.prepare(48000.0);
    for (int i = 0; i < 48000 * 5; ++i)
        silent.addSample(0.0);
    EXPECT_EQ(silent.momentaryLufs(), -120.0);
    EXPECT_EQ(silent.integratedLufs(), -120.0);
    EXPECT_FALSE(silent.integratedValid());
    EXPECT_EQ(silent.loudnessRangeLu(), 0.0);

    Metering m(48000.0, {1.0});
    m.tone(10.0, -20.0);
    m.tone(10.0, -26.0);
    m.run(5.0, [](long long, int) { return 0.0; }); // let the windows and the filter ringing empty
    EXPECT_LT(m.meter.shortTermLufs(), -100.0);
    const double integrated = m.meter.integratedLufs();
    const double range = m.meter.loudnessRangeLu();
    m.run(20.0, [](long long, int) { return 0.0; });
    EXPECT_EQ(m.meter.integratedLufs(), integrated);
    EXPECT_EQ(m.meter.loudnessRangeLu(), range);
    EXPECT_TRUE(m.meter.integratedValid());
}

TEST(LoudnessMeter, BinningRule)
{
    EXPECT_EQ(LoudnessMeter::binOf(-80.0), 0);
    EXPECT_EQ(LoudnessMeter::binOf(-79.95), 0);
    EXPECT_EQ(LoudnessMeter::binOf(-80.01), -1);
    EXPECT_EQ(LoudnessMeter::binOf(-1e10), -1);
    EXPECT_EQ(LoudnessMeter::binOf(-23.04), 569);
    EXPECT_EQ(LoudnessMeter::binOf(39.95), 1199);
    EXPECT_EQ(LoudnessMeter::binOf(55.0), 1199);
    EXPECT_DOUBLE_EQ(LoudnessMeter::binCentre(569), -23.05);
}

// The engine feeds the meters a chunk at a time: every reading, and the integrated loudness after each
// sample, must be what sample-by-sample calls give, across 100 ms block boundaries.
TEST(LoudnessMeter, ChunksEqualSampleBySampleCallsBitForBit)
{
    LoudnessMeter chunked, single;
    chunked.prepare(44100.0);
    single.prepare(44100.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> level(0.0, 0.05);
    const int lengths[] = {64, 1, 4410, 4409, 63, 9000, 2};
    for (int round = 0; round < 60; ++round)
    {
        const int length = lengths[round % 7];
        std::vector<double> powers(static_cast<size_t>(length));
        for (double& p : powers)
            p = round % 11 == 10 ? 0.0 : level(rng) * (1.0 + round % 5);
        std::vector<double> integratedAfter(static_cast<size_t>(length), -999.0);
        chunked.addSamples(powers.data(), length, integratedAfter.data());
        for (int i = 0; i < length; ++i)
        {
            single.addSample(powers[static_cast<size_t>(i)]);
            ASSERT_EQ(integratedAfter[static_cast<size_t>(i)], single.integratedLufs()) << "round " << round << ", sample " << i;
        }
        ASSERT_EQ(chunked.momentaryLufs(), single.momentaryLufs());
        ASSERT_EQ(chunked.shortTermLufs(), single.shortTermLufs());
        ASSERT_EQ(chunked.loudnessRangeLu(), single.loudnessRangeLu());
    }
    EXPECT_GT(single.integratedLufs(), -70.0);
}
