#pragma once

#include <cstdint>

// Time behaviour, gate and transient strength of one content type ("profile" parameter).
struct ContentProfile
{
    double attackRatio;       // attack time as a fraction of the release time
    double releaseScale;      // release time in multiples of the leveler time
    double holdScale;         // gate hold in multiples of the leveler time
    double gateOffsetLu;      // gate threshold below the target
    double gateFloorLufs;     // lowest gate threshold
    double slowWindowSeconds; // time constant of the slow loudness follower
    double transientMaxDb;    // largest transient attenuation
    double transientRatio;    // share of the transient excess that is removed

    static constexpr int32_t count = 5;
    static constexpr int32_t universalIndex = 4;

    // Row of a "profile" index: 0 Live, 1 Speech, 2 Broadcast, 3 Music, 4 Universal; anything else is
    // Universal.
    static const ContentProfile& forIndex(int32_t index);

    // The leveler's gate for a target: gateOffsetLu under it, never below gateFloorLufs.
    double gateLufs(double targetLufs) const
    {
        return targetLufs - gateOffsetLu < gateFloorLufs ? gateFloorLufs : targetLufs - gateOffsetLu;
    }
};
