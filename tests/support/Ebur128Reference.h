#pragma once

#include <cmath>
#include <vector>

// libebur128 as an independent loudness and true-peak oracle for the tests.
namespace ebur128_reference
{
struct Measurement
{
    double integratedLufs = -HUGE_VAL;
    double maxShortTermLufs = -HUGE_VAL; // over full 3 s windows, sampled every 100 ms
    double loudnessRangeLu = 0.0;
    double truePeak = 0.0; // linear, maximum over the channels
};

// Measures planar float channels. channelMap holds one ebur128 channel code per channel (an empty map
// keeps libebur128's default map).
Measurement measure(const std::vector<std::vector<float>>& planar, double sampleRate,
                    const std::vector<int>& channelMap = {});
} // namespace ebur128_reference
