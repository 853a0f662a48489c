#include "LoudnessEngine.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Decibels to gain through exp, which is cheaper than pow(10, x); a product, not a division, on the
// way from the leveler to the applied gain.
constexpr double nepersPerAmplitudeDb = 0.11512925464970228420; // ln 10 / 20
inline double dbToGain(double db)
{
    return std::exp(db * nepersPerAmplitudeDb);
}
} // namespace

void LoudnessEngine::prepare(double fs, int32_t channels, const std::vector<double>& speakerWeights,
                             const std::vector<SpeakerPosition>& speakerPositions)
{
    sampleRate = engine_math::validSampleRate(fs);
    numChannels = std::clamp<int32_t>(channels, 1, maxChannels);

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

    bypassCoefficient = engine_math::onePoleCoefficient(0.005, sampleRate);
    peakFall = std::exp(-1.0 / (0.3 * sampleRate));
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
    lastLevelerDb = 0.0f;
    lastLevelerGain = 1.0;
    lastTransientDb = 0.0;
    lastTransientGain = 1.0f;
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
    const auto trim = static_cast<float>(std::pow(10.0, guard.trimDb() / 20.0));
    const double bypassTarget = settings.bypass ? 0.0 : 1.0;
    const int32_t delay = limiter.getDelay();

    std::array<float, maxChannels> input{};
    std::array<float, maxChannels> x{};
    std::array<float, maxChannels> frame{};

    // The true-peak meters only keep the largest estimate, so each is entered a chunk of samples at a
    // time after the chunk's per-sample chain: the same estimates in the same order, computed across
    // time. The input meter reads the de-clipped samples kept aside, the output meter the host buffer.
    std::array<float*, maxChannels> measured{};
    for (int32_t c = 0; c < n; ++c)
        measured[static_cast<size_t>(c)] = measuredInput.data() + static_cast<size_t>(c) * measureChunk;

    for (int32_t chunkStart = 0; chunkStart < numSamples; chunkStart += measureChunk)
    {
        const int32_t chunkEnd = std::min(numSamples, chunkStart + measureChunk);
        for (int32_t i = chunkStart; i < chunkEnd; ++i)
        {
            bypassMix += (bypassTarget - bypassMix) * bypassCoefficient;

            float* dryWrite =
                dryDelay.data() + static_cast<size_t>(dryWriteIndex) * static_cast<size_t>(numChannels);
            for (int32_t c = 0; c < n; ++c)
            {
                const float v = channels[c][i];
                // A non-finite sample would poison every filter and gain state for good: it enters as
                // silence.
                input[static_cast<size_t>(c)] = std::isfinite(v) ? v : 0.0f;
                dryWrite[c] = input[static_cast<size_t>(c)];
            }

            deClipper.processSample(input.data(), x.data(), n);

            const double w = inputWeighting.power(x.data(), n);
            inputMeter.addSample(w);
            for (int32_t c = 0; c < n; ++c)
                measured[static_cast<size_t>(c)][i - chunkStart] = x[static_cast<size_t>(c)];

            const float levelerDb = leveler.computeGain(w);
            double peak = 0.0;
            for (int32_t c = 0; c < n; ++c)
                peak = std::max(peak, static_cast<double>(std::abs(x[static_cast<size_t>(c)])));
            const double transientDb = transient.computeGain(peak);

            if (levelerDb != lastLevelerDb)
            {
                lastLevelerDb = levelerDb;
                lastLevelerGain = dbToGain(static_cast<double>(levelerDb));
            }
            if (transientDb != lastTransientDb)
            {
                lastTransientDb = transientDb;
                // Above -2e-7 dB the gain is within 2.4e-8 of 1, which rounds to exactly 1 in single
                // precision.
                lastTransientGain = transientDb > -2e-7 && transientDb <= 0.0
                                        ? 1.0f
                                        : static_cast<float>(dbToGain(transientDb));
            }
            const auto g = static_cast<float>(static_cast<double>(lastTransientGain) * lastLevelerGain);
            for (int32_t c = 0; c < n; ++c)
                frame[static_cast<size_t>(c)] = g * x[static_cast<size_t>(c)];

            limiter.processSample(frame.data(), n);

            if (trim < 0.9999f)
                for (int32_t c = 0; c < n; ++c)
                    frame[static_cast<size_t>(c)] *= trim;

            if (bypassMix < 0.9999)
            {
                const int32_t readIndex = (dryLength - delay + dryWriteIndex - deClipDelay) % dryLength;
                const float* dry =
                    dryDelay.data() + static_cast<size_t>(readIndex) * static_cast<size_t>(numChannels);
                for (int32_t c = 0; c < n; ++c)
                    frame[static_cast<size_t>(c)] = static_cast<float>(
                        frame[static_cast<size_t>(c)] * bypassMix + dry[c] * (1.0 - bypassMix));
            }

            double outPeak = 0.0;
            for (int32_t c = 0; c < n; ++c)
                outPeak = std::max(outPeak, static_cast<double>(std::abs(frame[static_cast<size_t>(c)])));
            inSamplePeak = std::max(inSamplePeak * peakFall, peak);
            outSamplePeak = std::max(outSamplePeak * peakFall, outPeak);

            // Output loudness: the input's K-weighted power scaled by the total applied gain.
            const double total = limiter.getGain() * static_cast<double>(lastTransientGain) *
                                     lastLevelerGain * bypassMix * static_cast<double>(trim) +
                                 (1.0 - bypassMix);
            outputMeter.addSample(total * total * w);

            guard.processSample(frame.data(), n, outputMeter.integratedLufs());

            for (int32_t c = 0; c < n; ++c)
                channels[c][i] = frame[static_cast<size_t>(c)];
            dryWriteIndex = (dryWriteIndex + 1) % dryLength;
        }
        const int32_t count = chunkEnd - chunkStart;
        inputPeakHold = std::max(inputPeakHold, inputPeak.estimateMaximum(measured.data(), n, 0, count));
        outputPeakHold = std::max(outputPeakHold, outputPeak.estimateMaximum(channels, n, chunkStart, count));
    }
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
