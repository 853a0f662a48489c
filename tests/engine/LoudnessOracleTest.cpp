// Loudness, loudness range and true peak against libebur128 on generated programmes.
#include "Ebur128Reference.h"
#include "KWeightingFilter.h"
#include "LoudnessMeter.h"
#include "TruePeakDetector.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
using Planar = std::vector<std::vector<float>>;
constexpr double surroundWeight = 1.4125375446227544;

double amplitudeForRms(double rmsDb)
{
    return std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
}

// Builds a programme from segments; each segment writes some channels for some seconds.
struct Programme
{
    std::string name;
    double fs;
    int channels;
    std::vector<double> weights;
    std::vector<int> ebur128Map;
    Planar audio;

    Programme(std::string n, double rate, std::vector<double> w, std::vector<int> map)
        : name(std::move(n)), fs(rate), channels(static_cast<int>(w.size())), weights(std::move(w)),
          ebur128Map(std::move(map)), audio(static_cast<size_t>(channels))
    {
    }

    void segment(double seconds, const std::function<double(long long, int)>& sample)
    {
        const auto n = std::llround(seconds * fs);
        for (int c = 0; c < channels; ++c)
        {
            auto& ch = audio[static_cast<size_t>(c)];
            const auto start = static_cast<long long>(ch.size());
            for (long long i = 0; i < n; ++i)
                ch.push_back(static_cast<float>(sample(start + i, c)));
        }
    }

    void silence(double seconds)
    {
        segment(seconds, [](long long, int) { return 0.0; });
    }

    void sine(double seconds, double frequency, std::vector<double> rmsDbPerChannel, double phase = 0.0)
    {
        segment(seconds,
                [&](long long i, int c)
                {
                    const double level = rmsDbPerChannel[static_cast<size_t>(c)];
                    if (level <= -200.0)
                        return 0.0;
                    return amplitudeForRms(level) *
                           std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / fs + phase);
                });
    }

    // Uniform noise at an RMS level. Band-limited by default: a (1, 2, 1) / 4 smoother puts a zero at
    // Nyquist, as real programmes have little there. Full-band noise separates 4x interpolators by
    // their response near Nyquist rather than by accuracy (see the full-band test below).
    void noise(double seconds, std::vector<double> rmsDbPerChannel, uint32_t seed, bool fullBand = false)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        double w1 = 0.0, w2 = 0.0;
        segment(seconds,
                [&](long long i, int c)
                {
                    if (i == static_cast<long long>(audio[static_cast<size_t>(c)].size()))
                        w1 = w2 = 0.0; // each channel starts its segment from rest
                    const double level = rmsDbPerChannel[static_cast<size_t>(c)];
                    const double w = dist(rng) * std::sqrt(3.0); // unit RMS
                    const double v = fullBand ? w : (0.25 * w + 0.5 * w1 + 0.25 * w2) / std::sqrt(0.375);
                    w2 = w1;
                    w1 = w;
                    return level <= -200.0 ? 0.0 : v * std::pow(10.0, level / 20.0);
                });
    }

    // Noise bursts of `on` seconds separated by `off` seconds of silence.
    void bursts(double seconds, double on, double off, std::vector<double> rmsDbPerChannel, uint32_t seed)
    {
        for (double t = 0.0; t + on + off <= seconds + 1e-9; t += on + off)
        {
            noise(on, rmsDbPerChannel, seed++);
            silence(off);
        }
    }
};

struct OurMeasurement
{
    double integratedLufs = -120.0, maxShortTermLufs = -120.0, loudnessRangeLu = 0.0;
    float truePeak = 0.0f;
};

OurMeasurement measureOurs(const Programme& p)
{
    KWeightingFilter filter;
    filter.prepare(p.fs, p.channels);
    for (int c = 0; c < p.channels; ++c)
        filter.setWeight(c, p.weights[static_cast<size_t>(c)]);
    LoudnessMeter meter;
    meter.prepare(p.fs);
    TruePeakDetector detector;
    detector.prepare(p.channels);

    std::vector<const float*> ptrs;
    for (const auto& ch : p.audio)
        ptrs.push_back(ch.data());
    OurMeasurement m;
    const auto frames = static_cast<int32_t>(p.audio[0].size());
    const int32_t block = meter.getBlockLength();
    for (int32_t i = 0; i < frames; ++i)
    {
        meter.addSample(filter.power(ptrs.data(), p.channels, i));
        m.truePeak = std::max(m.truePeak, detector.estimate(ptrs.data(), p.channels, i));
        // Compare short-term values over full 3 s windows, as libebur128 reports them.
        if ((i + 1) % block == 0 && i + 1 >= 30 * block)
            m.maxShortTermLufs = std::max(m.maxShortTermLufs, meter.shortTermLufs());
    }
    m.integratedLufs = meter.integratedLufs();
    m.loudnessRangeLu = meter.loudnessRangeLu();
    return m;
}

std::vector<Programme> programmes()
{
    const std::vector<int> stereoMap = {EBUR128_LEFT, EBUR128_RIGHT};
    // JUCE's 5.1 order: L R C LFE Ls Rs.
    const std::vector<int> map51 = {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                    EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    const std::vector<double> weights51 = {1.0, 1.0, 1.0, 0.0, surroundWeight, surroundWeight};
    const double off = -300.0;
    std::vector<Programme> list;

    Programme mono("mono 48 kHz tones, steps, gap, inter-sample peaks", 48000.0, {1.0}, {EBUR128_LEFT});
    mono.sine(8.0, 997.0, {-20.0});
    mono.silence(2.0);
    mono.sine(6.0, 100.0, {-14.0});
    mono.sine(6.0, 5000.0, {-30.0});
    mono.sine(3.0, 12000.0, {-4.0}, M_PI / 4.0); // fs/4 at 45 degrees: samples at 0.707 of the peak
    list.push_back(std::move(mono));

    Programme stereo("stereo 44.1 kHz bursts, tones, quiet noise", 44100.0, {1.0, 1.0}, stereoMap);
    stereo.bursts(10.0, 0.5, 0.5, {-18.0, -21.0}, 5);
    stereo.sine(8.0, 3000.0, {-25.0, -31.0});
    stereo.noise(6.0, {-35.0, -35.0}, 9);
    stereo.sine(6.0, 440.0, {-16.0, off});
    list.push_back(std::move(stereo));

    Programme steps("stereo 96 kHz level steps", 96000.0, {1.0, 1.0}, stereoMap);
    for (double level : {-16.0, -22.0, -28.0, -22.0})
        steps.sine(6.0, 997.0, {level, level - 2.0});
    steps.noise(4.0, {-24.0, -24.0}, 21);
    list.push_back(std::move(steps));

    Programme s51("5.1 48 kHz fronts, loud LFE, surrounds", 48000.0, weights51, map51);
    s51.sine(8.0, 997.0, {-23.0, -23.0, -26.0, -6.0, off, off});
    s51.noise(6.0, {off, off, off, -6.0, -30.0, -27.0}, 31);
    s51.sine(6.0, 1000.0, {off, off, off, off, -20.0, -20.0});
    s51.silence(1.0);
    s51.bursts(4.0, 1.0, 1.0, {-28.0, -28.0, -24.0, off, -34.0, -34.0}, 41);
    list.push_back(std::move(s51));

    Programme n51("5.1 44.1 kHz noise and peaks", 44100.0, weights51, map51);
    n51.noise(8.0, {-20.0, -22.0, -24.0, -10.0, -26.0, -28.0}, 51);
    n51.sine(4.0, 11025.0, {-6.0, off, off, off, -9.0, off}, M_PI / 4.0);
    n51.noise(8.0, {-30.0, -30.0, -33.0, -10.0, -36.0, -36.0}, 61);
    list.push_back(std::move(n51));
    return list;
}
} // namespace

TEST(LoudnessOracle, AgreesWithLibebur128)
{
    double worstIntegrated = 0.0, worstShortTerm = 0.0, worstRange = 0.0;
    double worstPeakHigh = 0.0, worstPeakLow = 0.0;
    for (const auto& p : programmes())
    {
        SCOPED_TRACE(p.name);
        const auto ref = ebur128_reference::measure(p.audio, p.fs, p.ebur128Map);
        const auto ours = measureOurs(p);
        const double dI = ours.integratedLufs - ref.integratedLufs;
        const double dS = ours.maxShortTermLufs - ref.maxShortTermLufs;
        const double dR = ours.loudnessRangeLu - ref.loudnessRangeLu;
        const double dP = 20.0 * std::log10(ours.truePeak) - 20.0 * std::log10(ref.truePeak);
        std::printf("%-52s I %8.3f / %8.3f  Smax %8.3f / %8.3f  LRA %6.2f / %6.2f  TP %7.3f / %7.3f dB\n",
                    p.name.c_str(), ours.integratedLufs, ref.integratedLufs, ours.maxShortTermLufs,
                    ref.maxShortTermLufs, ours.loudnessRangeLu, ref.loudnessRangeLu,
                    20.0 * std::log10(ours.truePeak), 20.0 * std::log10(ref.truePeak));
        EXPECT_NEAR(dI, 0.0, 0.1);
        EXPECT_NEAR(dS, 0.0, 0.1);
        EXPECT_NEAR(dR, 0.0, 1.0);
        EXPECT_LE(dP, 0.2);
        EXPECT_GE(dP, -0.4);
        worstIntegrated = std::max(worstIntegrated, std::fabs(dI));
        worstShortTerm = std::max(worstShortTerm, std::fabs(dS));
        worstRange = std::max(worstRange, std::fabs(dR));
        worstPeakHigh = std::max(worstPeakHigh, dP);
        worstPeakLow = std::min(worstPeakLow, dP);
    }
    std::printf("largest differences: integrated %.4f LU, max short-term %.4f LU, LRA %.3f LU, "
                "true peak %+.3f / %+.3f dB\n",
                worstIntegrated, worstShortTerm, worstRange, worstPeakHigh, worstPeakLow);
    RecordProperty("worstIntegratedLu", std::to_string(worstIntegrated));
    RecordProperty("worstShortTermLu", std::to_string(worstShortTerm));
    RecordProperty("worstRangeLu", std::to_string(worstRange));
    RecordProperty("worstTruePeakDb", std::to_string(worstPeakHigh) + " / " + std::to_string(worstPeakLow));
}

// On full-band white noise libebur128's interpolator, which attenuates more near Nyquist, reads lower
// than ours; both read below the peak of the band-limited signal (a 32x long-sinc interpolation puts it
// about 1 dB above ours on such noise). Measured, not a tolerance to meet.
TEST(LoudnessOracle, FullBandNoiseTruePeakReadsAboveLibebur128)
{
    Programme p("stereo 48 kHz full-band noise", 48000.0, {1.0, 1.0}, {EBUR128_LEFT, EBUR128_RIGHT});
    p.noise(3.0, {-12.0, -12.0}, 77, true);
    const auto ref = ebur128_reference::measure(p.audio, p.fs, p.ebur128Map);
    const auto ours = measureOurs(p);
    const double dP = 20.0 * std::log10(ours.truePeak) - 20.0 * std::log10(ref.truePeak);
    std::printf("full-band noise true peak: ours %.3f dBTP, libebur128 %.3f dBTP (%+.3f dB)\n",
                20.0 * std::log10(ours.truePeak), 20.0 * std::log10(ref.truePeak), dP);
    EXPECT_GT(dP, 0.0);
    EXPECT_LT(dP, 1.5);
    EXPECT_NEAR(ours.integratedLufs, ref.integratedLufs, 0.1);
}
