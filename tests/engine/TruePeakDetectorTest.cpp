/*
 * Checks an estimator of peaks between samples, first its filter taps and then the detector that
 * runs them over a history of samples per channel. Every estimate call pushes one sample per
 * channel into that history and returns the largest magnitude found, so results depend on all
 * recent calls and the tests feed samples strictly in order. Known signals (constant, sine,
 * impulse) pin absolute values. The later tests repeat on each supported vector path and compare
 * against single-channel detectors or a plain scalar version.
 */
#include "EveryVectorPath.h"
#include "ScalarTruePeak.h"
#include "TruePeakDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

TEST(TruePeakFilter, MatchesReferenceTapsAndPhaseSums)
{
    const TruePeakFilter f;
    EXPECT_NEAR(f.tap(2, 11), 0.633812, 1e-6);
    EXPECT_NEAR(f.tap(2, 12), 0.633812, 1e-6);
    EXPECT_NEAR(f.tap(2, 10), -0.203360, 1e-6);
    EXPECT_NEAR(f.tap(2, 13), -0.203360, 1e-6);
    EXPECT_NEAR(f.tap(1, 11), 0.899469, 1e-6);
    EXPECT_NEAR(f.tap(1, 12), 0.296984, 1e-6);
    EXPECT_NEAR(f.tap(3, 11), 0.296984, 1e-6);
    EXPECT_NEAR(f.tap(3, 12), 0.899469, 1e-6);
    EXPECT_NEAR(f.phaseSum(1), 0.999754, 1e-6);
    EXPECT_NEAR(f.phaseSum(2), 0.999667, 1e-6);
    EXPECT_NEAR(f.phaseSum(3), 0.999754, 1e-6);
    // Exact equality, not a tolerance: phase 3 has to hold the very same floats as phase 1 in
    // reverse order, for example tap 12 of phase 3 and tap 11 of phase 1, both near 0.899469.
    for (int j = 0; j < 24; ++j)
        EXPECT_EQ(f.tap(3, j), f.tap(1, 23 - j)) << "phase 3 mirrors phase 1 at tap " << j;
    // The taps themselves add up to 1, unlike the values phaseSum returns (0.999754 for phase 1),
    // so the two must not be taken for the same quantity.
    for (int k = 1; k <= 3; ++k)
    {
        double sum = 0.0;
        for (int j = 0; j < 24; ++j)
            sum += f.tap(k, j);
        EXPECT_NEAR(sum, 1.0, 1e-6) << "DC gain of phase " << k;
    }
}

TEST(TruePeakDetector, DcPassesWithUnitGain)
{
    TruePeakDetector d;
    d.prepare(1);
    const float x = 0.5f;
    float e = 0.0f;
    // With 24 taps, 48 samples are enough to push the initial zeros out of the history, leaving
    // only the constant in the sums.
    for (int i = 0; i < 48; ++i)
        e = d.estimate(&x, 1);
    EXPECT_NEAR(e, 0.5f, 1e-6f);
    EXPECT_EQ(d.getLastValue(), e);
}

TEST(TruePeakDetector, QuarterRateSineAt45DegreesReadsFullAmplitude)
{
    TruePeakDetector d;
    d.prepare(1);
    float samplePeak = 0.0f, estimate = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        // The samples run +0.7071, +0.7071, -0.7071, -0.7071, and the true crest of 1.0 lies
        // halfway between two equal samples, where only an interpolated phase can see it.
        const auto x = static_cast<float>(std::sin(M_PI / 2.0 * i + M_PI / 4.0));
        samplePeak = std::max(samplePeak, std::fabs(x));
        const float e = d.estimate(&x, 1);
        // Skips the first 24 estimates, whose windows still contain zeros from before the sine
        // began and could overshoot.
        if (i >= 24)
            estimate = std::max(estimate, e);
    }
    EXPECT_NEAR(samplePeak, 0.70710678f, 1e-6f);
    EXPECT_NEAR(estimate, 1.0f, 1e-4f);
}

TEST(TruePeakDetector, ImpulseGrowsToOneWhenTwelveSamplesOld)
{
    TruePeakDetector d;
    d.prepare(1);
    // Fill with noise, then reset: the history must be zero again.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < 30; ++i)
    {
        const float x = dist(rng);
        d.estimate(&x, 1);
    }
    d.reset();
    EXPECT_EQ(d.getLastValue(), 0.0f);
    std::vector<float> e;
    for (int i = 0; i < 24; ++i)
    {
        const float x = i == 0 ? 1.0f : 0.0f;
        e.push_back(d.estimate(&x, 1));
    }
    for (int i = 1; i <= 12; ++i)
        EXPECT_GE(e[i], e[i - 1]) << "estimate " << i;
    EXPECT_EQ(e[12], 1.0f);
    EXPECT_NEAR(e[11], 0.899469f, 1e-6f); // the 3/4 phase just before the impulse
    for (int i = 0; i < 24; ++i)
        if (i != 12)
            EXPECT_LT(e[i], 1.0f) << "estimate " << i;
}

TEST(TruePeakDetector, MaximumOverTheChannelsPassed)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        constexpr int channels = 5;
        TruePeakDetector multi;
        multi.prepare(channels);
        // One mono detector per channel, each with its own history, gives the expected maximum;
        // the comparison below is exact, so grouping channels into vectors may not change a single
        // result.
        std::vector<TruePeakDetector> single(channels);
        for (auto& s : single)
            s.prepare(1);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int i = 0; i < 500; ++i)
        {
            float frame[channels];
            float expected = 0.0f;
            for (int c = 0; c < channels; ++c)
            {
                frame[c] = dist(rng) * static_cast<float>(c + 1) / channels;
                expected = std::max(expected, single[c].estimate(&frame[c], 1));
            }
            ASSERT_EQ(multi.estimate(frame, channels), expected) << "sample " << i;
        }
        // Fewer channels passed than prepared: only those count. None passed: 0.
        TruePeakDetector d;
        d.prepare(2);
        const float loudQuiet[2] = {0.1f, 0.9f};
        for (int i = 0; i < 30; ++i)
            EXPECT_LT(d.estimate(loudQuiet, 1), 0.2f); // the 0.1 step with its ringing, never the 0.9
        // With no channels passed the result is 0, although the first channel's history is still
        // full of 0.1.
        EXPECT_EQ(d.estimate(loudQuiet, 0), 0.0f);
    }
}

TEST(TruePeakDetector, VectorPathMatchesScalarDefinition)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        for (int channels : {1, 2, 3, 6, 12})
        {
            // Two detectors, one per form of the call: each estimate advances the history, so a
            // shared one would take in every sample twice.
            TruePeakDetector frameDetector, pointerDetector;
            frameDetector.prepare(channels);
            pointerDetector.prepare(channels);
            // The reference borrows the detector's own filter, so a difference can come only from
            // the arithmetic and not from the taps.
            ScalarTruePeak reference(frameDetector.getFilter(), channels);
            std::vector<std::vector<float>> planar(channels, std::vector<float>(2000));
            for (auto& ch : planar)
                for (auto& s : ch)
                    s = dist(rng);
            std::vector<const float*> ptrs;
            for (auto& ch : planar)
                ptrs.push_back(ch.data());
            float worst = 0.0f;
            for (int i = 0; i < 2000; ++i)
            {
                // Sized for the largest channel count in the list above; a larger count there
                // needs a larger array here.
                float frame[12];
                for (int c = 0; c < channels; ++c)
                    frame[c] = planar[c][i];
                const float expected = reference.estimate(frame, channels);
                const float got = frameDetector.estimate(frame, channels);
                ASSERT_EQ(pointerDetector.estimate(ptrs.data(), channels, i), got);
                worst = std::max(worst, std::fabs(got - expected));
            }
            // 24-term sums of products bounded by 1.6: a few ulps of single precision.
            EXPECT_LT(worst, 2e-6f) << channels << " channels";
        }
    }
}
