#pragma once

#include "KWeightingFilter.h"
#include "LoudnessMeter.h"
#include "SpeakerPosition.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Two-ear headphone fold-down of the final output, its loudness, and the guard that keeps it under
// the binaural limit: a slow offset of the leveler target and a trim after the limiter, both <= 0 dB.
// Measurement and display run whether the guard is on or not.
class BinauralGuard
{
public:
    BinauralGuard();
    // The vectorised kernels of one vector path (defined in the .cpp).
    struct Kernels;
    // Builds the fold-down from the per-channel weights and positions (missing entries: centre, weight
    // 1.0), sizes the rings and the ear meter, then resets. Allocates.
    void prepare(double sampleRate, int32_t numChannels, const std::vector<double>& speakerWeights,
                 const std::vector<SpeakerPosition>& speakerPositions);
    // Guard switch, binaural limit and the plain loudness target of the settings.
    void configure(bool enabled, double limitLufs, double targetLufs);
    void setEnabled(bool shouldBeEnabled) { enabled = shouldBeEnabled; }
    void setLimitLufs(double lufs) { limitLufs = lufs; }
    void setTargetLufs(double lufs) { targetLufs = lufs; }
    // Clears rings, ear filters, meter, offset, trim and display values.
    void reset();
    // Meter reset: the ear meter's histograms, the displayed loudness and the gap.
    void clearMeterHistory();

    // One multichannel sample of the final output (frame[c], c < min(n, channels)) and the output
    // meter's integrated loudness (ignored when not finite).
    void processSample(const float* frame, int32_t n, double speakerIntegratedLufs);
    // The same, reading channels[c][index].
    void processSample(const float* const* channels, int32_t n, int32_t index, double speakerIntegratedLufs);
    // `count` consecutive samples, channels[c][start .. start + count - 1], with the output meter's
    // integrated loudness after each: exactly `count` calls of processSample, the ears' K-weighting
    // computed across time.
    void processBlock(const float* const* channels, int32_t n, int32_t start, int32_t count,
                      const double* speakerIntegratedLufs);

    // Read by the engine at block start.
    double levelerOffsetDb() const { return levelerOffset; }
    double trimDb() const { return trim; }

    // Display copies, updated every 100 ms.
    double shownIntegratedLufs() const { return shownIntegrated; }
    double shownShortTermLufs() const { return shownShortTerm; }
    double shownSpeakerLufs() const { return shownSpeaker; }
    double gapLu() const { return gap; }
    bool isGapValid() const { return gapValid; }
    double shownOffsetDb() const { return shownOffset; }
    double shownTrimDb() const { return shownTrim; }
    double guardGainDb() const { return shownOffset + shownTrim; }
    bool isReducing() const { return reducing; }

    bool isEnabled() const { return enabled; }
    double getLimitLufs() const { return limitLufs; }
    double getTargetLufs() const { return targetLufs; }

    // Fold-down, for inspection.
    int32_t getNumChannels() const { return numChannels; }
    int32_t getMaxEarDelay() const { return maxEarDelay; }
    int32_t getUpdateInterval() const { return updateInterval; }
    double earGainA(int32_t channel) const { return gainA[static_cast<size_t>(channel)]; }
    double earGainB(int32_t channel) const { return gainB[static_cast<size_t>(channel)]; }
    int32_t earDelayA(int32_t channel) const { return delayA[static_cast<size_t>(channel)]; }
    int32_t earDelayB(int32_t channel) const { return delayB[static_cast<size_t>(channel)]; }
    const LoudnessMeter& getMeter() const { return meter; }

private:
    template <typename Read> void foldAndMeasure(int32_t n, Read read, double speakerIntegratedLufs);
    // The two ear signals of one multichannel sample, through the delay rings.
    template <typename Read> void fold(int32_t n, Read read, float* earA, float* earB);
    // The same for count samples into earChunk: each ear's sum runs over the chunk, tap by tap, from the
    // channels' recent past laid out in line; the rings are left as fold() would leave them.
    void foldChunk(const float* const* channels, int32_t n, int32_t start, int32_t count);
    // The ears' K-weighted power into the ear meter; the guard's update every 100 ms.
    void measure(double earPower, double speakerIntegratedLufs);
    void measureRun(const double* powers, const double* speakerIntegratedLufs, int32_t count);
    void update();

    double sampleRate = 48000.0;
    int32_t numChannels = 2;
    int32_t maxEarDelay = 22;
    int32_t ringLength = 24;
    std::vector<float> rings; // channel-major, ringLength per channel
    int32_t writeIndex = 0;
    std::vector<double> gainA, gainB;
    std::vector<int32_t> delayA, delayB;
    // The contributions of each ear with a gain above 0, in channel order.
    struct EarTap
    {
        int32_t channel, offset, delay;
        double gain;
    };
    std::vector<EarTap> tapsA, tapsB;
    const Kernels* kernels;
    KWeightingFilter earWeighting;
    static constexpr int32_t blockChunk = 64;
    float earChunk[2][blockChunk] = {};
    double earPowers[blockChunk] = {};
    std::vector<float> history; // per channel: its last maxEarDelay samples, then the chunk's
    int32_t historyStride = 0;
    std::vector<size_t> tapOffsets[2]; // per ear and tap: where its chunk starts in history
    std::vector<double> tapGains[2];
    std::vector<const float*> tapLines; // the same as pointers, for the ear being summed
    LoudnessMeter meter;
    int32_t updateInterval = 4800;
    int32_t updateCounter = 0;
    bool enabled = false;
    double limitLufs = -18.0;
    double targetLufs = -23.0;
    double speakerIntegrated = -120.0;
    double levelerOffset = 0.0;
    double trim = 0.0;
    double trimFall = 0.0;
    double trimRise = 0.0;
    double shownIntegrated = -120.0;
    double shownShortTerm = -120.0;
    double shownSpeaker = -120.0;
    double gap = 0.0;
    bool gapValid = false;
    bool reducing = false;
    double shownOffset = 0.0;
    double shownTrim = 0.0;
};
