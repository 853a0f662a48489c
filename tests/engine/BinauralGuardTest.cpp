#include "EveryVectorPath.h"
#include "BinauralGuard.h"
#include "KWeightingFilter.h"
#include "LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double surroundWeight = 1.4125375446227544;

// 7.1.4 in the processor's channel order: L R C LFE Lss Rss Tfl Tfr Trl Trr Lrs Rrs.
const std::vector<double> weights714 = {1.0,
                                        1.0,
                                        1.0,
                                        0.0,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight,
                                        surroundWeight};
std::vector<SpeakerPosition> positions714()
{
    const float azimuths[12] = {-30, 30, 0, 0, -90, 90, -45, 45, -135, 135, -150, 150};
    const float elevations[12] = {0, 0, 0, 0, 0, 0, 45, 45, 45, 45, 0, 0};
    std::vector<SpeakerPosition> p;
    for (int c = 0; c < 12; ++c)
        p.push_back({azimuths[c], elevations[c], c != 3});
    return p;
}

double sineSample(long long i, double fs, double rmsDb, double frequency = 997.0)
{
    return std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0) * std::sin(2.0 * M_PI * frequency * i / fs);
}

// Runs `seconds` of the guard on a signal with a synthetic speaker loudness; returns the offset after
// every update.
std::vector<double> runGuard(BinauralGuard& guard, int channels, double fs, double seconds,
                             const std::function<float(long long, int)>& signal,
                             const std::function<double(long long)>& speakerLufs, long long& position)
{
    std::vector<double> offsets;
    std::vector<float> frame(static_cast<size_t>(channels));
    const auto n = std::llround(seconds * fs);
    for (long long k = 0; k < n; ++k, ++position)
    {
        for (int c = 0; c < channels; ++c)
            frame[static_cast<size_t>(c)] = signal(position, c);
        guard.processSample(frame.data(), channels, speakerLufs(position));
        if ((position + 1) % guard.getUpdateInterval() == 0)
            offsets.push_back(guard.levelerOffsetDb());
    }
    return offsets;
}
} // namespace

TEST(BinauralGuard, MonoAndStereoFoldDownsMeasureLikeTheSpeakers)
{
    for (int channels : {1, 2})
    {
        SCOPED_TRACE(channels);
        const double fs = 48000.0;
        BinauralGuard guard;
        guard.prepare(fs, channels, {}, {});
        guard.configure(true, -30.0, -23.0); // would engage at once on any gap above 0.3 LU
        KWeightingFilter speakerFilter;
        speakerFilter.prepare(fs, channels);
        LoudnessMeter speaker;
        speaker.prepare(fs);
        std::vector<float> frame(static_cast<size_t>(channels));
        for (long long i = 0; i < static_cast<long long>(fs * 8.0); ++i)
        {
            frame[0] = static_cast<float>(sineSample(i, fs, -20.0, 440.0));
            if (channels == 2)
                frame[1] = static_cast<float>(sineSample(i, fs, -26.0, 3000.0));
            speaker.addSample(speakerFilter.power(frame.data(), channels));
            guard.processSample(frame.data(), channels, speaker.integratedLufs());
        }
        EXPECT_TRUE(guard.isGapValid());
        EXPECT_NEAR(guard.gapLu(), 0.0, 1e-4);
        EXPECT_NEAR(guard.shownIntegratedLufs(), speaker.integratedLufs(), 1e-4);
        EXPECT_EQ(guard.levelerOffsetDb(), 0.0);
        EXPECT_EQ(guard.trimDb(), 0.0);
        EXPECT_FALSE(guard.isReducing());
    }
}

TEST(BinauralGuard, FoldDownGainsAndDelays)
{
    BinauralGuard guard;
    guard.prepare(48000.0, 12, weights714, positions714());
    ASSERT_EQ(guard.getMaxEarDelay(), 22);
    for (int c = 0; c < 12; ++c)
    {
        SCOPED_TRACE(c);
        const double a = guard.earGainA(c), b = guard.earGainB(c);
        EXPECT_NEAR(a * a + b * b, weights714[static_cast<size_t>(c)], 1e-12); // loudness weight kept
    }
    // LFE: never reaches the ears.
    EXPECT_EQ(guard.earGainA(3), 0.0);
    EXPECT_EQ(guard.earGainB(3), 0.0);
    // Centre: both ears, sqrt(0.5), no relative delay.
    EXPECT_DOUBLE_EQ(guard.earGainA(2), std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(guard.earGainB(2), std::sqrt(0.5));
    EXPECT_EQ(guard.earDelayA(2), guard.earDelayB(2));
    // +-30 and +-150 degrees fall on exact halves (5.5 and 16.5 samples); lround rounds both away from
    // zero, so their delays add up to 23. Sides (+-90) use the full 0 / 22.
    const struct
    {
        int channel, delayA, delayB;
    } delays[] = {{0, 6, 17}, {1, 17, 6}, {10, 6, 17}, {11, 17, 6}, {4, 0, 22}, {5, 22, 0}};
    for (const auto& d : delays)
    {
        EXPECT_EQ(guard.earDelayA(d.channel), d.delayA) << d.channel;
        EXPECT_EQ(guard.earDelayB(d.channel), d.delayB) << d.channel;
    }

    // Missing positions and weights: centre channels of weight 1.
    BinauralGuard bare;
    bare.prepare(48000.0, 3, {}, {});
    EXPECT_DOUBLE_EQ(bare.earGainA(2), std::sqrt(0.5));
    EXPECT_EQ(bare.earDelayA(2), 11);
    EXPECT_EQ(bare.earDelayB(2), 11);
}

TEST(BinauralGuard, LfeNeverReachesTheEars)
{
    BinauralGuard guard;
    guard.prepare(48000.0, 12, weights714, positions714());
    long long position = 0;
    runGuard(
        guard, 12, 48000.0, 2.0,
        [](long long i, int c)
        { return c == 3 ? static_cast<float>(sineSample(i, 48000.0, -6.0, 60.0)) : 0.0f; },
        [](long long) { return -20.0; }, position);
    EXPECT_EQ(guard.getMeter().momentaryLufs(), -120.0);
    EXPECT_EQ(guard.shownShortTermLufs(), -120.0);
    EXPECT_FALSE(guard.isGapValid());
}

TEST(BinauralGuard, OffsetSlewsToTheGoalOf714Example)
{
    // Centre tone at -20 LUFS in a 7.1.4 bed; the speakers are said to read 2 LU lower. Target -18,
    // limit -18: predicted -16, offset goal -18 - 0.5 - (-16) = -2.5 dB, reached at 0.4 dB per update.
    const double fs = 48000.0;
    BinauralGuard guard;
    guard.prepare(fs, 12, weights714, positions714());
    guard.configure(true, -18.0, -18.0);
    long long position = 0;
    const auto offsets = runGuard(
        guard, 12, fs, 2.0,
        [fs](long long i, int c) { return c == 2 ? static_cast<float>(sineSample(i, fs, -20.0)) : 0.0f; },
        [](long long) { return -22.0; }, position);
    ASSERT_EQ(offsets.size(), 20u);
    EXPECT_NEAR(guard.gapLu(), 2.0, 0.01);
    // The gap becomes valid with the fourth block (0.4 s); from then on 0.4 dB per update.
    const double expected[] = {0.0, 0.0, 0.0, -0.4, -0.8, -1.2, -1.6, -2.0, -2.4, -2.5, -2.5};
    for (size_t u = 0; u < std::size(expected); ++u)
        EXPECT_NEAR(offsets[u], expected[u], 1e-3) << "update " << u; // the goal rests on the measured gap
    EXPECT_NEAR(guard.levelerOffsetDb(), -2.5, 1e-3);
    EXPECT_TRUE(guard.isReducing());
    EXPECT_EQ(guard.trimDb(), 0.0); // short-term -20 sits more than 1 LU under the limit: no trim
    EXPECT_EQ(guard.guardGainDb(), guard.levelerOffsetDb());

    // Switched off: back to 0 at 4 dB/s.
    guard.setEnabled(false);
    const auto release = runGuard(
        guard, 12, fs, 0.8,
        [fs](long long i, int c) { return c == 2 ? static_cast<float>(sineSample(i, fs, -20.0)) : 0.0f; },
        [](long long) { return -22.0; }, position);
    EXPECT_NEAR(release[0], -2.1, 1e-3);
    EXPECT_EQ(release.back(), 0.0);
    EXPECT_FALSE(guard.isReducing());
}

TEST(BinauralGuard, TrimAndOffsetFloors)
{
    // Fold-down at -6 LUFS short-term, speakers 2 LU lower, limit -40, target -18: the trim goal
    // max(-12, -40 - (-6) - 0.3) is -12 and the offset goal -24.5 is held at -24.
    const double fs = 48000.0;
    BinauralGuard guard;
    guard.prepare(fs, 12, weights714, positions714());
    guard.configure(true, -40.0, -18.0);
    long long position = 0;
    const auto offsets = runGuard(
        guard, 12, fs, 8.0,
        [fs](long long i, int c) { return c == 2 ? static_cast<float>(sineSample(i, fs, -6.0)) : 0.0f; },
        [](long long) { return -8.0; }, position);
    EXPECT_EQ(guard.levelerOffsetDb(), -24.0);
    for (double o : offsets)
        EXPECT_GE(o, -24.0);
    // The trim falls towards -12 by 1 - exp(-1 / (0.05 fs)) per update once engaged (from update 4),
    // never towards the unclamped -34.3.
    const double fall = 1.0 - std::exp(-1.0 / (0.05 * fs));
    const int engagedUpdates = static_cast<int>(offsets.size()) - 3;
    EXPECT_NEAR(guard.trimDb(), -12.0 * (1.0 - std::pow(1.0 - fall, engagedUpdates)), 1e-9);
    EXPECT_LT(guard.trimDb(), 0.0);
}

TEST(BinauralGuard, GuardOffStaysAtExactlyZeroAndStillMeasures)
{
    const double fs = 44100.0;
    BinauralGuard guard;
    guard.prepare(fs, 12, weights714, positions714());
    guard.configure(false, -40.0, -18.0);
    long long position = 0;
    runGuard(
        guard, 12, fs, 3.0,
        [fs](long long i, int c) { return c == 2 ? static_cast<float>(sineSample(i, fs, -6.0)) : 0.0f; },
        [](long long) { return -10.0; }, position);
    EXPECT_EQ(guard.levelerOffsetDb(), 0.0);
    EXPECT_EQ(guard.trimDb(), 0.0);
    EXPECT_EQ(guard.guardGainDb(), 0.0);
    EXPECT_FALSE(guard.isReducing());
    EXPECT_TRUE(guard.isGapValid());
    EXPECT_NEAR(guard.gapLu(), 4.0, 0.01);
    EXPECT_NEAR(guard.shownIntegratedLufs(), -6.0, 0.01);
}

TEST(BinauralGuard, MeterResetAndNonFiniteSpeakerLoudness)
{
    const double fs = 48000.0;
    BinauralGuard guard;
    guard.prepare(fs, 12, weights714, positions714());
    guard.configure(true, -18.0, -18.0);
    long long position = 0;
    auto centre = [fs](long long i, int c)
    { return c == 2 ? static_cast<float>(sineSample(i, fs, -20.0)) : 0.0f; };
    runGuard(
        guard, 12, fs, 1.0, centre, [](long long) { return -22.0; }, position);
    ASSERT_TRUE(guard.isGapValid());
    const double offset = guard.levelerOffsetDb();

    guard.clearMeterHistory();
    EXPECT_FALSE(guard.isGapValid());
    EXPECT_EQ(guard.gapLu(), 0.0);
    EXPECT_EQ(guard.shownIntegratedLufs(), -120.0);
    EXPECT_EQ(guard.shownShortTermLufs(), -120.0);
    EXPECT_EQ(guard.levelerOffsetDb(), offset);
    EXPECT_TRUE(guard.isReducing());

    // A NaN speaker loudness keeps the last finite one (-22); the gap returns with the next block.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    runGuard(
        guard, 12, fs, 0.1, centre, [nan](long long) { return nan; }, position);
    EXPECT_TRUE(guard.isGapValid());
    EXPECT_NEAR(guard.gapLu(), 2.0, 0.01);
    EXPECT_NEAR(guard.shownSpeakerLufs(), -22.0, 1e-12);

    guard.reset();
    EXPECT_EQ(guard.levelerOffsetDb(), 0.0);
    EXPECT_EQ(guard.shownSpeakerLufs(), -120.0);
    EXPECT_FALSE(guard.isReducing());
    EXPECT_EQ(guard.getMeter().momentaryLufs(), -120.0);
}

// The engine hands the guard whole chunks: they must measure and decide exactly as sample-by-sample
// calls, including updates that fall inside a block, blocks longer than the internal chunk and shorter
// than the delay rings, fewer channels than prepared, a speaker loudness that is sometimes not finite,
// and a guard that switches between the two kinds of call. 7.1.4 has ear delays (up to 20 samples at
// 44.1 kHz, 43 at 96 kHz); stereo and mono have none.
TEST(BinauralGuard, BlocksEqualSampleBySampleCallsBitForBit)
{
    struct Layout
    {
        int channels;
        double fs;
        std::vector<double> weights;
        std::vector<SpeakerPosition> positions;
    };
    const Layout layouts[] = {{12, 44100.0, weights714, positions714()},
                              {12, 96000.0, weights714, positions714()},
                              {2, 48000.0, {1.0, 1.0}, {{}, {}}},
                              {1, 48000.0, {1.0}, {{}}}};
    for (const VectorPath path : supportedVectorPaths())
    {
        for (const auto& layout : layouts)
        {
            SCOPED_TRACE(std::string(vector_path::name(path)) + ", " + std::to_string(layout.channels) +
                         " channels at " + std::to_string(layout.fs));
            const vector_path::ForcedPathForTesting forced(path);
            const int channels = layout.channels;
            BinauralGuard block, single;
            for (BinauralGuard* guard : {&block, &single})
            {
                guard->prepare(layout.fs, channels, layout.weights, layout.positions);
                guard->configure(true, -30.0, -20.0);
            }
            std::mt19937 rng(9);
            std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
            const int lengths[] = {1, 64, 65, 200, 13, 4410, 333, 128};
            for (int round = 0; round < 80; ++round) // over 400 ms at 96 kHz
            {
                const int length = lengths[round % 8];
                const int passed = round % 5 == 4 ? std::max(1, channels - 4) : channels;
                std::vector<std::vector<float>> planar(static_cast<size_t>(channels),
                                                       std::vector<float>(static_cast<size_t>(length) + 2));
                std::vector<const float*> pointers;
                for (auto& channel : planar)
                {
                    for (float& v : channel)
                        v = dist(rng);
                    pointers.push_back(channel.data());
                }
                std::vector<double> speaker(static_cast<size_t>(length));
                for (int i = 0; i < length; ++i)
                    speaker[static_cast<size_t>(i)] =
                        i % 97 == 5 ? std::nan("") : -28.0 + 0.001 * (round * 50 + i % 50);
                if (round % 7 == 3)
                    for (int i = 0; i < length; ++i)
                        block.processSample(pointers.data(), passed, 2 + i, speaker[static_cast<size_t>(i)]);
                else
                    block.processBlock(pointers.data(), passed, 2, length, speaker.data());
                for (int i = 0; i < length; ++i)
                    single.processSample(pointers.data(), passed, 2 + i, speaker[static_cast<size_t>(i)]);
                ASSERT_EQ(block.shownIntegratedLufs(), single.shownIntegratedLufs()) << "round " << round;
                ASSERT_EQ(block.shownShortTermLufs(), single.shownShortTermLufs()) << "round " << round;
                ASSERT_EQ(block.shownSpeakerLufs(), single.shownSpeakerLufs()) << "round " << round;
                ASSERT_EQ(block.levelerOffsetDb(), single.levelerOffsetDb()) << "round " << round;
                ASSERT_EQ(block.trimDb(), single.trimDb()) << "round " << round;
                ASSERT_EQ(block.getMeter().momentaryLufs(), single.getMeter().momentaryLufs())
                    << "round " << round;
            }
            EXPECT_GT(block.getMeter().integratedLufs(), -70.0) << "the ear meter measured something";
        }
    }
}
