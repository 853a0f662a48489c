/*
 * Fills the interpolator's tap table at construction: each phase's windowed sinc is computed in
 * double, stored as float, then scaled by the reciprocal of its sum.
 */
#include "TruePeakFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// Modified Bessel function of the first kind, order 0, as its power series.
double besselI0(double y)
{
    const double quarterSquare = y * y / 4.0;
    double sum = 1.0;
    double term = 1.0;
    for (int m = 1; m < 40; ++m)
    {
        term *= quarterSquare / (static_cast<double>(m) * static_cast<double>(m));
        sum += term;
        // For y = 6 the terms grow until m = 3 and then shrink, so the cutoff is relative to the
        // sum; y = 0 stops at once with 1.
        if (term < 1e-17 * sum)
            break;
    }
    return sum;
}
} // namespace

TruePeakFilter::TruePeakFilter()
{
    constexpr double beta = 6.0;
    const double i0Beta = besselI0(beta);
    for (int32_t k = 1; k <= numPhases; ++k)
    {
        float* h = taps[k - 1];
        double sum = 0.0;
        for (int32_t j = 0; j < numTaps; ++j)
        {
            // Signed distance from sample j to the interpolated point: for k = 1, tap 11 gives
            // 0.25 and tap 12 gives -0.75, so the point lies between those two.
            const double t = 11.0 - static_cast<double>(j) + static_cast<double>(k) / 4.0;
            const double s = std::abs(t) < 1e-12 ? 1.0 : std::sin(M_PI * t) / (M_PI * t);
            const double x = std::clamp(t / 12.0, -1.0, 1.0);
            const double w = besselI0(beta * std::sqrt(std::max(1.0 - x * x, 0.0))) / i0Beta;
            const double value = w * s;
            h[j] = static_cast<float>(value);
            sum += value;
        }
        sums[k - 1] = sum;
        if (std::abs(sum) > 1e-12)
        {
            const auto scale = static_cast<float>(1.0 / sum);
            for (int32_t j = 0; j < numTaps; ++j)
                h[j] *= scale;
        }
    }
}
