/*
 * Runs libebur128 over planar audio and returns its loudness and true-peak results. Samples are
 * interleaved and fed in 100 ms steps, with the short-term loudness read after a step; the other
 * results are read once at the end, before the state is freed.
 */
#include "Ebur128Reference.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ebur128_reference
{
Measurement measure(const std::vector<std::vector<float>>& planar, double sampleRate,
                    const std::vector<int>& channelMap)
{
    Measurement m;
    const auto channels = static_cast<unsigned>(planar.size());
    if (channels == 0)
        return m;
    ebur128_state* st = ebur128_init(channels, static_cast<unsigned long>(sampleRate),
                                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (st == nullptr)
        return m;
    // Map entries beyond the channel count are ignored, and channels beyond the map keep the
    // library's default.
    for (unsigned c = 0; c < channels && c < channelMap.size(); ++c)
        ebur128_set_channel(st, c, channelMap[c]);

    // Channel 0 sets the length, so no other channel may be shorter.
    const size_t frames = planar[0].size();
    const auto hop = static_cast<size_t>(std::llround(sampleRate * 0.1));
    std::vector<float> interleaved(hop * channels);
    for (size_t start = 0; start < frames; start += hop)
    {
        const size_t n = std::min(hop, frames - start);
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                interleaved[i * channels + c] = planar[c][start + i];
        ebur128_add_frames_float(st, interleaved.data(), n);
        double shortTerm = -HUGE_VAL;
        // Waits until a full 3 s window is in: at 48 kHz a hop is 4800 frames, so reading starts
        // at 144000.
        if (start + n >= 30 * hop && ebur128_loudness_shortterm(st, &shortTerm) == EBUR128_SUCCESS)
            m.maxShortTermLufs = std::max(m.maxShortTermLufs, shortTerm);
    }
    ebur128_loudness_global(st, &m.integratedLufs);
    ebur128_loudness_range(st, &m.loudnessRangeLu);
    for (unsigned c = 0; c < channels; ++c)
    {
        double peak = 0.0;
        if (ebur128_true_peak(st, c, &peak) == EBUR128_SUCCESS)
            m.truePeak = std::max(m.truePeak, peak);
    }
    ebur128_destroy(&st);
    return m;
}
} // namespace ebur128_reference
