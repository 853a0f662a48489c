#include "AdaptiveLeveler.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// 10 / ln 10: decibels of a power through the natural logarithm, which is cheaper than log10.
constexpr double powerDbPerNeper = 4.3429448190325182765;
} // namespace

void AdaptiveLeveler::prepare(double fs)
{
    sampleRate = engine_math::validSampleRate(fs);
    math.prepare(math.isExact());
    updateCoefficients();
}

void AdaptiveLeveler::configure(bool shouldBeEnabled, double target, double maxBoost, double maxCut,
                                double time, int32_t index)
{
    enabled = shouldBeEnabled;
    targetLufs = target;
    maxBoostDb = maxBoost;
    maxCutDb = maxCut;
    const bool changed = index != profileIndex || time != levelerTime;
    levelerTime = time;
    profileIndex = index;
    profile = ContentProfile::forIndex(index);
    if (changed)
        updateCoefficients();
}

void AdaptiveLeveler::reset()
{
    fastPower = 0.0;
    slowPower = 0.0;
    correction = 0.0;
    desiredGain = 0.0;
    gain = 0.0;
    gatedSamples = 0;
    gated = false;
}

void AdaptiveLeveler::updateCoefficients()
{
    using engine_math::onePoleCoefficient;
    const double t = levelerTime;
    const double releaseTime = std::max(t * profile.releaseScale, 0.05);
    const double attackTime = std::max(releaseTime * profile.attackRatio, 0.001);
    fastCoefficient = onePoleCoefficient(0.4, sampleRate);
    slowCoefficient = onePoleCoefficient(std::max(profile.slowWindowSeconds, 2.0), sampleRate);
    correctionCoefficient = onePoleCoefficient(std::max(8.0 * t, 4.0), sampleRate);
    attackCoefficient = onePoleCoefficient(attackTime, sampleRate);
    releaseCoefficient = onePoleCoefficient(releaseTime, sampleRate);
    holdSamples = static_cast<int64_t>(std::max(t * profile.holdScale, 0.0) * sampleRate);
    gateStep = 1.5 / sampleRate;
}

float AdaptiveLeveler::computeGain(double power)
{
    float gainDb = 0.0f;
    computeGains(&power, &gainDb, 1);
    return gainDb;
}

void AdaptiveLeveler::computeGains(const double* powers, float* gainsDb, int32_t count)
{
    constexpr double powerFloor = 1e-20;
    // The gate threshold follows the settings, which change only between calls.
    const double gateLufs = std::max(targetLufs - profile.gateOffsetLu, profile.gateFloorLufs);
    if (enabled && (gateLufs != cachedGateLufs || cachedGatePower < 0.0))
    {
        cachedGateLufs = gateLufs;
        cachedGatePower = std::pow(10.0, (gateLufs + 0.691) / 10.0);
    }
    const double gatePower = cachedGatePower;
    // A floored follower reads -120 LUFS: below the gate unless the gate itself is lower.
    const bool flooredIsBelow = -120.0 < gateLufs;

    for (int32_t done = 0; done < count; done += chunk)
    {
        const int32_t n = std::min(count - done, chunk);
        for (int32_t i = 0; i < n; ++i)
        {
            const double x = std::max(powers[done + i], 0.0);
            fastPower += (x - fastPower) * fastCoefficient;
            if (fastPower < powerFloor)
                fastPower = powerFloor;
            slowPower += (x - slowPower) * slowCoefficient;
            if (slowPower < powerFloor)
                slowPower = powerFloor;
            fastPowers[i] = fastPower;
            slowPowers[i] = slowPower;
        }
        if (enabled)
        {
            math.log(fastPowers, fastLogs, n);
            math.log(slowPowers, slowLogs, n);
        }

        // The per-sample decision and smoothing, its state in locals for the chunk.
        double g = gain, desired = desiredGain, corr = correction;
        int64_t gatedCount = gatedSamples;
        bool isGated = gated;
        for (int32_t i = 0; i < n; ++i)
        {
            if (!enabled)
            {
                desired = 0.0;
                isGated = false;
                gatedCount = 0;
            }
            else
            {
                const double fast = fastPowers[i];
                // Fast loudness below the gate, tested on the power.
                const bool below = fast > powerFloor ? fast < gatePower : flooredIsBelow;
                if (below)
                {
                    isGated = true;
                    ++gatedCount;
                    if (gatedCount > holdSamples)
                    {
                        if (desired > 0.0)
                            desired = std::max(desired - gateStep, 0.0);
                        else if (desired < 0.0)
                            desired = std::min(desired + gateStep, 0.0);
                    }
                }
                else
                {
                    isGated = false;
                    gatedCount = 0;
                    const double fastLufs = fast > powerFloor ? powerDbPerNeper * fastLogs[i] - 0.691 : -120.0;
                    // Output loudness over the slow window: the slow power raised by the current gain.
                    const double slowLufsLog = powerDbPerNeper * slowLogs[i];
                    const double outputLog = slowLufsLog + g; // 10 * log10(10^(gain / 10) * slowPower)
                    const double outputLufs = outputLog > -200.0 ? outputLog - 0.691 : -120.0;
                    const double r = std::clamp((targetLufs - outputLufs) * 0.5, -3.0, 3.0);
                    corr += (r - corr) * correctionCoefficient;
                    const double want = targetLufs - fastLufs + corr;
                    desired = want < -maxCutDb ? -maxCutDb : std::min(maxBoostDb, want);
                }
            }
            g += (desired - g) * (g > desired ? attackCoefficient : releaseCoefficient);
            gainsDb[done + i] = static_cast<float>(g);
        }
        gain = g;
        desiredGain = desired;
        correction = corr;
        gatedSamples = gatedCount;
        gated = isGated;
    }
}
