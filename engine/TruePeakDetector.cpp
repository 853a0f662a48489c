#include "TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 256-bit helper vectors never cross a non-inlined call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr int32_t taps = TruePeakFilter::numTaps;
constexpr int32_t ringStride = 2 * taps;

typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));

inline Vec8 load8(const float* p)
{
    Vec8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline Vec4 fold(Vec8 v)
{
    return Vec4{v[0], v[1], v[2], v[3]} + Vec4{v[4], v[5], v[6], v[7]};
}

// Per channel: three 24-tap dot products over the contiguous history window, then the largest
// magnitude of the delayed sample and the three interpolated values. Vectorised over the taps; the
// partial sums differ from a sequential sum only by single-precision rounding. Cloned for AVX2 with
// an SSE2 default, chosen at load time.
__attribute__((target_clones("arch=haswell", "default"))) float
peakOfChannels(const float* rings, int32_t numChannels, int32_t offset, const float* h)
{
    const Vec8 h1a = load8(h), h1b = load8(h + 8), h1c = load8(h + 16);
    const Vec8 h2a = load8(h + 24), h2b = load8(h + 32), h2c = load8(h + 40);
    const Vec8 h3a = load8(h + 48), h3b = load8(h + 56), h3c = load8(h + 64);
    float peak = 0.0f;
    for (int32_t c = 0; c < numChannels; ++c)
    {
        const float* q = rings + c * ringStride + offset;
        const Vec8 qa = load8(q), qb = load8(q + 8), qc = load8(q + 16);
        const Vec4 a1 = fold(h1a * qa + h1b * qb + h1c * qc);
        const Vec4 a2 = fold(h2a * qa + h2b * qb + h2c * qc);
        const Vec4 a3 = fold(h3a * qa + h3b * qb + h3c * qc);
        const Vec4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        // Horizontal sums of a1, a2, a3 side by side: (y1, y2, y3, 0).
        const Vec4 t1 =
            __builtin_shuffle(a1, a2, Mask4{0, 2, 4, 6}) + __builtin_shuffle(a1, a2, Mask4{1, 3, 5, 7});
        const Vec4 t2 =
            __builtin_shuffle(a3, zero, Mask4{0, 2, 4, 6}) + __builtin_shuffle(a3, zero, Mask4{1, 3, 5, 7});
        const Vec4 y =
            __builtin_shuffle(t1, t2, Mask4{0, 2, 4, 6}) + __builtin_shuffle(t1, t2, Mask4{1, 3, 5, 7});
        const float v = std::max({std::fabs(q[11]), std::fabs(y[0]), std::fabs(y[1]), std::fabs(y[2])});
        peak = std::max(peak, v);
    }
    return peak;
}
} // namespace

void TruePeakDetector::prepare(int32_t channels)
{
    numChannels = std::max(1, channels);
    history.assign(static_cast<size_t>(numChannels) * ringStride, 0.0f);
    reset();
}

void TruePeakDetector::reset()
{
    std::fill(history.begin(), history.end(), 0.0f);
    position = 0;
    lastValue = 0.0f;
}

float TruePeakDetector::estimate(const float* frame, int32_t n)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t c = 0; c < m; ++c)
    {
        float* ring = history.data() + c * ringStride;
        ring[position] = frame[c];
        ring[position + taps] = frame[c];
    }
    return finishSample(m);
}

float TruePeakDetector::estimate(const float* const* channels, int32_t n, int32_t index)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t c = 0; c < m; ++c)
    {
        float* ring = history.data() + c * ringStride;
        const float x = channels[c][index];
        ring[position] = x;
        ring[position + taps] = x;
    }
    return finishSample(m);
}

float TruePeakDetector::finishSample(int32_t m)
{
    if (m <= 0)
    {
        position = (position + 1) % taps;
        return 0.0f;
    }
    // Oldest sample at position + 1, newest at position + 24 in the doubled ring.
    lastValue = peakOfChannels(history.data(), m, position + 1, filter.phaseTaps(1));
    position = (position + 1) % taps;
    return lastValue;
}
