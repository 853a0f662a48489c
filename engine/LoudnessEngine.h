#pragma once

#include "EngineSettings.h"
#include "SpeakerPosition.h"

#include <cstdint>
#include <vector>

// Readings the processor publishes after every block (linear values are converted by the processor).
struct EngineReadings
{
    double inMomentaryLufs = -120.0, inShortTermLufs = -120.0, inIntegratedLufs = -120.0, inLoudnessRangeLu = 0.0;
    double outMomentaryLufs = -120.0, outShortTermLufs = -120.0, outIntegratedLufs = -120.0, outLoudnessRangeLu = 0.0;
    float inTruePeakHold = 0.0f, outTruePeakHold = 0.0f; // linear
    double levelerGainDb = 0.0, transientGainDb = 0.0;
    float limiterGainDb = 0.0f;
    double inSamplePeak = 0.0, outSamplePeak = 0.0; // linear
    double binauralIntegratedLufs = -120.0, binauralGapLu = 0.0;
    double guardLevelerOffsetDb = 0.0, guardTrimDb = 0.0;
    bool guardReducing = false, binauralGapValid = false;
};

// The whole signal chain. PLACEHOLDER: until the stages land this passes audio through unchanged
// (no delay) and reports the latency the finished chain will have.
class LoudnessEngine
{
public:
    void prepare(double sampleRate, int32_t numChannels, const std::vector<double>& speakerWeights,
                 const std::vector<SpeakerPosition>& speakerPositions);
    void applySettings(const EngineSettings& newSettings);
    void process(float* const* channels, int32_t numChannels, int32_t numSamples);
    void reset();
    void clearMeterHistory();

    EngineReadings readings() const;
    int32_t limiterDelay() const { return lookAheadSamples() + 13; }
    int32_t latencySamples() const { return limiterDelay() + 128; }
    double getSampleRate() const { return sampleRate; }
    const EngineSettings& getSettings() const { return settings; }

private:
    int32_t lookAheadSamples() const;

    EngineSettings settings;
    double sampleRate = 48000.0;
    int32_t numChannels = 2;
};
