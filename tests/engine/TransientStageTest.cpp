/*
 * Feeds a transient stage one absolute peak value per sample and checks the gain in decibels it
 * returns: close to zero once steady programme has settled, a quick dip with slow recovery after a
 * jump from silence, exactly zero for very quiet jumps. Each scenario starts from a freshly
 * prepared and configured stage, because envelopes and gain carry over from sample to sample. The
 * last test also switches a running stage off and compares its release with a closed formula.
 */
#include "TransientStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace
{
constexpr double fs = 48000.0;

TransientStage makeStage(int32_t profile = 4)
{
    TransientStage t;
    t.prepare(fs);
    t.configure(true, ContentProfile::forIndex(profile));
    return t;
}
} // namespace

TEST(TransientStage, SteadySignalsAreNeverAttenuated)
{
    struct Programme
    {
        const char* name;
        std::function<double(long)> peak; // |x| at sample i
    };
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const Programme programmes[] = {
        {"dc", [](long) { return 0.5; }},
        {"sine 1 kHz", [](long i) { return std::fabs(0.9 * std::sin(2.0 * M_PI * 1000.0 * i / fs)); }},
        {"sine 50 Hz", [](long i) { return std::fabs(std::sin(2.0 * M_PI * 50.0 * i / fs)); }},
        {"noise", [&](long) { return std::fabs(uniform(rng)); }},
    };
    for (const Programme& p : programmes)
    {
        TransientStage t = makeStage();
        for (long i = 0; i < 24000; ++i) // onset transient, then let it settle
            t.computeGain(p.peak(i));
        // The 24000 samples above are 0.5 s. From here the gain may only rise, so even a tiny
        // renewed dip fails, and the last value alone then shows how close it came to 0 dB.
        double previous = t.getGainDb();
        for (long i = 24000; i < 96000; ++i)
        {
            const double g = t.computeGain(p.peak(i));
            ASSERT_GE(g, previous) << p.name << " attenuated again at sample " << i;
            previous = g;
        }
        EXPECT_GT(previous, -1e-6) << p.name;
    }
}

TEST(TransientStage, JumpFromSilenceAttenuatesFastAndLetsGo)
{
    TransientStage t = makeStage();
    double deepest = 0.0;
    std::vector<double> gain;
    for (long i = 0; i < 24000; ++i)
    {
        gain.push_back(t.computeGain(0.8));
        deepest = std::min(deepest, gain.back());
    }
    // Turns milliseconds into a sample index: 1 ms is index 48 and 300 ms is index 14400, well
    // inside the 24000 recorded gains.
    auto at = [&](double ms) { return gain[static_cast<size_t>(std::lround(ms * fs / 1000.0))]; };
    EXPECT_NEAR(deepest, -4.0, 1e-3);
    EXPECT_LT(at(1.0), -3.5);   // within about a millisecond
    EXPECT_LT(at(20.0), -1.0);  // still holding while the slow envelope catches up
    EXPECT_GT(at(150.0), -0.1); // let go over tens of milliseconds
    EXPECT_GT(at(300.0), -1e-3);
}

TEST(TransientStage, QuietJumpsAreIgnored)
{
    TransientStage t = makeStage();
    for (long i = 0; i < 4800; ++i)
        ASSERT_EQ(t.computeGain(0.0009), 0.0); // -61 dBFS
}

TEST(TransientStage, ProfileMaximaAndSwitchingOff)
{
    for (int32_t profile = 0; profile < ContentProfile::count; ++profile)
    {
        TransientStage t = makeStage(profile);
        double deepest = 0.0;
        for (long i = 0; i < 4800; ++i)
            deepest = std::min(deepest, t.computeGain(1.0));
        EXPECT_NEAR(deepest, -ContentProfile::forIndex(profile).transientMaxDb, 1e-3) << profile;
    }
    EXPECT_EQ(ContentProfile::forIndex(1).transientMaxDb, 3.0); // "Speech"
    EXPECT_EQ(ContentProfile::forIndex(3).transientMaxDb, 5.0); // "Music"

    // Off (leveler off): the envelopes keep running, the gain returns to 0 dB with the 28 ms coefficient.
    TransientStage t = makeStage();
    for (long i = 0; i < 96; ++i)
        t.computeGain(1.0);
    const double start = t.getGainDb();
    ASSERT_LT(start, -3.9);
    t.configure(false, ContentProfile::forIndex(4));
    const long n = std::lround(0.028 * fs);
    for (long i = 0; i < n; ++i)
        t.computeGain(1.0);
    // One-pole release with the input still at full scale: n is 1344 samples, one time constant,
    // so the gain shrinks to about 0.368 of its start, from about -4 dB to about -1.5 dB.
    const double release = 1.0 - std::exp(-1.0 / (0.028 * fs));
    EXPECT_NEAR(t.getGainDb(), start * std::pow(1.0 - release, static_cast<double>(n)), 1e-9);
}
