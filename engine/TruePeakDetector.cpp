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
typedef int32_t Mask8 __attribute__((vector_size(32)));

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

struct FrameReader
{
    const float* frame;
    float operator()(int32_t c) const { return frame[c]; }
};

struct PointerReader
{
    const float* const* channels;
    int32_t index;
    float operator()(int32_t c) const { return channels[c][index]; }
};

// Per channel: enters the sample at `newest` (and its copy 24 further), then three 24-tap dot products
// over the contiguous window starting at newest + 1, and the largest magnitude of the delayed sample
// and the three interpolated values. Vectorised over the taps; the partial sums differ from a
// sequential sum only by single-precision rounding.
template <typename Reader>
inline float enterAndEstimate(float* rings, int32_t numChannels, int32_t newest, const float* h, Reader read)
{
    const Vec8 h1a = load8(h), h1b = load8(h + 8), h1c = load8(h + 16);
    const Vec8 h2a = load8(h + 24), h2b = load8(h + 32), h2c = load8(h + 40);
    const Vec8 h3a = load8(h + 48), h3b = load8(h + 56), h3c = load8(h + 64);
    float peak = 0.0f;
    for (int32_t c = 0; c < numChannels; ++c)
    {
        // The window is read before the new sample is stored (it enters the last lane from a register),
        // so no load waits on a narrower store still in flight.
        float* ring = rings + c * ringStride;
        const float x = read(c);
        const float* q = ring + newest + 1;
        const Vec8 qa = load8(q), qb = load8(q + 8);
        const Vec8 qc = __builtin_shuffle(load8(q + 16), x - Vec8{}, Mask8{0, 1, 2, 3, 4, 5, 6, 8});
        const float delayed = q[11];
        ring[newest] = ring[newest + taps] = x;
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
        const float v = std::max(std::max(std::fabs(delayed), std::fabs(y[0])),
                                 std::max(std::fabs(y[1]), std::fabs(y[2])));
        peak = std::max(peak, v);
    }
    return peak;
}

// Cloned for x86-64-v3 (AVX2, FMA) with an SSE2 default, chosen at load time.
__attribute__((target_clones("arch=x86-64-v3", "default"))) float
estimateFrame(float* rings, int32_t numChannels, int32_t newest, const float* h, const float* frame)
{
    return enterAndEstimate(rings, numChannels, newest, h, FrameReader{frame});
}

__attribute__((target_clones("arch=x86-64-v3", "default"))) float
estimatePointers(float* rings, int32_t numChannels, int32_t newest, const float* h,
                 const float* const* channels, int32_t index)
{
    return enterAndEstimate(rings, numChannels, newest, h, PointerReader{channels, index});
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
    const int32_t newest = advance();
    if (m <= 0)
        return 0.0f;
    lastValue = estimateFrame(history.data(), m, newest, filter.phaseTaps(1), frame);
    return lastValue;
}

float TruePeakDetector::estimate(const float* const* channels, int32_t n, int32_t index)
{
    const int32_t m = std::min(n, numChannels);
    const int32_t newest = advance();
    if (m <= 0)
        return 0.0f;
    lastValue = estimatePointers(history.data(), m, newest, filter.phaseTaps(1), channels, index);
    return lastValue;
}
