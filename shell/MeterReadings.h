#pragma once

#include <atomic>
#include <cstdint>

// Readings the audio thread publishes after every block for the editor. Each field is its own
// lock-free atomic: readers may see fields of two consecutive blocks together.
struct MeterReadings
{
    std::atomic<float> inMomentaryLufs{-120.0f};
    std::atomic<float> inShortTermLufs{-120.0f};
    std::atomic<float> inIntegratedLufs{-120.0f};
    std::atomic<float> inLoudnessRangeLu{0.0f};
    std::atomic<float> inTruePeakDbtp{-240.0f};
    std::atomic<float> outMomentaryLufs{-120.0f};
    std::atomic<float> outShortTermLufs{-120.0f};
    std::atomic<float> outIntegratedLufs{-120.0f};
    std::atomic<float> outLoudnessRangeLu{0.0f};
    std::atomic<float> outTruePeakDbtp{-240.0f};
    std::atomic<float> levelerGainDb{0.0f};
    std::atomic<float> transientGainDb{0.0f};
    std::atomic<float> limiterGainDb{0.0f};
    std::atomic<float> inPeakDbfs{-120.0f};
    std::atomic<float> outPeakDbfs{-120.0f};
    std::atomic<float> binauralIntegratedLufs{-120.0f};
    std::atomic<float> binauralGapLu{0.0f};
    std::atomic<float> binauralGuardGainDb{0.0f};
    std::atomic<int32_t> binauralGuardActive{0};
    std::atomic<int32_t> binauralGapValid{0};
    std::atomic<int32_t> channelCount{0};
    std::atomic<int32_t> latencySamples{0};
    std::atomic<float> sampleRate{48000.0f};

    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free);
};
