#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <vector>

// libebur128 (tests/support) on the tool's buffers, which hold channels in file order.
namespace file_loudness
{
inline std::vector<std::vector<float>> planar(const juce::AudioBuffer<float>& b)
{
    std::vector<std::vector<float>> out(static_cast<size_t>(b.getNumChannels()));
    for (int c = 0; c < b.getNumChannels(); ++c)
        out[static_cast<size_t>(c)].assign(b.getReadPointer(c), b.getReadPointer(c) + b.getNumSamples());
    return out;
}

// libebur128's channels for the WAVE order of the tool's default masks (empty: its own default map).
inline std::vector<int> ebur128Map(int channels)
{
    if (channels == 6)
        return {EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND};
    return {};
}
} // namespace file_loudness
