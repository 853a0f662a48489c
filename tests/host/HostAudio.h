#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>

// Audio for the host tests: noise to feed a hosted plug-in, and a host's block loop over a buffer.
namespace hostaudio
{
inline juce::AudioBuffer<float> noise(int channels, int samples, juce::int64 seed = 42)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    juce::Random random(seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample(c, i, 0.8f * (random.nextFloat() - 0.5f));
    return buffer;
}

// Runs the whole buffer through in blocks and returns the processed copy.
inline juce::AudioBuffer<float> process(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input,
                                        int blockSize)
{
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int len = std::min(blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block(output.getArrayOfWritePointers(), output.getNumChannels(), start, len);
        plugin.processBlock(block, midi);
    }
    return output;
}
} // namespace hostaudio
