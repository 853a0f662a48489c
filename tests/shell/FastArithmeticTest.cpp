// The product's gain path (vectorised exp and log) against the exact chain (std::exp / std::log): on
// every layout the plug-in offers, at three sample rates, with every content profile and every limiter
// mode and detector, every output sample within 1e-6 (-120 dBFS) and every reading within 0.001
// (LUFS, LU or dB) after every block.
#include "LoudnessEngine.h"
#include "SpeakerDescription.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet set;
};

const LayoutCase layouts[] = {
    {"mono", juce::AudioChannelSet::mono()},
    {"stereo", juce::AudioChannelSet::stereo()},
    {"5.1", juce::AudioChannelSet::create5point1()},
    {"7.1", juce::AudioChannelSet::create7point1()},
    {"7.1.2", juce::AudioChannelSet::create7point1point2()},
    {"7.1.4", juce::AudioChannelSet::create7point1point4()},
};

const double sampleRates[] = {44100.0, 48000.0, 96000.0};

// Each profile once, with the limiter's modes and detectors in turn; every run switches to the next row
// halfway through, so every row also meets a change of settings.
struct ModeRow
{
    int32_t profile;
    LimiterMode mode;
    DetectionMode detection;
    bool deClip;
    bool binauralGuard;
    double targetLufs;
};

const ModeRow modeRows[] = {
    {0, LimiterMode::Transparent, DetectionMode::Peak, true, false, -23.0},
    {1, LimiterMode::Punch, DetectionMode::Peak, false, true, -16.0},
    {2, LimiterMode::Transparent, DetectionMode::Rms, true, false, -24.0},
    {3, LimiterMode::Punch, DetectionMode::Rms, false, true, -14.0},
    {4, LimiterMode::Transparent, DetectionMode::Peak, true, true, -18.0},
};
constexpr int32_t rowCount = static_cast<int32_t>(std::size(modeRows));

EngineSettings settingsOf(const ModeRow& row)
{
    EngineSettings s;
    s.profile = row.profile;
    s.limiterMode = row.mode;
    s.detectionMode = row.detection;
    s.deClip = row.deClip;
    s.binauralGuard = row.binauralGuard;
    s.targetLufs = row.targetLufs;
    return s;
}

// Quiet speech (the leveler boosts, its gate opens and closes), then loud music driven past full scale
// (cuts, transients, the limiter and the de-clipper at work).
test_signals::Planar programme(int channels, double fs)
{
    test_signals::Planar audio = test_signals::speechLike(channels, fs, 1.5, -34.0);
    test_signals::Planar loud = test_signals::musicLike(channels, fs, 1.5, 2.0);
    test_signals::append(audio, loud);
    return audio;
}

double lufsOrDb(double linear)
{
    return linear > 1e-12 ? 20.0 * std::log10(linear) : -240.0;
}

// Every reading as a level (LUFS, LU or dB), with its name; true/false readings as 0 and 1000, so that
// any flip exceeds the tolerance.
std::vector<std::pair<const char*, double>> levels(const EngineReadings& r)
{
    return {{"input momentary", r.inMomentaryLufs},
            {"input short-term", r.inShortTermLufs},
            {"input integrated", r.inIntegratedLufs},
            {"input LRA", r.inLoudnessRangeLu},
            {"output momentary", r.outMomentaryLufs},
            {"output short-term", r.outShortTermLufs},
            {"output integrated", r.outIntegratedLufs},
            {"output LRA", r.outLoudnessRangeLu},
            {"input true peak", lufsOrDb(r.inTruePeakHold)},
            {"output true peak", lufsOrDb(r.outTruePeakHold)},
            {"leveler gain", r.levelerGainDb},
            {"transient gain", r.transientGainDb},
            {"limiter gain", r.limiterGainDb},
            {"input sample peak", lufsOrDb(r.inSamplePeak)},
            {"output sample peak", lufsOrDb(r.outSamplePeak)},
            {"binaural integrated", r.binauralIntegratedLufs},
            {"binaural gap", r.binauralGapLu},
            {"guard leveler offset", r.guardLevelerOffsetDb},
            {"guard trim", r.guardTrimDb},
            {"guard reducing", r.guardReducing ? 1000.0 : 0.0},
            {"binaural gap valid", r.binauralGapValid ? 1000.0 : 0.0}};
}
} // namespace

TEST(FastArithmetic, MatchesTheExactChainOnEveryLayoutRateModeAndProfile)
{
    constexpr int32_t blockSize = 512;
    double worstSample = 0.0, worstReading = 0.0;
    std::string worstReadingName;
    for (const LayoutCase& layout : layouts)
    {
        const SpeakerDescription speakers = describeSpeakers(layout.set);
        const int channels = layout.set.size();
        for (const double fs : sampleRates)
        {
            const test_signals::Planar input = programme(channels, fs);
            const auto total = static_cast<int32_t>(input[0].size());
            for (int32_t row = 0; row < rowCount; ++row)
            {
                SCOPED_TRACE(std::string(layout.name) + " at " + std::to_string(static_cast<int>(fs)) +
                             " Hz, profile " + std::to_string(modeRows[row].profile));
                LoudnessEngine fast, exact;
                exact.setExactArithmetic(true);
                for (LoudnessEngine* engine : {&fast, &exact})
                {
                    engine->applySettings(settingsOf(modeRows[row]));
                    engine->prepare(fs, channels, speakers.weights, speakers.positions);
                }
                test_signals::Planar fastAudio = input, exactAudio = input;
                double rowWorstSample = 0.0, rowWorstReading = 0.0;
                for (int32_t start = 0; start < total; start += blockSize)
                {
                    const int32_t count = std::min(blockSize, total - start);
                    const ModeRow& settings = modeRows[start < total / 2 ? row : (row + 1) % rowCount];
                    for (LoudnessEngine* engine : {&fast, &exact})
                    {
                        test_signals::Planar& audio = engine == &fast ? fastAudio : exactAudio;
                        std::vector<float*> pointers;
                        for (auto& channel : audio)
                            pointers.push_back(channel.data() + start);
                        engine->applySettings(settingsOf(settings));
                        engine->process(pointers.data(), channels, count);
                    }
                    for (int c = 0; c < channels; ++c)
                        for (int32_t i = start; i < start + count; ++i)
                            rowWorstSample = std::max(
                                rowWorstSample, std::fabs(static_cast<double>(fastAudio[static_cast<size_t>(c)][static_cast<size_t>(i)]) -
                                                          exactAudio[static_cast<size_t>(c)][static_cast<size_t>(i)]));
                    const auto fastLevels = levels(fast.readings());
                    const auto exactLevels = levels(exact.readings());
                    for (size_t k = 0; k < fastLevels.size(); ++k)
                    {
                        const double difference = std::fabs(fastLevels[k].second - exactLevels[k].second);
                        if (difference > rowWorstReading)
                            rowWorstReading = difference;
                        if (difference > worstReading)
                        {
                            worstReading = difference;
                            worstReadingName = fastLevels[k].first;
                        }
                        ASSERT_LE(difference, 0.001) << fastLevels[k].first << " at sample " << start + count
                                                     << ": " << fastLevels[k].second << " against "
                                                     << exactLevels[k].second;
                    }
                }
                EXPECT_LE(rowWorstSample, 1e-6);
                worstSample = std::max(worstSample, rowWorstSample);
            }
        }
    }
    // Rounding-level differences are rare in the single-precision output, but the double-precision gain
    // readings show them: without any, the switch would not be reaching the gain path.
    EXPECT_GT(std::max(worstSample, worstReading), 0.0) << "the chains never differed";
    std::printf("[ measured ] fast against exact chain: largest output difference %.3g (%.1f dBFS), largest "
                "reading difference %.3g (%s)\n",
                worstSample, worstSample > 0.0 ? 20.0 * std::log10(worstSample) : -999.0, worstReading,
                worstReading > 0.0 ? worstReadingName.c_str() : "none");
}
