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

template <bool Fast> void AdaptiveLeveler::follow(const double* powers, int32_t n)
{
    constexpr double powerFloor = 1e-20;
    const double fastKeep = 1.0 - fastCoefficient, slowKeep = 1.0 - slowCoefficient;
    double fastValue = fastPower, slowValue = slowPower;
    for (int32_t i = 0; i < n; ++i)
    {
        const double x = std::max(powers[i], 0.0);
        fastValue = engine_math::onePoleStep<Fast>(fastValue, x, fastCoefficient, fastKeep);
        if (fastValue < powerFloor)
            fastValue = powerFloor;
        slowValue = engine_math::onePoleStep<Fast>(slowValue, x, slowCoefficient, slowKeep);
        if (slowValue < powerFloor)
            slowValue = powerFloor;
        fastPowers[i] = fastValue;
        slowPowers[i] = slowValue;
    }
    fastPower = fastValue;
    slowPower = slowValue;
}

template <bool Fast>
void AdaptiveLeveler::decide(double gatePower, bool flooredIsBelow, int32_t n, float* gainsDb, double& gainState,
                             double& desiredState, double& correctionState, int64_t& gatedState,
                             bool& isGatedState) const
{
    // The state in locals: nothing the loop writes can alias them, so they stay in registers.
    double g = gainState, desired = desiredState, corr = correctionState;
    int64_t gatedCount = gatedState;
    bool isGated = isGatedState;
    constexpr double powerFloor = 1e-20;
    const double attackKeep = 1.0 - attackCoefficient, releaseKeep = 1.0 - releaseCoefficient;
    const double correctionKeep = 1.0 - correctionCoefficient;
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
                double r;
                if constexpr (Fast)
                    // (target - (slow + g - 0.691)) / 2 with the gain's term apart from the rest.
                    r = outputLog > -200.0 ? (targetLufs + 0.691 - slowLufsLog) * 0.5 - g * 0.5
                                           : (targetLufs + 120.0) * 0.5;
                else
                    r = (targetLufs - (outputLog > -200.0 ? outputLog - 0.691 : -120.0)) * 0.5;
                r = std::clamp(r, -3.0, 3.0);
                corr = engine_math::onePoleStep<Fast>(corr, r, correctionCoefficient, correctionKeep);
                const double want = targetLufs - fastLufs + corr;
                desired = want < -maxCutDb ? -maxCutDb : std::min(maxBoostDb, want);
            }
        }
        if constexpr (Fast)
        {
            // Both candidate steps side by side; the comparison only picks one.
            const double attack = engine_math::onePoleStep<true>(g, desired, attackCoefficient, attackKeep);
            const double release = engine_math::onePoleStep<true>(g, desired, releaseCoefficient, releaseKeep);
            g = g > desired ? attack : release;
        }
        else
        {
            g += (desired - g) * (g > desired ? attackCoefficient : releaseCoefficient);
        }
        gainsDb[i] = static_cast<float>(g);
    }
    gainState = g;
    desiredState = desired;
    correctionState = corr;
    gatedState = gatedCount;
    isGatedState = isGated;
}

void AdaptiveLeveler::computeGains(const double* powers, float* gainsDb, int32_t count)
{
    // The gate threshold follows the settings, which change only between calls.
    const double gateLufs = profile.gateLufs(targetLufs);
    if (enabled && (gateLufs != cachedGateLufs || cachedGatePower < 0.0))
    {
        cachedGateLufs = gateLufs;
        cachedGatePower = std::pow(10.0, (gateLufs + 0.691) / 10.0);
    }
    const double gatePower = cachedGatePower;
    // A floored follower reads -120 LUFS: below the gate unless the gate itself is lower.
    const bool flooredIsBelow = -120.0 < gateLufs;

    const bool fast = !math.isExact();
    for (int32_t done = 0; done < count; done += chunk)
    {
        const int32_t n = std::min(count - done, chunk);
        if (fast)
            follow<true>(powers + done, n);
        else
            follow<false>(powers + done, n);
        if (enabled)
        {
            math.log(fastPowers, fastLogs, n);
            math.log(slowPowers, slowLogs, n);
        }

        // The per-sample decision and smoothing, its state in locals for the chunk.
        double g = gain, desired = desiredGain, corr = correction;
        int64_t gatedCount = gatedSamples;
        bool isGated = gated;
        if (fast)
            decide<true>(gatePower, flooredIsBelow, n, gainsDb + done, g, desired, corr, gatedCount, isGated);
        else
            decide<false>(gatePower, flooredIsBelow, n, gainsDb + done, g, desired, corr, gatedCount, isGated);
        gain = g;
        desiredGain = desired;
        correction = corr;
        gatedSamples = gatedCount;
        gated = isGated;
    }
}
