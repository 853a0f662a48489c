#include "LoudnessEngine.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Decibels to gain through exp, which is cheaper than pow(10, x); a product, not a division, on the
// way from the leveler to the applied gain.
constexpr double nepersPerAmplitudeDb = 0.11512925464970228420; // ln 10 / 20
} // namespace

LoudnessEngine::LoudnessEngine()
{
    prepare(sampleRate, numChannels, {}, {});
}

void LoudnessEngine::prepare(double fs, int32_t channels, const std::vector<double>& speakerWeights,
                             const std::vector<SpeakerPosition>& speakerPositions)
{
    sampleRate = engine_math::validSampleRate(fs);
    numChannels = std::clamp<int32_t>(channels, 1, maxChannels);

    math.prepare(math.isExact());
    deClipper.prepare(numChannels);
    inputWeighting.prepare(sampleRate, numChannels);
    for (int32_t c = 0; c < numChannels; ++c)
        inputWeighting.setWeight(
            c, static_cast<size_t>(c) < speakerWeights.size() ? speakerWeights[static_cast<size_t>(c)] : 1.0);
    inputMeter.prepare(sampleRate);
    outputMeter.prepare(sampleRate);
    inputPeak.prepare(numChannels);
    outputPeak.prepare(numChannels);
    leveler.prepare(sampleRate);
    transient.prepare(sampleRate);
    limiter.prepare(sampleRate, numChannels, 2.0);
    guard.prepare(sampleRate, numChannels, speakerWeights, speakerPositions);
    guard.configure(settings.binauralGuard, settings.binauralLimitLufs, settings.targetLufs);

    dryLength = limiter.getDelay() + 132;
    dryDelay.assign(static_cast<size_t>(dryLength) * static_cast<size_t>(numChannels), 0.0f);
    measuredInput.assign(static_cast<size_t>(numChannels) * static_cast<size_t>(measureChunk), 0.0f);
    dryChunk.assign(static_cast<size_t>(numChannels) * static_cast<size_t>(measureChunk), 0.0f);

    bypassCoefficient = engine_math::onePoleCoefficient(0.005, sampleRate);
    peakFall = std::exp(-1.0 / (0.3 * sampleRate));
    peakFallPowers[0] = 1.0;
    for (size_t k = 1; k < peakFallPowers.size(); ++k)
        peakFallPowers[k] = peakFallPowers[k - 1] * peakFall;
    bypassMix = settings.bypass ? 0.0 : 1.0;
    guardOffsetApplied = 0.0;
    reset();
}

void LoudnessEngine::configureLeveler()
{
    leveler.configure(settings.levelerOn, settings.targetLufs + guardOffsetApplied, settings.maxBoost,
                      settings.maxCut, settings.levelerTime, settings.profile);
}

void LoudnessEngine::applySettings(const EngineSettings& newSettings)
{
    settings = newSettings;
    guard.configure(settings.binauralGuard, settings.binauralLimitLufs, settings.targetLufs);
    deClipper.setEnabled(settings.deClip);
    configureLeveler();
    transient.configure(settings.levelerOn, ContentProfile::forIndex(settings.profile));
    limiter.configure(settings.limiterOn, settings.limiterMode, settings.detectionMode,
                      std::min(settings.ceiling, 0.0));
}

void LoudnessEngine::reset()
{
    deClipper.reset();
    inputWeighting.reset();
    inputMeter.reset();
    outputMeter.reset();
    inputPeak.reset();
    outputPeak.reset();
    inputPeakHold = 0.0f;
    outputPeakHold = 0.0f;
    leveler.reset();
    transient.reset();
    limiter.reset();
    guard.reset();
    guardOffsetApplied = 0.0;
    inSamplePeak = 0.0;
    outSamplePeak = 0.0;
    std::fill(dryDelay.begin(), dryDelay.end(), 0.0f);
    dryWriteIndex = 0;
}

void LoudnessEngine::setExactArithmetic(bool exact)
{
    math.prepare(exact);
    leveler.setExactArithmetic(exact);
    transient.setExactArithmetic(exact);
    limiter.setExactArithmetic(exact);
}

void LoudnessEngine::clearMeterHistory()
{
    inputMeter.clearHistory();
    outputMeter.clearHistory();
    guard.clearMeterHistory();
    inputPeakHold = 0.0f;
    outputPeakHold = 0.0f;
    limiter.clearGainReading();
}

void LoudnessEngine::process(float* const* channels, int32_t channelCount, int32_t numSamples)
{
    const int32_t n = std::min(numChannels, channelCount);
    if (n < 1)
        return;

    // Once per block: the guard's leveler offset (only when it moved noticeably) and its trim.
    if (std::abs(guard.levelerOffsetDb() - guardOffsetApplied) > 0.02)
    {
        guardOffsetApplied = guard.levelerOffsetDb();
        configureLeveler();
    }
    // The trim moves only at the guard's 100 ms updates: its gain is recomputed only when it moved.
    if (guard.trimDb() != trimDbApplied)
    {
        trimDbApplied = guard.trimDb();
        trimGain = static_cast<float>(std::pow(10.0, trimDbApplied / 20.0));
    }
    const float trim = trimGain;
    const double bypassTarget = settings.bypass ? 0.0 : 1.0;
    const int32_t delay = limiter.getDelay();

    std::array<float*, maxChannels> measured; // entries 0 .. n - 1 set below, no others read
    std::array<float*, maxChannels> dryOut;
    for (int32_t c = 0; c < n; ++c)
    {
        measured[static_cast<size_t>(c)] = measuredInput.data() + static_cast<size_t>(c) * measureChunk;
        dryOut[static_cast<size_t>(c)] = dryChunk.data() + static_cast<size_t>(c) * measureChunk;
    }

    // Chunks of up to 64 samples. Nothing before the limiter depends on the limiter or on what follows
    // it, the leveler's and transient stage's followers do not depend on their own gains, and the guard
    // changes the trim only between blocks, so each sample still goes through every step in the same
    // order with the same arithmetic, while each step runs over the whole chunk where it can:
    // - the bypass glide and the dry delay sample by sample, then the de-clipper;
    // - the K-weighting, with its states in registers across the chunk;
    // - the leveler and transient stage (their logarithms and the exponentials of their gains as
    //   vector passes), then the gained samples into the host buffer;
    // - the limiter, with its true-peak detector computed across time;
    // - trim and crossfade channel by channel, then the output meter sample by sample;
    // - the guard's fold-down and its K-weighting across the chunk, and the true-peak meters, which
    //   only keep the largest estimate: the same estimates in the same order, computed across time.
    for (int32_t chunkStart = 0; chunkStart < numSamples; chunkStart += measureChunk)
    {
        const int32_t count = std::min(numSamples - chunkStart, measureChunk);
        // Settled, the glide repeats the same value bit for bit: no recursion to run.
        const bool gliding = bypassMix + (bypassTarget - bypassMix) * bypassCoefficient != bypassMix;
        bool dryNeeded = false;
        for (int32_t s = 0; s < count; ++s)
        {
            if (gliding)
                bypassMix += (bypassTarget - bypassMix) * bypassCoefficient;
            chunkMix[static_cast<size_t>(s)] = bypassMix;
            dryNeeded = dryNeeded || bypassMix < 0.9999;
        }

        // The dry delay, channel by channel, in runs split where the ring wraps. Sample s of the chunk
        // reads the dry sample of D + 128 samples ago, 4 places after the one it writes, which a later
        // sample of the chunk (s + 4) writes: so the chunk's reads all come before its writes.
        const int32_t readStart = (dryLength - delay + dryWriteIndex - deClipDelay) % dryLength;
        const int32_t readRun = std::min(count, dryLength - readStart);
        const int32_t writeRun = std::min(count, dryLength - dryWriteIndex);
        for (int32_t c = 0; c < n; ++c)
        {
            float* ring = dryDelay.data() + static_cast<size_t>(c) * static_cast<size_t>(dryLength);
            if (dryNeeded)
            {
                float* dry = dryOut[static_cast<size_t>(c)];
                std::copy(ring + readStart, ring + readStart + readRun, dry);
                std::copy(ring, ring + (count - readRun), dry + readRun);
            }
            const float* in = channels[c] + chunkStart;
            float* clean = measured[static_cast<size_t>(c)]; // de-clipped in place below
            // A non-finite sample would poison every filter and gain state for good: it enters as silence.
            for (int32_t s = 0; s < count; ++s)
                clean[s] = std::isfinite(in[s]) ? in[s] : 0.0f;
            std::copy(clean, clean + writeRun, ring + dryWriteIndex);
            std::copy(clean + writeRun, clean + count, ring);
        }
        dryWriteIndex = (dryWriteIndex + count) % dryLength;

        deClipper.processBlock(measured.data(), measured.data(), n, count);
        std::fill(chunkPeak.begin(), chunkPeak.begin() + count, 0.0);
        for (int32_t c = 0; c < n; ++c)
        {
            const float* x = measured[static_cast<size_t>(c)];
            for (int32_t s = 0; s < count; ++s)
                chunkPeak[static_cast<size_t>(s)] =
                    std::max(chunkPeak[static_cast<size_t>(s)], static_cast<double>(std::abs(x[s])));
        }
        inSamplePeak = fallingPeak(inSamplePeak, chunkPeak.data(), count);

        inputWeighting.powers(measured.data(), n, 0, count, chunkPower.data());
        inputMeter.addSamples(chunkPower.data(), count);
        leveler.computeGains(chunkPower.data(), chunkLevelerDb.data(), count);
        transient.computeGains(chunkPeak.data(), chunkTransientDb.data(), count);
        bool transientActive = false;
        for (int32_t s = 0; s < count; ++s)
        {
            // Above -2e-7 dB the gain is within 2.4e-8 of 1, which rounds to exactly 1 in single
            // precision.
            const double db = chunkTransientDb[static_cast<size_t>(s)];
            transientActive = transientActive || !(db > -2e-7 && db <= 0.0);
        }
        for (int32_t s = 0; s < count; ++s)
            chunkNepers[static_cast<size_t>(s)] =
                static_cast<double>(chunkLevelerDb[static_cast<size_t>(s)]) * nepersPerAmplitudeDb;
        math.exp(chunkNepers.data(), chunkLevelerGain.data(), count);
        if (transientActive)
        {
            for (int32_t s = 0; s < count; ++s)
                chunkNepers[static_cast<size_t>(s)] = chunkTransientDb[static_cast<size_t>(s)] * nepersPerAmplitudeDb;
            math.exp(chunkNepers.data(), chunkNepers.data(), count);
            for (int32_t s = 0; s < count; ++s)
            {
                const double db = chunkTransientDb[static_cast<size_t>(s)];
                chunkTransientGain[static_cast<size_t>(s)] =
                    db > -2e-7 && db <= 0.0 ? 1.0f : static_cast<float>(chunkNepers[static_cast<size_t>(s)]);
            }
        }
        else
        {
            std::fill(chunkTransientGain.begin(), chunkTransientGain.begin() + count, 1.0f);
        }
        for (int32_t s = 0; s < count; ++s)
            chunkGain[static_cast<size_t>(s)] = static_cast<float>(
                static_cast<double>(chunkTransientGain[static_cast<size_t>(s)]) * chunkLevelerGain[static_cast<size_t>(s)]);
        for (int32_t c = 0; c < n; ++c)
        {
            const float* from = measured[static_cast<size_t>(c)];
            float* to = channels[c] + chunkStart;
            for (int32_t s = 0; s < count; ++s)
                to[s] = chunkGain[static_cast<size_t>(s)] * from[s];
        }

        limiter.processBlock(channels, n, chunkStart, count, chunkLimiterGain.data());

        // Binaural trim and bypass crossfade, channel by channel over the chunk.
        bool mixing = false;
        for (int32_t s = 0; s < count; ++s)
            mixing = mixing || chunkMix[static_cast<size_t>(s)] < 0.9999;
        std::fill(chunkOutPeak.begin(), chunkOutPeak.begin() + count, 0.0);
        for (int32_t c = 0; c < n; ++c)
        {
            float* y = channels[c] + chunkStart;
            if (trim < 0.9999f)
                for (int32_t s = 0; s < count; ++s)
                    y[s] *= trim;
            if (mixing)
            {
                const float* dry = dryOut[static_cast<size_t>(c)];
                for (int32_t s = 0; s < count; ++s)
                {
                    const double mix = chunkMix[static_cast<size_t>(s)];
                    if (mix < 0.9999)
                        y[s] = static_cast<float>(y[s] * mix + dry[s] * (1.0 - mix));
                }
            }
            for (int32_t s = 0; s < count; ++s)
                chunkOutPeak[static_cast<size_t>(s)] =
                    std::max(chunkOutPeak[static_cast<size_t>(s)], static_cast<double>(std::abs(y[s])));
        }

        outSamplePeak = fallingPeak(outSamplePeak, chunkOutPeak.data(), count);
        for (int32_t s = 0; s < count; ++s)
        {
            // Output loudness: the input's K-weighted power scaled by the total applied gain.
            const double mix = chunkMix[static_cast<size_t>(s)];
            const double total = chunkLimiterGain[static_cast<size_t>(s)] *
                                     static_cast<double>(chunkTransientGain[static_cast<size_t>(s)]) *
                                     chunkLevelerGain[static_cast<size_t>(s)] * mix *
                                     static_cast<double>(trim) +
                                 (1.0 - mix);
            chunkOutPower[static_cast<size_t>(s)] = total * total * chunkPower[static_cast<size_t>(s)];
        }
        outputMeter.addSamples(chunkOutPower.data(), count, chunkIntegrated.data());
        guard.processBlock(channels, n, chunkStart, count, chunkIntegrated.data());
        // Only estimates above the holds can change them: channels too quiet for that are not estimated.
        inputPeakHold = inputPeak.raiseMaximum(measured.data(), n, 0, count, inputPeakHold);
        outputPeakHold = outputPeak.raiseMaximum(channels, n, chunkStart, count, outputPeakHold);
    }
}

double LoudnessEngine::fallingPeak(double held, const double* peaks, int32_t count) const
{
    if (math.isExact() || count <= 0)
    {
        for (int32_t s = 0; s < count; ++s)
            held = std::max(held * peakFall, peaks[s]);
        return held;
    }
    // Only the chunk's last value is shown, and scaling commutes with the maximum: each sample's peak
    // decays by the fall to the power of its distance from the chunk's end. Independent products instead
    // of a chain; they differ from repeated multiplication by rounding only (a few 1e-15 relative).
    // Four running maxima keep the comparisons off one chain (peaks are finite, so the order is free).
    const double* fall = peakFallPowers.data() + count - 1;
    double latest[4] = {held * fall[1], 0.0, 0.0, 0.0};
    int32_t s = 0;
    for (; s + 4 <= count; s += 4)
        for (int32_t j = 0; j < 4; ++j)
            latest[j] = std::max(latest[j], peaks[s + j] * fall[-(s + j)]);
    for (; s < count; ++s)
        latest[0] = std::max(latest[0], peaks[s] * fall[-s]);
    return std::max(std::max(latest[0], latest[1]), std::max(latest[2], latest[3]));
}

EngineReadings LoudnessEngine::readings() const
{
    EngineReadings r;
    r.inMomentaryLufs = inputMeter.momentaryLufs();
    r.inShortTermLufs = inputMeter.shortTermLufs();
    r.inIntegratedLufs = inputMeter.integratedLufs();
    r.inLoudnessRangeLu = inputMeter.loudnessRangeLu();
    r.outMomentaryLufs = outputMeter.momentaryLufs();
    r.outShortTermLufs = outputMeter.shortTermLufs();
    r.outIntegratedLufs = outputMeter.integratedLufs();
    r.outLoudnessRangeLu = outputMeter.loudnessRangeLu();
    r.inTruePeakHold = inputPeakHold;
    r.outTruePeakHold = outputPeakHold;
    r.levelerGainDb = leveler.getGainDb();
    r.transientGainDb = transient.getGainDb();
    r.limiterGainDb = limiter.getGainDb();
    r.inSamplePeak = inSamplePeak;
    r.outSamplePeak = outSamplePeak;
    r.binauralIntegratedLufs = guard.shownIntegratedLufs();
    r.binauralGapLu = guard.gapLu();
    r.guardLevelerOffsetDb = guard.shownOffsetDb();
    r.guardTrimDb = guard.shownTrimDb();
    r.guardReducing = guard.isReducing();
    r.binauralGapValid = guard.isGapValid();
    return r;
}
