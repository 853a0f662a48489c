#pragma once

#include <cstdint>
#include <random>
#include <vector>

// An endless, reproducible programme for long runs: segments of speech-like and music-like material,
// silence, clipped bursts and bursts of non-finite samples, each at its own level. Cheap enough to
// generate faster than the plug-in processes it (oscillators by rotation, noise by xorshift).
class SoakProgramme
{
public:
    enum class Kind
    {
        Speech,
        Music,
        Silence,
        ClippedBurst,
        NonFiniteBurst
    };
    static constexpr int numKinds = 5;
    static const char* nameOf(Kind kind);

    // What a channel carries: dialogue sits in the centre (or in every channel without one).
    enum class Role
    {
        Front,
        Centre,
        Lfe,
        Surround
    };

    SoakProgramme(std::vector<Role> channelRoles, double sampleRate, uint32_t seed);

    // Starts the next segment; its length is a whole number of blocks of blockSize frames.
    void startSegment(int blockSize);
    Kind kind() const { return current; }
    int64_t segmentFrames() const { return segmentLength; }
    double levelDb() const { return level; }

    // Writes numFrames frames of the current segment into planar channel buffers.
    void fill(float* const* channels, int numFrames);

private:
    struct Oscillator
    {
        double re = 1.0, im = 0.0, cosStep = 1.0, sinStep = 0.0, amplitude = 0.0;
        void setFrequency(double hz, double fs);
        double next()
        {
            const double r = re * cosStep - im * sinStep;
            im = re * sinStep + im * cosStep;
            re = r;
            return amplitude * im;
        }
        // Rotation drifts in magnitude over millions of steps: pulled back to the unit circle every block.
        void renormalise();
    };

    float noise(uint32_t& state) const
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(static_cast<int32_t>(state)) * (1.0f / 2147483648.0f);
    }

    void newSpeechSyllable();
    void newMusicBar();
    float speechSample();
    float musicSample();

    std::vector<Role> roles;
    double fs;
    std::mt19937 random;
    Kind current = Kind::Silence;
    int64_t segmentLength = 0;
    double level = -120.0;
    double gain = 0.0;
    bool speechMaterial = false;

    // Speech: a voiced source (f0 harmonics) and a fricative noise, both under a syllable envelope.
    std::vector<Oscillator> voice = std::vector<Oscillator>(8);
    double envelope = 0.0, envelopeTarget = 0.0, envelopeCoefficient = 0.01;
    double fricative = 0.0;
    int64_t untilNextEvent = 0;
    double f0 = 150.0;

    // Music: a chord of tones with overtones, a bass line, and noise hits on the beat.
    std::vector<Oscillator> chord = std::vector<Oscillator>(12);
    Oscillator bass;
    double hit = 0.0, hitDecay = 0.999;
    int64_t beatLength = 24000, beatPhase = 0;
    double lowpassed = 0.0;

    std::vector<double> channelGains;
    std::vector<uint32_t> noiseStates;
    uint32_t sharedNoise = 0x9e3779b9u;
    int64_t nonFiniteCounter = 0;
};
