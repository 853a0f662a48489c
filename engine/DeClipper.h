#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Input de-clipper: a fixed 128-sample delay that, when enabled, redraws flat-topped runs at or above the
// clip level as a cubic Hermite arc between the unclipped samples around the run.
class DeClipper
{
public:
    static constexpr int32_t delaySamples = 128;
    static constexpr int32_t ringLength = 320;
    static constexpr int32_t maxBehind = 128; // clipped samples allowed before the emitted one
    static constexpr int32_t maxAhead = 120;  // clipped samples allowed after the emitted one

    void prepare(int32_t numChannels);
    void reset();
    void setEnabled(bool shouldBeEnabled) { enabled = shouldBeEnabled; }
    bool isEnabled() const { return enabled; }

    // Enters one input sample per channel (input[c]) and writes the sample of 128 samples ago to output[c],
    // rebuilt when it lies in a clipped run and the stage is enabled. min(n, prepared channels) channels;
    // input and output may be the same array.
    void processSample(const float* input, float* output, int32_t n);
    // `count` samples: exactly `count` calls of processSample with input[c][s] and output[c][s]; input
    // and output may be the same arrays.
    void processBlock(const float* const* input, float* const* output, int32_t n, int32_t count);

private:
    float rebuild(int32_t channel, float x) const;
    // Samples start .. start + count - 1, one sample of every channel at a time.
    void processSamples(const float* const* input, float* const* output, int32_t m, int32_t start, int32_t count);
    float at(int32_t channel, int32_t index) const
    {
        return rings[static_cast<size_t>(channel) * ringLength + static_cast<size_t>(index)];
    }

    bool enabled = false;
    float clipLevel = 0.97f;
    float flatness = 0.002f;
    int32_t numChannels = 0;
    int32_t writeIndex = 0;
    int32_t centre = 0;
    std::vector<float> rings; // [channel][position], ringLength positions per channel
};
