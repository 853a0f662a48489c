#include "KWeightingFilter.h"

#include "EngineMath.h"
#include "VectorMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 256-bit helper vectors never cross a non-inlined call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// Helpers are forced inline so the kernels of each vector path below compile them for its instruction set.
#define KW_INLINE inline __attribute__((always_inline))

constexpr int32_t lanes = 4;

typedef double Vec4d __attribute__((vector_size(32)));
typedef double Vec2d __attribute__((vector_size(16)));

using vector_memory::load;
using vector_memory::store;

// Reads one channel's sample of the current multichannel sample.
struct FrameReader
{
    const float* frame;
    double operator()(int32_t c) const { return static_cast<double>(frame[c]); }
};

struct PointerReader
{
    const float* const* channels;
    int32_t index;
    double operator()(int32_t c) const { return static_cast<double>(channels[c][index]); }
};

// Both biquads (transposed direct form II) on a vector of lanes, each lane exactly the per-channel
// recursion, with the four states t of one group of channels. Returns the filtered samples.
template <typename Vec> KW_INLINE Vec filterStep(const double* k, const Vec& x, Vec (&t)[4])
{
    const Vec b0 = k[0] - Vec{}, b1 = k[1] - Vec{}, b2 = k[2] - Vec{}, a1 = k[3] - Vec{}, a2 = k[4] - Vec{},
              c1 = k[5] - Vec{}, c2 = k[6] - Vec{}, two = 2.0 - Vec{};
    const Vec y1 = b0 * x + t[0];
    t[0] = b1 * x - a1 * y1 + t[1];
    t[1] = b2 * x - a2 * y1;
    const Vec y2 = y1 + t[2];
    t[2] = -two * y1 - c1 * y2 + t[3];
    t[3] = y1 - c2 * y2;
    return y2;
}

// The states of one group of channels, stored per group as s1, s2, s3, s4, four lanes each.
template <typename Vec> KW_INLINE void loadStates(const double* state, Vec (&t)[4])
{
    for (int32_t i = 0; i < 4; ++i)
        t[i] = load<Vec>(state + 4 * i);
}

template <typename Vec> KW_INLINE void saveStates(double* state, const Vec (&t)[4])
{
    for (int32_t i = 0; i < 4; ++i)
        store(state + 4 * i, t[i]);
}

// One sample of a group of channels; returns weight * y^2 per lane.
template <typename Vec>
KW_INLINE Vec filterLanes(const double* k, const Vec& x, double* state, const double* weights)
{
    Vec t[4];
    loadStates(state, t);
    const Vec y = filterStep(k, x, t);
    saveStates(state, t);
    return load<Vec>(weights) * (y * y);
}

// All channels c < m, in groups of four lanes (lanes c >= m read 0; at most two channels use one
// two-lane vector). Returns the sum of weight * y^2 over the channels with weight > 0, in channel order.
template <typename Reader>
KW_INLINE double filterAndSum(const double* k, int32_t m, Reader read, double* state, const double* weights)
{
    double sum = 0.0;
    if (m <= 2)
    {
        const Vec2d x = {read(0), m > 1 ? read(1) : 0.0};
        const Vec2d e = filterLanes(k, x, state, weights);
        if (weights[0] > 0.0)
            sum += e[0];
        if (m > 1 && weights[1] > 0.0)
            sum += e[1];
        return sum;
    }
    for (int32_t o = 0; o < m; o += lanes, state += 4 * lanes)
    {
        Vec4d x = {0.0, 0.0, 0.0, 0.0};
        const int32_t count = m - o < lanes ? m - o : lanes;
        if (count == lanes)
            x = Vec4d{read(o), read(o + 1), read(o + 2), read(o + 3)};
        else
            for (int32_t i = 0; i < count; ++i)
                x[i] = read(o + i);
        const Vec4d e = filterLanes(k, x, state, weights + o);
        for (int32_t i = 0; i < count; ++i)
            if (weights[o + i] > 0.0)
                sum += e[i];
    }
    return sum;
}

// `count` consecutive samples of the `width` channels first .. first + width - 1 (one group), read from
// channels[c][start + s]: filterStep with the group's states held in registers
// across the samples. Each lane's weighted square is added to powers[s] in channel order, as
// filterAndSum adds it, so the sums are bit for bit the per-sample ones.
template <typename Vec>
KW_INLINE void filterGroupBlock(const double* k, const float* const* channels, int32_t first, int32_t width,
                                int32_t start, int32_t count, double* state, const double* weights, double* powers)
{
    Vec t[4];
    loadStates(state, t);
    const Vec w = load<Vec>(weights);
    constexpr int32_t vecLanes = static_cast<int32_t>(sizeof(Vec) / sizeof(double));
    bool summed[vecLanes] = {};
    for (int32_t i = 0; i < width; ++i)
        summed[i] = weights[i] > 0.0;
    for (int32_t s = 0; s < count; ++s)
    {
        Vec x = {};
        for (int32_t i = 0; i < width; ++i)
            x[i] = static_cast<double>(channels[first + i][start + s]);
        const Vec y = filterStep(k, x, t);
        const Vec e = w * (y * y);
        double sum = powers[s];
        for (int32_t i = 0; i < width; ++i)
            if (summed[i])
                sum += e[i];
        powers[s] = sum;
    }
    saveStates(state, t);
}

// A block of samples of all channels c < m, grouped as filterAndSum groups them.
KW_INLINE void filterAndSumBlock(const double* k, int32_t m, const float* const* channels, int32_t start,
                                 int32_t count, double* state, const double* weights, double* powers)
{
    std::fill(powers, powers + count, 0.0);
    if (m <= 2)
    {
        filterGroupBlock<Vec2d>(k, channels, 0, m, start, count, state, weights, powers);
        return;
    }
    for (int32_t o = 0; o < m; o += lanes, state += 4 * lanes)
        filterGroupBlock<Vec4d>(k, channels, o, std::min(m - o, lanes), start, count, state, weights + o, powers);
}

// The entry points, compiled once per vector path (VectorPath.h); each compiles the helpers above for
// its own instruction set.
#define K_WEIGHTING_KERNELS(TARGET)                                                                          \
    TARGET double filterFrame(const double* k, int32_t m, const float* frame, double* state,                 \
                              const double* weights)                                                         \
    {                                                                                                        \
        return filterAndSum(k, m, FrameReader{frame}, state, weights);                                       \
    }                                                                                                        \
    TARGET double filterPointers(const double* k, int32_t m, const float* const* channels, int32_t index,    \
                                 double* state, const double* weights)                                       \
    {                                                                                                        \
        return filterAndSum(k, m, PointerReader{channels, index}, state, weights);                           \
    }                                                                                                        \
    TARGET void filterBlock(const double* k, int32_t m, const float* const* channels, int32_t start,         \
                            int32_t count, double* state, const double* weights, double* powers)             \
    {                                                                                                        \
        filterAndSumBlock(k, m, channels, start, count, state, weights, powers);                             \
    }

TIDEMARK_KERNELS_FOR_EVERY_VECTOR_PATH(K_WEIGHTING_KERNELS)
} // namespace

struct KWeightingFilter::Kernels
{
    VectorPath path;
    decltype(&baseline_path::filterFrame) filterFrame;
    decltype(&baseline_path::filterPointers) filterPointers;
    decltype(&baseline_path::filterBlock) filterBlock;
};

namespace
{
#define K_WEIGHTING_KERNEL_ENTRY(path, ns)                                                                   \
    {                                                                                                        \
        path, &ns::filterFrame, &ns::filterPointers, &ns::filterBlock                                        \
    }

constexpr KWeightingFilter::Kernels kernelTables[vector_path::count] =
    TIDEMARK_KERNEL_TABLE_FOR_EVERY_VECTOR_PATH(K_WEIGHTING_KERNEL_ENTRY);
} // namespace

KWeightingFilter::KWeightingFilter() : kernels(&vector_path::select(kernelTables)) {}

void KWeightingFilter::prepare(double sampleRate, int32_t channels)
{
    kernels = &vector_path::select(kernelTables);
    const double fs = engine_math::validSampleRate(sampleRate);
    {
        const double k = std::tan(M_PI * 1681.974450955533 / fs);
        const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double q = 0.7071752369554196;
        const double a0 = 1.0 + k / q + k * k;
        shelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    {
        const double k = std::tan(M_PI * 38.13547087602444 / fs);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    }
    packed = {shelf[0], shelf[1], shelf[2], shelf[3], shelf[4], highPass[3], highPass[4]};

    const int32_t previous = numChannels;
    numChannels = std::max(1, channels);
    const auto padded = static_cast<size_t>((numChannels + lanes - 1) / lanes * lanes);
    std::vector<double> newWeights(padded, 0.0);
    for (int32_t c = 0; c < numChannels; ++c)
        newWeights[static_cast<size_t>(c)] = c < previous ? weights[static_cast<size_t>(c)] : 1.0;
    weights = std::move(newWeights);
    state.assign(padded * 4, 0.0);
}

VectorPath KWeightingFilter::getVectorPath() const
{
    return kernels->path;
}

void KWeightingFilter::setWeight(int32_t channel, double weight)
{
    if (channel >= 0 && channel < numChannels)
        weights[static_cast<size_t>(channel)] = weight;
}

double KWeightingFilter::getWeight(int32_t channel) const
{
    return channel >= 0 && channel < numChannels ? weights[static_cast<size_t>(channel)] : 0.0;
}

void KWeightingFilter::reset()
{
    std::fill(state.begin(), state.end(), 0.0);
}

double KWeightingFilter::power(const float* frame, int32_t n)
{
    const int32_t m = std::min(n, numChannels);
    if (m <= 0)
        return 0.0;
    if (m % lanes == 0 || m == numChannels)
        return kernels->filterFrame(packed.data(), m, frame, state.data(), weights.data());
    double keep[4 * lanes];
    saveLanesAfter(m, keep);
    const double sum = kernels->filterFrame(packed.data(), m, frame, state.data(), weights.data());
    restoreLanesAfter(m, keep);
    return sum;
}

double KWeightingFilter::power(const float* const* channels, int32_t n, int32_t index)
{
    const int32_t m = std::min(n, numChannels);
    if (m <= 0)
        return 0.0;
    if (m % lanes == 0 || m == numChannels)
        return kernels->filterPointers(packed.data(), m, channels, index, state.data(), weights.data());
    double keep[4 * lanes];
    saveLanesAfter(m, keep);
    const double sum =
        kernels->filterPointers(packed.data(), m, channels, index, state.data(), weights.data());
    restoreLanesAfter(m, keep);
    return sum;
}

void KWeightingFilter::powers(const float* const* channels, int32_t n, int32_t start, int32_t count,
                              double* powers)
{
    const int32_t m = std::min(n, numChannels);
    if (m <= 0)
    {
        std::fill(powers, powers + std::max(count, 0), 0.0);
        return;
    }
    if (m % lanes == 0 || m == numChannels)
    {
        kernels->filterBlock(packed.data(), m, channels, start, count, state.data(), weights.data(), powers);
        return;
    }
    double keep[4 * lanes];
    saveLanesAfter(m, keep);
    kernels->filterBlock(packed.data(), m, channels, start, count, state.data(), weights.data(), powers);
    restoreLanesAfter(m, keep);
}

// Fewer channels passed than prepared, ending inside a group of four: the lanes of the prepared
// channels not passed see a 0 sample in the group's vector, so their states are kept aside.
void KWeightingFilter::saveLanesAfter(int32_t m, double* keep) const
{
    const double* group = state.data() + (m / lanes) * 4 * lanes;
    std::copy(group, group + 4 * lanes, keep);
}

void KWeightingFilter::restoreLanesAfter(int32_t m, const double* keep)
{
    double* group = state.data() + (m / lanes) * 4 * lanes;
    for (int32_t s = 0; s < 4; ++s)
        for (int32_t lane = m % lanes; lane < lanes; ++lane)
            group[s * lanes + lane] = keep[s * lanes + lane];
}
