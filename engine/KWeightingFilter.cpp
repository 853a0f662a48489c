#include "KWeightingFilter.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 256-bit helper vectors never cross a non-inlined call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr int32_t lanes = 4;

typedef double Vec4d __attribute__((vector_size(32)));

inline Vec4d load(const double* p)
{
    Vec4d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Vec4d v)
{
    std::memcpy(p, &v, sizeof v);
}

// Both biquads (transposed direct form II) for groups of four channels at once; each lane computes
// exactly the per-channel recursion. Writes weight * y^2 per channel. Cloned for AVX2 with an SSE2
// default, chosen at load time.
__attribute__((target_clones("arch=haswell", "default"))) void
filterGroups(const double* k, int32_t groups, const double* in, double* s1, double* s2, double* s3,
             double* s4, const double* w, double* out)
{
    const Vec4d b0 = k[0] - Vec4d{}, b1 = k[1] - Vec4d{}, b2 = k[2] - Vec4d{}, a1 = k[3] - Vec4d{},
                a2 = k[4] - Vec4d{}, c1 = k[5] - Vec4d{}, c2 = k[6] - Vec4d{}, two = 2.0 - Vec4d{};
    for (int32_t g = 0; g < groups; ++g)
    {
        const int32_t o = g * lanes;
        const Vec4d x = load(in + o);
        Vec4d t1 = load(s1 + o), t2 = load(s2 + o), t3 = load(s3 + o), t4 = load(s4 + o);
        const Vec4d y1 = b0 * x + t1;
        t1 = b1 * x - a1 * y1 + t2;
        t2 = b2 * x - a2 * y1;
        const Vec4d y2 = y1 + t3;
        t3 = -two * y1 - c1 * y2 + t4;
        t4 = y1 - c2 * y2;
        store(s1 + o, t1);
        store(s2 + o, t2);
        store(s3 + o, t3);
        store(s4 + o, t4);
        store(out + o, load(w + o) * (y2 * y2));
    }
}
} // namespace

void KWeightingFilter::prepare(double sampleRate, int32_t channels)
{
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

    const int32_t previous = numChannels;
    numChannels = std::max(1, channels);
    const auto padded = static_cast<size_t>((numChannels + lanes - 1) / lanes * lanes);
    std::vector<double> newWeights(padded, 0.0);
    for (int32_t c = 0; c < numChannels; ++c)
        newWeights[static_cast<size_t>(c)] = c < previous ? weights[static_cast<size_t>(c)] : 1.0;
    weights = std::move(newWeights);
    for (auto* v : {&input, &s1, &s2, &s3, &s4, &contribution})
        v->assign(padded, 0.0);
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
    for (auto* v : {&input, &s1, &s2, &s3, &s4})
        std::fill(v->begin(), v->end(), 0.0);
}

double KWeightingFilter::power(const float* frame, int32_t n)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t c = 0; c < m; ++c)
        input[static_cast<size_t>(c)] = static_cast<double>(frame[c]);
    return filterAndSum(m);
}

double KWeightingFilter::power(const float* const* channels, int32_t n, int32_t index)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t c = 0; c < m; ++c)
        input[static_cast<size_t>(c)] = static_cast<double>(channels[c][index]);
    return filterAndSum(m);
}

double KWeightingFilter::filterAndSum(int32_t m)
{
    if (m <= 0)
        return 0.0;
    // Lanes beyond m are filtered too but never summed; their states belong to channels not passed
    // this sample, so they are saved and restored for the last, partial group.
    const int32_t groups = (m + lanes - 1) / lanes;
    const int32_t tail = groups * lanes;
    double keep[4][lanes];
    const bool partial = tail > m;
    if (partial)
        for (int32_t c = m; c < tail; ++c)
        {
            const auto i = static_cast<size_t>(c);
            keep[0][c - m] = s1[i], keep[1][c - m] = s2[i], keep[2][c - m] = s3[i], keep[3][c - m] = s4[i];
        }
    const double k[7] = {shelf[0], shelf[1], shelf[2], shelf[3], shelf[4], highPass[3], highPass[4]};
    filterGroups(k, groups, input.data(), s1.data(), s2.data(), s3.data(), s4.data(), weights.data(),
                 contribution.data());
    if (partial)
        for (int32_t c = m; c < tail; ++c)
        {
            const auto i = static_cast<size_t>(c);
            s1[i] = keep[0][c - m], s2[i] = keep[1][c - m], s3[i] = keep[2][c - m], s4[i] = keep[3][c - m];
        }
    double sum = 0.0;
    for (int32_t c = 0; c < m; ++c)
        if (weights[static_cast<size_t>(c)] > 0.0)
            sum += contribution[static_cast<size_t>(c)];
    return sum;
}
