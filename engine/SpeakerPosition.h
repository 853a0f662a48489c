#pragma once

// Where one output channel's loudspeaker stands, for the binaural fold-down.
struct SpeakerPosition
{
    float azimuth = 0.0f;   // degrees, negative to the left, 0 ahead, +-180 behind
    float elevation = 0.0f; // degrees, 0 at ear height, 90 overhead
    bool included = true;   // false for LFE channels: they never reach the ears
};
