/*
 * Estimates inter-sample peaks frame by frame: each channel's new sample enters its ring, which is
 * read oldest first for one delayed sample and three filtered points. The channels share one write
 * position, so it advances once per frame.
 */
#pragma once

#include "TruePeakFilter.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The estimator written out plainly: one 24-sample ring per channel, sequential single-precision sums.
class ScalarTruePeak
{
public:
    ScalarTruePeak(const TruePeakFilter& f, int channels) : filter(f), rings(channels, std::vector<float>(24))
    {
    }

    float estimate(const float* frame, int n)
    {
        const int m = std::min<int>(n, static_cast<int>(rings.size()));
        float peak = 0.0f;
        for (int c = 0; c < m; ++c)
            rings[c][position] = frame[c];
        for (int c = 0; c < m; ++c)
        {
            // With position 5, q[0] comes from slot 6, the oldest, and q[23] from slot 5, just
            // written.
            float q[24];
            for (int j = 0; j < 24; ++j)
                q[j] = rings[c][(j + position + 1) % 24];
            float v = std::fabs(q[11]);
            for (int k = 1; k <= 3; ++k)
            {
                float y = 0.0f;
                for (int j = 0; j < 24; ++j)
                    y += filter.tap(k, j) * q[j];
                v = std::max(v, std::fabs(y));
            }
            peak = std::max(peak, v);
        }
        position = (position + 1) % 24;
        return peak;
    }

private:
    // Held by reference, so the filter must outlive this object.
    const TruePeakFilter& filter;
    std::vector<std::vector<float>> rings;
    int position = 0;
};
