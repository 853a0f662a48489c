#include "DemoProgramme.h"

#include "ChannelMapping.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace demo_programme
{
namespace
{
constexpr double twoPi = 6.283185307179586;

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// Transposed direct form II biquad (RBJ cookbook band-pass and low-pass).
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, s1 = 0, s2 = 0;

    static Biquad bandPass(double fs, double f, double q)
    {
        const double w = twoPi * f / fs, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        return {alpha / a0, 0, -alpha / a0, -2 * std::cos(w) / a0, (1 - alpha) / a0};
    }
    static Biquad lowPass(double fs, double f, double q)
    {
        const double w = twoPi * f / fs, alpha = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + alpha;
        return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
    }
    double process(double x)
    {
        const double y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// Speech-like: phrases of syllables separated by pauses; each syllable a voiced buzz with a noise share.
std::vector<float> speech(double fs, size_t n, std::mt19937& rng)
{
    std::vector<float> out(n, 0.0f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto noiseFilter = Biquad::bandPass(fs, 1800.0, 0.6);
    auto voiceFilter = Biquad::lowPass(fs, 3200.0, 0.7);
    double phase = 0.0;

    size_t i = 0;
    while (i < n)
    {
        // A phrase of 1.2 to 3 s, then a pause of 0.25 to 0.7 s.
        const auto phraseEnd = std::min(n, i + static_cast<size_t>(fs * (1.2 + 1.8 * u(rng))));
        const double f0Start = 110.0 + 90.0 * u(rng), f0End = f0Start * (0.8 + 0.3 * u(rng));
        const size_t phraseStart = i;
        while (i < phraseEnd)
        {
            const auto syllable = static_cast<size_t>(fs * (0.12 + 0.14 * u(rng)));
            const double amplitude = 0.5 + 0.5 * u(rng), noiseShare = 0.15 + 0.35 * u(rng);
            for (size_t k = 0; k < syllable && i < phraseEnd; ++k, ++i)
            {
                const double t =
                    static_cast<double>(i - phraseStart) / static_cast<double>(phraseEnd - phraseStart);
                phase += twoPi * (f0Start + (f0End - f0Start) * t) / fs;
                if (phase > twoPi)
                    phase -= twoPi;
                double buzz = 0.0;
                for (int h = 1; h <= 12; ++h)
                    buzz += std::sin(h * phase) / h;
                const double env =
                    std::pow(std::sin(M_PI * static_cast<double>(k) / static_cast<double>(syllable)), 2.0);
                const double voiced = voiceFilter.process(buzz * 0.5);
                const double hiss = noiseFilter.process(gauss(rng));
                out[i] =
                    static_cast<float>(amplitude * env * ((1.0 - noiseShare) * voiced + noiseShare * hiss));
            }
            i += static_cast<size_t>(fs * (0.02 + 0.06 * u(rng))); // gap between syllables
        }
        i += static_cast<size_t>(fs * (0.25 + 0.45 * u(rng))); // pause
    }
    return out;
}

struct Music
{
    std::vector<float> full, bass;
};

// Music-like: a I-vi-IV-V progression, 2 s a chord, harmonics with attack and decay, a bass line and soft
// noise ticks on eighth notes.
Music music(double fs, size_t n, std::mt19937& rng)
{
    static const double chords[4][3] = {{261.63, 329.63, 392.00},  // C
                                        {220.00, 261.63, 329.63},  // Am
                                        {174.61, 220.00, 261.63},  // F
                                        {196.00, 246.94, 293.66}}; // G
    Music m{std::vector<float>(n), std::vector<float>(n)};
    std::normal_distribution<double> gauss(0.0, 1.0);
    auto tickFilter = Biquad::bandPass(fs, 7000.0, 0.8);
    const double chordSeconds = 2.0, tickSeconds = 0.25;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / fs;
        const int chord = static_cast<int>(t / chordSeconds) % 4;
        const double tc = std::fmod(t, chordSeconds);
        const double env = std::min(1.0, tc / 0.03) * (0.6 + 0.4 * std::exp(-tc / 0.4));
        double v = 0.0;
        for (const double f : chords[chord])
            for (int h = 1; h <= 4; ++h)
                v += std::sin(twoPi * f * h * t) * 0.5 / (h * h);
        const double bassF = chords[chord][0] / 2.0;
        const double bass =
            0.8 * std::sin(twoPi * bassF * t) * std::min(1.0, tc / 0.01) * std::exp(-tc / 1.2);
        const double tt = std::fmod(t, tickSeconds);
        const double tick = tickFilter.process(gauss(rng)) * 0.5 * std::exp(-tt / 0.02);
        m.full[i] = static_cast<float>(0.3 * v * env + bass + tick);
        m.bass[i] = static_cast<float>(bass);
    }
    return m;
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

void normalise(std::vector<float>& x, double rmsDb)
{
    const double r = rms(x);
    if (r <= 0.0)
        return;
    const auto g = static_cast<float>(dbToGain(rmsDb) / r);
    for (auto& v : x)
        v *= g;
}

const std::vector<Passage> demoPlan = {{10, true, -30, -30},
                                       {14, false, -20, -20},
                                       {10, true, -40, -40},
                                       {16, false, -32, -18},
                                       {10, true, -25, -25}};
} // namespace

juce::AudioBuffer<float> make(double fs, int numChannels, double seconds, uint32_t seed)
{
    return make(fs, numChannels, seconds, seed, demoPlan);
}

juce::AudioBuffer<float> make(double fs, int numChannels, double seconds, uint32_t seed,
                              const std::vector<Passage>& plan)
{
    const auto total = static_cast<size_t>(std::max(0.0, std::llround(fs * seconds) * 1.0));
    numChannels = std::max(1, numChannels);
    juce::AudioBuffer<float> out(numChannels, static_cast<int>(total));
    out.clear();

    std::mt19937 rng(seed);
    double cycleSeconds = 0.0;
    for (const auto& p : plan)
        cycleSeconds += p.seconds;
    const auto cycle = static_cast<size_t>(std::max<long long>(1, std::llround(fs * cycleSeconds)));
    const auto speakers = channel_mapping::speakersOfMask(channel_mapping::defaultWaveMask(numChannels));

    for (size_t cycleStart = 0; cycleStart < total; cycleStart += cycle)
    {
        double start = 0.0;
        for (const auto& s : plan)
        {
            const double end = start + s.seconds;
            const auto a = cycleStart + static_cast<size_t>(std::llround(start * fs));
            const auto b = std::min(total, cycleStart + static_cast<size_t>(std::llround(end * fs)));
            start = end;
            if (a >= b)
                continue;
            const size_t n = b - a;
            std::vector<float> main, bass;
            if (s.speech)
            {
                main = speech(fs, n, rng);
                normalise(main, 0.0);
            }
            else
            {
                auto m = music(fs, n, rng);
                const double g = 1.0 / std::max(1e-9, rms(m.full));
                main = std::move(m.full);
                bass = std::move(m.bass);
                for (auto& v : main)
                    v = static_cast<float>(v * g);
                for (auto& v : bass)
                    v = static_cast<float>(v * g);
            }
            for (size_t i = 0; i < n; ++i)
            {
                const double t = static_cast<double>(i) / static_cast<double>(n);
                const auto level = static_cast<float>(dbToGain(s.startDb + (s.endDb - s.startDb) * t));
                // Short fades at section edges avoid clicks.
                const double edge = std::min(
                    {1.0, static_cast<double>(i) / (0.01 * fs), static_cast<double>(n - i) / (0.01 * fs)});
                const float x = main[i] * level * static_cast<float>(edge);
                const float lfe = bass.empty() ? 0.0f : bass[i] * level * static_cast<float>(edge);
                for (int c = 0; c < numChannels; ++c)
                {
                    float v = x;
                    if (numChannels > 2)
                    {
                        const int speaker = speakers[static_cast<size_t>(c)];
                        using namespace channel_mapping;
                        if (speaker == lowFrequency)
                            v = 0.5f * lfe;
                        else if (s.speech)
                            v = speaker == frontCentre ? x : 0.0f;
                        else if (speaker == frontCentre)
                            v = 0.3f * x;
                        else if (speaker >= topCentre)
                            v = 0.25f * x;
                        else if (speaker != frontLeft && speaker != frontRight)
                            v = 0.35f * x;
                    }
                    out.setSample(c, static_cast<int>(a + i), v);
                }
            }
        }
    }
    return out;
}
} // namespace demo_programme
