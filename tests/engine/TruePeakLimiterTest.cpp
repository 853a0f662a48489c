#include "ReferenceTruePeak.h"
#include "TruePeakDetector.h"
#include "TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace
{
using Planar = std::vector<std::vector<float>>;

double dbOf(double a)
{
    return 20.0 * std::log10(a);
}

TruePeakLimiter makeLimiter(double fs, int channels, LimiterMode mode = LimiterMode::Transparent,
                            DetectionMode detection = DetectionMode::Peak, double ceiling = -1.0,
                            bool on = true)
{
    TruePeakLimiter l;
    l.configure(on, mode, detection, ceiling);
    l.prepare(fs, channels, 2.0);
    return l;
}

// Runs planar audio through the limiter; returns the output and, per sample, the applied gain.
Planar run(TruePeakLimiter& l, Planar audio, std::vector<double>* gains = nullptr)
{
    std::vector<float*> ptrs;
    for (auto& c : audio)
        ptrs.push_back(c.data());
    for (size_t i = 0; i < audio[0].size(); ++i)
    {
        l.processSample(ptrs.data(), static_cast<int32_t>(ptrs.size()), static_cast<int32_t>(i));
        if (gains)
            gains->push_back(l.getGain());
    }
    return audio;
}

// Sine on every channel, channel c starting at phase c * channelPhase.
Planar sine(int channels, double fs, double seconds, double f, double amplitude, double channelPhase = 1.0)
{
    const auto n = static_cast<size_t>(std::lround(seconds * fs));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            out[static_cast<size_t>(c)][i] = static_cast<float>(
                amplitude * std::sin(2.0 * M_PI * f * static_cast<double>(i) / fs + channelPhase * c));
    return out;
}
} // namespace

TEST(ReferenceTruePeak, ResolvesKnownInterSamplePeaks)
{
    // fs/4 at 45 degrees: samples at +-0.7071, true peak 1.
    std::vector<float> quarter(4000);
    for (size_t i = 0; i < quarter.size(); ++i)
        quarter[i] = static_cast<float>(std::sin(M_PI / 2.0 * static_cast<double>(i) + M_PI / 4.0));
    EXPECT_NEAR(reference_true_peak::truePeak(quarter, 200, 3800), 1.0, 2e-4);
    // A 19 kHz tone at 48 kHz with an awkward phase: peak 0.9 within 0.001 dB.
    std::vector<float> high(4000);
    for (size_t i = 0; i < high.size(); ++i)
        high[i] =
            static_cast<float>(0.9 * std::sin(2.0 * M_PI * 19000.0 / 48000.0 * static_cast<double>(i) + 0.1));
    EXPECT_NEAR(dbOf(reference_true_peak::truePeak(high, 200, 3800)), dbOf(0.9), 1e-3);
}

TEST(TruePeakLimiter, DelayAndTransparencyBelowTheKnee)
{
    struct Rate
    {
        double fs;
        int lookAhead;
    };
    for (const Rate r : {Rate{44100.0, 88}, Rate{48000.0, 96}, Rate{96000.0, 192}})
    {
        for (bool on : {true, false})
        {
            TruePeakLimiter l = makeLimiter(r.fs, 2, LimiterMode::Transparent, DetectionMode::Peak, -1.0, on);
            ASSERT_EQ(l.getLookAhead(), r.lookAhead);
            ASSERT_EQ(l.getDelay(), r.lookAhead + 13);
            // Peaks of -4.4 dBTP (onset ringing included) stay under the knee at -2.5 dBTP; switched
            // off, even +6 dB passes untouched.
            const Planar in = sine(2, r.fs, 0.2, 1234.5, on ? 0.6 : 2.0);
            std::vector<double> gains;
            const Planar out = run(l, in, &gains);
            const size_t d = static_cast<size_t>(l.getDelay());
            for (size_t c = 0; c < 2; ++c)
                for (size_t i = 0; i < in[0].size(); ++i)
                {
                    // Nothing leaves before `delay` samples have gone in: silence until then.
                    const float expected = i < d ? 0.0f : in[c][i - d];
                    ASSERT_EQ(out[c][i], expected) << r.fs << " on " << on << " sample " << i;
                }
            for (double g : gains)
                ASSERT_EQ(g, 1.0);
            EXPECT_EQ(l.getGainDb(), 0.0f);
        }
    }
}

TEST(TruePeakLimiter, KneeRequirement)
{
    const double c = -1.0, k = 1.5;
    auto atDb = [](double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); };
    struct Case
    {
        float truePeak;
        double knee, expected, tolerance;
    };
    const Case cases[] = {
        {atDb(c), k, -0.375, 1e-6},          // at the ceiling
        {atDb(c + 0.75), k, -0.84375, 1e-6}, // 0.75 dB over
        {atDb(c - 1.5), k, 0.0, 1e-6},       // knee start
        {atDb(c - 3.0), k, 0.0, 0.0},        // well under
        {atDb(c + 1.5), k, -1.5, 1e-6},      // knee end: brought to the ceiling
        {atDb(c + 6.0), k, -6.0, 1e-6},      // above the knee: exactly to the ceiling
        {1e-9f, k, 0.0, 0.0},                // silence floor
        {HUGE_VALF, k, 0.0, 0.0},            // non-finite overshoot asks for nothing
        {atDb(c + 2.0), 0.0, -2.0, 1e-6},    // no knee
        {atDb(c - 0.5), 0.0, 0.0, 0.0},
    };
    for (const Case& t : cases)
        EXPECT_NEAR(TruePeakLimiter::requirementDb(t.truePeak, c, t.knee), t.expected, t.tolerance)
            << t.truePeak << " knee " << t.knee;
    EXPECT_EQ(TruePeakLimiter::requirementDb(std::nanf(""), c, k), 0.0);
}

TEST(TruePeakLimiter, IsolatedPeakGainShape)
{
    const double fs = 48000.0;
    const int peakAt = 1000; // input index P
    Planar in(1, std::vector<float>(3000, 0.0f));
    in[0][peakAt] = 2.0f;
    TruePeakLimiter l = makeLimiter(fs, 1);
    std::vector<double> gains;
    run(l, in, &gains);
    const int d = l.getDelay(), e = l.getLookAhead();
    auto gainAt = [&](int outputTime) { return gains[static_cast<size_t>(outputTime + d)]; };

    // The detector sees the impulse itself at P and, interpolated, the point a quarter sample before it
    // from P - 1; further neighbours stay under the knee.
    TruePeakDetector det;
    det.prepare(1);
    std::vector<float> estimate;
    for (float x : in[0])
        estimate.push_back(det.estimate(&x, 1));
    const float before = estimate[static_cast<size_t>(peakAt - 1 + 12)];
    ASSERT_EQ(estimate[static_cast<size_t>(peakAt + 12)], 2.0f);
    ASSERT_GT(before, 1.7f);
    const double atPeak = std::pow(10.0, TruePeakLimiter::requirementDb(2.0f, -1.0, 1.5) / 20.0);
    const double atBefore = std::pow(10.0, TruePeakLimiter::requirementDb(before, -1.0, 1.5) / 20.0);
    EXPECT_NEAR(dbOf(atPeak), -1.0 - dbOf(2.0), 1e-6);

    for (int t = 0; t < peakAt - 1 - e; ++t)
        ASSERT_EQ(gainAt(t), 1.0) << t;
    EXPECT_NEAR(gainAt(peakAt - 1 - e), atBefore, 1e-6);
    for (int t = peakAt - e; t <= peakAt; ++t) // falls at once, holds while the peak is in the window
        ASSERT_NEAR(gainAt(t), atPeak, 1e-6) << t;
    // Releases from P + 1: in dB a one-pole step of the fast release (1.8 ms) per sample.
    const double r = std::exp(-1.0 / (0.0018 * fs));
    for (int n = 1; n <= 200; ++n)
        ASSERT_NEAR(dbOf(gainAt(peakAt + n)), dbOf(atPeak) * std::pow(r, n), 1e-6) << n;
    // The output sample at the peak lands on the ceiling.
    Planar again(1, std::vector<float>(3000, 0.0f));
    again[0][peakAt] = 2.0f;
    TruePeakLimiter l2 = makeLimiter(fs, 1);
    const Planar out = run(l2, again);
    EXPECT_NEAR(dbOf(out[0][static_cast<size_t>(peakAt + d)]), -1.0, 1e-5);
}

TEST(TruePeakLimiter, RmsCeilingReducesLoudSteadySignals)
{
    // A -3 dBFS sine in quadrature on two channels: true peak under the knee, and a constant mean square
    // over the channels of -6.02 dB, so the mean-square follower settles on it exactly.
    struct Case
    {
        LimiterMode mode;
        DetectionMode detection;
        double expectedDb; // ceiling - headroom - mean square, when negative
    };
    const Case cases[] = {{LimiterMode::Transparent, DetectionMode::Rms, -1.0 - 6.0 + 3.0 + 3.0103},
                          {LimiterMode::Punch, DetectionMode::Rms, 0.0},
                          {LimiterMode::Transparent, DetectionMode::Peak, 0.0}};
    for (const Case& c : cases)
    {
        TruePeakLimiter l = makeLimiter(48000.0, 2, c.mode, c.detection);
        std::vector<double> gains;
        run(l, sine(2, 48000.0, 2.0, 1000.0, std::pow(10.0, -3.0 / 20.0), M_PI / 2.0), &gains);
        double lowest = 1.0, highest = 0.0;
        for (size_t i = gains.size() - 4800; i < gains.size(); ++i)
        {
            lowest = std::min(lowest, gains[i]);
            highest = std::max(highest, gains[i]);
        }
        EXPECT_NEAR(dbOf(lowest), c.expectedDb, 0.01)
            << static_cast<int>(c.mode) << static_cast<int>(c.detection);
        EXPECT_NEAR(dbOf(highest), c.expectedDb, 0.01)
            << static_cast<int>(c.mode) << static_cast<int>(c.detection);
    }
}

TEST(TruePeakLimiter, LongLimitingSlowsTheRelease)
{
    const double fs = 48000.0;
    struct Case
    {
        double burstSeconds, releaseSeconds;
    };
    for (const Case c : {Case{0.004, 0.0018}, Case{0.06, 0.03}})
    {
        Planar in = sine(1, fs, c.burstSeconds + 0.1, 1000.0, 1.5);
        const size_t end = static_cast<size_t>(std::lround(c.burstSeconds * fs));
        std::fill(in[0].begin() + static_cast<long>(end), in[0].end(), 0.0f);
        TruePeakLimiter l = makeLimiter(fs, 1);
        std::vector<double> gains;
        run(l, in, &gains);
        // Well after the burst has left the window, each step is g <- g^R (a one-pole step in dB).
        const size_t at = end + static_cast<size_t>(l.getDelay()) + 40;
        ASSERT_LT(gains[at], 0.999);
        const double step = std::log(gains[at + 1]) / std::log(gains[at]);
        EXPECT_NEAR(step, std::exp(-1.0 / (c.releaseSeconds * fs)), 1e-9) << c.burstSeconds;
    }
}

namespace
{
// Audio-band programmes: everything is confined to 20 Hz - 20 kHz like real programme material.
constexpr double audioBand = 20000.0;

std::vector<float> normalisedTo(std::vector<double> x, double peak)
{
    double largest = 0.0;
    for (double v : x)
        largest = std::max(largest, std::fabs(v));
    std::vector<float> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<float>(x[i] * peak / largest);
    return out;
}

// Additive synthesis of the harmonics k * f (k = 1, 2, ...) inside the audio band with amplitude a(k).
std::vector<double> harmonics(double fs, size_t n, double f, const std::function<double(int)>& a)
{
    std::vector<double> x(n, 0.0);
    for (int k = 1; k * f <= std::min(audioBand, 0.5 * fs); ++k)
    {
        const double amplitude = a(k);
        if (amplitude == 0.0)
            continue;
        for (size_t i = 0; i < n; ++i)
            x[i] += amplitude * std::sin(2.0 * M_PI * k * f * static_cast<double>(i) / fs);
    }
    return x;
}

// White noise through a 257-tap Blackman-windowed sinc low-pass at 20 kHz.
std::vector<double> audioBandNoise(double fs, size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> white(n);
    for (double& v : white)
        v = u(rng);
    constexpr int half = 128;
    const double fc = std::min(audioBand, 0.5 * fs) / fs;
    std::vector<double> h(2 * half + 1);
    for (int j = -half; j <= half; ++j)
    {
        const double t = 2.0 * fc * j;
        const double sinc = j == 0 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
        const double w =
            0.42 + 0.5 * std::cos(M_PI * j / (half + 1)) + 0.08 * std::cos(2.0 * M_PI * j / (half + 1));
        h[static_cast<size_t>(j + half)] = sinc * w;
    }
    std::vector<double> y(n, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (int j = -half; j <= half; ++j)
        {
            const long k = static_cast<long>(i) + j;
            if (k >= 0 && k < static_cast<long>(n))
                y[i] += h[static_cast<size_t>(j + half)] * white[static_cast<size_t>(k)];
        }
    return y;
}
} // namespace

TEST(TruePeakLimiter, OutputTruePeakStaysAtTheCeiling)
{
    // The 4x detector cannot see every inter-sample peak; measured at 16x the output may exceed the
    // ceiling slightly: a few hundredths of a dB on tones, square and saw, up to about 0.4 dB on noise.
    // Rms detection applies the look-ahead requirement without hold or release, so its gain jumps back
    // right after each peak and the gain steps themselves add inter-sample overshoot.
    const double ceiling = -1.0;
    const double overCeiling = std::pow(10.0, (ceiling + 12.0) / 20.0);
    struct Programme
    {
        const char* name;
        double boundDb;    // allowed overshoot over the ceiling, Peak detection
        double rmsBoundDb; // the same with Rms detection, whose gain is not smoothed (see below)
        std::function<std::vector<float>(double fs, size_t n)> make;
    };
    const Programme programmes[] = {
        {"square 1 kHz, 0 dBFS", 0.1, 0.1,
         [](double fs, size_t n)
         {
             return normalisedTo(
                 harmonics(fs, n, 1000.0, [](int k) { return k % 2 ? 4.0 / (M_PI * k) : 0.0; }), 1.0);
         }},
        {"saw 440 Hz, 0 dBFS", 0.1, 0.5,
         [](double fs, size_t n)
         {
             return normalisedTo(
                 harmonics(fs, n, 440.0, [](int k) { return (k % 2 ? 2.0 : -2.0) / (M_PI * k); }), 1.0);
         }},
        {"fs/4 at 45 deg, +3 dBTP", 0.1, 0.1,
         [](double, size_t n)
         {
             std::vector<double> x(n);
             for (size_t i = 0; i < n; ++i)
                 x[i] = std::sin(M_PI / 2.0 * static_cast<double>(i) + M_PI / 4.0);
             return normalisedTo(x, 1.0);
         }},
        {"drum-like noise bursts", 0.5, 2.0,
         [overCeiling](double fs, size_t n)
         {
             std::vector<double> x = audioBandNoise(fs, n, 7);
             for (size_t i = 0; i < n; ++i)
                 x[i] *= std::exp(-std::fmod(static_cast<double>(i) / fs, 0.125) / 0.02);
             return normalisedTo(x, overCeiling);
         }},
        {"noise +12 dB", 0.5, 2.0,
         [overCeiling](double fs, size_t n) { return normalisedTo(audioBandNoise(fs, n, 42), overCeiling); }},
    };
    for (const Programme& p : programmes)
    {
        double worst[2] = {-100.0, -100.0}; // per detection mode
        for (double fs : {44100.0, 48000.0, 96000.0})
        {
            const size_t n = static_cast<size_t>(0.3 * fs);
            Planar in(2, p.make(fs, n));
            for (float& v : in[1])
                v *= -0.8f; // linked channels: the second follows the first's gain
            for (LimiterMode mode : {LimiterMode::Transparent, LimiterMode::Punch})
                for (DetectionMode detection : {DetectionMode::Peak, DetectionMode::Rms})
                {
                    TruePeakLimiter l = makeLimiter(fs, 2, mode, detection, ceiling);
                    const Planar out = run(l, in);
                    // Skip the silent start-up samples, and keep the reference kernel clear of the
                    // step into the signal and of the abrupt end of the buffer. The second
                    // channel is the first scaled by 0.8, so the first holds the peak.
                    const size_t margin = 2 * reference_true_peak::halfLength;
                    const double peak = reference_true_peak::truePeak(
                        out[0], static_cast<size_t>(l.getDelay()) + margin, n - margin);
                    const double overshoot = dbOf(peak) - ceiling;
                    const bool rms = detection == DetectionMode::Rms;
                    worst[rms] = std::max(worst[rms], overshoot);
                    EXPECT_LT(overshoot, rms ? p.rmsBoundDb : p.boundDb)
                        << p.name << " fs " << fs << " mode " << static_cast<int>(mode) << " detection "
                        << static_cast<int>(detection);
                }
        }
        std::printf("limiter: %-24s worst 16x true peak over the ceiling: Peak %+.3f dB, Rms %+.3f dB\n",
                    p.name, worst[0], worst[1]);
    }
}
