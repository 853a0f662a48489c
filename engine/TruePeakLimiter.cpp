#include "TruePeakLimiter.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The detector's estimate describes the sample this many samples before the newest.
constexpr int32_t detectorLag = 12;
// Decibel conversions through exp and log, which are cheaper than pow(10, x) and log10.
constexpr double amplitudeDbPerNeper = 8.6858896380650365530; // 20 / ln 10
constexpr double powerDbPerNeper = 4.3429448190325182765;     // 10 / ln 10
inline double dbToGain(double db)
{
    return std::exp(db / amplitudeDbPerNeper);
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

int32_t positiveModulo(int64_t value, int32_t length)
{
    const auto r = static_cast<int32_t>(value % length);
    return r < 0 ? r + length : r;
}
} // namespace

void TruePeakLimiter::prepare(double fs, int32_t channels, double lookAheadMs)
{
    using engine_math::onePoleCoefficient;
    sampleRate = engine_math::validSampleRate(fs);
    numChannels = std::max<int32_t>(1, channels);
    lookAhead = static_cast<int32_t>(std::max<long long>(1, std::llround(sampleRate * lookAheadMs / 1000.0)));
    delay = lookAhead + 13;
    // A chunk's samples all enter the ring before any leaves it: no write of a chunk may reach a slot a
    // read of the same chunk still needs.
    ringLength = delay + TruePeakDetector::blockChunk;
    gainRingLength = lookAhead + 21;
    delayRings.assign(static_cast<size_t>(numChannels) * static_cast<size_t>(ringLength), 0.0f);
    frameScratch.assign(static_cast<size_t>(numChannels), 0.0f);
    gainRing.assign(static_cast<size_t>(gainRingLength), 0.0f);
    detector.prepare(numChannels);
    math.prepare(math.isExact());

    // The window holds at most one entry per time in t - lookAhead .. t, plus the one appended before the
    // front is trimmed: lookAhead + 2 entries. Sized here so processing never grows it.
    int32_t capacity = 1;
    while (capacity < lookAhead + 2)
        capacity *= 2;
    window.assign(static_cast<size_t>(capacity), Entry{0, 0.0});
    windowMask = capacity - 1;

    ceilingCoefficient = onePoleCoefficient(0.01, sampleRate);
    meanSquareAttack = onePoleCoefficient(0.02, sampleRate);
    meanSquareRelease = onePoleCoefficient(0.35, sampleRate);
    meanSquareAttackKeep = 1.0 - meanSquareAttack;
    meanSquareReleaseKeep = 1.0 - meanSquareRelease;
    rmsAttack = onePoleCoefficient(0.01, sampleRate);
    rmsRelease = onePoleCoefficient(0.25, sampleRate);
    activityDecay = onePoleCoefficient(0.03, sampleRate);
    activityLimit = static_cast<int32_t>(std::llround(sampleRate * 0.025));
    // With a relative margin of 1e-9, far above the rounding of the division, the activity fraction is
    // certainly clamped to 0 below activityNone and to 1 above activityFull.
    activityNone = activityOffset * std::max(sampleRate, 1.0) * (1.0 - 1e-9);
    activityFull = (activityOffset + std::max(activitySpan, 1e-6)) * std::max(sampleRate, 1.0) * (1.0 + 1e-9);
    applyModeTable();
    reset();
}

void TruePeakLimiter::configure(bool shouldBeEnabled, LimiterMode mode, DetectionMode detection,
                                double ceilingDbtp)
{
    enabled = shouldBeEnabled;
    detectionMode = detection;
    ceilingTarget = std::min(ceilingDbtp, 0.0);
    if (mode != limiterMode)
    {
        limiterMode = mode;
        applyModeTable();
    }
}

void TruePeakLimiter::applyModeTable()
{
    if (limiterMode == LimiterMode::Punch)
    {
        releaseFast = 0.0016;
        releaseSlow = 0.02;
        holdLength = static_cast<int32_t>(std::llround(sampleRate * 0.0004));
        rmsHeadroomDb = 4.0;
    }
    else
    {
        releaseFast = 0.0018;
        releaseSlow = 0.03;
        holdLength = static_cast<int32_t>(std::llround(sampleRate * 0.0005));
        rmsHeadroomDb = 6.0;
    }
    releaseFastR = releaseCoefficientFor(0.0);
    releaseSlowR = releaseCoefficientFor(1.0);
    stalledGain = -1.0;
}

void TruePeakLimiter::reset()
{
    std::fill(delayRings.begin(), delayRings.end(), 0.0f);
    std::fill(gainRing.begin(), gainRing.end(), 0.0f);
    windowFront = 0;
    windowSize = 0;
    detector.reset();
    previousGain = 1.0;
    ceilingSmoothed = ceilingTarget;
    writeIndex = 0;
    gainWriteIndex = positiveModulo(-detectorLag - lookAhead, gainRingLength);
    sampleCount = 0;
    meanSquare = 0.0;
    rmsGainDb = 0.0;
    activity = 0.0;
    activityRest = -1.0;
    rmsRestTarget = rmsRestGain = 1.0;
    holdCounter = 0;
    appliedGain = 1.0;
    stalledGain = -1.0;
    updateCeilingThresholds();
}

float TruePeakLimiter::getGainDb() const
{
    return appliedGain > 1e-12 ? static_cast<float>(20.0 * std::log10(appliedGain)) : -240.0f;
}

double TruePeakLimiter::requirementDb(float truePeak, double ceilingDbtp, double knee)
{
    if (truePeak <= 1e-9f)
        return 0.0;
    const double peakDb =
        truePeak > 1e-12f ? amplitudeDbPerNeper * std::log(static_cast<double>(truePeak)) : -240.0;
    const double over = peakDb - ceilingDbtp;
    if (knee <= 1e-6)
        return -std::max(over, 0.0);
    if (!std::isfinite(over) || over <= -knee)
        return 0.0;
    if (over >= knee)
        return -over;
    return -(over + knee) * (over + knee) / (4.0 * knee);
}

void TruePeakLimiter::updateCeilingThresholds()
{
    thresholdCeiling = ceilingSmoothed;
    thresholdHeadroom = rmsHeadroomDb;
    const double kneeStart = kneeDb <= 1e-6 ? ceilingSmoothed : ceilingSmoothed - kneeDb;
    kneeStartLinear = std::pow(10.0, kneeStart / 20.0);
    meanSquareThreshold = std::pow(10.0, (ceilingSmoothed - rmsHeadroomDb) / 10.0);
}

double TruePeakLimiter::releaseCoefficientFor(double f) const
{
    const double s1 = std::clamp((3.0 - 2.0 * f) * f * f, 0.0, 1.0);
    const double s = (3.0 - 2.0 * s1) * s1 * s1;
    const double tau = releaseFast + s * (releaseSlow - releaseFast);
    return std::exp(-1.0 / (tau * sampleRate));
}

void TruePeakLimiter::processSample(float* frame, int32_t n)
{
    processFrame([frame](int32_t c) -> float& { return frame[c]; }, n, nullptr, nullptr);
}

void TruePeakLimiter::processSample(float* const* channels, int32_t n, int32_t index)
{
    processFrame([channels, index](int32_t c) -> float& { return channels[c][index]; }, n, nullptr, nullptr);
}

void TruePeakLimiter::processBlock(float* const* channels, int32_t n, int32_t start, int32_t count,
                                   double* appliedGains)
{
    const int32_t m = std::max(0, std::min(n, numChannels));
    float truePeaks[TruePeakDetector::blockChunk];
    for (int32_t done = 0; done < count; done += TruePeakDetector::blockChunk)
    {
        const int32_t chunk = std::min(count - done, TruePeakDetector::blockChunk);
        // The detector sees the input before any of it is replaced by the delayed output. With the ceiling
        // at rest, the thresholds hold for the whole chunk (brought up to date here, as its first sample
        // would), and estimates at or below the knee's start all ask for nothing: channels too quiet to
        // exceed it are not estimated.
        const bool settled = ceilingAtRest() && sampleCount >= delay;
        if (settled)
        {
            if (ceilingSmoothed != thresholdCeiling || rmsHeadroomDb != thresholdHeadroom)
                updateCeilingThresholds();
            float kneeFloor = static_cast<float>(kneeStartLinear);
            if (static_cast<double>(kneeFloor) > kneeStartLinear)
                kneeFloor = std::nextafter(kneeFloor, 0.0f);
            detector.estimateEachAbove(channels, m, start + done, chunk, truePeaks, kneeFloor);
        }
        else
        {
            detector.estimateEach(channels, m, start + done, chunk, truePeaks);
        }
        // So does the mean-square follower: the sums of squares in channel order, then the recursion.
        std::fill(chunkSquares, chunkSquares + chunk, 0.0);
        for (int32_t ch = 0; ch < m; ++ch)
        {
            const float* x = channels[ch] + start + done;
            for (int32_t s = 0; s < chunk; ++s)
                chunkSquares[s] += static_cast<double>(x[s]) * static_cast<double>(x[s]);
        }
        double follower = meanSquare;
        const double channelsPresent = static_cast<double>(std::max(m, 1));
        if (math.isExact())
            for (int32_t s = 0; s < chunk; ++s)
            {
                const double ms = chunkSquares[s] / channelsPresent;
                follower += (ms - follower) * (ms > follower ? meanSquareAttack : meanSquareRelease);
                chunkLevels[s] = follower + 1e-20;
            }
        else
            for (int32_t s = 0; s < chunk; ++s)
            {
                // Both candidate steps side by side; the comparison only picks one.
                const double ms = chunkSquares[s] / channelsPresent;
                const double attack = engine_math::onePoleStep<true>(follower, ms, meanSquareAttack, meanSquareAttackKeep);
                const double release =
                    engine_math::onePoleStep<true>(follower, ms, meanSquareRelease, meanSquareReleaseKeep);
                follower = engine_math::pickIfGreater(ms, follower, attack, release);
                chunkLevels[s] = follower + 1e-20;
            }
        meanSquare = follower;
        if (settled)
        {
            processSettledChunk(channels, m, start + done, chunk, truePeaks);
            if (appliedGains != nullptr)
                std::copy(chunkGains, chunkGains + chunk, appliedGains + done);
            continue;
        }
        math.log(chunkLevels, chunkLogLevels, chunk);
        for (int32_t s = 0; s < chunk; ++s)
        {
            const int32_t index = start + done + s;
            const LevelAhead ahead{chunkLevels[s], chunkLogLevels[s]};
            processFrame([channels, index](int32_t c) -> float& { return channels[c][index]; }, n,
                         truePeaks + s, &ahead);
            if (appliedGains != nullptr)
                appliedGains[done + s] = appliedGain;
        }
    }
}

inline __attribute__((always_inline)) double TruePeakLimiter::requirementFor(float tp) const
{
    return (tp <= 1e-9f || tp <= kneeStartLinear) ? 0.0 : requirementDb(tp, ceilingSmoothed, kneeDb);
}

inline __attribute__((always_inline)) float TruePeakLimiter::enterRequirement(double f, int64_t t)
{
    // Into the sliding minimum over t - lookAhead .. t.
    while (windowSize > 0 &&
           window[static_cast<size_t>((windowFront + windowSize - 1) & windowMask)].value >= f)
        --windowSize;
    window[static_cast<size_t>((windowFront + windowSize) & windowMask)] = Entry{t, f};
    ++windowSize;
    while (window[static_cast<size_t>(windowFront)].time < t - lookAhead)
    {
        windowFront = (windowFront + 1) & windowMask;
        --windowSize;
    }
    // Requirement for this output time, written one sample earlier.
    const int32_t gainReadIndex = (gainWriteIndex == 0 ? gainRingLength : gainWriteIndex) - 1;
    const float requirement = gainRing[static_cast<size_t>(gainReadIndex)];
    if (t - lookAhead >= 0)
        gainRing[static_cast<size_t>(gainWriteIndex)] =
            static_cast<float>(std::clamp(window[static_cast<size_t>(windowFront)].value, -60.0, 0.0));
    gainWriteIndex = gainWriteIndex + 1 == gainRingLength ? 0 : gainWriteIndex + 1;
    return requirement;
}

inline __attribute__((always_inline)) bool TruePeakLimiter::rmsStepMoves(double r) const
{
    return (r != 0.0 || rmsGainDb != 0.0) && !(sameBits(r, rmsRestTarget) && sameBits(rmsGainDb, rmsRestGain));
}

inline __attribute__((always_inline)) void TruePeakLimiter::stepRmsGain(double r)
{
    if (rmsStepMoves(r))
    {
        double next = rmsGainDb + (r - rmsGainDb) * (rmsGainDb > r ? rmsAttack : rmsRelease);
        if (next > 0.0)
            next = 0.0;
        if (sameBits(next, rmsGainDb))
        {
            rmsRestTarget = r;
            rmsRestGain = rmsGainDb;
        }
        rmsGainDb = next;
    }
}

inline __attribute__((always_inline)) double TruePeakLimiter::releaseExponent() const
{
    // Outside a narrow band around both ends the clamp decides; the divisions run only inside.
    const double fraction = activity <= activityNone ? 0.0
                            : activity >= activityFull
                                ? 1.0
                                : std::clamp((activity / std::max(sampleRate, 1.0) - activityOffset) /
                                                 std::max(activitySpan, 1e-6),
                                             0.0, 1.0);
    return fraction == 0.0 ? releaseFastR : fraction == 1.0 ? releaseSlowR : releaseCoefficientFor(fraction);
}

inline __attribute__((always_inline)) double TruePeakLimiter::nextGain(float requirement)
{
    if (requirement != lastRequirementDb)
    {
        lastRequirementDb = requirement;
        lastRequirementGain = dbToGain(static_cast<double>(requirement));
    }
    const double u = lastRequirementGain;

    if (enabled && u < 0.999)
        activity = std::min(activity + 1.0, 4.0 * activityLimit);
    else if (activity > 0.0 && !sameBits(activity, activityRest))
    {
        const double next = activity * (1.0 - activityDecay);
        if (sameBits(next, activity))
            activityRest = activity; // stalled on the smallest subnormals: the decay no longer moves it
        activity = next;
    }

    double g = 1.0;
    if (!enabled)
    {
        g = 1.0;
    }
    else if (detectionMode == DetectionMode::Rms)
    {
        if (rmsGainDb != lastRmsGainDb)
        {
            lastRmsGainDb = rmsGainDb;
            lastRmsGain = dbToGain(rmsGainDb);
        }
        g = std::min(u, lastRmsGain);
    }
    else
    {
        const double previous = previousGain;
        if (u < previous)
        {
            g = u;
            holdCounter = holdLength;
        }
        else if (holdCounter > 0)
        {
            --holdCounter;
            g = previous;
        }
        else if (previous >= 1.0)
        {
            g = previous;
        }
        else
        {
            // One release step in dB: Gd * R, i.e. G^R, with R from the recent limiting activity.
            const double releaseR = releaseExponent();
            if (previous == stalledGain && releaseR == stalledR)
            {
                g = previous; // the step no longer moves it (closer to 1 than rounding resolves)
            }
            else
            {
                g = std::pow(previous, releaseR);
                if (g == previous)
                {
                    stalledGain = previous;
                    stalledR = releaseR;
                }
            }
            g = std::min(g, u);
        }
    }
    previousGain = std::max(g, 1e-6);
    appliedGain = g;
    return g;
}

bool TruePeakLimiter::restsWhileQuiet(int64_t time) const
{
    // The samples to come ask for nothing (no requirement, the level under the mean-square threshold).
    // With the sliding minimum a single 0 entry, each newer one replaces it, and the gain ring passes on
    // the 0 each sample writes (the last one included, at `time`): the requirement read is 0 and its
    // gain the cached one.
    if (windowSize != 1 || window[static_cast<size_t>(windowFront)].value != 0.0 || time - lookAhead < 0 ||
        lastRequirementDb != 0.0f)
        return false;
    // The activity and the mean-square gain at most decay, and the gain does not move: off, the
    // mean-square form with its gain at rest and cached, or the peak form with no hold running and the
    // previous gain either at or above 1 or stalled in its release, with a release exponent the decaying
    // activity cannot change (at rest, or below the band where it is clamped to the fast release).
    const double u = lastRequirementGain;
    if (enabled && u < 0.999)
        return false;
    if (!enabled)
        return previousGain == 1.0;
    if (detectionMode == DetectionMode::Rms)
        return !rmsStepMoves(0.0) && rmsGainDb == lastRmsGainDb;
    if (holdCounter != 0 || u < previousGain)
        return false;
    if (previousGain >= 1.0)
        return true;
    const bool exponentHolds = activity <= activityNone || sameBits(activity, activityRest);
    return exponentHolds && previousGain == stalledGain && releaseExponent() == stalledR;
}

void TruePeakLimiter::restThroughQuiet(int32_t chunk, int64_t lastTime)
{
    // What each remaining step would leave: the same gain, the newest 0 requirement in the sliding
    // minimum, a 0 written into the gain ring.
    const double g = enabled && detectionMode != DetectionMode::Rms ? previousGain : appliedGain;
    std::fill(chunkGains + 1, chunkGains + chunk, g);
    appliedGain = g;
    window[static_cast<size_t>(windowFront)] = Entry{lastTime, 0.0};
    for (int32_t s = 1; s < chunk; ++s)
    {
        gainRing[static_cast<size_t>(gainWriteIndex)] = 0.0f;
        gainWriteIndex = gainWriteIndex + 1 == gainRingLength ? 0 : gainWriteIndex + 1;
    }
    // The activity and the mean-square gain decay as each step decays them, until it no longer moves them.
    for (int32_t s = 1; s < chunk && rmsStepMoves(0.0); ++s)
        stepRmsGain(0.0);
    for (int32_t s = 1; s < chunk && activity > 0.0 && !sameBits(activity, activityRest); ++s)
    {
        const double next = activity * (1.0 - activityDecay);
        if (sameBits(next, activity))
            activityRest = activity;
        activity = next;
    }
}

bool TruePeakLimiter::ceilingAtRest() const
{
    // Either no step is taken, or the step no longer moves the glide (within rounding of its target).
    return ceilingSmoothed == ceilingTarget ||
           sameBits(ceilingSmoothed + (ceilingTarget - ceilingSmoothed) * ceilingCoefficient, ceilingSmoothed);
}

void TruePeakLimiter::processSettledChunk(float* const* channels, int32_t m, int32_t start, int32_t chunk,
                                          const float* truePeaks)
{
    // Into the delay line, channel by channel, in at most two runs.
    float* rings = delayRings.data();
    const auto length = static_cast<size_t>(ringLength);
    const int32_t writeRun = std::min(chunk, ringLength - writeIndex);
    for (int32_t ch = 0; ch < m; ++ch)
    {
        const float* in = channels[ch] + start;
        float* ring = rings + static_cast<size_t>(ch) * length;
        std::copy(in, in + writeRun, ring + writeIndex);
        std::copy(in + writeRun, in + chunk, ring);
    }
    for (int32_t s = 0; s < chunk; ++s)
        chunkRequirements[s] = requirementFor(truePeaks[s]);
    // The levels' logarithms matter only above the mean-square threshold: one vector pass if any is.
    bool anyAbove = false;
    for (int32_t s = 0; s < chunk; ++s)
        anyAbove = anyAbove || !(chunkLevels[s] <= meanSquareThreshold);
    if (anyAbove)
        math.log(chunkLevels, chunkLogLevels, chunk);

    // The recursions, sample by sample; or, when nothing asks for anything after the first sample and
    // the state it leaves is one a step keeps as it is, that state through the rest of the chunk.
    const int64_t first = sampleCount;
    const double rmsCeiling = ceilingSmoothed - rmsHeadroomDb;
    bool quietAfterFirst = true;
    for (int32_t s = 1; s < chunk; ++s)
        quietAfterFirst = quietAfterFirst && chunkRequirements[s] == 0.0 && chunkLevels[s] <= meanSquareThreshold;
    for (int32_t s = 0; s < chunk; ++s)
    {
        const float requirement = enterRequirement(chunkRequirements[s], first + s - detectorLag);
        stepRmsGain(chunkLevels[s] <= meanSquareThreshold
                        ? 0.0
                        : std::min(rmsCeiling - powerDbPerNeper * chunkLogLevels[s], 0.0));
        chunkGains[s] = nextGain(requirement);
        if (s == 0 && quietAfterFirst && chunk > 1 && restsWhileQuiet(first - detectorLag))
        {
            restThroughQuiet(chunk, first + chunk - 1 - detectorLag);
            break;
        }
    }

    // Out of the delay line: each sample the one that entered `delay` samples before it, scaled.
    const int32_t readIndex = writeIndex >= delay ? writeIndex - delay : writeIndex - delay + ringLength;
    const int32_t readRun = std::min(chunk, ringLength - readIndex);
    for (int32_t ch = 0; ch < m; ++ch)
    {
        float* out = channels[ch] + start;
        const float* ring = rings + static_cast<size_t>(ch) * length;
        const float* from = ring + readIndex;
        for (int32_t s = 0; s < readRun; ++s)
            out[s] = static_cast<float>(chunkGains[s] * static_cast<double>(from[s]));
        for (int32_t s = readRun; s < chunk; ++s)
            out[s] = static_cast<float>(chunkGains[s] * static_cast<double>(ring[s - readRun]));
    }
    writeIndex = (writeIndex + chunk) % ringLength;
    sampleCount = first + chunk;
}

template <typename Access>
void TruePeakLimiter::processFrame(Access access, int32_t n, const float* truePeak, const LevelAhead* ahead)
{
    const int32_t m = std::max(0, std::min(n, numChannels));
    const int64_t c = sampleCount;

    // Settled, the step adds exactly 0: skipping it keeps its latency off every sample.
    if (ceilingSmoothed != ceilingTarget)
        ceilingSmoothed += (ceilingTarget - ceilingSmoothed) * ceilingCoefficient;
    if (ceilingSmoothed != thresholdCeiling || rmsHeadroomDb != thresholdHeadroom)
        updateCeilingThresholds();

    // Into the delay line; the mean square of the undelayed input on the way.
    float* rings = delayRings.data();
    double sumSquares = 0.0;
    float* frame = frameScratch.data();
    for (int32_t ch = 0; ch < m; ++ch)
    {
        const float s = access(ch);
        frame[ch] = s;
        rings[static_cast<size_t>(ch) * static_cast<size_t>(ringLength) + static_cast<size_t>(writeIndex)] = s;
        if (ahead == nullptr)
            sumSquares += static_cast<double>(s) * static_cast<double>(s);
    }

    // Requirement of the true peak around time t.
    const float tp = truePeak != nullptr ? *truePeak : detector.estimate(frame, m);
    const float requirement = enterRequirement(requirementFor(tp), c - detectorLag);

    // Mean-square ceiling, followed in both detection modes.
    double level;
    if (ahead != nullptr)
    {
        level = ahead->level;
    }
    else
    {
        const double ms = sumSquares / static_cast<double>(std::max(m, 1));
        meanSquare += (ms - meanSquare) * (ms > meanSquare ? meanSquareAttack : meanSquareRelease);
        level = meanSquare + 1e-20;
    }
    stepRmsGain(level <= meanSquareThreshold
                    ? 0.0
                    : std::min(ceilingSmoothed - rmsHeadroomDb -
                                   powerDbPerNeper * (ahead != nullptr ? ahead->logLevel : std::log(level)),
                               0.0));

    const int32_t readIndex = writeIndex >= delay ? writeIndex - delay : writeIndex - delay + ringLength;
    writeIndex = writeIndex + 1 == ringLength ? 0 : writeIndex + 1;
    sampleCount = c + 1;
    if (c < delay)
    {
        // Nothing delayed yet: silence, so the output is late by the whole delay from the first sample
        // on and nothing leaves unlimited.
        for (int32_t ch = 0; ch < m; ++ch)
            access(ch) = 0.0f;
        return;
    }

    const double g = nextGain(requirement);
    for (int32_t ch = 0; ch < m; ++ch)
        access(ch) = static_cast<float>(
            g * static_cast<double>(rings[static_cast<size_t>(ch) * static_cast<size_t>(ringLength) +
                                          static_cast<size_t>(readIndex)]));
}
