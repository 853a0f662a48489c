// The engine's own CPU dispatch: which vector path it chooses, and every path this CPU supports against
// the baseline, bit for bit, for the true-peak detector (per-sample and block forms) and the
// K-weighting filter, over random multichannel input.
#include "EveryVectorPath.h"
#include "KWeightingFilter.h"
#include "TruePeakDetector.h"
#include "VectorPath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace
{
// Whether the CPU has everything x86-64-v3 needs, asked feature by feature rather than through the
// level test the engine uses. libgcc counts AVX2, FMA and F16C only when the OS saves the AVX state.
bool cpuHasEveryX86_64_v3Feature()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("f16c") &&
           __builtin_cpu_supports("lzcnt") && __builtin_cpu_supports("movbe");
}

// The same for x86-64-v4: everything of v3 and the five AVX-512 parts (counted only when the OS saves
// the AVX-512 state).
bool cpuHasEveryX86_64_v4Feature()
{
    return cpuHasEveryX86_64_v3Feature() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}

// Bit for bit the same (so also +0 against -0), with both values and their bits on failure.
template <typename Float, typename Bits> testing::AssertionResult sameBits(Float got, Float expected)
{
    static_assert(sizeof(Float) == sizeof(Bits), "one integer of the float's size");
    Bits a, b;
    std::memcpy(&a, &got, sizeof a);
    std::memcpy(&b, &expected, sizeof b);
    if (a == b)
        return testing::AssertionSuccess();
    testing::Message m; // one stream, so std::hex holds
    m << got << " (bits 0x" << std::hex << a << ") instead of the baseline's " << expected << " (bits 0x" << b
      << ")";
    return testing::AssertionFailure() << m;
}

testing::AssertionResult sameBits(float got, float expected)
{
    return sameBits<float, uint32_t>(got, expected);
}

testing::AssertionResult sameBits(double got, double expected)
{
    return sameBits<double, uint64_t>(got, expected);
}

const int channelCounts[] = {1, 2, 3, 6, 12};
// Around the vector widths (4 and 8), the ring of 24 samples and the detector's pass of 64 samples.
const int blockLengths[] = {1, 3, 8, 9, 23, 24, 25, 64, 65, 130, 7, 500};
// Full scale, quiet, near the bottom of the normal range (denormal products and states), and loud.
const float scales[] = {1.0f, 1e-3f, 1e-36f, 50.0f};

struct Block
{
    std::vector<std::vector<float>> planar;
    std::vector<const float*> pointers;
    int start = 0;
};

// `length` samples of each channel from `start` on, after a few samples the stages never read.
Block randomBlock(std::mt19937& rng, int channels, int length, float scale, int start)
{
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Block b;
    b.start = start;
    b.planar.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(start + length)));
    for (auto& ch : b.planar)
    {
        for (auto& s : ch)
            s = dist(rng) * scale;
        b.pointers.push_back(ch.data());
    }
    return b;
}

std::vector<float> frameAt(const Block& b, int i)
{
    std::vector<float> frame;
    for (const auto& ch : b.planar)
        frame.push_back(ch[static_cast<size_t>(b.start + i)]);
    return frame;
}

// Fed the same input the same way, one detector per form of input.
struct Detectors
{
    explicit Detectors(int channels)
    {
        for (auto* d : {&frames, &pointers, &each, &maximum})
            d->prepare(channels);
    }

    TruePeakDetector frames, pointers, each, maximum;
};

struct Filters
{
    Filters(int channels, double sampleRate)
    {
        for (auto* f : {&frames, &pointers})
        {
            f->prepare(sampleRate, channels);
            // Unequal weights, including 0 (filtered, never summed) for every third channel.
            for (int c = 0; c < channels; ++c)
                f->setWeight(c, c % 3 == 2 ? 0.0 : 1.0 + 0.41 * (c % 2));
        }
    }

    KWeightingFilter frames, pointers;
};

// Channels passed in a round: mostly all, sometimes fewer than prepared, sometimes none.
int passedIn(int round, int channels)
{
    if (round % 5 == 3)
        return channels - 1;
    if (round % 7 == 5)
        return round % 2 == 0 ? 0 : 1;
    return channels;
}
// A stage set (Detectors, Filters) built while `path` is forced.
template <typename Stages, typename... Args> Stages buildOn(VectorPath path, Args... args)
{
    const vector_path::ForcedPathForTesting forced(path);
    return Stages(args...);
}

// Calls check(block, length, passed) for every block length and scale, on random blocks drawn from
// `seed`; stops at the first fatal failure.
template <typename Check> void forEveryRandomBlock(uint32_t seed, int channels, Check check)
{
    std::mt19937 rng(seed);
    int round = 0;
    for (const int length : blockLengths)
        for (const float scale : scales)
        {
            SCOPED_TRACE(testing::Message() << "block of " << length << " at scale " << scale);
            const int passed = passedIn(round, channels);
            const Block b = randomBlock(rng, channels, length, scale, round % 3);
            ++round;
            check(b, length, passed);
            if (testing::Test::HasFatalFailure())
                return;
        }
}
} // namespace

TEST(VectorPath, BaselineIsAlwaysSupportedAndNamed)
{
    EXPECT_TRUE(vector_path::isSupported(VectorPath::baseline));
    EXPECT_STREQ(vector_path::name(VectorPath::baseline), "baseline");
    EXPECT_STREQ(vector_path::name(VectorPath::x86_64_v3), "x86-64-v3");
    EXPECT_STREQ(vector_path::name(VectorPath::x86_64_v4), "x86-64-v4");
    EXPECT_EQ(vector_path::all[0], VectorPath::baseline);
}

TEST(VectorPath, FastestSupportedPathIsChosenByItself)
{
    // On a CPU with every x86-64-v3 feature (AVX2, FMA, ...) the v3 path must be found, and with AVX-512
    // too the v4 path, and the fastest of them chosen, so the comparisons below cannot silently compare
    // the baseline with itself.
    const bool v3 = cpuHasEveryX86_64_v3Feature(), v4 = cpuHasEveryX86_64_v4Feature();
    EXPECT_EQ(vector_path::isSupported(VectorPath::x86_64_v3), v3);
    EXPECT_EQ(vector_path::isSupported(VectorPath::x86_64_v4), v4);
    const VectorPath fastest = v4 ? VectorPath::x86_64_v4 : v3 ? VectorPath::x86_64_v3 : VectorPath::baseline;
    EXPECT_EQ(vector_path::fastest(), fastest);
    EXPECT_EQ(vector_path::selected(), fastest);
    EXPECT_EQ(supportedVectorPaths().size(), 1u + (v3 ? 1u : 0u) + (v4 ? 1u : 0u));
    std::printf("[ measured ] vector paths supported:");
    for (const VectorPath path : supportedVectorPaths())
        std::printf(" %s", vector_path::name(path));
    std::printf("; chosen: %s\n", vector_path::name(vector_path::fastest()));

    TruePeakDetector detector;
    KWeightingFilter filter;
    EXPECT_EQ(detector.getVectorPath(), fastest);
    EXPECT_EQ(filter.getVectorPath(), fastest);
    detector.prepare(6);
    filter.prepare(48000.0, 6);
    EXPECT_EQ(detector.getVectorPath(), fastest);
    EXPECT_EQ(filter.getVectorPath(), fastest);
}

TEST(VectorPath, ForcedPathHoldsForStagesConstructedOrPreparedWhileForced)
{
    const VectorPath fastest = vector_path::fastest();
    TruePeakDetector before;
    KWeightingFilter filterBefore;
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        {
            const vector_path::ForcedPathForTesting forced(path);
            EXPECT_EQ(vector_path::selected(), path);
            TruePeakDetector constructed;
            KWeightingFilter filter;
            EXPECT_EQ(constructed.getVectorPath(), path);
            EXPECT_EQ(filter.getVectorPath(), path);
            // A stage keeps its kernels until prepared again.
            EXPECT_EQ(before.getVectorPath(), fastest);
            before.prepare(2);
            filterBefore.prepare(48000.0, 2);
            EXPECT_EQ(before.getVectorPath(), path);
            EXPECT_EQ(filterBefore.getVectorPath(), path);
        }
        EXPECT_EQ(vector_path::selected(), fastest);
        before.prepare(2);
        filterBefore.prepare(48000.0, 2);
        EXPECT_EQ(before.getVectorPath(), fastest);
        EXPECT_EQ(filterBefore.getVectorPath(), fastest);
    }
}

TEST(VectorPath, TruePeakDetectorOfEveryPathMatchesTheBaselineBitForBit)
{
    int compared = 0;
    for (const VectorPath path : supportedVectorPaths())
        for (const int channels : channelCounts)
        {
            SCOPED_TRACE(testing::Message() << vector_path::name(path) << ", " << channels << " channels");
            const vector_path::ForcedPathForTesting baseline(VectorPath::baseline);
            Detectors expected(channels);
            Detectors got = buildOn<Detectors>(path, channels);
            for (auto* d : {&got.frames, &got.pointers, &got.each, &got.maximum})
                ASSERT_EQ(d->getVectorPath(), path);
            ASSERT_EQ(expected.frames.getVectorPath(), VectorPath::baseline);

            forEveryRandomBlock(
                static_cast<uint32_t>(1000 + channels), channels,
                [&](const Block& b, int length, int passed)
                {
                    // Per sample, reading frames and reading channel pointers.
                    for (int i = 0; i < length; ++i)
                    {
                        const std::vector<float> frame = frameAt(b, i);
                        ASSERT_TRUE(sameBits(got.frames.estimate(frame.data(), passed),
                                             expected.frames.estimate(frame.data(), passed)))
                            << "sample " << i;
                        ASSERT_TRUE(
                            sameBits(got.pointers.estimate(b.pointers.data(), passed, b.start + i),
                                     expected.pointers.estimate(b.pointers.data(), passed, b.start + i)))
                            << "sample " << i;
                    }
                    ASSERT_TRUE(sameBits(got.frames.getLastValue(), expected.frames.getLastValue()));
                    // Across time: every sample's estimate, and the largest.
                    std::vector<float> each(static_cast<size_t>(length)), expectedEach(each.size());
                    got.each.estimateEach(b.pointers.data(), passed, b.start, length, each.data());
                    expected.each.estimateEach(b.pointers.data(), passed, b.start, length,
                                               expectedEach.data());
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE(
                            sameBits(each[static_cast<size_t>(i)], expectedEach[static_cast<size_t>(i)]))
                            << "sample " << i;
                    ASSERT_TRUE(sameBits(got.each.getLastValue(), expected.each.getLastValue()));
                    const float maximum =
                        got.maximum.estimateMaximum(b.pointers.data(), passed, b.start, length);
                    ASSERT_TRUE(sameBits(maximum, expected.maximum.estimateMaximum(b.pointers.data(), passed,
                                                                                   b.start, length)));
                    ASSERT_TRUE(sameBits(got.maximum.getLastValue(), expected.maximum.getLastValue()));
                });
            ASSERT_FALSE(HasFatalFailure());
            ++compared;
        }
    EXPECT_EQ(compared, static_cast<int>(supportedVectorPaths().size() * std::size(channelCounts)));
}

TEST(VectorPath, KWeightingFilterOfEveryPathMatchesTheBaselineBitForBit)
{
    int compared = 0;
    for (const VectorPath path : supportedVectorPaths())
        for (const int channels : channelCounts)
            for (const double sampleRate : {44100.0, 48000.0, 96000.0})
            {
                SCOPED_TRACE(testing::Message() << vector_path::name(path) << ", " << channels
                                                << " channels at " << sampleRate << " Hz");
                const vector_path::ForcedPathForTesting baseline(VectorPath::baseline);
                Filters expected(channels, sampleRate);
                Filters got = buildOn<Filters>(path, channels, sampleRate);
                ASSERT_EQ(got.frames.getVectorPath(), path);
                ASSERT_EQ(got.pointers.getVectorPath(), path);
                ASSERT_EQ(expected.frames.getVectorPath(), VectorPath::baseline);

                forEveryRandomBlock(
                    static_cast<uint32_t>(2000 + channels), channels,
                    [&](const Block& b, int length, int passed)
                    {
                        for (int i = 0; i < length; ++i)
                        {
                            const std::vector<float> frame = frameAt(b, i);
                            ASSERT_TRUE(sameBits(got.frames.power(frame.data(), passed),
                                                 expected.frames.power(frame.data(), passed)))
                                << "sample " << i;
                            ASSERT_TRUE(
                                sameBits(got.pointers.power(b.pointers.data(), passed, b.start + i),
                                         expected.pointers.power(b.pointers.data(), passed, b.start + i)))
                                << "sample " << i;
                        }
                    });
                ASSERT_FALSE(HasFatalFailure());
                ++compared;
            }
    EXPECT_EQ(compared, static_cast<int>(supportedVectorPaths().size() * std::size(channelCounts) * 3));
}
