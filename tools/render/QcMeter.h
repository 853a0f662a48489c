#pragma once

#include "KWeightingFilter.h"
#include "LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// Momentary (400 ms) and short-term (3 s) loudness on a 10 ms grid, for quality control of files. The
// plug-in's meters step every 100 ms, which can miss the maximum of short material by more than the
// ±0.1 LU EBU Tech 3341 asks of it; this uses the engine's own K-weighting and loudness formula and
// keeps the largest reading of each over full windows. It also measures integrated loudness and loudness
// range of the samples themselves with the engine's meter (the plug-in's output meter models its output
// from the applied gain instead).
class QcMeter
{
public:
    static constexpr double gridSeconds = 0.01;

    // weights: one loudness weight per channel, in the order the buffers will have.
    void prepare(double sampleRate, const std::vector<double>& weights);
    void add(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    // -120 until a full window has been seen.
    double maxMomentaryLufs() const { return maxMomentary; }
    double maxShortTermLufs() const { return maxShortTerm; }
    double integratedLufs() const { return meter.integratedLufs(); }
    double loudnessRangeLu() const { return meter.loudnessRangeLu(); }

private:
    void step();

    KWeightingFilter filter;
    LoudnessMeter meter;
    int numChannels = 0;
    int64_t stepLength = 480;
    int64_t stepFill = 0;
    double stepSum = 0.0;
    std::vector<double> stepPowers; // ring of the last 300 steps' summed powers
    size_t ringIndex = 0;
    int64_t stepsSeen = 0;
    double maxMomentary = -120.0, maxShortTerm = -120.0;
};
