#include "TransientStage.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double amplitudeDbPerNeper = 8.6858896380650365530; // 20 / ln 10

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
    restTarget = restGain = 1.0;
}

void TransientStage::updateLimits()
{
    thresholdRatio = std::pow(10.0, thresholdDb / 20.0);
    saturationRatio =
        ratio > 0.0 ? std::pow(10.0, (maxAttenuationDb / ratio + thresholdDb) / 20.0) : HUGE_VAL;
}

inline __attribute__((always_inline)) double TransientStage::nextGain(double peak)
{
    fastEnvelope += (peak - fastEnvelope) * fastCoefficient;
    slowEnvelope += (peak - slowEnvelope) * slowCoefficient;

    double target = 0.0;
    // Lf > -60 dBFS and Lf > Ls + threshold, tested on the envelopes themselves.
    if (enabled && maxAttenuationDb > 0.0 && fastEnvelope > 1e-3 &&
        fastEnvelope > slowEnvelope * thresholdRatio)
    {
        if (fastEnvelope >= slowEnvelope * saturationRatio && slowEnvelope > 1e-12)
        {
            target = -maxAttenuationDb; // the excess is past the point where the maximum applies
        }
        else
        {
            // Lf - Ls as one logarithm of the ratio (Ls is -240 dB for a silent slow envelope).
            const double levelDifference = slowEnvelope > 1e-12
                                               ? amplitudeDbPerNeper * std::log(fastEnvelope / slowEnvelope)
                                               : amplitudeDbPerNeper * std::log(fastEnvelope) + 240.0;
            const double excessDb = levelDifference - thresholdDb;
            target = -std::min(excessDb * ratio, maxAttenuationDb);
        }
    }

    if (!sameBits(target, restTarget) || !sameBits(gain, restGain))
    {
        const double next = gain + (target - gain) * (target < gain ? attackCoefficient : releaseCoefficient);
        if (sameBits(next, gain))
        {
            restTarget = target;
            restGain = gain;
        }
        gain = next;
    }
    return gain;
}

double TransientStage::computeGain(double peak)
{
    return nextGain(peak);
}

void TransientStage::computeGains(const double* peaks, double* gainsDb, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        gainsDb[i] = nextGain(peaks[i]);
}
