#include "DeClipper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int delay = DeClipper::delaySamples;

// Runs a mono signal through, followed by enough silence to flush the delay; returns the output
// shifted back by the delay, so out[i] lines up with in[i].
std::vector<float> runMono(DeClipper& d, const std::vector<float>& in)
{
    std::vector<float> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size() + delay; ++i)
    {
        const float x = i < in.size() ? in[i] : 0.0f;
        float y = 0.0f;
        d.processSample(&x, &y, 1);
        if (i >= static_cast<size_t>(delay))
            out.push_back(y);
    }
    return out;
}

DeClipper makeDeClipper(bool enabled, int channels = 1)
{
    DeClipper d;
    d.prepare(channels);
    d.setEnabled(enabled);
    return d;
}
} // namespace

TEST(DeClipper, OffIsAnExactDelayOf128AndStartsSilent)
{
    DeClipper d = makeDeClipper(false, 3);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.5f,
                                               1.5f); // includes flat-free "clips" the stage must ignore
    std::vector<std::vector<float>> in(3, std::vector<float>(2000));
    for (auto& ch : in)
        for (auto& s : ch)
            s = dist(rng);
    for (int i = 0; i < 100; ++i) // a real flat run too
        in[1][500 + i] = 1.0f;

    for (int pass = 0; pass < 2; ++pass) // the second pass checks reset
    {
        for (int i = 0; i < 2000; ++i)
        {
            float frame[3] = {in[0][i], in[1][i], in[2][i]};
            d.processSample(frame, frame, 3); // in place
            for (int c = 0; c < 3; ++c)
            {
                const float expected = i < delay ? 0.0f : in[c][i - delay];
                ASSERT_EQ(frame[c], expected) << "sample " << i << " channel " << c;
            }
        }
        d.reset();
    }
}

TEST(DeClipper, RebuiltClippedSineIsCloserToTheOriginal)
{
    const double fs = 48000.0, f = 437.0, amplitude = 1.15;
    const float clip = 0.98f;
    std::vector<float> clean(9600), clipped(9600);
    for (size_t i = 0; i < clean.size(); ++i)
    {
        clean[i] =
            static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / fs + 0.3));
        clipped[i] = std::clamp(clean[i], -clip, clip);
    }
    DeClipper d = makeDeClipper(true);
    const auto out = runMono(d, clipped);

    double errorClipped = 0.0, errorRebuilt = 0.0, positiveCrest = 0.0, negativeCrest = 0.0;
    for (size_t i = 0; i < clean.size(); ++i)
    {
        if (std::fabs(clipped[i]) < 0.97f)
            ASSERT_EQ(out[i], clipped[i]) << "sample under the clip level changed at " << i;
        else
            EXPECT_EQ(std::signbit(out[i]), std::signbit(clipped[i])) << i;
        errorClipped += std::pow(clipped[i] - clean[i], 2.0);
        errorRebuilt += std::pow(out[i] - clean[i], 2.0);
        positiveCrest = std::max(positiveCrest, static_cast<double>(out[i]));
        negativeCrest = std::min(negativeCrest, static_cast<double>(out[i]));
    }
    const double reductionDb = 10.0 * std::log10(errorClipped / errorRebuilt);
    std::printf("de-clipper: squared error of the clipped sine reduced by %.1f dB\n", reductionDb);
    EXPECT_GT(reductionDb, 10.0);
    // The crests rise above the clip level again, towards the original amplitude, with their own sign.
    EXPECT_GT(positiveCrest, 1.05);
    EXPECT_LT(negativeCrest, -1.05);
    EXPECT_LE(positiveCrest, 2.0);
}

TEST(DeClipper, LoneSamplesNeedFullScale)
{
    // Neighbours 0.3 0.5 [x] 0.5 0.3: the Hermite arc over the span of 2 gives 0.6 at its middle.
    struct Case
    {
        float peak;
        float expected;
    };
    for (const Case& c : {Case{0.98f, 0.98f}, Case{1.0f, 0.6f}, Case{-1.0f, -0.6f}, Case{1.2f, 0.6f}})
    {
        const float s = c.peak > 0 ? 1.0f : -1.0f;
        const std::vector<float> in = {0.0f,   0.1f * s, 0.3f * s, 0.5f * s,
                                       c.peak, 0.5f * s, 0.3f * s, 0.1f * s};
        DeClipper d = makeDeClipper(true);
        const auto out = runMono(d, in);
        EXPECT_NEAR(out[4], c.expected, 1e-6f) << "peak " << c.peak;
        for (size_t i = 0; i < in.size(); ++i)
            if (i != 4)
                EXPECT_EQ(out[i], in[i]);
    }
}

TEST(DeClipper, LoudPassageWithoutFlatNeighboursIsUntouched)
{
    std::vector<float> in(600, 0.0f);
    for (int i = 0; i < 200; ++i) // all above 0.97, neighbours at least 0.005 apart
        in[static_cast<size_t>(200 + i)] = (i % 2 == 0) ? 0.975f + 0.001f * static_cast<float>(i % 7) : 0.99f;
    DeClipper d = makeDeClipper(true);
    EXPECT_EQ(runMono(d, in), in);
}

TEST(DeClipper, OnlyRunsItCanBridgeAreRebuilt)
{
    // A flat run of `length` samples at 1.0 after a ramp: a run sample k (0-based) is rebuilt only with at
    // most 128 clipped predecessors and at most 120 clipped successors inside the run.
    for (int length : {2, 121, 200, 300})
    {
        std::vector<float> in(1000, 0.0f);
        for (int i = 0; i < 100; ++i)
            in[static_cast<size_t>(100 + i)] = 0.009f * static_cast<float>(i); // up to 0.891
        for (int i = 0; i < length; ++i)
            in[static_cast<size_t>(200 + i)] = 1.0f;
        for (int i = 0; i < 100; ++i)
            in[static_cast<size_t>(200 + length + i)] = 0.891f - 0.009f * static_cast<float>(i);
        DeClipper d = makeDeClipper(true);
        const auto out = runMono(d, in);
        int rebuilt = 0;
        for (int k = 0; k < length; ++k)
        {
            const bool changed = out[static_cast<size_t>(200 + k)] != 1.0f;
            const bool bridgeable = k <= 128 && (length - 1 - k) <= 120;
            EXPECT_EQ(changed, bridgeable) << "length " << length << " sample " << k;
            rebuilt += changed ? 1 : 0;
        }
        if (length <= 121)
            EXPECT_EQ(rebuilt, length);
    }
}

// The engine hands the de-clipper whole chunks, in place. Blocks of every awkward length (around the
// delay and the ring), with hard-clipped runs, lone full-scale samples and quiet stretches, switched on
// and off on the way, must give exactly what sample-by-sample calls give; some blocks are given as
// samples to check the two kinds of call hand over.
TEST(DeClipper, BlocksEqualSampleBySampleCallsBitForBit)
{
    constexpr int channels = 3;
    const int total = 48000;
    std::vector<std::vector<float>> in(channels, std::vector<float>(static_cast<size_t>(total)));
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < total; ++i)
        {
            const double loud = (i / 3000) % 3 == 0 ? 0.1 : 1.6; // quiet stretches between clipped ones
            const double x = loud * std::sin(2.0 * M_PI * (180.0 + 70.0 * c) * i / 48000.0) + noise(rng);
            in[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                i % 997 == 0 ? 1.0f : static_cast<float>(std::clamp(x, -1.0, 1.0));
        }

    DeClipper block = makeDeClipper(true, channels), single = makeDeClipper(true, channels);
    std::vector<std::vector<float>> viaBlocks = in, expected(channels, std::vector<float>(static_cast<size_t>(total)));
    const int lengths[] = {1, 64, 127, 128, 129, 300, 1000, 5, 256, 319, 320, 321};
    int rebuilt = 0;
    for (int start = 0, k = 0; start < total; ++k)
    {
        const int length = std::min(lengths[k % 12], total - start);
        const bool enabled = k % 17 != 16;
        block.setEnabled(enabled);
        single.setEnabled(enabled);
        for (int i = start; i < start + length; ++i)
        {
            float x[channels], y[channels];
            for (int c = 0; c < channels; ++c)
                x[c] = in[static_cast<size_t>(c)][static_cast<size_t>(i)];
            single.processSample(x, y, channels);
            for (int c = 0; c < channels; ++c)
                expected[static_cast<size_t>(c)][static_cast<size_t>(i)] = y[c];
        }
        float* pointers[channels];
        for (int c = 0; c < channels; ++c)
            pointers[c] = viaBlocks[static_cast<size_t>(c)].data() + start;
        if (k % 9 == 4)
            for (int i = 0; i < length; ++i)
            {
                float x[channels];
                for (int c = 0; c < channels; ++c)
                    x[c] = pointers[c][i];
                block.processSample(x, x, channels);
                for (int c = 0; c < channels; ++c)
                    pointers[c][i] = x[c];
            }
        else
            block.processBlock(pointers, pointers, channels, length); // in place, as the engine calls it
        start += length;
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < total; ++i)
        {
            const auto at = static_cast<size_t>(i);
            ASSERT_EQ(viaBlocks[static_cast<size_t>(c)][at], expected[static_cast<size_t>(c)][at])
                << "channel " << c << ", sample " << i;
            rebuilt += i >= delay && expected[static_cast<size_t>(c)][at] != in[static_cast<size_t>(c)][at - delay];
        }
    EXPECT_GT(rebuilt, 1000) << "clipped runs were redrawn";
}
