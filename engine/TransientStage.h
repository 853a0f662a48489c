#pragma once

#include "ContentProfile.h"

// Takes the edge off sudden attacks: attenuates by a share of the amount by which a fast peak envelope
// jumps more than 7.5 dB above a slow one, up to the profile's maximum.
class TransientStage
{
public:
    void prepare(double sampleRate);
    // Every block: runs with the leveler; strength from the content profile.
    void configure(bool enabled, const ContentProfile& profile);
    void reset();

    // One step per sample with the largest magnitude over the channels; returns the gain in dB (<= 0).
    double computeGain(double peak);
    // `count` steps: gainsDb[i] = computeGain(peaks[i]).
    void computeGains(const double* peaks, double* gainsDb, int32_t count);

    double getGainDb() const { return gain; }
    double getMaxAttenuationDb() const { return maxAttenuationDb; }
    double getRatio() const { return ratio; }
    // The envelopes and gain steps in their reference form (true) or rearranged for speed (false, the
    // default), which differs by rounding only.
    void setExactArithmetic(bool exact) { exactArithmetic = exact; }

private:
    void updateLimits();
    // One step, inlined into both entry points.
    struct Envelopes
    {
        double fast, slow, gain, restTarget, restGain;
    };
    template <bool Fast> double nextGain(Envelopes& e, double peak) const;

    bool enabled = true;
    bool exactArithmetic = false;
    double maxAttenuationDb = 4.0;
    double ratio = 0.5;
    double thresholdDb = 7.5;
    double fastEnvelope = 0.0;
    double slowEnvelope = 0.0;
    double gain = 0.0;
    double fastCoefficient = 1.0, slowCoefficient = 1.0;
    double attackCoefficient = 1.0, releaseCoefficient = 1.0;

    // Linear-domain forms of the decibel tests, so a quiet or steady sample needs no logarithm.
    double thresholdRatio = 0.0;  // 10^(thresholdDb / 20)
    double saturationRatio = 0.0; // fast / slow ratio from which the maximum attenuation applies

    // A (target, gain) pair whose smoothing step left the gain unchanged, bit for bit: repeating it
    // is skipped (a gain resting at its target, or stalled a few subnormals away from 0).
    double restTarget = 1.0, restGain = 1.0;
};
