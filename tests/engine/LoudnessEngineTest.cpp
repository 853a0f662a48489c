#include "LoudnessEngine.h"

#include "Ebur128Reference.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace
{
using test_signals::Planar;

const std::vector<double> stereoWeights{1.0, 1.0};
const std::vector<SpeakerPosition> stereoPositions{{-30.0f, 0.0f, true}, {30.0f, 0.0f, true}};

EngineSettings allStagesOff()
{
    EngineSettings s;
    s.levelerOn = false;
    s.limiterOn = false;
    s.binauralGuard = false;
    return s;
}

// Runs the engine over a planar programme in blocks, in place.
void run(LoudnessEngine& engine, Planar& audio, int blockSize, const EngineSettings& settings)
{
    const auto total = static_cast<int>(audio[0].size());
    std::vector<float*> ptrs(audio.size());
    for (int start = 0; start < total; start += blockSize)
    {
        const int len = std::min(blockSize, total - start);
        for (size_t c = 0; c < audio.size(); ++c)
            ptrs[c] = audio[c].data() + start;
        engine.applySettings(settings);
        engine.process(ptrs.data(), static_cast<int32_t>(audio.size()), len);
    }
}

LoudnessEngine prepared(double fs, const EngineSettings& settings, int channels = 2)
{
    LoudnessEngine engine;
    engine.applySettings(settings);
    if (channels == 2)
        engine.prepare(fs, 2, stereoWeights, stereoPositions);
    else
        engine.prepare(fs, channels, {}, {});
    engine.applySettings(settings);
    return engine;
}
} // namespace

TEST(LoudnessEngine, WithEveryGainStageOffTheOutputIsTheInputDelayedByTheLatency)
{
    struct Case
    {
        double fs;
        int latency;
    };
    for (const auto c : {Case{44100.0, 229}, Case{48000.0, 237}, Case{96000.0, 333}})
    {
        SCOPED_TRACE(c.fs);
        auto engine = prepared(c.fs, allStagesOff());
        EXPECT_EQ(engine.latencySamples(), c.latency);
        auto input = test_signals::noise(2, c.fs, 0.2, 0.9, 3);
        auto output = input;
        run(engine, output, 100, allStagesOff());
        const size_t latency = static_cast<size_t>(c.latency);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            for (size_t i = 0; i < 128; ++i)
                ASSERT_EQ(output[ch][i], 0.0f) << "the de-clipper's delay starts empty";
            for (size_t i = latency; i < input[ch].size(); ++i)
                ASSERT_EQ(output[ch][i], input[ch][i - latency]) << "sample " << i;
        }
    }
}

TEST(LoudnessEngine, OutputDoesNotDependOnBlockSizeWithTheGuardOff)
{
    EngineSettings s; // leveler, limiter, transient on
    s.deClip = true;
    const auto input = test_signals::musicLike(2, 48000.0, 3.0, -3.0);
    Planar reference = input;
    auto a = prepared(48000.0, s);
    run(a, reference, 4096, s);
    for (int block : {1, 17, 480})
    {
        Planar out = input;
        auto b = prepared(48000.0, s);
        run(b, out, block, s);
        ASSERT_EQ(out, reference) << "block " << block;
    }
}

TEST(LoudnessEngine, BypassGlidesToTheDelayedDryInputAndKeepsTheLatency)
{
    EngineSettings s; // every stage on: the processed path differs from the dry one
    s.targetLufs = -10.0;
    const double fs = 48000.0;
    auto engine = prepared(fs, s);
    auto input = test_signals::sine(2, fs, 1.0, 440.0, 0.5);
    auto warm = input;
    run(engine, warm, 512, s);

    s.bypass = true;
    auto output = input;
    run(engine, output, 64, s);
    // After 5 ms the mix has moved 63 % of the way; after 100 ms (20 time constants) it is dry.
    const size_t latency = static_cast<size_t>(engine.latencySamples());
    EXPECT_LT(engine.getBypassMix(), 1e-6);
    for (size_t i = 4800; i < input[0].size(); ++i)
        ASSERT_NEAR(output[0][i], input[0][i - latency], 1e-5) << i;

    // The glide is a 5 ms one-pole: after 240 samples at 48 kHz the mix has e^-1 left.
    {
        auto glide = prepared(fs, allStagesOff());
        auto on = allStagesOff();
        on.bypass = true;
        Planar block(2, std::vector<float>(240, 0.1f));
        run(glide, block, 240, on);
        EXPECT_NEAR(glide.getBypassMix(), std::exp(-1.0), 1e-9);
    }

    // Back on: once the mix reaches 0.9999 the crossfade is skipped and the processed path is exact.
    auto plain = prepared(fs, allStagesOff());
    auto off = allStagesOff();
    off.bypass = true;
    auto bypassed = input;
    run(plain, bypassed, 64, off);
    off.bypass = false;
    auto back = input;
    run(plain, back, 64, off);
    EXPECT_GE(plain.getBypassMix(), 0.9999);
    EXPECT_LT(plain.getBypassMix(), 1.0);
    Planar tail = input;
    run(plain, tail, 64, off);
    for (size_t i = latency; i < input[0].size(); ++i)
        ASSERT_EQ(tail[0][i], input[0][i - latency]) << i;
}

TEST(LoudnessEngine, EmptyBlocksAndNoChannelsChangeNothing)
{
    EngineSettings s;
    auto engine = prepared(48000.0, s);
    auto input = test_signals::sine(2, 48000.0, 0.5, 1000.0, 0.3);
    auto ptrs = test_signals::pointers(input);
    const auto before = input;
    engine.process(ptrs.data(), 0, static_cast<int32_t>(input[0].size()));
    EXPECT_EQ(input, before);
    engine.process(ptrs.data(), 2, 0);
    const auto r = engine.readings();
    EXPECT_EQ(r.inMomentaryLufs, -120.0);
    EXPECT_EQ(r.inTruePeakHold, 0.0f);

    // Fewer channels than prepared: only those are processed, the others stay as they came.
    auto three = prepared(48000.0, allStagesOff(), 2);
    Planar audio = test_signals::noise(3, 48000.0, 0.1, 0.5);
    const auto original = audio;
    auto p3 = test_signals::pointers(audio);
    three.process(p3.data(), 3, 1000);
    EXPECT_EQ(audio[2], original[2]);
}

TEST(LoudnessEngine, NonFiniteInputEntersAsSilenceAndNeverPoisonsTheState)
{
    EngineSettings s;
    s.deClip = true;
    s.binauralGuard = true;
    const double fs = 48000.0;
    auto engine = prepared(fs, s);
    auto warm = test_signals::musicLike(2, fs, 2.0, -6.0);
    run(engine, warm, 512, s);

    Planar bad(2, std::vector<float>(4096));
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()};
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < bad[c].size(); ++i)
            bad[c][i] = specials[(i + c) % 3];
    run(engine, bad, 512, s);
    for (const auto& ch : bad)
        for (float v : ch)
            ASSERT_TRUE(std::isfinite(v));

    auto after = test_signals::musicLike(2, fs, 4.0, -6.0, 5);
    const auto clean = after;
    run(engine, after, 512, s);
    const auto r = engine.readings();
    for (double v :
         {r.inMomentaryLufs, r.inShortTermLufs, r.inIntegratedLufs, r.inLoudnessRangeLu, r.outMomentaryLufs,
          r.outShortTermLufs, r.outIntegratedLufs, r.outLoudnessRangeLu, r.levelerGainDb, r.transientGainDb,
          r.inSamplePeak, r.outSamplePeak, r.binauralIntegratedLufs, r.binauralGapLu, r.guardLevelerOffsetDb,
          r.guardTrimDb, static_cast<double>(r.limiterGainDb), static_cast<double>(r.inTruePeakHold),
          static_cast<double>(r.outTruePeakHold)})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(r.outMomentaryLufs, -40.0) << "processing resumed";
    // Normal output once the bad samples have left the delay lines: audible, not silent.
    double energy = 0.0;
    for (size_t i = 48000; i < after[0].size(); ++i)
        energy += after[0][i] * after[0][i];
    EXPECT_GT(energy, 1.0);
}

TEST(LoudnessEngine, OutputMeterReadsInputLoudnessPlusAppliedGain)
{
    EngineSettings s;
    s.limiterOn = false;
    s.targetLufs = -20.0;
    s.maxBoost = 0.0;
    s.maxCut = 24.0;
    const double fs = 48000.0;
    auto engine = prepared(fs, s);
    // A steady -10 LUFS-ish tone: the leveler cuts it; the output meter follows the applied gain.
    auto audio = test_signals::sine(2, fs, 20.0, 997.0, std::pow(10.0, -10.0 / 20.0));
    run(engine, audio, 512, s);
    const auto r = engine.readings();
    EXPECT_NEAR(r.outMomentaryLufs, r.inMomentaryLufs + r.levelerGainDb, 0.05);
    EXPECT_LT(r.levelerGainDb, -3.0);
}

TEST(LoudnessEngine, ProgrammesLandNearTheTargetUnderTheCeiling)
{
    // Drum-like bursts: loud 40 ms noise hits over a quiet bed, a crest factor that makes the limiter work.
    const auto bursts = [](double fs, double seconds)
    {
        auto bed = test_signals::musicLike(2, fs, seconds, -30.0, 3);
        const auto hits = test_signals::noise(2, fs, seconds, 1.0, 9);
        const auto period = static_cast<size_t>(0.5 * fs), length = static_cast<size_t>(0.04 * fs);
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < bed[c].size(); ++i)
                if (i % period < length)
                    bed[c][i] += hits[c][i] *
                                 static_cast<float>(std::exp(-static_cast<double>(i % period) / (0.01 * fs)));
        return bed;
    };
    struct Case
    {
        const char* name;
        bool speech;
        double level;    // speech: rms dBFS of the voiced parts; music: peak dBFS
        double offsetLu; // where the input sits against -23 (measured below)
        bool landsNearTarget = true;
    };
    const Case cases[] = {{"speech 6 LU under", true, -29.0, -6.0},
                          {"music 8 LU over", false, -2.0, 8.0},
                          {"music 6 LU under", false, -16.0, -6.0},
                          {"speech 8 LU over", true, -15.0, 8.0},
                          // Isolated hits over a bed 30 dB down are beyond what a 400 ms leveler can hold (it
                          // lands about 3 LU low, by design); this case checks the ceiling.
                          {"bursts 6 LU under", false, 0.0, -6.0, false}};
    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto input =
            c.speech ? test_signals::speechLike(2, fs, 90.0, c.level)
                     : (c.level == 0.0 ? bursts(fs, 90.0) : test_signals::musicLike(2, fs, 90.0, c.level));
        // Bring the input exactly to its offset from the target, measured by the reference meter.
        const double inLufs = ebur128_reference::measure(input, fs).integratedLufs;
        test_signals::scale(input, std::pow(10.0, (-23.0 + c.offsetLu - inLufs) / 20.0));

        EngineSettings s;
        auto engine = prepared(fs, s);
        auto output = input;
        run(engine, output, 512, s);

        // The settled part: the last 60 s, output aligned with the input.
        const size_t latency = static_cast<size_t>(engine.latencySamples());
        Planar settled(2);
        for (size_t ch = 0; ch < 2; ++ch)
            settled[ch].assign(output[ch].begin() + static_cast<long>(30.0 * fs + latency), output[ch].end());
        const auto m = ebur128_reference::measure(settled, fs);
        const double tp = 20.0 * std::log10(ebur128_reference::measure(output, fs).truePeak);
        std::printf("[ measured ] %-18s settled integrated %.2f LUFS (target -23), true peak %.2f dBTP\n",
                    c.name, m.integratedLufs, tp);
        if (c.landsNearTarget)
            EXPECT_NEAR(m.integratedLufs, -23.0, 1.5);
        EXPECT_LT(tp, -1.0 + 0.5);
    }
}

TEST(LoudnessEngine, GuardOffsetReachesTheLevelerOnlyWhenItMovedMoreThanTwoHundredthsOfADb)
{
    // 7.1.4 with the same programme in every channel: the coherent fold-down reads louder than the
    // speakers, so the guard engages against a low binaural limit.
    const double s = 1.4125375446227544;
    const std::vector<double> weights{1.0, 1.0, 1.0, 0.0, s, s, s, s, s, s, s, s};
    const std::vector<SpeakerPosition> positions{
        {-30, 0, true},  {30, 0, true},  {0, 0, true},     {0, 0, false},   {-90, 0, true},  {90, 0, true},
        {-45, 45, true}, {45, 45, true}, {-135, 45, true}, {135, 45, true}, {-150, 0, true}, {150, 0, true}};
    EngineSettings settings;
    settings.binauralGuard = true;
    settings.binauralLimitLufs = -30.0;
    settings.targetLufs = -23.0;
    LoudnessEngine engine;
    engine.prepare(48000.0, 12, weights, positions);
    engine.applySettings(settings);

    auto audio = test_signals::musicLike(12, 48000.0, 12.0, -12.0);
    auto ptrs = test_signals::pointers(audio);
    const int block = 333;
    int moves = 0;
    for (int start = 0; start + block <= static_cast<int>(audio[0].size()); start += block)
    {
        std::vector<float*> at(ptrs.size());
        for (size_t c = 0; c < ptrs.size(); ++c)
            at[c] = ptrs[c] + start;
        const double offset = engine.getGuard().levelerOffsetDb();
        const double appliedBefore = engine.getGuardOffsetApplied();
        engine.applySettings(settings);
        engine.process(at.data(), 12, block);
        const double expected = std::abs(offset - appliedBefore) > 0.02 ? offset : appliedBefore;
        ASSERT_EQ(engine.getGuardOffsetApplied(), expected) << "block at " << start;
        moves += engine.getGuardOffsetApplied() != appliedBefore ? 1 : 0;
    }
    EXPECT_GT(moves, 5);
    EXPECT_LT(engine.getGuardOffsetApplied(), -1.0);
    EXPECT_GE(engine.getGuardOffsetApplied(), -24.0);
    EXPECT_TRUE(engine.readings().guardReducing);
}

namespace
{
struct ChainLayout
{
    const char* name;
    std::vector<double> weights;
    std::vector<SpeakerPosition> positions;
    bool guardEngages; // the coherent 7.1.4 fold-down reads louder than the speakers; stereo's does not
};

const double surround = 1.4125375446227544; // +1.5 dB
const ChainLayout chainLayouts[] = {
    {"stereo", stereoWeights, stereoPositions, false},
    // 7.1.4 in JUCE's order: L R C LFE Lss Rss Tfl Tfr Trl Trr Lrs Rrs.
    {"7.1.4",
     {1.0, 1.0, 1.0, 0.0, surround, surround, surround, surround, surround, surround, surround, surround},
     {{-30, 0, true},
      {30, 0, true},
      {0, 0, true},
      {0, 0, false},
      {-90, 0, true},
      {90, 0, true},
      {-45, 45, true},
      {45, 45, true},
      {-135, 45, true},
      {135, 45, true},
      {-150, 0, true},
      {150, 0, true}},
     true},
};

// The host block sizes DAWs use while recording and mixing, and larger ones.
const int hostBlockSizes[] = {16, 32, 64, 128, 512, 1024};

// Quiet speech (the leveler boosts, its gate opens and closes), then loud music driven past full scale
// (cuts, transients, the limiter and the de-clipper at work).
Planar chainProgramme(int channels)
{
    Planar audio = test_signals::speechLike(channels, 48000.0, 1.5, -34.0);
    test_signals::append(audio, test_signals::musicLike(channels, 48000.0, 2.5, 2.0));
    return audio;
}

// The programme through an engine prepared for the layout, in host blocks of `block` samples.
Planar runChain(const ChainLayout& layout, const EngineSettings& settings, int block, bool exact,
                const Planar& input, EngineReadings* readingsAfter = nullptr)
{
    LoudnessEngine engine;
    engine.setExactArithmetic(exact);
    engine.applySettings(settings);
    engine.prepare(48000.0, static_cast<int32_t>(layout.weights.size()), layout.weights, layout.positions);
    Planar audio = input;
    run(engine, audio, block, settings);
    if (readingsAfter != nullptr)
        *readingsAfter = engine.readings();
    return audio;
}

double largestDifference(const Planar& a, const Planar& b)
{
    double largest = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            largest = std::max(largest, std::fabs(static_cast<double>(a[c][i]) - b[c][i]));
    return largest;
}
} // namespace

// Every stage on, on stereo and 7.1.4, in host blocks from 16 to 1024 samples. Without the guard nothing
// the chain computes depends on where a host block ends, so the output is bit for bit the one of 4096-sample
// blocks, and within 1e-6 (-120 dBFS) of the exact chain's. The guard's offset and trim are read once per
// block (and move only at its 100 ms updates), so with the guard on the output depends on the block size by
// design: there the fast chain is held within 1e-6 of the exact chain at each block size.
TEST(LoudnessEngine, WholeChainAcrossHostBlockSizes)
{
    EngineSettings every;
    every.deClip = true;
    every.targetLufs = -14.0;
    EngineSettings guarded = every;
    guarded.binauralGuard = true;
    guarded.binauralLimitLufs = -26.0;
    for (const ChainLayout& layout : chainLayouts)
    {
        SCOPED_TRACE(layout.name);
        const Planar input = chainProgramme(static_cast<int>(layout.weights.size()));
        const Planar reference = runChain(layout, every, 4096, false, input);
        const Planar exact = runChain(layout, every, 4096, true, input);
        ASSERT_LE(largestDifference(reference, exact), 1e-6);
        ASSERT_GT(largestDifference(reference, input), 0.1) << "the stages changed the programme";
        const Planar guardedReference = runChain(layout, guarded, 4096, false, input);
        double guardWorst = 0.0, guardBlockWorst = 0.0;
        for (const int block : hostBlockSizes)
        {
            SCOPED_TRACE(testing::Message() << "blocks of " << block);
            ASSERT_EQ(runChain(layout, every, block, false, input), reference);
            EngineReadings readings;
            const Planar fast = runChain(layout, guarded, block, false, input, &readings);
            EXPECT_EQ(readings.guardReducing, layout.guardEngages);
            const double guardDifference = largestDifference(fast, runChain(layout, guarded, block, true, input));
            EXPECT_LE(guardDifference, 1e-6);
            guardWorst = std::max(guardWorst, guardDifference);
            guardBlockWorst = std::max(guardBlockWorst, largestDifference(fast, guardedReference));
        }
        std::printf("[ measured ] %s, guard on: fast against exact chain %.3g; against 4096-sample blocks %.3g\n",
                    layout.name, guardWorst, guardBlockWorst);
    }
}
