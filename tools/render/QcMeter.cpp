#include "QcMeter.h"

#include "EngineMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr size_t momentarySteps = 40;  // 400 ms
constexpr size_t shortTermSteps = 300; // 3 s
} // namespace

void QcMeter::prepare(double sampleRate, const std::vector<double>& weights)
{
    numChannels = static_cast<int>(weights.size());
    filter.prepare(sampleRate, numChannels);
    for (int c = 0; c < numChannels; ++c)
        filter.setWeight(c, weights[static_cast<size_t>(c)]);
    meter.prepare(sampleRate);
    stepLength = std::max<int64_t>(1, std::llround(sampleRate * gridSeconds));
    stepFill = 0;
    stepSum = 0.0;
    stepPowers.assign(shortTermSteps, 0.0);
    ringIndex = 0;
    stepsSeen = 0;
    maxMomentary = maxShortTerm = -120.0;
}

void QcMeter::add(const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const int channels = std::min(numChannels, buffer.getNumChannels());
    const float* const* data = buffer.getArrayOfReadPointers();
    constexpr int chunk = 256;
    double powers[chunk];
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int count = std::min(chunk, numSamples - done);
        filter.powers(data, channels, startSample + done, count, powers);
        meter.addSamples(powers, count);
        for (int i = 0; i < count; ++i)
        {
            stepSum += powers[i];
            if (++stepFill >= stepLength)
                step();
        }
    }
}

void QcMeter::step()
{
    stepPowers[ringIndex] = stepSum;
    ringIndex = (ringIndex + 1) % shortTermSteps;
    ++stepsSeen;
    stepSum = 0.0;
    stepFill = 0;

    auto meanOfLast = [this](size_t count)
    {
        double sum = 0.0;
        for (size_t k = 1; k <= count; ++k)
            sum += stepPowers[(ringIndex + shortTermSteps - k) % shortTermSteps];
        return sum / (static_cast<double>(count) * static_cast<double>(stepLength));
    };
    if (stepsSeen >= static_cast<int64_t>(momentarySteps))
        maxMomentary = std::max(maxMomentary, engine_math::powerToLufs(meanOfLast(momentarySteps)));
    if (stepsSeen >= static_cast<int64_t>(shortTermSteps))
        maxShortTerm = std::max(maxShortTerm, engine_math::powerToLufs(meanOfLast(shortTermSteps)));
}
