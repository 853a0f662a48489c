/*
 * Computes one smoothed gain in dB per sample from a fast and a slow envelope of the same peak.
 * When the fast one exceeds the slow one by more than the threshold, a share of the excess becomes
 * the target, and the gain moves towards it at an attack or a release rate. prepare sets the
 * coefficients and configure the strength; envelopes and gain carry over between calls until
 * reset.
 */
#include "TransientStage.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double amplitudeDbPerNeper = 8.6858896380650365530; // 20 / ln 10

// Unlike ==, this tells 0.0 from -0.0 and lets a NaN match itself, so a skipped step is an exact
// repeat of a known one.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

void TransientStage::prepare(double fs)
{
    using engine_math::onePoleCoefficient;
    fs = engine_math::validSampleRate(fs);
    fastCoefficient = onePoleCoefficient(0.0005, fs);
    slowCoefficient = onePoleCoefficient(0.03, fs);
    attackCoefficient = onePoleCoefficient(0.0003, fs);
    releaseCoefficient = onePoleCoefficient(0.028, fs);
    restTarget = restGain = 1.0; // no step is known to rest under new coefficients
    updateLimits();
}

void TransientStage::configure(bool shouldBeEnabled, const ContentProfile& profile)
{
    enabled = shouldBeEnabled;
    const double newMax = std::max(profile.transientMaxDb, 0.0);
    const double newRatio = std::clamp(profile.transientRatio, 0.0, 1.0);
    // thresholdRatio is 0 only before the first updateLimits, so this also catches a first profile
    // equal to the defaults.
    if (newMax != maxAttenuationDb || newRatio != ratio || thresholdRatio == 0.0)
    {
        maxAttenuationDb = newMax;
        ratio = newRatio;
        updateLimits();
    }
}

void TransientStage::reset()
{
    fastEnvelope = 0.0;
    slowEnvelope = 0.0;
    gain = 0.0;
    // No target comes near 1.0, so this pair matches nothing and the next step is computed.
    restTarget = restGain = 1.0;
}

void TransientStage::updateLimits()
{
    thresholdRatio = std::pow(10.0, thresholdDb / 20.0);
    // Solves (x - thresholdDb) * ratio = maxAttenuationDb for x: 4 dB at ratio 0.5 with a 7.5 dB
    // threshold gives 15.5 dB, a factor of about 5.96. At ratio 0 no excess reaches the maximum,
    // hence infinity.
    saturationRatio =
        ratio > 0.0 ? std::pow(10.0, (maxAttenuationDb / ratio + thresholdDb) / 20.0) : HUGE_VAL;
}

template <bool Fast> inline __attribute__((always_inline)) double TransientStage::nextGain(Envelopes& e, double peak) const
{
    using engine_math::onePoleStep;
    e.fast = onePoleStep<Fast>(e.fast, peak, fastCoefficient, 1.0 - fastCoefficient);
    e.slow = onePoleStep<Fast>(e.slow, peak, slowCoefficient, 1.0 - slowCoefficient);

    // When disabled the target stays 0, so the gain releases smoothly instead of jumping, while
    // the envelopes keep following.
    double target = 0.0;
    // Lf > -60 dBFS and Lf > Ls + threshold, tested on the envelopes themselves.
    if (enabled && maxAttenuationDb > 0.0 && e.fast > 1e-3 &&
        e.fast > e.slow * thresholdRatio)
    {
        if (e.fast >= e.slow * saturationRatio && e.slow > 1e-12)
        {
            target = -maxAttenuationDb; // the excess is past the point where the maximum applies
        }
        else
        {
            // Lf - Ls as one logarithm of the ratio (Ls is -240 dB for a silent slow envelope).
            const double levelDifference = e.slow > 1e-12
                                               ? amplitudeDbPerNeper * std::log(e.fast / e.slow)
                                               : amplitudeDbPerNeper * std::log(e.fast) + 240.0;
            // Envelopes of 0.4 and 0.1 differ by 12.04 dB, an excess of 4.54 dB, so at ratio 0.5
            // the target is -2.27 dB.
            const double excessDb = levelDifference - thresholdDb;
            target = -std::min(excessDb * ratio, maxAttenuationDb);
        }
    }

    if (!sameBits(target, e.restTarget) || !sameBits(e.gain, e.restGain))
    {
        double next;
        if constexpr (Fast)
        {
            // Both candidate steps side by side; the comparison only picks one.
            const double attack = onePoleStep<true>(e.gain, target, attackCoefficient, 1.0 - attackCoefficient);
            const double release = onePoleStep<true>(e.gain, target, releaseCoefficient, 1.0 - releaseCoefficient);
            next = target < e.gain ? attack : release;
        }
        else
        {
            next = e.gain + (target - e.gain) * (target < e.gain ? attackCoefficient : releaseCoefficient);
        }
        if (sameBits(next, e.gain))
        {
            e.restTarget = target;
            e.restGain = e.gain;
        }
        e.gain = next;
    }
    return e.gain;
}

// A block of one, so single calls and blocks can be mixed on the same state.
double TransientStage::computeGain(double peak)
{
    double gainDb = 0.0;
    computeGains(&peak, &gainDb, 1);
    return gainDb;
}

void TransientStage::computeGains(const double* peaks, double* gainsDb, int32_t count)
{
    // The state in locals: nothing the loop writes can alias them, so they stay in registers.
    Envelopes e{fastEnvelope, slowEnvelope, gain, restTarget, restGain};
    if (exactArithmetic)
        for (int32_t i = 0; i < count; ++i)
            gainsDb[i] = nextGain<false>(e, peaks[i]);
    else
        for (int32_t i = 0; i < count; ++i)
            gainsDb[i] = nextGain<true>(e, peaks[i]);
    fastEnvelope = e.fast;
    slowEnvelope = e.slow;
    gain = e.gain;
    restTarget = e.restTarget;
    restGain = e.restGain;
}
