#pragma once

#include <cstdint>

// Coefficients of the 4x true-peak interpolator: three phases (1/4, 2/4, 3/4 of a sample) of 24
// Kaiser-windowed sinc taps (beta 6), each phase normalised to unit DC gain. The table is the same at
// every sample rate.
class TruePeakFilter
{
public:
    static constexpr int32_t numPhases = 3;
    static constexpr int32_t numTaps = 24;

    TruePeakFilter();

    // Tap j (0..23, 0 applies to the oldest sample) of phase k (1..3).
    float tap(int32_t phase, int32_t j) const { return taps[phase - 1][j]; }
    // The 24 taps of phase k (1..3), contiguous.
    const float* phaseTaps(int32_t phase) const { return taps[phase - 1]; }
    // Sum of the phase's double-precision taps before normalisation.
    double phaseSum(int32_t phase) const { return sums[phase - 1]; }

private:
    alignas(32) float taps[numPhases][numTaps] = {};
    double sums[numPhases] = {};
};
