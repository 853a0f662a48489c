#pragma once

#include "VectorPath.h"

#include <array>
#include <cstdint>
#include <vector>

// K-weighting per BS.1770-4 (high shelf, then high pass) for any sample rate, one state pair per
// channel, and the channel-weighted sum of the squared filtered samples.
class KWeightingFilter
{
public:
    // b0, b1, b2, a1, a2 with a0 = 1.
    using Coefficients = std::array<double, 5>;

    // Uses the kernels of vector_path::selected(), chosen again by prepare().
    KWeightingFilter();

    // Computes both stages for the rate, sizes the states for max(1, numChannels) channels (existing
    // channels keep their weights, new ones get 1.0), zeroes them, and chooses the kernels of
    // vector_path::selected(). Allocates.
    void prepare(double sampleRate, int32_t numChannels);
    // Loudness weight of one channel; a weight of 0 filters the channel but never sums it.
    void setWeight(int32_t channel, double weight);
    // Zeroes the filter states only.
    void reset();

    // Filters one multichannel sample (frame[c], c < min(n, channels)) and returns the sum of
    // weight * filtered^2 over those channels.
    double power(const float* frame, int32_t n);
    // The same, reading channels[c][index].
    double power(const float* const* channels, int32_t n, int32_t index);
    // `count` consecutive samples, channels[c][start .. start + count - 1]: powers[s] is what the s-th
    // call of power() would return, bit for bit, with the filter states kept in registers between samples.
    void powers(const float* const* channels, int32_t n, int32_t start, int32_t count, double* powers);

    const Coefficients& getShelf() const { return shelf; }
    const Coefficients& getHighPass() const { return highPass; }
    double getWeight(int32_t channel) const;
    int32_t getNumChannels() const { return numChannels; }
    // The build of the vectorised kernels in use.
    VectorPath getVectorPath() const;

    // The vectorised kernels of one vector path (defined in the .cpp).
    struct Kernels;

private:
    void saveLanesAfter(int32_t m, double* keep) const;
    void restoreLanesAfter(int32_t m, const double* keep);

    const Kernels* kernels;
    Coefficients shelf{1.0, 0.0, 0.0, 0.0, 0.0};
    Coefficients highPass{1.0, -2.0, 1.0, 0.0, 0.0};
    std::array<double, 7> packed{1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}; // shelf, then the high-pass poles
    int32_t numChannels = 0;
    // Channels in groups of four that filter as one vector: per group the four states of four lanes.
    // Padding lanes have weight 0 and stay at rest.
    std::vector<double> state, weights;
};
