#pragma once

#include "EngineSettings.h"
#include "TruePeakDetector.h"
#include "VectorMath.h"

#include <cstdint>
#include <vector>

// Loop 3: look-ahead true-peak limiter. Delays the audio by `delay` samples and applies to each delayed
// sample the smallest gain any 4x true peak inside the look-ahead window asks for, with a soft knee, a
// hold and an activity-dependent release; in Rms detection a slow mean-square ceiling is added.
class TruePeakLimiter
{
public:
    // Sizes every buffer, including the sliding-minimum queue, for the look-ahead; then resets. Allocates.
    void prepare(double sampleRate, int32_t numChannels, double lookAheadMs);
    // Every block: switch, mode constants, detection and ceiling (limited to at most 0 dBTP).
    void configure(bool enabled, LimiterMode mode, DetectionMode detection, double ceilingDbtp);
    void reset();

    // One multichannel sample in place: frame[c] for c < min(n, channels).
    void processSample(float* frame, int32_t n);
    // The same on channels[c][index].
    void processSample(float* const* channels, int32_t n, int32_t index);
    // `count` samples in place, channels[c][start .. start + count - 1]: exactly `count` calls of
    // processSample, with the detector and the mean-square follower (which do not depend on the gain)
    // run across time first, the follower's logarithms as one vector pass. appliedGains (if not null)
    // receives each sample's applied gain.
    void processBlock(float* const* channels, int32_t n, int32_t start, int32_t count, double* appliedGains);

    // Gain reduction (dB, <= 0) a true peak asks for against a ceiling, soft knee of half width kneeDb.
    static double requirementDb(float truePeak, double ceilingDbtp, double kneeDb);

    int32_t getLookAhead() const { return lookAhead; }
    int32_t getDelay() const { return delay; }
    // Applied gain of the last sample in dB (the limiter reading).
    float getGainDb() const;
    double getGain() const { return appliedGain; }
    double getRmsGainDb() const { return rmsGainDb; }
    double getActivity() const { return activity; }
    double getCeilingSmoothed() const { return ceilingSmoothed; }
    int32_t getHoldLength() const { return holdLength; }
    double getReleaseFast() const { return releaseFast; }
    double getReleaseSlow() const { return releaseSlow; }
    double getRmsHeadroomDb() const { return rmsHeadroomDb; }
    // Meter reset: the reading shows 0 dB until the next sample.
    void clearGainReading() { appliedGain = 1.0; }
    // std::log instead of the vectorised logarithm (VectorMath) in processBlock: the tests' reference.
    void setExactArithmetic(bool exact) { math.prepare(exact); }

private:
    // The follower's level (mean square + 1e-20) and its natural logarithm, when computed ahead.
    struct LevelAhead
    {
        double level, logLevel;
    };
    template <typename Access>
    void processFrame(Access access, int32_t n, const float* truePeak, const LevelAhead* ahead);
    // The steps of processFrame, shared with the chunk form of processBlock.
    // Gain reduction (dB) the estimate asks for against the current ceiling.
    double requirementFor(float truePeak) const;
    // Enters time t's requirement into the sliding minimum and the gain ring; returns the requirement
    // for this sample's output, written one sample earlier.
    float enterRequirement(double requirement, int64_t t);
    // Whether a step of the mean-square gain toward r (dB) changes anything; the step itself.
    bool rmsStepMoves(double r) const;
    void stepRmsGain(double r);
    // The release step's exponent for the current activity.
    double releaseExponent() const;
    // Activity, hold and release for one output sample; sets and returns the applied gain.
    double nextGain(float requirement);
    // Whether a sample's ceiling step leaves the glide where it is.
    bool ceilingAtRest() const;
    // processBlock's form for a chunk when the ceiling has settled (its thresholds brought up to date)
    // and the delay line is full: the ring
    // writes, requirements and outputs channel by channel across the chunk, the gain recursion alone
    // sample by sample. Exactly what processFrame does for each sample.
    void processSettledChunk(float* const* channels, int32_t m, int32_t start, int32_t chunk,
                             const float* truePeaks);
    // Whether, after the sample just stepped (its requirement's time given), steps that ask for nothing
    // leave the whole state as it is; and those steps taken at once, up to the chunk's last (its time given).
    bool restsWhileQuiet(int64_t time) const;
    void restThroughQuiet(int32_t chunk, int64_t lastTime);
    void applyModeTable();
    void updateCeilingThresholds();
    double releaseCoefficientFor(double activityFraction) const;

    struct Entry
    {
        int64_t time;
        double value;
    };

    double sampleRate = 48000.0;
    int32_t numChannels = 1;
    int32_t lookAhead = 96;
    int32_t delay = 109;
    int32_t ringLength = 165;
    int32_t gainRingLength = 117;
    int32_t writeIndex = 0;
    int32_t gainWriteIndex = 0;    // position of time c - 12 - lookAhead in the gain ring
    std::vector<float> delayRings; // [channel][position]
    std::vector<float> frameScratch; // one sample of every channel, for the per-sample detector
    std::vector<float> gainRing;
    TruePeakDetector detector;
    VectorMath math;
    // Per sample of the current block pass: sums of squares over the channels, then levels and logarithms.
    double chunkSquares[TruePeakDetector::blockChunk] = {};
    double chunkLevels[TruePeakDetector::blockChunk] = {};
    double chunkLogLevels[TruePeakDetector::blockChunk] = {};
    double chunkRequirements[TruePeakDetector::blockChunk] = {};
    double chunkGains[TruePeakDetector::blockChunk] = {};

    // Monotonic sliding-minimum queue: a ring with room for every entry the window can hold.
    std::vector<Entry> window;
    int32_t windowMask = 0;
    int32_t windowFront = 0;
    int32_t windowSize = 0;

    int64_t sampleCount = 0;
    bool enabled = true;
    LimiterMode limiterMode = LimiterMode::Transparent;
    DetectionMode detectionMode = DetectionMode::Peak;
    double ceilingTarget = -1.0;
    double ceilingSmoothed = -1.0;
    double ceilingCoefficient = 1.0;
    double kneeDb = 1.5;
    double releaseFast = 0.0018;
    double releaseSlow = 0.03;
    int32_t holdLength = 24;
    double rmsHeadroomDb = 6.0;
    double activity = 0.0;
    int32_t activityLimit = 1200;
    double activityDecay = 1.0;
    double activityOffset = 0.01;
    double activitySpan = 0.02;
    int32_t holdCounter = 0;
    double previousGain = 1.0;
    double meanSquare = 0.0;
    double meanSquareAttack = 1.0, meanSquareRelease = 1.0;
    double meanSquareAttackKeep = 0.0, meanSquareReleaseKeep = 0.0; // 1 - each, for the fast form
    double rmsGainDb = 0.0;
    double rmsAttack = 1.0, rmsRelease = 1.0;
    double appliedGain = 1.0; // g of the last sample; the dB reading is derived from it when read

    // Caches so a transcendental is spent only when its input changed.
    double thresholdCeiling = 0.0;    // ceiling the two thresholds below belong to
    double thresholdHeadroom = -1.0;  // headroom the mean-square threshold belongs to
    double kneeStartLinear = 0.0;     // true peak below which the requirement is 0
    double meanSquareThreshold = 0.0; // meanSquare + 1e-20 from which the mean-square ceiling acts
    float lastRequirementDb = 0.0f;
    double lastRequirementGain = 1.0;
    double lastRmsGainDb = 0.0;
    double lastRmsGain = 1.0;
    double releaseFastR = 0.0, releaseSlowR = 0.0; // exp(-1 / (tau * fs)) at both ends of the range
    double stalledGain = -1.0; // a release step from this gain with stalledR returns it unchanged
    double stalledR = -1.0;
    // Values a step provably leaves unchanged, bit for bit (stalled on subnormals or at rest), so the
    // step is skipped: the activity decay, and the mean-square gain with its target.
    double activityRest = -1.0;
    double rmsRestTarget = 1.0, rmsRestGain = 1.0;
    double activityNone = 0.0, activityFull = 0.0; // activity bounds of the clamped release fraction
};
