/*
 * Turns a stream of per-sample powers into loudness readings: samples add up into blocks, block
 * means go round a 30-slot ring, and windows averaged from the ring are counted in histograms. The
 * gated readings are recomputed from the histograms after each block, so their cost does not grow
 * with programme length. prepare sets the block length and clears all state, so it belongs before
 * the first sample.
 */
#include "LoudnessMeter.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t absoluteGateBin = 100; // -70 LUFS

// Mean power of each bin centre, for the loudness range's mean.
struct CentrePowers
{
    CentrePowers()
    {
        for (int32_t i = 0; i < LoudnessMeter::numBins; ++i)
            values[i] = std::pow(10.0, (LoudnessMeter::binCentre(i) + 0.691) / 10.0);
    }
    double values[LoudnessMeter::numBins];
};

const CentrePowers& centrePowers()
{
    static const CentrePowers table;
    return table;
}
} // namespace

int32_t LoudnessMeter::binOf(double lufs)
{
    // Written as a negation so that NaN fails it too, along with minus infinity.
    if (!(lufs > -1e9))
        return -1;
    const double b = std::floor((lufs + 80.0) / 0.1);
    if (b < 0.0)
        return -1;
    // The cap is tested before the cast, since converting an infinite or huge double to int32_t is
    // undefined. Example: -22.95 gives 570.5 and so bin 570, whose centre is -22.95 again.
    return b > numBins - 1 ? numBins - 1 : static_cast<int32_t>(b);
}

void LoudnessMeter::prepare(double fs)
{
    sampleRate = engine_math::validSampleRate(fs);
    // 48000 gives 4800 samples; the minimum of 1 keeps a very low rate from rounding to an empty
    // block.
    blockLength = static_cast<int32_t>(std::max<long long>(1, std::llround(sampleRate * 0.1)));
    centrePowers(); // build the table outside the audio path
    reset();
}

void LoudnessMeter::reset()
{
    blockFill = 0;
    blockSum = 0.0;
    blockPowers.fill(0.0);
    ringIndex = 0;
    blocksStored = 0;
    momentary = -120.0;
    shortTerm = -120.0;
    clearHistory();
}

// The ring and blocksStored stay, so if the ring is full the next block enters both histograms,
// with windows that still reach back before the clear.
void LoudnessMeter::clearHistory()
{
    gatingPower.fill(0.0);
    gatingCount.fill(0);
    rangeCount.fill(0);
    integrated = -120.0;
    loudnessRange = 0.0;
    valid = false;
}

// ringIndex is the slot written next, so i = 1 is the newest block; with ringIndex 2 and count 4
// the slots are 1, 0, 29 and 28. count must be 1 to ringSize.
double LoudnessMeter::averageRecent(int32_t count) const
{
    double sum = 0.0;
    for (int32_t i = 1; i <= count; ++i)
        sum += blockPowers[static_cast<size_t>((ringIndex - i + ringSize) % ringSize)];
    return sum / count;
}

void LoudnessMeter::addSamples(const double* powers, int32_t count, double* integratedAfter)
{
    int32_t i = 0;
    while (i < count)
    {
        const int32_t take = std::min(count - i, std::max(blockLength - blockFill, 1));
        double sum = blockSum;
        for (int32_t k = 0; k < take; ++k)
            sum += powers[i + k];
        blockSum = sum;
        blockFill += take;
        // These samples still read the old value; the one that completes a block is overwritten
        // below, after the step.
        if (integratedAfter != nullptr)
            std::fill(integratedAfter + i, integratedAfter + i + take, integrated);
        i += take;
        if (blockFill >= blockLength)
        {
            blockStep();
            if (integratedAfter != nullptr)
                integratedAfter[i - 1] = integrated;
        }
    }
}

void LoudnessMeter::blockStep()
{
    const double mean = blockSum / std::max(blockFill, 1);
    blockSum = 0.0;
    blockFill = 0;
    blockPowers[static_cast<size_t>(ringIndex)] = mean;
    ringIndex = (ringIndex + 1) % ringSize;
    if (blocksStored < ringSize)
        ++blocksStored;

    momentary = engine_math::powerToLufs(averageRecent(std::min(blocksStored, 4)));
    shortTerm = engine_math::powerToLufs(averageRecent(std::min(blocksStored, ringSize)));

    if (blocksStored > 3)
    {
        const int32_t b = binOf(momentary);
        if (b >= 0)
        {
            // The bin sums unquantised powers, so the 0.1 LU steps affect only which entries pass
            // the gate, not their mean.
            gatingPower[static_cast<size_t>(b)] += std::pow(10.0, (momentary + 0.691) / 10.0);
            gatingCount[static_cast<size_t>(b)] += 1;
        }
    }
    if (blocksStored > ringSize - 1)
    {
        const int32_t b = binOf(shortTerm);
        if (b >= 0)
            rangeCount[static_cast<size_t>(b)] += 1;
    }
    updateIntegrated();
    updateRange();
}

void LoudnessMeter::updateIntegrated()
{
    double power = 0.0;
    long long count = 0;
    for (int32_t i = absoluteGateBin; i < numBins; ++i)
    {
        power += gatingPower[static_cast<size_t>(i)];
        count += gatingCount[static_cast<size_t>(i)];
    }
    if (count == 0)
    {
        integrated = -120.0;
        valid = false;
        return;
    }
    double gatedMean = power / static_cast<double>(count);
    const double relativeThreshold = engine_math::powerToLufs(gatedMean) - 10.0;
    // A mean of -20.05 puts the threshold at -30.05, bin 499, and that whole bin passes. The
    // maximum also turns a -1 from binOf into a valid index.
    const int32_t start = std::max(binOf(relativeThreshold), absoluteGateBin);
    if (start <= numBins - 1)
    {
        double gatedPower = 0.0;
        long long gatedCount = 0;
        for (int32_t i = start; i < numBins; ++i)
        {
            gatedPower += gatingPower[static_cast<size_t>(i)];
            gatedCount += gatingCount[static_cast<size_t>(i)];
        }
        if (gatedCount != 0)
            gatedMean = gatedPower / static_cast<double>(gatedCount);
    }
    integrated = engine_math::powerToLufs(gatedMean);
    valid = true;
}

void LoudnessMeter::updateRange()
{
    const double* centre = centrePowers().values;
    long long total = 0;
    double power = 0.0;
    for (int32_t i = absoluteGateBin; i < numBins; ++i)
    {
        const int32_t n = rangeCount[static_cast<size_t>(i)];
        total += n;
        power += n * centre[i];
    }
    if (total < 10)
    {
        loudnessRange = 0.0;
        return;
    }
    const double meanLoudness = engine_math::powerToLufs(power / static_cast<double>(total));
    const int32_t start = std::max(binOf(meanLoudness - 20.0), absoluteGateBin);
    long long gated = 0;
    for (int32_t i = start; i < numBins; ++i)
        gated += rangeCount[static_cast<size_t>(i)];
    if (gated < 10)
    {
        loudnessRange = 0.0;
        return;
    }
    // The range runs from the 10th to the 95th percentile: with 200 gated entries, low is the bin
    // where the running count reaches 20 and high the one where it reaches 190.
    const double lowCount = 0.1 * static_cast<double>(gated);
    const double highCount = 0.95 * static_cast<double>(gated);
    double low = binCentre(start);
    double high = 39.95;
    bool lowFound = false;
    long long cumulative = 0;
    for (int32_t k = start; k < numBins; ++k)
    {
        cumulative += rangeCount[static_cast<size_t>(k)];
        if (!lowFound && static_cast<double>(cumulative) >= lowCount)
        {
            low = binCentre(k);
            lowFound = true;
        }
        if (static_cast<double>(cumulative) >= highCount)
        {
            high = binCentre(k);
            break;
        }
    }
    loudnessRange = std::max(high - low, 0.0);
}
