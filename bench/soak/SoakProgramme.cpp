#include "SoakProgramme.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double twoPi = 6.283185307179586;
}

const char* SoakProgramme::nameOf(Kind kind)
{
    switch (kind)
    {
    case Kind::Speech: return "speech";
    case Kind::Music: return "music";
    case Kind::Silence: return "silence";
    case Kind::ClippedBurst: return "clipped burst";
    case Kind::NonFiniteBurst: return "non-finite burst";
    }
    return "?";
}

void SoakProgramme::Oscillator::setFrequency(double hz, double sampleRate)
{
    cosStep = std::cos(twoPi * hz / sampleRate);
    sinStep = std::sin(twoPi * hz / sampleRate);
}

void SoakProgramme::Oscillator::renormalise()
{
    const double magnitude = std::sqrt(re * re + im * im);
    if (magnitude > 0.0)
    {
        re /= magnitude;
        im /= magnitude;
    }
    else
    {
        re = 1.0;
        im = 0.0;
    }
}

SoakProgramme::SoakProgramme(std::vector<Role> channelRoles, double sampleRate, uint32_t seed)
    : roles(std::move(channelRoles)), fs(sampleRate), random(seed), channelGains(roles.size(), 0.0)
{
    for (size_t c = 0; c < roles.size(); ++c)
        noiseStates.push_back(0x2545F491u * static_cast<uint32_t>(c + 1) + seed);
}

void SoakProgramme::startSegment(int blockSize)
{
    auto uniform = [this](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    static const double weights[numKinds] = {0.35, 0.40, 0.12, 0.07, 0.06};
    current = static_cast<Kind>(std::discrete_distribution<int>(std::begin(weights), std::end(weights))(random));

    double seconds = 1.0;
    switch (current)
    {
    case Kind::Speech:
    case Kind::Music:
        seconds = uniform(10.0, 240.0);
        level = uniform(-45.0, -8.0);
        break;
    case Kind::Silence:
        seconds = uniform(1.0, 60.0);
        level = -std::numeric_limits<double>::infinity();
        break;
    case Kind::ClippedBurst:
        seconds = uniform(0.5, 6.0);
        level = uniform(6.0, 18.0); // drive into the clip at full scale
        break;
    case Kind::NonFiniteBurst:
        seconds = uniform(0.05, 2.0);
        level = uniform(-30.0, -10.0);
        break;
    }
    const int64_t blocks = std::max<int64_t>(1, std::llround(seconds * fs / blockSize));
    segmentLength = blocks * blockSize;
    gain = std::isfinite(level) ? std::pow(10.0, level / 20.0) : 0.0;

    const bool hasCentre = std::find(roles.begin(), roles.end(), Role::Centre) != roles.end();
    const bool speechLike = current == Kind::Speech || (current == Kind::ClippedBurst && uniform(0, 1) < 0.3);
    for (size_t c = 0; c < roles.size(); ++c)
    {
        switch (roles[c])
        {
        case Role::Centre: channelGains[c] = speechLike ? 1.0 : 0.7; break;
        case Role::Front: channelGains[c] = speechLike ? (hasCentre ? 0.25 : 1.0) : uniform(0.7, 1.0); break;
        case Role::Lfe: channelGains[c] = speechLike ? 0.0 : uniform(0.3, 1.0); break;
        case Role::Surround: channelGains[c] = speechLike ? 0.05 : uniform(0.2, 0.9); break;
        }
    }
    speechMaterial = speechLike;
    untilNextEvent = 0;
    nonFiniteCounter = 0;
}

void SoakProgramme::newSpeechSyllable()
{
    auto uniform = [this](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const double r = uniform(0.0, 1.0);
    double seconds = uniform(0.08, 0.3);
    if (r < 0.05)
    {
        envelopeTarget = 0.0; // a pause between sentences
        seconds = uniform(0.5, 1.5);
    }
    else if (r < 0.25)
        envelopeTarget = 0.0;
    else
        envelopeTarget = uniform(0.4, 1.0);
    envelopeCoefficient = 1.0 - std::exp(-1.0 / (0.015 * fs));
    untilNextEvent = std::max<int64_t>(1, std::llround(seconds * fs));
    f0 = std::clamp(f0 * std::pow(2.0, uniform(-0.3, 0.3)), 90.0, 250.0);
    for (size_t k = 0; k < voice.size(); ++k)
    {
        voice[k].setFrequency(f0 * static_cast<double>(k + 1), fs);
        voice[k].amplitude = 0.35 / static_cast<double>(k + 1);
    }
    fricative = uniform(0.0, 1.0) < 0.2 ? 0.4 : 0.0;
}

void SoakProgramme::newMusicBar()
{
    auto uniform = [this](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    static const int scale[] = {0, 2, 4, 5, 7, 9, 11};
    const double root = 110.0 * std::pow(2.0, std::uniform_int_distribution<int>(0, 11)(random) / 12.0);
    for (size_t n = 0; n < 4; ++n)
    {
        const int degree = scale[std::uniform_int_distribution<int>(0, 6)(random)] + 12 * static_cast<int>(n / 2);
        const double hz = root * std::pow(2.0, degree / 12.0);
        for (size_t h = 0; h < 3; ++h)
        {
            auto& o = chord[n * 3 + h];
            o.setFrequency(hz * static_cast<double>(h + 1), fs);
            o.amplitude = 0.12 / static_cast<double>(h + 1) * uniform(0.5, 1.0);
        }
    }
    bass.setFrequency(root / 2.0, fs);
    bass.amplitude = 0.3;
    beatLength = std::llround(fs * 60.0 / uniform(70.0, 160.0));
    untilNextEvent = beatLength * 8;
    hitDecay = std::exp(-1.0 / (uniform(0.03, 0.2) * fs));
}

float SoakProgramme::speechSample()
{
    if (--untilNextEvent <= 0)
        newSpeechSyllable();
    envelope += (envelopeTarget - envelope) * envelopeCoefficient;
    double voiced = 0.0;
    for (auto& o : voice)
        voiced += o.next();
    const double n = noise(sharedNoise);
    lowpassed += 0.2 * (n - lowpassed);
    return static_cast<float>(envelope * (voiced + fricative * (n - lowpassed)));
}

float SoakProgramme::musicSample()
{
    if (--untilNextEvent <= 0)
        newMusicBar();
    if (++beatPhase >= beatLength)
    {
        beatPhase = 0;
        hit = 1.0;
    }
    hit *= hitDecay;
    double tones = 0.0;
    for (auto& o : chord)
        tones += o.next();
    return static_cast<float>(tones + 0.5 * hit * noise(sharedNoise));
}

void SoakProgramme::fill(float* const* channels, int numFrames)
{
    const size_t numChannels = roles.size();
    if (current == Kind::Silence)
    {
        for (size_t c = 0; c < numChannels; ++c)
            std::fill(channels[c], channels[c] + numFrames, 0.0f);
        return;
    }
    const float g = static_cast<float>(gain);
    for (int i = 0; i < numFrames; ++i)
    {
        const float source = speechMaterial ? speechSample() : musicSample();
        const float low = speechMaterial ? 0.0f : static_cast<float>(bass.next());
        for (size_t c = 0; c < numChannels; ++c)
        {
            const float cg = static_cast<float>(channelGains[c]);
            float v;
            if (roles[c] == Role::Lfe)
                v = g * cg * low;
            else
                v = g * cg * (source + 0.5f * low + 0.02f * noise(noiseStates[c]));
            if (current == Kind::ClippedBurst)
                v = std::clamp(v, -1.0f, 1.0f);
            channels[c][i] = v;
        }
        if (current == Kind::NonFiniteBurst && ++nonFiniteCounter % 97 == 0)
        {
            const size_t c = static_cast<size_t>(nonFiniteCounter / 97) % numChannels;
            const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};
            channels[c][i] = values[(nonFiniteCounter / 97) % 3];
        }
    }
    for (auto& o : voice)
        o.renormalise();
    for (auto& o : chord)
        o.renormalise();
    bass.renormalise();
}
