#pragma once

#include "AdaptiveLeveler.h"
#include "BinauralGuard.h"
#include "DeClipper.h"
#include "EngineSettings.h"
#include "KWeightingFilter.h"
#include "LoudnessMeter.h"
#include "SpeakerPosition.h"
#include "TransientStage.h"
#include "TruePeakDetector.h"
#include "TruePeakLimiter.h"

#include <array>
#include <cstdint>
#include <vector>

// Readings the processor publishes after every block (linear values are converted by the processor).
struct EngineReadings
{
    double inMomentaryLufs = -120.0, inShortTermLufs = -120.0, inIntegratedLufs = -120.0,
           inLoudnessRangeLu = 0.0;
    double outMomentaryLufs = -120.0, outShortTermLufs = -120.0, outIntegratedLufs = -120.0,
           outLoudnessRangeLu = 0.0;
    float inTruePeakHold = 0.0f, outTruePeakHold = 0.0f; // linear
    double levelerGainDb = 0.0, transientGainDb = 0.0;
    float limiterGainDb = 0.0f;
    double inSamplePeak = 0.0, outSamplePeak = 0.0; // linear
    double binauralIntegratedLufs = -120.0, binauralGapLu = 0.0;
    double guardLevelerOffsetDb = 0.0, guardTrimDb = 0.0;
    bool guardReducing = false, binauralGapValid = false;
};

// The whole signal chain, run sample by sample: de-clipper (fixed 128-sample delay), input
// measurement, leveler and transient gains as one gain, look-ahead true-peak limiter, binaural
// trim, bypass crossfade against an equally delayed dry path, output and binaural measurement.
class LoudnessEngine
{
public:
    static constexpr int32_t maxChannels = 64;
    static constexpr int32_t deClipDelay = DeClipper::delaySamples;

    // Ready to run at its defaults (48 kHz, two channels): a host that sends a block before preparing
    // gets it processed, not a write into unsized rings.
    LoudnessEngine();

    void prepare(double sampleRate, int32_t numChannels, const std::vector<double>& speakerWeights,
                 const std::vector<SpeakerPosition>& speakerPositions);
    void applySettings(const EngineSettings& newSettings);
    // In place on channels[0 .. min(prepared, numChannels) - 1]; non-finite input samples are taken as 0.
    void process(float* const* channels, int32_t numChannels, int32_t numSamples);
    void reset();
    // Meter reset: integrated loudness, LRA and true-peak holds restart; processing is not affected.
    void clearMeterHistory();

    EngineReadings readings() const;
    int32_t limiterDelay() const { return limiter.getDelay(); }
    int32_t latencySamples() const { return limiter.getDelay() + deClipDelay; }
    double getSampleRate() const { return sampleRate; }
    int32_t getNumChannels() const { return numChannels; }
    const EngineSettings& getSettings() const { return settings; }
    double getBypassMix() const { return bypassMix; }
    double getGuardOffsetApplied() const { return guardOffsetApplied; }
    const AdaptiveLeveler& getLeveler() const { return leveler; }
    const BinauralGuard& getGuard() const { return guard; }
    // Every exponential and logarithm of the gain path through std::exp / std::log instead of the
    // vectorised ones (VectorMath), the leveler's, transient stage's and limiter's one-pole steps and the
    // held sample peaks in their textbook form instead of the rearranged one: the exact chain the tests
    // compare the product with. Off by default.
    void setExactArithmetic(bool exact);

private:
    void configureLeveler();
    // The held sample peak after a chunk's per-sample peaks, falling by peakFall per sample.
    double fallingPeak(double held, const double* peaks, int32_t count) const;

    EngineSettings settings;
    DeClipper deClipper;
    KWeightingFilter inputWeighting;
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;
    TruePeakDetector inputPeak;
    float inputPeakHold = 0.0f;
    TruePeakDetector outputPeak;
    float outputPeakHold = 0.0f;
    AdaptiveLeveler leveler;
    TransientStage transient;
    TruePeakLimiter limiter;
    BinauralGuard guard;
    std::vector<float> dryDelay; // [channel][position], dryLength positions per channel
    // De-clipped input of the current chunk for the input true-peak meter, [channel][sample].
    static constexpr int32_t measureChunk = TruePeakDetector::blockChunk;
    std::vector<float> measuredInput;
    // Per-sample values of the current chunk handed from the first pass to the last.
    std::vector<float> dryChunk; // dry samples for the crossfade, [channel][sample]
    std::array<double, measureChunk> chunkMix{}, chunkPower{}, chunkLevelerGain{}, chunkLimiterGain{};
    std::array<float, measureChunk> chunkTransientGain{}, chunkLevelerDb{}, chunkGain{};
    std::array<double, measureChunk> chunkPeak{}, chunkTransientDb{}, chunkNepers{}, chunkIntegrated{},
        chunkOutPeak{}, chunkOutPower{};
    VectorMath math;
    int32_t dryLength = 1;
    int32_t dryWriteIndex = 0;
    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    double bypassMix = 1.0;
    double bypassCoefficient = 1.0;
    double guardOffsetApplied = 0.0;
    double trimDbApplied = 0.0; // the guard trim trimGain belongs to
    float trimGain = 1.0f;
    double inSamplePeak = 0.0, outSamplePeak = 0.0;
    double peakFall = 1.0;
    std::array<double, measureChunk + 1> peakFallPowers{}; // peakFall to the power k
};
