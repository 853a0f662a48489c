#pragma once

#include <cstdint>
#include <vector>

// Deterministic test programmes: planar float channels.
namespace test_signals
{
using Planar = std::vector<std::vector<float>>;

// Sine of the given peak amplitude, frequency and start phase (radians) on every channel.
Planar sine(int channels, double fs, double seconds, double frequency, double amplitude, double phase = 0.0);

// Uniform white noise in [-amplitude, amplitude], reproducible from the seed.
Planar noise(int channels, double fs, double seconds, double amplitude, uint32_t seed = 1);

// Speech-like programme: noise shaped to the voice band, syllable-rate envelope, pauses between
// phrases; rmsDbfs sets the level of the voiced parts.
Planar speechLike(int channels, double fs, double seconds, double rmsDbfs, uint32_t seed = 7);

// Music-like programme: a few chords of harmonic tones with a slow crescendo/decrescendo and
// percussive accents; peakDbfs sets the loudest passage.
Planar musicLike(int channels, double fs, double seconds, double peakDbfs, uint32_t seed = 11);

// Append b after a (same channel count).
void append(Planar& a, const Planar& b);

// Scale every sample by a linear gain.
void scale(Planar& a, double gain);

// Pointers for engine calls.
std::vector<float*> pointers(Planar& a);
} // namespace test_signals
