#pragma once

#include <cstddef>
#include <vector>

// Independent true-peak reference for tests: 16x oversampling with a long (128-tap per phase) Kaiser
// windowed sinc, so it resolves inter-sample peaks much more finely than the product's 4x estimator.
namespace reference_true_peak
{
constexpr int oversampling = 16;
constexpr int halfLength = 64; // taps each side of the interpolated point

// Largest magnitude over the samples and the 15 interpolated points after each sample, for sample
// indices begin .. end - 1 of the channel (samples outside the channel count as 0). Linear.
double truePeak(const std::vector<float>& channel, size_t begin = 0, size_t end = static_cast<size_t>(-1));

// The same, maximised over channels.
double truePeak(const std::vector<std::vector<float>>& channels, size_t begin = 0,
                size_t end = static_cast<size_t>(-1));

// Value of the band-limited reconstruction at a fractional position (sample index + phase / 16).
double valueAt(const std::vector<float>& channel, long index, int phase);
} // namespace reference_true_peak
