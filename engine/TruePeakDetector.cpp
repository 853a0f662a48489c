#include "TruePeakDetector.h"

#include "VectorMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 256-bit helper vectors never cross a non-inlined call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// Helpers are forced inline so the kernels of each vector path below compile them for its instruction set.
#define TP_INLINE inline __attribute__((always_inline))

constexpr int32_t taps = TruePeakFilter::numTaps;
constexpr int32_t ringStride = 2 * taps;
constexpr int32_t wideTapLanes = TruePeakDetector::wideTapLanes;

typedef float Vec8 __attribute__((vector_size(32)));
typedef float Vec4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));
typedef int32_t Mask8 __attribute__((vector_size(32)));

TP_INLINE Vec8 load8(const float* p)
{
    Vec8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

TP_INLINE Vec4 fold(const Vec8& v)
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

TP_INLINE Vec4 load4(const float* p)
{
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Four samples of each of two channels, one channel per half.
TP_INLINE Vec8 join(const float* lo, const float* hi)
{
    return __builtin_shufflevector(load4(lo), load4(hi), 0, 1, 2, 3, 4, 5, 6, 7);
}

TP_INLINE Vec8 absolute(const Vec8& v)
{
    return reinterpret_cast<Vec8>(reinterpret_cast<Mask8>(v) & 0x7fffffff);
}

TP_INLINE Vec8 maximum(const Vec8& a, const Vec8& b)
{
    return a > b ? a : b;
}

// Pairwise sums within each half: (a0 + a1, a2 + a3, b0 + b1, b2 + b3) per four lanes.
TP_INLINE Vec8 pairSums(const Vec8& a, const Vec8& b)
{
    return __builtin_shuffle(a, b, Mask8{0, 2, 8, 10, 4, 6, 12, 14}) +
           __builtin_shuffle(a, b, Mask8{1, 3, 9, 11, 5, 7, 13, 15});
}

// Per channel: enters the sample at `newest` (and its copy 24 further), then three 24-tap dot products
// over the contiguous window starting at newest + 1, and the largest magnitude of the delayed sample
// and the three interpolated values. Vectorised over the taps; the partial sums differ from a
// sequential sum only by single-precision rounding. Channels go in pairs, one per half of a vector,
// with each channel's arithmetic exactly that of the single-channel form below (same products, same
// partial sums, same order), so a channel's estimate does not depend on its neighbours.
template <typename Reader>
TP_INLINE float enterAndEstimate(float* rings, int32_t numChannels, int32_t newest, const float* h,
                                 const float* pairTaps, Reader read)
{
    Vec8 peaks = {};
    int32_t c = 0;
    for (; c + 1 < numChannels; c += 2)
    {
        float* ring0 = rings + c * ringStride;
        float* ring1 = ring0 + ringStride;
        const float x0 = read(c), x1 = read(c + 1);
        const float* q0 = ring0 + newest + 1;
        const float* q1 = ring1 + newest + 1;
        // Taps l .. l + 3 of both channels side by side; the new samples enter the last lanes from
        // registers, read before the stores like the single-channel form.
        const Vec8 qa = join(q0, q1), qb = join(q0 + 4, q1 + 4);
        const Vec8 qc = join(q0 + 8, q1 + 8), qd = join(q0 + 12, q1 + 12);
        const Vec8 qe = join(q0 + 16, q1 + 16);
        const Vec8 xs = {x0, x0, x0, x0, x1, x1, x1, x1};
        const Vec8 qf = __builtin_shuffle(join(q0 + 20, q1 + 20), xs, Mask8{0, 1, 2, 11, 4, 5, 6, 15});
        const Vec8 delayed = {q0[11], q1[11], 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        ring0[newest] = ring0[newest + taps] = x0;
        ring1[newest] = ring1[newest + taps] = x1;
        Vec8 a[3];
        for (int32_t k = 0; k < 3; ++k)
        {
            const float* t = pairTaps + k * 48;
            const Vec8 low = load8(t) * qa + load8(t + 16) * qc + load8(t + 32) * qe;
            const Vec8 high = load8(t + 8) * qb + load8(t + 24) * qd + load8(t + 40) * qf;
            a[k] = low + high;
        }
        const Vec8 y = pairSums(pairSums(a[0], a[1]), pairSums(a[2], Vec8{}));
        peaks = maximum(peaks, maximum(absolute(y), absolute(delayed)));
    }
    // Largest lane as a tree (the maximum does not depend on the order).
    const Vec8 m4 = maximum(peaks, __builtin_shuffle(peaks, Mask8{4, 5, 6, 7, 4, 5, 6, 7}));
    const Vec8 m2 = maximum(m4, __builtin_shuffle(m4, Mask8{2, 3, 2, 3, 2, 3, 2, 3}));
    float peak = std::max(m2[0], m2[1]);
    if (c < numChannels)
    {
        const Vec8 h1a = load8(h), h1b = load8(h + 8), h1c = load8(h + 16);
        const Vec8 h2a = load8(h + 24), h2b = load8(h + 32), h2c = load8(h + 40);
        const Vec8 h3a = load8(h + 48), h3b = load8(h + 56), h3c = load8(h + 64);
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

typedef float Vec16 __attribute__((vector_size(64)));
typedef int32_t Mask16 __attribute__((vector_size(64)));

using vector_memory::load;

TP_INLINE Vec16 absolute(const Vec16& v)
{
    return reinterpret_cast<Vec16>(reinterpret_cast<Mask16>(v) & 0x7fffffff);
}

TP_INLINE Vec16 maximum(const Vec16& a, const Vec16& b)
{
    return a > b ? a : b;
}

TP_INLINE Vec4 absolute(const Vec4& v)
{
    return reinterpret_cast<Vec4>(reinterpret_cast<Mask4>(v) & 0x7fffffff);
}

TP_INLINE Vec4 maximum(const Vec4& a, const Vec4& b)
{
    return a > b ? a : b;
}

template <int32_t Lanes> struct TimeLanes;
template <> struct TimeLanes<4>
{
    using V = Vec4;
    using M = Mask4;
    static constexpr V index = {0.0f, 1.0f, 2.0f, 3.0f};
    static TP_INLINE float largest(const V& v)
    {
        const V m2 = maximum(v, __builtin_shuffle(v, M{2, 3, 2, 3}));
        return std::max(m2[0], m2[1]);
    }
};
template <> struct TimeLanes<8>
{
    using V = Vec8;
    using M = Mask8;
    static constexpr V index = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f};
    static TP_INLINE float largest(const V& v)
    {
        const V m4 = maximum(v, __builtin_shuffle(v, M{4, 5, 6, 7, 4, 5, 6, 7}));
        const V m2 = maximum(m4, __builtin_shuffle(m4, M{2, 3, 2, 3, 2, 3, 2, 3}));
        return std::max(m2[0], m2[1]);
    }
};
template <> struct TimeLanes<16>
{
    using V = Vec16;
    using M = Mask16;
    static constexpr V index = {0.0f, 1.0f, 2.0f,  3.0f,  4.0f,  5.0f,  6.0f,  7.0f,
                                8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};
    static TP_INLINE float largest(const V& v)
    {
        const V m8 = maximum(v, __builtin_shuffle(v, M{8, 9, 10, 11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13, 14, 15}));
        return TimeLanes<8>::largest(Vec8{m8[0], m8[1], m8[2], m8[3], m8[4], m8[5], m8[6], m8[7]});
    }
};

// The three phases' sums of one vector of samples, each ((a0 + a4) + (a1 + a5)) + ((a2 + a6) + (a3 + a7))
// with a_l = (t_l q_l + t_l+8 q_l+8) + t_l+16 q_l+16, the order of the per-sample forms. The phases go in
// lockstep, so each window vector is loaded once for all three and every partial sum stays in a register
// (the tap vectors are read from memory as operands): 24 window loads per vector of samples instead of 72,
// and no partial sum through the stack. Evaluating the same tree in another order changes no bit.
template <typename V, int32_t Lanes> TP_INLINE void phaseSums(const float* q, const float* wideTaps, V (&y)[3])
{
    constexpr int32_t phaseStride = taps * Lanes;
    V left[3], right[3];
#pragma GCC unroll 4
    for (int32_t l = 0; l < 4; ++l)
    {
        const V q0 = load<V>(q + l), q1 = load<V>(q + l + 8), q2 = load<V>(q + l + 16);
        const V r0 = load<V>(q + l + 4), r1 = load<V>(q + l + 12), r2 = load<V>(q + l + 20);
#pragma GCC unroll 3
        for (int32_t k = 0; k < 3; ++k)
        {
            const float* t = wideTaps + k * phaseStride;
            const V a = load<V>(t + l * Lanes) * q0 + load<V>(t + (l + 8) * Lanes) * q1 +
                        load<V>(t + (l + 16) * Lanes) * q2;
            const V b = load<V>(t + (l + 4) * Lanes) * r0 + load<V>(t + (l + 12) * Lanes) * r1 +
                        load<V>(t + (l + 20) * Lanes) * r2;
            const V pair = a + b; // a_l + a_l+4
            if (l == 0)
                left[k] = pair;
            else if (l == 1)
                left[k] = left[k] + pair;
            else if (l == 2)
                right[k] = pair;
            else
                y[k] = left[k] + (right[k] + pair);
        }
    }
}

// Estimates of up to blockChunk consecutive samples of each of `channels` channels, `Lanes` consecutive
// samples per vector: the line of channel c starts at lines + c * lineStride and holds the 23 samples
// before them, then the `count` samples, then at least 16 more readable floats. Each estimate uses
// exactly the products and partial sums of the per-sample forms above, in the same order, so it is bit
// for bit the estimate those would return, whatever the vector width. All channels in one call, so what
// the compiler hoists out of the loops is loaded once per chunk. Returns the largest estimate; `last`
// receives the largest estimate of the last sample, and perSample (if not null) the larger of its own
// value and each sample's estimates.
template <int32_t Lanes>
TP_INLINE float enterBlockOfChannels(const float* lines, int32_t lineStride, int32_t channels, int32_t count,
                                     const float* wideTaps, float* last, float* perSample)
{
    using V = typename TimeLanes<Lanes>::V;
    using M = typename TimeLanes<Lanes>::M;
    V peaks = {};
    float newest = 0.0f;
    for (int32_t c = 0; c < channels; ++c)
    {
        const float* line = lines + c * lineStride;
        // No branch on the last vector inside the loop: GCC's -O3 path splitting would duplicate the
        // loop body around it and spill the partial sums.
        V lastMasked = {};
        for (int32_t i = 0; i < count; i += Lanes)
        {
            const float* q = line + i; // lane L: the window of sample i + L is q[L .. L + 23]
            V y[3];
            phaseSums<V, Lanes>(q, wideTaps, y);
            const V e = maximum(maximum(absolute(load<V>(q + 11)), absolute(y[0])),
                                maximum(absolute(y[1]), absolute(y[2])));
            const float valid = static_cast<float>(count - i);
            const V masked = reinterpret_cast<V>(reinterpret_cast<M>(e) & (TimeLanes<Lanes>::index < valid));
            lastMasked = masked;
            peaks = maximum(peaks, masked);
            if (perSample != nullptr)
            {
                const V merged = maximum(load<V>(perSample + i), masked);
                std::memcpy(perSample + i, &merged, sizeof merged);
            }
        }
        if (count > 0)
            newest = std::max(newest, lastMasked[(count - 1) % Lanes]);
    }
    *last = newest;
    return TimeLanes<Lanes>::largest(peaks);
}

// The largest |x[i]| as its bit pattern: for magnitudes the patterns order as the values do, with
// infinity above every finite value and NaN above infinity. Integer maxima vectorise where float ones
// (with their NaN rules) do not.
TP_INLINE uint32_t largestMagnitude(const float* x, int32_t count)
{
    uint32_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        uint32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= 0x7fffffffu;
        largest = largest > bits ? largest : bits;
    }
    return largest;
}

// The entry points, compiled once per vector path (VectorPath.h); each compiles the helpers above for
// its own instruction set.
#define TRUE_PEAK_KERNELS(TARGET)                                                                            \
    TARGET float estimateFrame(float* rings, int32_t numChannels, int32_t newest, const float* h,            \
                               const float* pairTaps, const float* frame)                                    \
    {                                                                                                        \
        return enterAndEstimate(rings, numChannels, newest, h, pairTaps, FrameReader{frame});                \
    }                                                                                                        \
    TARGET float estimatePointers(float* rings, int32_t numChannels, int32_t newest, const float* h,         \
                                  const float* pairTaps, const float* const* channels, int32_t index)        \
    {                                                                                                        \
        return enterAndEstimate(rings, numChannels, newest, h, pairTaps, PointerReader{channels, index});    \
    }                                                                                                        \
    TARGET float estimateBlock(const float* lines, int32_t lineStride, int32_t channels, int32_t count,      \
                               const float* wideTaps, float* last, float* perSample)                         \
    {                                                                                                        \
        return enterBlockOfChannels<timeLanes>(lines, lineStride, channels, count, wideTaps, last, perSample);    \
    }                                                                                                        \
    TARGET uint32_t largestMagnitudeBits(const float* x, int32_t count)                                      \
    {                                                                                                        \
        return largestMagnitude(x, count);                                                                   \
    }

// Consecutive samples per vector of the block kernel: one register of the path's instruction set (SSE2's
// 16 registers hold the kernel's partial sums only at four lanes).
TIDEMARK_CONSTANT_FOR_EVERY_VECTOR_PATH(int32_t, timeLanes, 4, 8, 16)

TIDEMARK_KERNELS_FOR_EVERY_VECTOR_PATH(TRUE_PEAK_KERNELS)
} // namespace

struct TruePeakDetector::Kernels
{
    VectorPath path;
    decltype(&baseline_path::estimateFrame) estimateFrame;
    decltype(&baseline_path::estimatePointers) estimatePointers;
    decltype(&baseline_path::estimateBlock) estimateBlock;
    decltype(&baseline_path::largestMagnitudeBits) largestMagnitudeBits;
    int32_t timeLanes; // samples per vector of estimateBlock, and copies of each tap it reads
};

namespace
{
#define TRUE_PEAK_KERNEL_ENTRY(path, ns)                                                                     \
    {                                                                                                        \
        path, &ns::estimateFrame, &ns::estimatePointers, &ns::estimateBlock, &ns::largestMagnitudeBits,     \
            ns::timeLanes                                                                                    \
    }

constexpr TruePeakDetector::Kernels kernelTables[vector_path::count] =
    TIDEMARK_KERNEL_TABLE_FOR_EVERY_VECTOR_PATH(TRUE_PEAK_KERNEL_ENTRY);
} // namespace

TruePeakDetector::TruePeakDetector() : kernels(&vector_path::select(kernelTables))
{
    // Per phase: taps 0-3, 4-7, 8-11, ..., 20-23, each four repeated for the two halves of a vector.
    for (int32_t k = 0; k < TruePeakFilter::numPhases; ++k)
        for (int32_t group = 0; group < 6; ++group)
            for (int32_t lane = 0; lane < 8; ++lane)
                pairTaps[k * 48 + group * 8 + lane] = filter.tap(k + 1, group * 4 + lane % 4);
    spreadWideTaps();
    // |y| <= sum |h| * max |x| for each phase, and the delayed sample itself is one of the candidates.
    // A computed sum of 24 single-precision products is within about 1.5e-6 of it, relatively: the
    // margin of 1e-3 covers that many times over.
    double largestSum = 1.0;
    for (int32_t k = 1; k <= TruePeakFilter::numPhases; ++k)
    {
        double sum = 0.0;
        for (int32_t j = 0; j < taps; ++j)
            sum += std::fabs(static_cast<double>(filter.tap(k, j)));
        largestSum = std::max(largestSum, sum);
    }
    estimateBound = largestSum * (1.0 + 1e-3);
}

void TruePeakDetector::spreadWideTaps()
{
    // Every tap repeated across a vector of the block kernel in use (8 or 16 consecutive samples of
    // one channel), so its table takes no more cache than it reads.
    const int32_t lanes = kernels->timeLanes;
    for (int32_t k = 0; k < TruePeakFilter::numPhases; ++k)
        for (int32_t j = 0; j < taps; ++j)
            for (int32_t lane = 0; lane < lanes; ++lane)
                wideTaps[(k * taps + j) * lanes + lane] = filter.tap(k + 1, j);
}

void TruePeakDetector::prepare(int32_t channels)
{
    kernels = &vector_path::select(kernelTables);
    spreadWideTaps();
    numChannels = std::max(1, channels);
    history.assign(static_cast<size_t>(numChannels) * ringStride, 0.0f);
    lines.assign(static_cast<size_t>(numChannels) * lineStride, 0.0f);
    reset();
}

VectorPath TruePeakDetector::getVectorPath() const
{
    return kernels->path;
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
    lastValue = kernels->estimateFrame(history.data(), m, newest, filter.phaseTaps(1), pairTaps, frame);
    return lastValue;
}

float TruePeakDetector::estimate(const float* const* channels, int32_t n, int32_t index)
{
    const int32_t m = std::min(n, numChannels);
    const int32_t newest = advance();
    if (m <= 0)
        return 0.0f;
    lastValue =
        kernels->estimatePointers(history.data(), m, newest, filter.phaseTaps(1), pairTaps, channels, index);
    return lastValue;
}

float TruePeakDetector::estimateMaximum(const float* const* channels, int32_t n, int32_t start, int32_t count)
{
    return enterBlock(channels, n, start, count, nullptr, -1.0f);
}

void TruePeakDetector::estimateEach(const float* const* channels, int32_t n, int32_t start, int32_t count,
                                    float* estimates)
{
    enterBlock(channels, n, start, count, estimates, -1.0f);
}

float TruePeakDetector::raiseMaximum(const float* const* channels, int32_t n, int32_t start, int32_t count,
                                     float floor)
{
    const float kept = lastValue;
    const float largest = enterBlock(channels, n, start, count, nullptr, floor);
    lastValue = kept;
    return std::max(floor, largest);
}

void TruePeakDetector::estimateEachAbove(const float* const* channels, int32_t n, int32_t start, int32_t count,
                                         float* estimates, float floor)
{
    const float kept = lastValue;
    enterBlock(channels, n, start, count, estimates, floor);
    lastValue = kept;
}

int32_t TruePeakDetector::keepChannelsAbove(double floor, int32_t m, int32_t length)
{
    // Each line's largest magnitude; a value that is not finite or could overflow a sum keeps every line.
    double bounds[TruePeakDetector::maxBoundChannels];
    if (m > maxBoundChannels)
        return m;
    constexpr float tameLimit = 1e30f;
    uint32_t tameBits;
    std::memcpy(&tameBits, &tameLimit, sizeof tameBits);
    for (int32_t c = 0; c < m; ++c)
    {
        const uint32_t bits = kernels->largestMagnitudeBits(lines.data() + c * lineStride, length);
        if (bits > tameBits) // NaN and infinity too
            return m;
        float largest;
        std::memcpy(&largest, &bits, sizeof largest);
        bounds[c] = estimateBound * static_cast<double>(largest) + 1e-30; // the 1e-30 covers underflow
    }
    // The lines that may exceed the floor, moved together in channel order.
    int32_t kept = 0;
    for (int32_t c = 0; c < m; ++c)
        if (!(bounds[c] <= floor))
        {
            if (kept != c)
                std::copy(lines.data() + c * lineStride, lines.data() + (c + 1) * lineStride,
                          lines.data() + kept * lineStride);
            ++kept;
        }
    return kept;
}

float TruePeakDetector::enterBlock(const float* const* channels, int32_t n, int32_t start, int32_t count,
                                   float* estimates, float floor)
{
    const int32_t m = std::min(n, numChannels);
    float peak = 0.0f;
    for (int32_t done = 0; done < count;)
    {
        const int32_t chunk = std::min(count - done, blockChunk);
        // Per-sample maxima over the channels, padded to whole vectors (only when they are asked for).
        float perSample[blockChunk + wideTapLanes];
        float* merged = nullptr;
        if (estimates != nullptr)
        {
            std::fill(perSample, perSample + chunk + wideTapLanes, 0.0f);
            merged = perSample;
        }
        if (m > 0)
        {
            // Per channel: the 23 newest samples of the ring, oldest first, then the new ones and zero
            // padding.
            for (int32_t c = 0; c < m; ++c)
            {
                float* line = lines.data() + c * lineStride;
                const float* ring = history.data() + c * ringStride;
                const float* input = channels[c] + start + done;
                std::copy(ring + position + 1, ring + position + taps, line);
                std::copy(input, input + chunk, line + taps - 1);
                std::fill(line + taps - 1 + chunk, line + taps - 1 + chunk + wideTapLanes, 0.0f);
            }
            int32_t estimated = m;
            if (floor >= 0.0f)
                estimated = keepChannelsAbove(static_cast<double>(floor), m, taps - 1 + chunk);
            if (estimated > 0)
                peak = std::max(peak, kernels->estimateBlock(lines.data(), lineStride, estimated, chunk, wideTaps,
                                                             &lastValue, merged));
            // The newest samples enter at ring positions first.., in at most two runs; the rest of the
            // chunk is never read from the ring.
            const int32_t first = std::max(0, chunk - taps);
            const int32_t at = (position + first) % taps;
            const int32_t run = std::min(chunk - first, taps - at);
            for (int32_t c = 0; c < m; ++c)
            {
                float* ring = history.data() + c * ringStride;
                const float* input = channels[c] + start + done;
                for (int32_t k = 0; k < run; ++k)
                    ring[at + k] = ring[at + k + taps] = input[first + k];
                for (int32_t k = run; k < chunk - first; ++k)
                    ring[at + k - taps] = ring[at + k] = input[first + k];
            }
        }
        if (estimates != nullptr)
            std::copy(perSample, perSample + chunk, estimates + done);
        position = (position + chunk) % taps;
        done += chunk;
    }
    return peak;
}
