#pragma once

#include <cstdint>

// Limiter character, in the index order of the "limiterMode" choice.
enum class LimiterMode : int32_t
{
    Transparent = 0,
    Punch = 1
};

// Limiter detector, in the index order of the "detectionMode" choice.
enum class DetectionMode : int32_t
{
    Peak = 0,
    Rms = 1
};

// Per-block snapshot of the engine-facing settings, built by the processor from the parameters.
// Defaults are the parameters' defaults, so a fresh engine runs exactly like a fresh plug-in.
struct EngineSettings
{
    bool deClip = false;
    bool levelerOn = true;
    double targetLufs = -23.0;
    double levelerTime = 1.5;
    double maxBoost = 12.0;
    double maxCut = 12.0;
    int32_t profile = 4;
    bool limiterOn = true;
    LimiterMode limiterMode = LimiterMode::Transparent;
    DetectionMode detectionMode = DetectionMode::Peak;
    double ceiling = -1.0;
    bool binauralGuard = false;
    double binauralLimitLufs = -18.0;
    bool bypass = false;
};
