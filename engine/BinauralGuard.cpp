#include "BinauralGuard.h"

#include "EngineMath.h"
#include "VectorPath.h"

#include <algorithm>
#include <cmath>

namespace
{
// One ear over a chunk: sum[s] = 0 + x0[s] * g0 + x1[s] * g1 + ..., in tap order, in double precision,
// as the per-sample fold adds it; compiled once per vector path (VectorPath.h).
#define EAR_KERNELS(TARGET)                                                                                  \
    TARGET void sumEar(const float* const* lines, const double* gains, int32_t taps, int32_t count,          \
                       double* sum)                                                                          \
    {                                                                                                        \
        for (int32_t s = 0; s < count; ++s)                                                                  \
            sum[s] = 0.0;                                                                                    \
        for (int32_t t = 0; t < taps; ++t)                                                                   \
        {                                                                                                    \
            const float* x = lines[t];                                                                       \
            const double g = gains[t];                                                                       \
            for (int32_t s = 0; s < count; ++s)                                                              \
                sum[s] += static_cast<double>(x[s]) * g;                                                     \
        }                                                                                                    \
    }

TIDEMARK_KERNELS_FOR_EVERY_VECTOR_PATH(EAR_KERNELS)
} // namespace

struct BinauralGuard::Kernels
{
    decltype(&baseline_path::sumEar) sumEar;
};

namespace
{
#define EAR_KERNEL_ENTRY(path, ns)                                                                           \
    {                                                                                                        \
        &ns::sumEar                                                                                          \
    }

constexpr BinauralGuard::Kernels kernelTables[vector_path::count] =
    TIDEMARK_KERNEL_TABLE_FOR_EVERY_VECTOR_PATH(EAR_KERNEL_ENTRY);
} // namespace

BinauralGuard::BinauralGuard() : kernels(&vector_path::select(kernelTables)) {}

void BinauralGuard::prepare(double fs, int32_t channels, const std::vector<double>& speakerWeights,
                            const std::vector<SpeakerPosition>& speakerPositions)
{
    kernels = &vector_path::select(kernelTables);
    sampleRate = engine_math::validSampleRate(fs);
    numChannels = std::max(1, channels);
    maxEarDelay = static_cast<int32_t>(std::max(1L, std::lround(sampleRate * 0.00045)));
    ringLength = maxEarDelay + 2;

    const auto count = static_cast<size_t>(numChannels);
    gainA.assign(count, 0.0);
    gainB.assign(count, 0.0);
    delayA.assign(count, 0);
    delayB.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
    {
        const SpeakerPosition p = i < speakerPositions.size() ? speakerPositions[i] : SpeakerPosition{};
        const double w = i < speakerWeights.size() ? speakerWeights[i] : 1.0;
        if (!p.included || !(w > 0.0))
            continue;
        if (numChannels > 2)
        {
            // Equal-power pan between the ears by azimuth; the squared gains add up to the weight.
            const double s = std::sin(static_cast<double>(p.azimuth) * M_PI / 180.0);
            gainA[i] = std::sqrt((1.0 + s) * w / 2.0);
            gainB[i] = std::sqrt((1.0 - s) * w / 2.0);
            delayA[i] = static_cast<int32_t>(std::lround((1.0 + s) / 2.0 * maxEarDelay));
            delayB[i] = static_cast<int32_t>(std::lround((1.0 - s) / 2.0 * maxEarDelay));
        }
        else if (numChannels == 1)
        {
            gainA[i] = gainB[i] = std::sqrt(w) / std::sqrt(2.0);
        }
        else if (i == 0)
        {
            gainA[i] = std::sqrt(w);
        }
        else
        {
            gainB[i] = std::sqrt(w);
        }
    }
    rings.assign(count * static_cast<size_t>(ringLength), 0.0f);
    historyStride = maxEarDelay + blockChunk;
    history.assign(count * static_cast<size_t>(historyStride), 0.0f);
    tapsA.clear();
    tapsB.clear();
    for (int32_t c = 0; c < numChannels; ++c)
    {
        const auto i = static_cast<size_t>(c);
        if (gainA[i] > 0.0)
            tapsA.push_back({c, c * ringLength, delayA[i], gainA[i]});
        if (gainB[i] > 0.0)
            tapsB.push_back({c, c * ringLength, delayB[i], gainB[i]});
    }

    // Where each tap reads the chunk from in `history`, and its gain, ear by ear.
    tapLines.assign(std::max(tapsA.size(), tapsB.size()), nullptr);
    const std::vector<EarTap>* earTaps[2] = {&tapsA, &tapsB};
    for (int32_t e = 0; e < 2; ++e)
    {
        tapOffsets[e].clear();
        tapGains[e].clear();
        for (const EarTap& tap : *earTaps[e])
        {
            tapOffsets[e].push_back(static_cast<size_t>(tap.channel) * static_cast<size_t>(historyStride) +
                                    static_cast<size_t>(maxEarDelay - tap.delay));
            tapGains[e].push_back(tap.gain);
        }
    }

    earWeighting.prepare(sampleRate, 2);
    earWeighting.setWeight(0, 1.0);
    earWeighting.setWeight(1, 1.0);
    meter.prepare(sampleRate);
    updateInterval = static_cast<int32_t>(std::max(1L, std::lround(sampleRate * 0.1)));
    // Applied once per update, not per sample: deliberately slow.
    trimFall = engine_math::onePoleCoefficient(0.05, sampleRate);
    trimRise = engine_math::onePoleCoefficient(0.3, sampleRate);
    reset();
}

void BinauralGuard::configure(bool shouldBeEnabled, double limit, double target)
{
    enabled = shouldBeEnabled;
    limitLufs = limit;
    targetLufs = target;
}

void BinauralGuard::reset()
{
    std::fill(rings.begin(), rings.end(), 0.0f);
    writeIndex = 0;
    speakerIntegrated = -120.0;
    updateCounter = 0;
    levelerOffset = 0.0;
    trim = 0.0;
    earWeighting.reset();
    meter.reset();
    gapValid = false;
    reducing = false;
    shownSpeaker = shownIntegrated = shownShortTerm = -120.0;
    gap = shownOffset = shownTrim = 0.0;
}

void BinauralGuard::clearMeterHistory()
{
    meter.clearHistory();
    shownIntegrated = shownShortTerm = -120.0;
    gap = 0.0;
    gapValid = false;
}

void BinauralGuard::processSample(const float* frame, int32_t n, double speakerIntegratedLufs)
{
    foldAndMeasure(
        n, [frame](int32_t c) { return frame[c]; }, speakerIntegratedLufs);
}

void BinauralGuard::processSample(const float* const* channels, int32_t n, int32_t index,
                                  double speakerIntegratedLufs)
{
    foldAndMeasure(
        n, [channels, index](int32_t c) { return channels[c][index]; }, speakerIntegratedLufs);
}

void BinauralGuard::processBlock(const float* const* channels, int32_t n, int32_t start, int32_t count,
                                 const double* speakerIntegratedLufs)
{
    for (int32_t done = 0; done < count; done += blockChunk)
    {
        const int32_t chunk = std::min(count - done, blockChunk);
        foldChunk(channels, n, start + done, chunk);
        const float* const ears[2] = {earChunk[0], earChunk[1]};
        earWeighting.powers(ears, 2, 0, chunk, earPowers);
        measureRun(earPowers, speakerIntegratedLufs + done, chunk);
    }
}

template <typename Read>
void BinauralGuard::foldAndMeasure(int32_t n, Read read, double speakerIntegratedLufs)
{
    float ears[2];
    fold(n, read, ears, ears + 1);
    measure(earWeighting.power(ears, 2), speakerIntegratedLufs);
}

template <typename Read> void BinauralGuard::fold(int32_t n, Read read, float* earOutA, float* earOutB)
{
    const int32_t m = std::min(n, numChannels);
    float* ring = rings.data();
    for (int32_t c = 0; c < m; ++c, ring += ringLength)
        ring[writeIndex] = read(c);
    // Each ear sums its contributions in channel order; delays are at most maxEarDelay < ringLength.
    const float* base = rings.data();
    double earA = 0.0, earB = 0.0;
    for (const EarTap& tap : tapsA)
    {
        if (tap.channel >= m)
            break;
        const int32_t at = writeIndex - tap.delay;
        earA += base[tap.offset + (at < 0 ? at + ringLength : at)] * tap.gain;
    }
    for (const EarTap& tap : tapsB)
    {
        if (tap.channel >= m)
            break;
        const int32_t at = writeIndex - tap.delay;
        earB += base[tap.offset + (at < 0 ? at + ringLength : at)] * tap.gain;
    }
    if (++writeIndex == ringLength)
        writeIndex = 0;
    *earOutA = static_cast<float>(earA);
    *earOutB = static_cast<float>(earB);
}

void BinauralGuard::foldChunk(const float* const* channels, int32_t n, int32_t start, int32_t count)
{
    const int32_t m = std::min(n, numChannels);
    for (int32_t c = 0; c < m; ++c)
    {
        float* past = history.data() + static_cast<size_t>(c) * static_cast<size_t>(historyStride);
        const float* ring = rings.data() + static_cast<size_t>(c) * static_cast<size_t>(ringLength);
        // past[j] = ring[writeIndex - maxEarDelay + j], in at most two runs of the ring.
        const int32_t from = writeIndex >= maxEarDelay ? writeIndex - maxEarDelay : writeIndex - maxEarDelay + ringLength;
        const int32_t run = std::min(maxEarDelay, ringLength - from);
        std::copy(ring + from, ring + from + run, past);
        std::copy(ring, ring + (maxEarDelay - run), past + run);
        std::copy(channels[c] + start, channels[c] + start + count, past + maxEarDelay);
    }

    const std::vector<EarTap>* earTaps[2] = {&tapsA, &tapsB};
    for (int32_t e = 0; e < 2; ++e)
    {
        // Taps come in channel order: those of the channels present are a prefix.
        int32_t present = 0;
        while (present < static_cast<int32_t>(earTaps[e]->size()) && (*earTaps[e])[static_cast<size_t>(present)].channel < m)
            ++present;
        for (int32_t t = 0; t < present; ++t)
            tapLines[static_cast<size_t>(t)] = history.data() + tapOffsets[e][static_cast<size_t>(t)];
        double ear[blockChunk];
        kernels->sumEar(tapLines.data(), tapGains[e].data(), present, count, ear);
        for (int32_t s = 0; s < count; ++s)
            earChunk[e][s] = static_cast<float>(ear[s]);
    }

    // The chunk's last ringLength samples, where fold() would have written them.
    for (int32_t c = 0; c < m; ++c)
    {
        const float* past = history.data() + static_cast<size_t>(c) * static_cast<size_t>(historyStride);
        float* ring = rings.data() + static_cast<size_t>(c) * static_cast<size_t>(ringLength);
        const int32_t first = std::max(0, count - ringLength);
        const int32_t to = (writeIndex + first) % ringLength;
        const int32_t run = std::min(count - first, ringLength - to);
        const float* newest = past + maxEarDelay + first;
        std::copy(newest, newest + run, ring + to);
        std::copy(newest + run, newest + (count - first), ring);
    }
    writeIndex = (writeIndex + count) % ringLength;
}

void BinauralGuard::measure(double earPower, double speakerIntegratedLufs)
{
    meter.addSample(earPower);
    if (std::isfinite(speakerIntegratedLufs))
        speakerIntegrated = speakerIntegratedLufs;
    if (++updateCounter >= updateInterval)
    {
        updateCounter = 0;
        update();
    }
}

void BinauralGuard::measureRun(const double* powers, const double* speakerIntegratedLufs, int32_t count)
{
    // As measure() per sample: the meter takes the run up to each update at once, and the update sees
    // the last finite speaker loudness before it.
    for (int32_t s = 0; s < count;)
    {
        const int32_t take = std::min(count - s, std::max(updateInterval - updateCounter, 1));
        meter.addSamples(powers + s, take);
        for (int32_t k = s + take - 1; k >= s; --k)
            if (std::isfinite(speakerIntegratedLufs[k]))
            {
                speakerIntegrated = speakerIntegratedLufs[k];
                break;
            }
        s += take;
        updateCounter += take;
        if (updateCounter >= updateInterval)
        {
            updateCounter = 0;
            update();
        }
    }
}

void BinauralGuard::update()
{
    shownShortTerm = meter.shortTermLufs();
    shownIntegrated = meter.integratedLufs();
    shownSpeaker = speakerIntegrated;

    if (meter.integratedValid() && shownIntegrated > -70.0 && speakerIntegrated > -70.0)
    {
        gapValid = true;
        gap = shownIntegrated - speakerIntegrated;
    }
    else
    {
        gapValid = false;
        gap = 0.0;
    }

    // Offset: aim the leveler 0.5 LU under the level that keeps the fold-down at the limit.
    double offsetGoal = 0.0;
    const bool engaged = enabled && gapValid && gap > 0.3;
    if (engaged)
    {
        const double predicted = gap + targetLufs;
        if (predicted > limitLufs + 0.05)
            offsetGoal = std::clamp(limitLufs - 0.5 - predicted, -24.0, 0.0);
    }
    const double step = updateInterval * 4.0 / sampleRate; // 4 dB/s
    levelerOffset += std::clamp(offsetGoal - levelerOffset, -step, step);

    // Trim: react to the fold-down's short-term loudness overshooting the limit.
    double trimGoal = 0.0;
    if (engaged)
    {
        const double d = limitLufs - shownShortTerm;
        if (d < -0.05)
            trimGoal = std::max(-12.0, d - 0.3);
        else if (d > 1.0)
            trimGoal = 0.0;
        else
            trimGoal = trim;
    }
    trim += (trimGoal - trim) * (trim > trimGoal ? trimFall : trimRise);

    shownOffset = levelerOffset;
    shownTrim = trim;
    reducing = enabled && (levelerOffset < -0.05 || trim < -0.05);
}
