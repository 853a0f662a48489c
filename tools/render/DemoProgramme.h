#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// A synthetic programme for demonstrations, benchmarks and tests: speech-like passages (band-limited
// noise and a voiced buzz, shaped by syllables and pauses) and music-like passages (chords with slow
// dynamics, a bass and soft ticks) at different loudness. A 60 s cycle, repeated for longer programmes:
//   0-10 s speech, 10-24 s music (loud), 24-34 s speech (quiet), 34-50 s music (crescendo), 50-60 s speech.
namespace demo_programme
{
// numChannels in file order, the WAVE order of the standard mask for the count (speech in the centre,
// music in front, a quieter copy in surrounds and heights, bass in the LFE); mono and stereo carry
// everything. Reproducible from the seed.
juce::AudioBuffer<float> make(double sampleRate, int numChannels, double seconds, uint32_t seed = 1);

// One passage of a programme plan: its length, its kind and its source level (RMS dBFS), gliding from
// startDb to endDb.
struct Passage
{
    double seconds;
    bool speech;
    double startDb, endDb;
};

// A programme made of the given passages, in order, repeated until seconds are filled.
juce::AudioBuffer<float> make(double sampleRate, int numChannels, double seconds, uint32_t seed,
                              const std::vector<Passage>& plan);
} // namespace demo_programme
