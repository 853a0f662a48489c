/*
 * Computes a true peak by interpolating between samples with a Kaiser-windowed sinc. kernel()
 * builds a table with one row of taps per fractional phase, valueAt applies a row at one point,
 * and the truePeak overloads take the largest magnitude over a range and over the channels.
 */
#include "ReferenceTruePeak.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace reference_true_peak
{
namespace
{
constexpr int taps = 2 * halfLength;
constexpr double beta = 10.0; // about 100 dB of stop-band rejection

// Modified Bessel function by its power series, a term being the previous one times q / m². For x
// = 0 the first term is 0 and the result 1.
double besselI0(double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x / 4.0;
    for (int m = 1; m < 200; ++m)
    {
        term *= q / (static_cast<double>(m) * static_cast<double>(m));
        sum += term;
        if (term < 1e-20 * sum)
            break;
    }
    return sum;
}

// kernel[p][j] applies to sample (i - halfLength + 1 + j) for the point i + p / 16; unit DC gain.
struct Kernel
{
    std::array<std::array<double, taps>, oversampling> h{};
    Kernel()
    {
        for (int p = 0; p < oversampling; ++p)
        {
            double sum = 0.0;
            for (int j = 0; j < taps; ++j)
            {
                // Distance from tap to point in samples: j = halfLength - 1 with p = 0 gives 0,
                // the sample itself.
                const double t =
                    static_cast<double>(halfLength - 1 - j) + static_cast<double>(p) / oversampling;
                // The limit at 0, where the quotient would be 0 / 0.
                const double sinc = std::fabs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
                const double x = std::clamp(t / halfLength, -1.0, 1.0);
                const double w = besselI0(beta * std::sqrt(std::max(1.0 - x * x, 0.0))) / besselI0(beta);
                h[static_cast<size_t>(p)][static_cast<size_t>(j)] = sinc * w;
                sum += sinc * w;
            }
            // Makes the row sum to 1, so a constant signal keeps its level at every phase.
            for (double& v : h[static_cast<size_t>(p)])
                v /= sum;
        }
    }
};

const Kernel& kernel()
{
    // Built on the first call and shared from then on.
    static const Kernel k;
    return k;
}
} // namespace

double valueAt(const std::vector<float>& x, long index, int phase)
{
    const auto& h = kernel().h[static_cast<size_t>(phase)];
    const long n = static_cast<long>(x.size());
    const long first = index - halfLength + 1;
    double y = 0.0;
    // Here the taps lie wholly inside the signal; otherwise the loop below counts samples beyond
    // either end as zero.
    if (first >= 0 && first + taps <= n)
    {
        const float* s = x.data() + first;
        for (int j = 0; j < taps; ++j)
            y += h[static_cast<size_t>(j)] * static_cast<double>(s[j]);
        return y;
    }
    for (int j = 0; j < taps; ++j)
    {
        const long k = first + j;
        if (k >= 0 && k < n)
            y += h[static_cast<size_t>(j)] * static_cast<double>(x[static_cast<size_t>(k)]);
    }
    return y;
}

double truePeak(const std::vector<float>& x, size_t begin, size_t end)
{
    end = std::min(end, x.size());
    double peak = 0.0;
    // Phase 0 is the sample itself. Taps may reach outside begin and end, so neighbouring samples
    // still shape the result.
    for (size_t i = begin; i < end; ++i)
    {
        peak = std::max(peak, static_cast<double>(std::fabs(x[i])));
        for (int p = 1; p < oversampling; ++p)
            peak = std::max(peak, std::fabs(valueAt(x, static_cast<long>(i), p)));
    }
    return peak;
}

double truePeak(const std::vector<std::vector<float>>& channels, size_t begin, size_t end)
{
    double peak = 0.0;
    for (const auto& c : channels)
        peak = std::max(peak, truePeak(c, begin, end));
    return peak;
}
} // namespace reference_true_peak
