#pragma once

#include <array>
#include <cstdint>

// BS.1770-4 / EBU Tech 3342 loudness from per-sample K-weighted powers: 100 ms blocks, momentary
// (400 ms) and short-term (3 s) loudness, gated integrated loudness and loudness range, the gates
// evaluated on 0.1 LU histograms spanning -80 to +40 LUFS. Nothing allocates.
class LoudnessMeter
{
public:
    static constexpr int32_t ringSize = 30;
    static constexpr int32_t numBins = 1200;

    // Sets the rate (48000 when not positive) and the block length, then resets.
    void prepare(double sampleRate);
    // Clears the block ring, the readings and the histograms.
    void reset();
    // Adds one per-sample power; every blockLength samples the block step updates the readings.
    void addSample(double power)
    {
        blockSum += power;
        if (++blockFill >= blockLength)
            blockStep();
    }
    // `count` calls of addSample, with the block sums kept in a register. When `integratedAfter` is not
    // null, integratedAfter[i] receives integratedLufs() as it reads after the i-th call.
    void addSamples(const double* powers, int32_t count, double* integratedAfter = nullptr);
    // Meter reset: histograms, integrated loudness and loudness range restart; momentary and
    // short-term continue.
    void clearHistory();

    double momentaryLufs() const { return momentary; }
    double shortTermLufs() const { return shortTerm; }
    double integratedLufs() const { return integrated; }
    double loudnessRangeLu() const { return loudnessRange; }
    bool integratedValid() const { return valid; }

    double getSampleRate() const { return sampleRate; }
    int32_t getBlockLength() const { return blockLength; }

    // Histogram bin of a loudness value, or -1 when it has none; values above the top go to the last bin.
    static int32_t binOf(double lufs);
    static double binCentre(int32_t bin) { return (bin + 0.5) * 0.1 - 80.0; }

private:
    void blockStep();
    double averageRecent(int32_t count) const;
    void updateIntegrated();
    void updateRange();

    double sampleRate = 48000.0;
    int32_t blockLength = 4800;
    int32_t blockFill = 0;
    double blockSum = 0.0;
    std::array<double, ringSize> blockPowers{};
    int32_t ringIndex = 0;
    int32_t blocksStored = 0;
    double momentary = -120.0;
    double shortTerm = -120.0;
    double integrated = -120.0;
    double loudnessRange = 0.0;
    bool valid = false;
    std::array<double, numBins> gatingPower{};
    std::array<int32_t, numBins> gatingCount{};
    std::array<int32_t, numBins> rangeCount{};
};
