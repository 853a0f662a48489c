#include "EveryVectorPath.h"
#include "KWeightingFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// Gain in dB of the K-weighting at a frequency, measured with a sine through the filter.
double measuredGainDb(double fs, double frequency)
{
    KWeightingFilter k;
    k.prepare(fs, 1);
    const double amplitude = 0.5;
    const int settle = static_cast<int>(fs * 2.0);
    const int length = static_cast<int>(fs * 4.0);
    double sum = 0.0;
    for (int i = 0; i < settle + length; ++i)
    {
        const auto x = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * i / fs));
        const double p = k.power(&x, 1);
        if (i >= settle)
            sum += p;
    }
    return 10.0 * std::log10(sum / length / (amplitude * amplitude / 2.0));
}
} // namespace

TEST(KWeightingFilter, CoefficientsAt48kHzMatchBs1770Table)
{
    KWeightingFilter k;
    k.prepare(48000.0, 2);
    const double shelf[5] = {1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241,
                             0.73248077421585};
    const double highPass[5] = {1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(k.getShelf()[i], shelf[i], 1e-7) << "shelf " << i;
        EXPECT_NEAR(k.getHighPass()[i], highPass[i], 1e-7) << "high pass " << i;
    }
}

TEST(KWeightingFilter, UnpreparedFilterIsIdentityShaped)
{
    const KWeightingFilter k;
    EXPECT_EQ(k.getShelf(), (KWeightingFilter::Coefficients{1.0, 0.0, 0.0, 0.0, 0.0}));
    EXPECT_EQ(k.getHighPass(), (KWeightingFilter::Coefficients{1.0, -2.0, 1.0, 0.0, 0.0}));
}

TEST(KWeightingFilter, ResponseAtEveryRate)
{
    // 997 Hz: +0.691 dB, the offset the loudness formula removes; at 96 kHz the shelf, re-derived for
    // the rate, gives 0.017 dB less. Low frequencies: the high pass (about -13 dB at 20 Hz);
    // 10 kHz: the +4 dB shelf.
    const struct
    {
        double fs, gainAt997, tolerance;
    } cases[] = {{44100.0, 0.691, 0.01}, {48000.0, 0.691, 0.01}, {96000.0, 0.674, 0.005}};
    for (const auto& c : cases)
    {
        const double fs = c.fs;
        SCOPED_TRACE(fs);
        EXPECT_NEAR(measuredGainDb(fs, 997.0), c.gainAt997, c.tolerance);
        const double at20 = measuredGainDb(fs, 20.0);
        const double at100 = measuredGainDb(fs, 100.0);
        EXPECT_LT(at20, -12.5);
        EXPECT_GT(at20, -14.0);
        EXPECT_LT(at20, at100 - 8.0);
        EXPECT_NEAR(measuredGainDb(fs, 10000.0), 4.0, 0.1);
    }
    // DC is removed completely.
    KWeightingFilter k;
    k.prepare(44100.0, 1);
    const float dc = 0.5f;
    double p = 1.0;
    for (int i = 0; i < 44100 * 2; ++i)
        p = k.power(&dc, 1);
    EXPECT_LT(p, 1e-12);
}

TEST(KWeightingFilter, WeightsScaleSumAndZeroWeightStillFilters)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        KWeightingFilter k;
        k.prepare(48000.0, 3);
        k.setWeight(1, 1.4125375446227544);
        k.setWeight(2, 0.0);
        KWeightingFilter single;
        single.prepare(48000.0, 1);
        for (int i = 0; i < 2000; ++i)
        {
            const auto x = static_cast<float>(0.3 * std::sin(0.05 * i));
            const float frame[3] = {x, x, x};
            const double one = single.power(&x, 1);
            ASSERT_NEAR(k.power(frame, 3), one * (1.0 + 1.4125375446227544), 1e-12 * (1.0 + one));
        }
        // The zero-weight channel kept filtering: given weight 1 now, it sums exactly like channel 0.
        k.setWeight(2, 1.0);
        k.setWeight(1, 0.0);
        const float probe[3] = {0.0f, 0.0f, 0.0f};
        const double expected = single.power(probe, 1) * 2.0;
        EXPECT_NEAR(k.power(probe, 3), expected, 1e-15);
        // Fewer channels passed: only those are read and summed.
        const float loud[3] = {0.0f, 0.0f, 1.0f};
        const double before = single.power(probe, 1);
        EXPECT_NEAR(k.power(loud, 1), before, 1e-15);
    }
}

TEST(KWeightingFilter, PrepareKeepsExistingWeightsAndGivesNewChannelsOne)
{
    KWeightingFilter k;
    k.prepare(48000.0, 2);
    k.setWeight(0, 0.0);
    k.setWeight(1, 1.4125375446227544);
    k.prepare(96000.0, 6);
    EXPECT_EQ(k.getNumChannels(), 6);
    EXPECT_EQ(k.getWeight(0), 0.0);
    EXPECT_EQ(k.getWeight(1), 1.4125375446227544);
    for (int c = 2; c < 6; ++c)
        EXPECT_EQ(k.getWeight(c), 1.0);
    k.prepare(48000.0, 0);
    EXPECT_EQ(k.getNumChannels(), 1);
    EXPECT_EQ(k.getWeight(0), 0.0);
}

TEST(KWeightingFilter, ChannelsNotPassedKeepTheirState)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        // Six channels prepared; for a while only the first three are passed. Channels 3..5 (lanes of a
        // partly used group) must resume exactly where they stopped.
        KWeightingFilter k, reference;
        k.prepare(48000.0, 6);
        reference.prepare(48000.0, 6);
        for (int c = 0; c < 6; ++c)
        {
            k.setWeight(c, c == 4 ? 1.0 : 0.0);
            reference.setWeight(c, c == 4 ? 1.0 : 0.0);
        }
        auto frameAt = [](int i)
        {
            std::vector<float> f(6);
            for (int c = 0; c < 6; ++c)
                f[static_cast<size_t>(c)] = static_cast<float>(0.5 * std::sin(0.01 * (c + 1) * i));
            return f;
        };
        for (int i = 0; i < 100; ++i)
        {
            k.power(frameAt(i).data(), 6);
            reference.power(frameAt(i).data(), 6);
        }
        for (int i = 100; i < 150; ++i)
            EXPECT_EQ(k.power(frameAt(i).data(), 3), 0.0); // channel 4 not passed: nothing summed
        for (int i = 100; i < 200; ++i)
            ASSERT_EQ(k.power(frameAt(i).data(), 6), reference.power(frameAt(i).data(), 6)) << i;
    }
}

// The block form keeps the states in registers between samples: every sum must still be the per-sample
// one, bit for bit, for every grouping of channels (two lanes, whole and partial groups of four, an
// LFE-like channel of weight 0) and when a block passes fewer channels than prepared.
TEST(KWeightingFilter, BlockPowersEqualPerSamplePowersBitForBit)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (const int channels : {1, 2, 3, 4, 5, 6, 8, 10, 12})
        {
            KWeightingFilter block, single;
            block.prepare(44100.0, channels);
            single.prepare(44100.0, channels);
            for (int c = 0; c < channels; ++c)
            {
                const double weight = c == 3 ? 0.0 : (c > 3 ? 1.41 : 1.0);
                block.setWeight(c, weight);
                single.setWeight(c, weight);
            }
            int round = 0;
            for (const int length : {1, 2, 63, 64, 65, 7, 200, 33})
            {
                const int passed = round++ % 3 == 2 ? std::max(1, channels - 2) : channels;
                std::vector<std::vector<float>> planar(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length + 4)));
                std::vector<const float*> pointers;
                for (auto& channel : planar)
                {
                    for (float& v : channel)
                        v = dist(rng);
                    pointers.push_back(channel.data());
                }
                std::vector<double> powers(static_cast<size_t>(length));
                block.powers(pointers.data(), passed, 3, length, powers.data());
                for (int i = 0; i < length; ++i)
                {
                    std::vector<float> frame;
                    for (int c = 0; c < channels; ++c)
                        frame.push_back(planar[static_cast<size_t>(c)][static_cast<size_t>(3 + i)]);
                    ASSERT_EQ(powers[static_cast<size_t>(i)], single.power(frame.data(), passed))
                        << channels << " channels (" << passed << " passed), block of " << length << ", sample " << i;
                }
            }
        }
    }
}
