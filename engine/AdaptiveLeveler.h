#pragma once

#include "ContentProfile.h"
#include "VectorMath.h"

#include <cstdint>

// Loop 1: feed-forward gain computer on the input's K-weighted power, with a slow feedback correction
// aimed at the loudness the output will have, and a loudness gate that freezes the gain in pauses.
class AdaptiveLeveler
{
public:
    void prepare(double sampleRate);
    // Every block; recomputes the coefficients only when the profile index or the leveler time changed.
    void configure(bool enabled, double targetLufs, double maxBoostDb, double maxCutDb, double levelerTime,
                   int32_t profileIndex);
    void reset();

    // One step per sample with the channel-weighted K-weighted power; returns the current gain in dB.
    float computeGain(double power);
    // `count` steps, gainsDb[i] = computeGain(powers[i]). The followers do not depend on the gain, so
    // their logarithms are taken for up to a chunk of samples at once, as one vector pass.
    void computeGains(const double* powers, float* gainsDb, int32_t count);
    // std::log instead of the vectorised logarithm (VectorMath): the reference the tests compare with.
    void setExactArithmetic(bool exact) { math.prepare(exact); }

    double getGainDb() const { return gain; }
    double getDesiredGainDb() const { return desiredGain; }
    double getCorrectionDb() const { return correction; }
    bool isGated() const { return gated; }
    int64_t getGatedSamples() const { return gatedSamples; }
    int64_t getHoldSamples() const { return holdSamples; }
    double getFastPower() const { return fastPower; }
    double getSlowPower() const { return slowPower; }
    double getReleaseCoefficient() const { return releaseCoefficient; }
    double getAttackCoefficient() const { return attackCoefficient; }
    int32_t getProfileIndex() const { return profileIndex; }
    const ContentProfile& getProfile() const { return profile; }

    // Samples whose logarithms are taken in one vector pass.
    static constexpr int32_t chunk = 64;

private:
    void updateCoefficients();
    // The two followers over n powers into fastPowers and slowPowers.
    template <bool Fast> void follow(const double* powers, int32_t n);
    // The gate, correction and gain over n samples of the chunk, from the followers and their logarithms.
    template <bool Fast>
    void decide(double gatePower, bool flooredIsBelow, int32_t n, float* gainsDb, double& gain, double& desired,
                double& correction, int64_t& gatedSamples, bool& isGated) const;

    double sampleRate = 48000.0;
    bool enabled = true;
    double targetLufs = -23.0;
    double maxBoostDb = 12.0;
    double maxCutDb = 12.0;
    double levelerTime = 1.5;
    int32_t profileIndex = ContentProfile::universalIndex;
    ContentProfile profile = ContentProfile::forIndex(ContentProfile::universalIndex);

    double fastPower = 0.0;
    double slowPower = 0.0;
    double correction = 0.0;
    double desiredGain = 0.0;
    double gain = 0.0;

    double fastCoefficient = 1.0, slowCoefficient = 1.0, correctionCoefficient = 1.0;
    double attackCoefficient = 1.0, releaseCoefficient = 1.0;
    double gateStep = 1.5 / 48000.0; // dB per sample of the drift back to 0 dB

    int64_t gatedSamples = 0;
    int64_t holdSamples = 0;
    bool gated = false;

    // The gate compares the fast power with the threshold's power, so a gated sample needs no logarithm.
    double cachedGateLufs = 0.0;
    double cachedGatePower = -1.0;

    VectorMath math;
    // The followers of the current chunk, then their natural logarithms.
    double fastPowers[chunk] = {}, slowPowers[chunk] = {};
    double fastLogs[chunk] = {}, slowLogs[chunk] = {};
};
