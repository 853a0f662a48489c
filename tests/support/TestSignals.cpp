/*
 * Builds planar float programmes whose length is the rounded product of rate and seconds, and
 * offers helpers to join, scale and hand them on. The random ones seed a local generator on each
 * call, so no state passes between calls and equal arguments repeat the same samples within one
 * build. Longer programmes are made by generating parts and appending them.
 */
#include "TestSignals.h"

#include <cmath>
#include <random>

namespace test_signals
{
Planar sine(int channels, double fs, double seconds, double frequency, double amplitude, double phase)
{
    const auto n = static_cast<size_t>(std::llround(fs * seconds));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
    // Radians per sample: 1000 Hz at 48000 Hz gives 2 pi / 48, a cycle of 48 samples.
    const double step = 2.0 * M_PI * frequency / fs;
    for (size_t i = 0; i < n; ++i)
    {
        const auto v = static_cast<float>(amplitude * std::sin(phase + step * static_cast<double>(i)));
        for (auto& ch : out)
            ch[i] = v;
    }
    return out;
}

Planar noise(int channels, double fs, double seconds, double amplitude, uint32_t seed)
{
    const auto n = static_cast<size_t>(std::llround(fs * seconds));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    // One channel is filled completely before the next, so the channels differ, and the first is
    // the same whatever the channel count.
    for (auto& ch : out)
        for (auto& s : ch)
            s = static_cast<float>(dist(rng));
    return out;
}

Planar speechLike(int channels, double fs, double seconds, double rmsDbfs, uint32_t seed)
{
    const auto n = static_cast<size_t>(std::llround(fs * seconds));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Two-pole band-pass around 500 Hz and a gentle high-frequency tilt: a voice-like spectrum.
    const double f0 = 500.0, q = 0.7;
    const double w0 = 2.0 * M_PI * f0 / fs, alpha = std::sin(w0) / (2.0 * q);
    // The middle feed-forward coefficient is zero, which is why the filter line below has no x1
    // term.
    const double b0 = alpha, b2 = -alpha, a0 = 1.0 + alpha, a1 = -2.0 * std::cos(w0), a2 = 1.0 - alpha;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    const double level = std::pow(10.0, rmsDbfs / 20.0) * 2.2; // band-pass and envelope lose ~7 dB
    double syllablePhase = 0.0, syllableRate = 4.0;
    size_t pauseLeft = 0, phraseLeft = static_cast<size_t>(fs * 2.5);
    for (size_t i = 0; i < n; ++i)
    {
        // Both lengths are drawn together, but the pause of 0.3 to 0.8 s runs first, because
        // phraseLeft counts down only once pauseLeft is 0.
        if (phraseLeft == 0)
        {
            pauseLeft = static_cast<size_t>(fs * (0.3 + 0.5 * uniform(rng)));
            phraseLeft = static_cast<size_t>(fs * (1.5 + 2.5 * uniform(rng)));
        }
        double envelope = 0.0;
        if (pauseLeft > 0)
            --pauseLeft;
        else
        {
            --phraseLeft;
            syllablePhase += syllableRate / fs;
            // At 4 syllables a second and 48000 Hz a syllable lasts 12000 samples. The new rate is
            // drawn at the wrap, where the squared sine is zero, so the change makes no step in
            // the envelope.
            if (syllablePhase >= 1.0)
            {
                syllablePhase -= 1.0;
                syllableRate = 3.0 + 3.0 * uniform(rng);
            }
            envelope = std::pow(std::sin(M_PI * syllablePhase), 2.0);
        }
        // Noise and filter run on through the pauses, so the filter is already settled when a
        // phrase starts.
        const double x = white(rng);
        const double y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        const auto v = static_cast<float>(level * envelope * y);
        for (size_t c = 0; c < out.size(); ++c)
            out[c][i] = c == 0 ? v : static_cast<float>(v * 0.9);
    }
    return out;
}

Planar musicLike(int channels, double fs, double seconds, double peakDbfs, uint32_t seed)
{
    const auto n = static_cast<size_t>(std::llround(fs * seconds));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double chords[4][3] = {{220.0, 277.18, 329.63}, {196.0, 246.94, 293.66}, {174.61, 220.0, 261.63}, {164.81, 207.65, 246.94}};
    const double peak = std::pow(10.0, peakDbfs / 20.0);
    const double beat = 0.5; // seconds
    for (size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / fs;
        // Each chord lasts 4 s and the four repeat: t = 17 s gives 4, then 4 % 4 = 0, the first
        // chord again.
        const auto chord = static_cast<size_t>(t / 4.0) % 4;
        // Slow dynamics: 12 dB swell over 16 s.
        const double swell = std::pow(10.0, (-12.0 + 12.0 * 0.5 * (1.0 - std::cos(2.0 * M_PI * t / 16.0))) / 20.0);
        double v = 0.0;
        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 4; ++h)
                v += std::sin(2.0 * M_PI * chords[chord][k] * h * t) / (h * h);
        // Each note's harmonics sum to at most 1 + 1/4 + 1/9 + 1/16 = 1.42, so three notes times
        // 0.16 stay below 0.69; with the 0.35 burst the bound is about 1.03 times the peak.
        v *= 0.16;
        // Percussive accent on every beat: a decaying noise burst.
        const double sinceBeat = std::fmod(t, beat);
        v += 0.35 * uniform(rng) * std::exp(-sinceBeat / 0.03);
        const auto s = static_cast<float>(peak * swell * v);
        for (size_t c = 0; c < out.size(); ++c)
            out[c][i] = c % 2 == 0 ? s : static_cast<float>(s * 0.95);
    }
    return out;
}

void append(Planar& a, const Planar& b)
{
    // An empty target takes over b's channel layout. Otherwise only the channels both have are
    // joined.
    if (a.empty())
    {
        a = b;
        return;
    }
    for (size_t c = 0; c < a.size() && c < b.size(); ++c)
        a[c].insert(a[c].end(), b[c].begin(), b[c].end());
}

void scale(Planar& a, double gain)
{
    for (auto& ch : a)
        for (auto& s : ch)
            s = static_cast<float>(s * gain);
}

// The pointers refer to a's own storage, so they go stale once a channel reallocates, as append
// can cause.
std::vector<float*> pointers(Planar& a)
{
    std::vector<float*> p;
    for (auto& ch : a)
        p.push_back(ch.data());
    return p;
}
} // namespace test_signals
