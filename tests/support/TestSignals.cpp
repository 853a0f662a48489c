#include "TestSignals.h"

#include <cmath>
#include <random>

namespace test_signals
{
Planar sine(int channels, double fs, double seconds, double frequency, double amplitude, double phase)
{
    const auto n = static_cast<size_t>(std::llround(fs * seconds));
    Planar out(static_cast<size_t>(channels), std::vector<float>(n));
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
    for (auto& ch : out)
        for (auto& s : ch)
            s = static_cast<float>(dist(rng));
    return out;
}

void append(Planar& a, const Planar& b)
{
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

std::vector<float*> pointers(Planar& a)
{
    std::vector<float*> p;
    for (auto& ch : a)
        p.push_back(ch.data());
    return p;
}
} // namespace test_signals
