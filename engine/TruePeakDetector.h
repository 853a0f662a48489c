#pragma once

#include "TruePeakFilter.h"
#include "VectorPath.h"

#include <cstdint>
#include <vector>

// 4x oversampled true-peak estimate of a multichannel signal, one sample at a time. Each estimate
// describes the neighbourhood of the sample 12 samples before the newest: the largest magnitude among
// that sample and the three values interpolated between it and the next, maximised over the channels.
class TruePeakDetector
{
public:
    static constexpr int32_t historyLength = TruePeakFilter::numTaps;
    // Samples per pass of estimateMaximum.
    static constexpr int32_t blockChunk = 64;
    // The widest vector of samples the block kernels use (AVX-512: 16 floats).
    static constexpr int32_t wideTapLanes = 16;

    // Uses the kernels of vector_path::selected(), chosen again by prepare().
    TruePeakDetector();

    // Sizes the history for max(1, numChannels) channels, resets, and chooses the kernels of
    // vector_path::selected(). Allocates.
    void prepare(int32_t numChannels);
    // Zeroes the history, the ring position and the last estimate.
    void reset();

    // Enters one multichannel sample (frame[c], c < min(n, channels)) and returns the estimate.
    // With no channel to read it returns 0 and only advances the ring position.
    float estimate(const float* frame, int32_t n);
    // The same, reading channels[c][index].
    float estimate(const float* const* channels, int32_t n, int32_t index);
    // Enters `count` consecutive samples, channels[c][start .. start + count - 1], and returns the largest
    // of their estimates: exactly the maximum of `count` calls of estimate(), computed across time.
    float estimateMaximum(const float* const* channels, int32_t n, int32_t start, int32_t count);
    // The same, storing every sample's estimate: estimates[i] is what the i-th call of estimate() returns.
    void estimateEach(const float* const* channels, int32_t n, int32_t start, int32_t count,
                      float* estimates);
    // Where only estimates above `floor` matter (a held maximum, a threshold), a channel whose samples
    // over a chunk are too small for any estimate to exceed it is entered without being estimated: the
    // bound is the largest magnitude times the largest sum of absolute taps of a phase, with a margin
    // far above single-precision rounding. Done only when no channel's estimate can overflow, so none
    // can be infinite or NaN. getLastValue() is left as it was.
    // Enters the samples as estimateMaximum does and returns max(floor, their largest estimate), bit
    // for bit what std::max(floor, estimateMaximum(...)) returns.
    float raiseMaximum(const float* const* channels, int32_t n, int32_t start, int32_t count, float floor);
    // Enters the samples as estimateEach does; estimates[i] is estimateEach's value wherever that is
    // above floor, and some value <= floor wherever it is not.
    void estimateEachAbove(const float* const* channels, int32_t n, int32_t start, int32_t count,
                           float* estimates, float floor);

    float getLastValue() const { return lastValue; }
    int32_t getNumChannels() const { return numChannels; }
    const TruePeakFilter& getFilter() const { return filter; }
    // The build of the vectorised kernels in use.
    VectorPath getVectorPath() const;

    // The vectorised kernels of one vector path (defined in the .cpp).
    struct Kernels;

private:
    void spreadWideTaps();
    // Moves to the front, in channel order, the lines of the m channels whose estimates over their first
    // `length` samples may exceed floor; returns how many. All of them when a line is not tame.
    int32_t keepChannelsAbove(double floor, int32_t m, int32_t length);
    static constexpr int32_t maxBoundChannels = 64;
    // floor < 0: every channel estimated.
    float enterBlock(const float* const* channels, int32_t n, int32_t start, int32_t count, float* estimates,
                     float floor);

    // Returns the ring position of the sample being entered and moves on.
    int32_t advance()
    {
        const int32_t newest = position;
        if (++position == historyLength)
            position = 0;
        return newest;
    }

    const Kernels* kernels;
    TruePeakFilter filter;
    // The taps rearranged for two channels per vector: per phase, six groups of four taps, each twice.
    alignas(32) float pairTaps[TruePeakFilter::numPhases * 48] = {};
    // Every tap once per lane of the block kernel's vectors (8 or 16 consecutive samples).
    alignas(64) float wideTaps[TruePeakFilter::numPhases * TruePeakFilter::numTaps * wideTapLanes] = {};
    // Per channel a doubled ring of 2 x 24 samples, so the 24 taps are always one contiguous read.
    std::vector<float> history;
    // The block kernel's input: per channel the ring's 23 newest samples, a chunk, and padding.
    static constexpr int32_t lineStride = historyLength - 1 + blockChunk + wideTapLanes;
    std::vector<float> lines;
    int32_t numChannels = 0;
    int32_t position = 0;
    float lastValue = 0.0f;
    // No estimate exceeds this times the largest magnitude in its window (see raiseMaximum).
    double estimateBound = 1.0;
};
