#include "AdaptiveLeveler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
constexpr double fs = 48000.0;

// K-weighted mean square that reads `lufs` on a BS.1770 meter.
double powerOf(double lufs)
{
    return std::pow(10.0, (lufs + 0.691) / 10.0);
}

AdaptiveLeveler makeLeveler(double maxBoost = 12.0, double maxCut = 12.0, int32_t profile = 4,
                            double time = 1.5)
{
    AdaptiveLeveler l;
    l.prepare(fs);
    l.configure(true, -23.0, maxBoost, maxCut, time, profile);
    return l;
}

// Feeds a constant power for `seconds`; returns the sample index (from the start of this call) at
// which the gate first opened, or -1.
long run(AdaptiveLeveler& l, double power, double seconds)
{
    long opened = -1;
    const long n = std::lround(seconds * fs);
    for (long i = 0; i < n; ++i)
    {
        l.computeGain(power);
        if (opened < 0 && !l.isGated())
            opened = i;
    }
    return opened;
}
} // namespace

TEST(AdaptiveLeveler, SteadyProgrammeUnderTheTargetIsLiftedToIt)
{
    // 6 dB under: lands on +6 dB once the slow correction has settled back to 0.
    AdaptiveLeveler six = makeLeveler();
    run(six, powerOf(-29.0), 90.0);
    EXPECT_NEAR(six.getGainDb(), 6.0, 0.01);
    EXPECT_NEAR(six.getCorrectionDb(), 0.0, 0.01);

    // 15 dB under: the boost limit holds. The desired gain is the limit from the moment the gate opens
    // (want >= 15 - 3 dB), so the rise is exactly the release one-pole: 1 - 1/e of the way after 1.5 s.
    AdaptiveLeveler fifteen = makeLeveler();
    const long opened = run(fifteen, powerOf(-38.0), 0.5);
    ASSERT_GT(opened, 0);
    AdaptiveLeveler again = makeLeveler();
    run(again, powerOf(-38.0), (static_cast<double>(opened) + 1.5 * fs) / fs);
    EXPECT_NEAR(again.getGainDb(), 12.0 * (1.0 - std::exp(-1.0)), 0.01);
    run(fifteen, powerOf(-38.0), 30.0);
    EXPECT_NEAR(fifteen.getGainDb(), 12.0, 1e-6);
}

TEST(AdaptiveLeveler, GateFreezesForTheHoldThenDriftsToZero)
{
    AdaptiveLeveler l = makeLeveler();
    run(l, powerOf(-29.0), 60.0);
    ASSERT_NEAR(l.getDesiredGainDb(), 6.0, 0.05);

    // Silence: the gate closes once the 400 ms loudness falls under -47 LUFS (about 1.7 s).
    long closedAt = -1;
    for (long i = 0; i < 3 * 48000 && closedAt < 0; ++i)
    {
        l.computeGain(0.0);
        if (l.isGated())
            closedAt = i;
    }
    ASSERT_GE(closedAt, 0);
    ASSERT_EQ(l.getHoldSamples(), 57600); // 0.8 * 1.5 s
    // While the loudness fell the leveler kept boosting: it closes at the boost limit.
    const double frozen = l.getDesiredGainDb();
    const double correction = l.getCorrectionDb();
    const double distance = frozen - l.getGainDb();
    ASSERT_NEAR(frozen, 12.0, 1e-9);
    for (long i = 1; i < l.getHoldSamples(); ++i)
        l.computeGain(0.0);
    EXPECT_EQ(l.getGatedSamples(), l.getHoldSamples());
    EXPECT_EQ(l.getDesiredGainDb(), frozen);
    EXPECT_EQ(l.getCorrectionDb(), correction); // not touched while gated
    // The gain kept converging to it with the release time (1.2 s of 1.5 s).
    EXPECT_NEAR(frozen - l.getGainDb(), distance * std::exp(-1.2 / 1.5), 0.01);

    run(l, 0.0, 2.0); // 1.5 dB/s
    EXPECT_NEAR(l.getDesiredGainDb(), frozen - 3.0, 1e-6);
    run(l, 0.0, 6.0 + 1e-3);
    EXPECT_EQ(l.getDesiredGainDb(), 0.0);
    run(l, 0.0, 20.0);
    EXPECT_NEAR(l.getGainDb(), 0.0, 1e-3);
}

TEST(AdaptiveLeveler, ZeroLimitsKeepExactlyZero)
{
    AdaptiveLeveler l = makeLeveler(0.0, 0.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> level(-70.0, 0.0);
    for (int block = 0; block < 200; ++block)
    {
        const double p = powerOf(level(rng));
        for (int i = 0; i < 4800; ++i)
            ASSERT_EQ(l.computeGain(p), 0.0f);
    }
}

TEST(AdaptiveLeveler, SwitchingOffGlidesBackWithTheAttackTime)
{
    AdaptiveLeveler l = makeLeveler();
    run(l, powerOf(-38.0), 30.0);
    ASSERT_NEAR(l.getGainDb(), 12.0, 1e-6);
    l.configure(false, -23.0, 12.0, 12.0, 1.5, 4);
    EXPECT_GT(l.computeGain(powerOf(-38.0)), 11.9f); // no jump
    run(l, powerOf(-38.0), 0.18 - 1.0 / fs);         // attack = 0.12 * 1.5 s
    EXPECT_NEAR(l.getGainDb(), 12.0 * std::exp(-1.0), 0.01);
    run(l, powerOf(-38.0), 5.0);
    EXPECT_NEAR(l.getGainDb(), 0.0, 1e-9);
}

TEST(AdaptiveLeveler, OutOfRangeProfileIsUniversal)
{
    auto trace = [](int32_t profile)
    {
        AdaptiveLeveler l = makeLeveler(12.0, 12.0, profile);
        std::vector<float> gains;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> level(-60.0, -10.0);
        for (int block = 0; block < 100; ++block)
        {
            const double p = powerOf(level(rng));
            for (int i = 0; i < 2400; ++i)
                gains.push_back(l.computeGain(p));
        }
        return gains;
    };
    const auto universal = trace(4);
    EXPECT_EQ(trace(5), universal);
    EXPECT_EQ(trace(-1), universal);
    EXPECT_NE(trace(3), universal);
}

TEST(AdaptiveLeveler, SettingChangesKeepTheState)
{
    struct Change
    {
        const char* name;
        double target, time;
        int32_t profile;
        bool coefficientsChange;
    };
    const Change changes[] = {
        {"target", -26.0, 1.5, 4, false}, {"time", -23.0, 3.0, 4, true}, {"profile", -23.0, 1.5, 1, true}};
    for (const Change& c : changes)
    {
        AdaptiveLeveler l = makeLeveler();
        run(l, powerOf(-30.0), 3.0);
        const double fast = l.getFastPower(), slow = l.getSlowPower(), gain = l.getGainDb();
        const double desired = l.getDesiredGainDb(), correction = l.getCorrectionDb();
        const double release = l.getReleaseCoefficient();
        l.configure(true, c.target, 12.0, 12.0, c.time, c.profile);
        EXPECT_EQ(l.getFastPower(), fast) << c.name;
        EXPECT_EQ(l.getSlowPower(), slow) << c.name;
        EXPECT_EQ(l.getGainDb(), gain) << c.name;
        EXPECT_EQ(l.getDesiredGainDb(), desired) << c.name;
        EXPECT_EQ(l.getCorrectionDb(), correction) << c.name;
        EXPECT_EQ(l.getReleaseCoefficient() != release, c.coefficientsChange) << c.name;
        l.computeGain(powerOf(-30.0)); // the new target applies on the next sample
        if (c.target != -23.0)
            EXPECT_NEAR(l.getDesiredGainDb(), 4.0 + l.getCorrectionDb(), 0.05);
    }
    // The profile row follows the index.
    AdaptiveLeveler l = makeLeveler(12.0, 12.0, 3);
    EXPECT_EQ(l.getProfile().transientMaxDb, 5.0);
    EXPECT_EQ(l.getHoldSamples(), static_cast<int64_t>(1.5 * 1.2 * fs));
}
