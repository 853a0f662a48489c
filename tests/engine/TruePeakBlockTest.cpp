// The detector's block path (8 or 16 consecutive samples per vector, by vector path) against its per-sample path, and
// both against the estimator written out plainly, on every vector path the CPU supports.
#include "EveryVectorPath.h"
#include "ScalarTruePeak.h"
#include "TruePeakDetector.h"
#include "TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
template <typename T>
bool sameBits(T a, T b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One host block through the block form and, sample by sample, through the per-sample form: both must
// give every gain and every output sample bit for bit alike.
::testing::AssertionResult blockEqualsPerSample(TruePeakLimiter& block, TruePeakLimiter& single,
                                                const std::vector<std::vector<float>>& input)
{
    auto a = input, b = input;
    std::vector<float*> pa, pb;
    for (size_t c = 0; c < input.size(); ++c)
    {
        pa.push_back(a[c].data());
        pb.push_back(b[c].data());
    }
    const int channels = static_cast<int>(input.size()), length = static_cast<int>(input[0].size());
    std::vector<double> gains(static_cast<size_t>(length));
    block.processBlock(pa.data(), channels, 0, length, gains.data());
    for (int i = 0; i < length; ++i)
    {
        single.processSample(pb.data(), channels, i);
        if (!sameBits(gains[static_cast<size_t>(i)], single.getGain()))
            return ::testing::AssertionFailure() << "gain of sample " << i << ": " << gains[static_cast<size_t>(i)]
                                                 << " against " << single.getGain();
    }
    if (a != b)
        return ::testing::AssertionFailure() << "the output differs";
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(TruePeakBlock, BlockMaximumEqualsPerSampleEstimatesBitForBit)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        // Block lengths around the vector width, the ring length and the internal pass of 64 samples;
        // some blocks pass fewer channels than prepared, or none.
        const int lengths[] = {1, 3, 8, 9, 15, 16, 17, 23, 24, 25, 33, 63, 64, 65, 130, 7, 500};
        std::mt19937 rng(23);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int channels : {1, 2, 3, 5, 12})
        {
            TruePeakDetector block, single;
            block.prepare(channels);
            single.prepare(channels);
            ScalarTruePeak plainDetector(block.getFilter(), channels);
            float worst = 0.0f;
            int round = 0;
            for (int length : lengths)
            {
                const int passed = round % 5 == 3 ? channels - 1 : (round % 7 == 5 ? 0 : channels);
                ++round;
                std::vector<std::vector<float>> planar(channels, std::vector<float>(length + 10));
                std::vector<const float*> pointers;
                const float scale = round % 2 == 0 ? 1.0f : 1e-3f;
                for (auto& ch : planar)
                {
                    for (auto& s : ch)
                        s = dist(rng) * scale;
                    pointers.push_back(ch.data());
                }
                const int start = 10 - round % 3; // blocks start anywhere in the caller's buffers
                float expected = 0.0f, expectedLast = 0.0f;
                for (int i = 0; i < length; ++i)
                {
                    std::vector<float> frame(channels);
                    for (int c = 0; c < channels; ++c)
                        frame[c] = planar[c][start + i];
                    const float e = single.estimate(frame.data(), passed);
                    expected = std::max(expected, e);
                    expectedLast = single.getLastValue();
                    const float plain = plainDetector.estimate(frame.data(), passed);
                    worst = std::max(worst, std::fabs(plain - e));
                }
                ASSERT_EQ(block.estimateMaximum(pointers.data(), passed, start, length), expected)
                    << channels << " channels, block of " << length;
                ASSERT_EQ(block.getLastValue(), expectedLast) << channels << " channels, block of " << length;
            }
            // The histories agree afterwards: the next per-sample estimates are equal.
            for (int i = 0; i < 40; ++i)
            {
                std::vector<float> frame(channels);
                for (auto& s : frame)
                    s = dist(rng);
                ASSERT_EQ(block.estimate(frame.data(), channels), single.estimate(frame.data(), channels));
            }
            // Against the plain sequential sums: 24-term sums of products bounded by 1.6, a few ulps.
            EXPECT_LT(worst, 2e-6f) << channels << " channels";
        }
    }
}

// Above a floor, the forms that skip channels too quiet to exceed it against estimateMaximum and
// estimateEach: floors from well below the block's largest estimate to above it, including just below it,
// where the bound's margin decides; channels at different levels; a channel that is not finite.
TEST(TruePeakBlock, EstimatesAboveAFloorEqualTheFullOnes)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        std::mt19937 rng(41);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        const float floorShares[] = {0.0f, 0.3f, 0.55f, 0.7f, 0.8f, 0.9f, 0.99f, 1.0f, 2.0f};
        for (int channels : {1, 2, 12})
        {
            TruePeakDetector full, fullMaximum, skippingMaximum, skippingEach;
            for (auto* d : {&full, &fullMaximum, &skippingMaximum, &skippingEach})
                d->prepare(channels);
            int round = 0;
            for (int length : {64, 100, 7, 200, 65, 300, 64})
                for (const float share : floorShares)
                {
                    ++round;
                    // Each channel at its own level, some changing within the block.
                    std::vector<std::vector<float>> planar(channels, std::vector<float>(length));
                    for (int c = 0; c < channels; ++c)
                    {
                        const float level = 1.0f / static_cast<float>(1 + (c + round) % 4);
                        for (int i = 0; i < length; ++i)
                            planar[c][i] = dist(rng) * level * (i < length / 2 || c % 3 != 1 ? 1.0f : 0.25f);
                    }
                    // With the floor just below the largest estimate: one channel whose last window has the signs
                    // of a phase's taps, so that its estimate reaches the bound's sum of absolute taps.
                    if (share == 0.99f && length >= 24)
                    {
                        const int phase = 1 + (round / 9) % 3;
                        for (int j = 0; j < 24; ++j)
                            planar[round % channels][length - 24 + j] =
                                full.getFilter().tap(phase, j) < 0.0f ? -2.0f : 2.0f;
                    }
                    if (round == 40)
                        planar[channels - 1][length / 3] = INFINITY;
                    if (round == 41)
                        planar[0][length / 2] = NAN;
                    std::vector<const float*> pointers;
                    for (auto& ch : planar)
                        pointers.push_back(ch.data());
                    std::vector<float> each(length), above(length);
                    full.estimateEach(pointers.data(), channels, 0, length, each.data());
                    const float largest = fullMaximum.estimateMaximum(pointers.data(), channels, 0, length);
                    float floor = std::isfinite(largest) ? largest * share : share;
                    if (share == 0.99f && std::isfinite(largest))
                        floor = std::nextafter(largest, 0.0f); // just below the largest estimate
                    const float raised = skippingMaximum.raiseMaximum(pointers.data(), channels, 0, length, floor);
                    ASSERT_TRUE(sameBits(raised, std::max(floor, largest)))
                        << channels << " channels, round " << round << ": " << raised << " against "
                        << std::max(floor, largest);
                    skippingEach.estimateEachAbove(pointers.data(), channels, 0, length, above.data(), floor);
                    for (int i = 0; i < length; ++i)
                        if (each[i] <= floor)
                            ASSERT_LE(above[i], floor) << "sample " << i << ", round " << round;
                        else // above the floor, or not a number
                            ASSERT_TRUE(sameBits(above[i], each[i])) << "sample " << i << ", round " << round;
                }
            // The histories agree afterwards (the non-finite samples have long left them): the next
            // estimates are equal.
            for (int i = 0; i < 40; ++i)
            {
                std::vector<float> frame(channels);
                for (auto& x : frame)
                    x = dist(rng);
                const float e = full.estimate(frame.data(), channels);
                ASSERT_EQ(skippingMaximum.estimate(frame.data(), channels), e);
                ASSERT_EQ(skippingEach.estimate(frame.data(), channels), e);
            }
        }
    }
}

TEST(TruePeakBlock, EmptyBlockSilenceAndImpulse)
{
    TruePeakDetector d;
    d.prepare(2);
    std::vector<float> a(100, 0.0f), b(100, 0.0f);
    const float* pointers[2] = {a.data(), b.data()};
    EXPECT_EQ(d.estimateMaximum(pointers, 2, 0, 0), 0.0f);
    EXPECT_EQ(d.estimateMaximum(pointers, 2, 0, 100), 0.0f);
    // An impulse reaches exactly 1.0 when it is 12 samples old, within a block or across two.
    a[50] = 1.0f;
    EXPECT_LT(d.estimateMaximum(pointers, 2, 0, 55), 1.0f);
    EXPECT_EQ(d.estimateMaximum(pointers, 2, 55, 45), 1.0f);
}

// The limiter's block path (detector across time, then the per-sample steps) against per-sample calls,
// in both detection modes, over blocks of varied lengths, with a change of ceiling and of mode on the way.

TEST(TruePeakBlock, LimiterBlockEqualsPerSampleProcessing)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        std::mt19937 rng(31);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (const DetectionMode detection : {DetectionMode::Peak, DetectionMode::Rms})
            for (int channels : {1, 2, 12})
            {
                TruePeakLimiter block, single;
                // The block path's logarithms through std::log, as the per-sample path takes them: the
                // restructuring itself must change nothing (the vectorised ones are compared with the
                // exact chain elsewhere).
                block.setExactArithmetic(true);
                for (auto* l : {&block, &single})
                {
                    l->prepare(48000.0, channels, 2.0);
                    l->configure(true, LimiterMode::Transparent, detection, -1.0);
                }
                int round = 0;
                for (int length : {1, 8, 63, 64, 65, 200, 7, 300, 16000, 129})
                {
                    ++round;
                    // A new ceiling: both forms glide to it, the block form sample by sample until it
                    // has settled and across chunks after that.
                    if (round == 7)
                        for (auto* l : {&block, &single})
                            l->configure(true, LimiterMode::Transparent, detection, -3.0);
                    const double ceilingBefore = block.getCeilingSmoothed();
                    // Another mode with the glide at rest: new release, hold and mean-square headroom.
                    if (round == 10)
                        for (auto* l : {&block, &single})
                            l->configure(true, LimiterMode::Punch, detection, -3.0);
                    const float scale = round % 3 == 0 ? 0.2f : 2.0f; // quiet, then well over the ceiling
                    std::vector<std::vector<float>> a(channels, std::vector<float>(length));
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < length; ++i)
                            a[c][i] = dist(rng) * scale;
                    ASSERT_TRUE(blockEqualsPerSample(block, single, a)) << channels << " channels, block " << round;
                    ASSERT_EQ(block.getGainDb(), single.getGainDb());
                    if (round == 10) // the glide has come to rest (within rounding of -3) before the last block
                        ASSERT_EQ(block.getCeilingSmoothed(), ceilingBefore);
                }
            }
    }
}

// Quiet stretches after limiting: the release runs until it stalls within rounding of 1 and the activity
// decays, then nothing moves for a long while. The block form takes such stretches a chunk at a time;
// every gain, sample, activity and mean-square gain must still be the per-sample form's.
TEST(TruePeakBlock, LimiterQuietStretchesEqualPerSampleProcessing)
{
    struct Case
    {
        DetectionMode detection;
        LimiterMode mode;
        bool enabled;
    };
    const Case cases[] = {{DetectionMode::Peak, LimiterMode::Transparent, true},
                          {DetectionMode::Peak, LimiterMode::Punch, true},
                          {DetectionMode::Rms, LimiterMode::Transparent, true},
                          {DetectionMode::Peak, LimiterMode::Transparent, false}};
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        for (const Case& c : cases)
            for (int channels : {1, 2})
            {
                SCOPED_TRACE(::testing::Message() << "detection " << static_cast<int>(c.detection) << ", mode "
                                                  << static_cast<int>(c.mode) << ", enabled " << c.enabled
                                                  << ", " << channels << " channels");
                TruePeakLimiter block, single;
                block.setExactArithmetic(true); // logarithms as the per-sample form takes them
                for (auto* l : {&block, &single})
                {
                    l->prepare(48000.0, channels, 2.0);
                    l->configure(c.enabled, c.mode, c.detection, -1.0);
                }
                std::mt19937 rng(47);
                std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
                // Bursts well over the ceiling, each followed by a second of quiet programme and of
                // silence, in host blocks of several sizes.
                const int blockSizes[] = {512, 64, 37, 1, 480, 1024};
                int blockIndex = 0;
                for (int burst = 0; burst < 3; ++burst)
                    for (const auto& [seconds, scale] : {std::pair{0.05, 2.0f}, {1.0, 0.2f}, {1.0, 0.0f}})
                    {
                        int left = static_cast<int>(seconds * 48000.0);
                        while (left > 0)
                        {
                            const int length = std::min(left, blockSizes[blockIndex++ % 6]);
                            left -= length;
                            std::vector<std::vector<float>> a(channels, std::vector<float>(length));
                            for (auto& ch : a)
                                for (auto& x : ch)
                                    x = dist(rng) * scale;
                            ASSERT_TRUE(blockEqualsPerSample(block, single, a)) << "block " << blockIndex;
                            ASSERT_TRUE(sameBits(block.getActivity(), single.getActivity())) << "block " << blockIndex;
                            ASSERT_TRUE(sameBits(block.getRmsGainDb(), single.getRmsGainDb()))
                                << "block " << blockIndex;
                        }
                    }
            }
    }
}
