// The whole engine with every stage on (de-clipper, leveler, transient stage, limiter, binaural
// guard), reported as a real-time factor (seconds of audio processed per second of one core) for each
// vector path, beside libebur128 metering the same audio in the same run.
#include "LoudnessEngine.h"
#include "ThreadClock.h"
#include "VectorPath.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// libebur128 metering the same blocks: integrated loudness, loudness range and true peak, read every
// 100 ms as the engine's meters are.
struct Ebur128Reference
{
    explicit Ebur128Reference(int channels)
        : state(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                                 EBUR128_MODE_HISTOGRAM))
    {
    }
    ~Ebur128Reference() { ebur128_destroy(&state); }
    Ebur128Reference(const Ebur128Reference&) = delete;
    Ebur128Reference& operator=(const Ebur128Reference&) = delete;

    void add(const float* interleaved, int frames)
    {
        ebur128_add_frames_float(state, interleaved, static_cast<size_t>(frames));
        sinceReading += frames;
        if (sinceReading >= static_cast<int>(sampleRate / 10))
        {
            sinceReading = 0;
            double v = 0.0;
            ebur128_loudness_global(state, &v);
            ebur128_loudness_range(state, &v);
            for (unsigned c = 0; c < state->channels; ++c)
                ebur128_true_peak(state, c, &v);
            benchmark::DoNotOptimize(v);
        }
    }

    ebur128_state* state;
    int sinceReading = 0;
};

// The whole chain with every stage on, built for `path`, and libebur128 on the same blocks in the same
// iterations (interleaved in time, so load on a shared machine hits both alike). Counters: the engine's
// real-time factor, libebur128's, and their ratio.
void runEngine(benchmark::State& state, VectorPath path, int channels, const std::vector<double>& weights,
               const std::vector<SpeakerPosition>& positions)
{
    if (!vector_path::isSupported(path))
    {
        state.SkipWithError("this CPU does not run the path");
        for (auto _ : state)
        {
        }
        return;
    }
    EngineSettings settings;
    settings.deClip = true;
    settings.binauralGuard = true;
    settings.binauralLimitLufs = -26.0;
    settings.targetLufs = -14.0; // loud enough that the limiter works
    const vector_path::ForcedPathForTesting forced(path);
    LoudnessEngine engine;
    engine.prepare(sampleRate, channels, weights, positions);
    engine.applySettings(settings);
    Ebur128Reference reference(channels);

    // Ten seconds of programme: a modulated tone with noise, loud passages near full scale.
    const int total = static_cast<int>(sampleRate * 10.0);
    std::vector<std::vector<float>> source(static_cast<size_t>(channels),
                                           std::vector<float>(static_cast<size_t>(total)));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < total; ++i)
        {
            const double t = i / sampleRate;
            const double envelope = 0.3 + 0.6 * (0.5 + 0.5 * std::sin(2.0 * M_PI * 0.3 * t));
            source[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                static_cast<float>(envelope * std::sin(2.0 * M_PI * (220.0 + 30.0 * c) * t)) + noise(rng);
        }
    std::vector<float> interleaved(static_cast<size_t>(channels * total));
    for (int i = 0; i < total; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[static_cast<size_t>(i * channels + c)] =
                source[static_cast<size_t>(c)][static_cast<size_t>(i)];
    std::vector<float> block(static_cast<size_t>(channels * blockSize));
    std::vector<float*> pointers(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        pointers[static_cast<size_t>(c)] = block.data() + c * blockSize;

    int position = 0;
    int64_t frames = 0;
    double engineSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy_n(source[static_cast<size_t>(c)].begin() + position, blockSize,
                        pointers[static_cast<size_t>(c)]);
        const double t0 = threadSeconds();
        engine.applySettings(settings);
        engine.process(pointers.data(), channels, blockSize);
        benchmark::DoNotOptimize(block.data());
        const double t1 = threadSeconds();
        reference.add(interleaved.data() + static_cast<size_t>(position * channels), blockSize);
        const double t2 = threadSeconds();
        engineSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
        position = (position + blockSize) % (total - blockSize);
        frames += blockSize;
    }
    const double audioSeconds = static_cast<double>(frames) / sampleRate;
    state.counters["realtime_factor"] = audioSeconds / engineSeconds;
    state.counters["ebur128_realtime_factor"] = audioSeconds / referenceSeconds;
    state.counters["vs_ebur128"] = referenceSeconds / engineSeconds;
    state.SetLabel(vector_path::name(path));
}

const std::vector<double> stereoWeights = {1.0, 1.0};
const std::vector<SpeakerPosition> stereoPositions = {{-30.0f, 0.0f, true}, {30.0f, 0.0f, true}};

const double s = 1.4125375446227544;
// JUCE's 7.1.4 order: L R C LFE Lss Rss Tfl Tfr Trl Trr Lrs Rrs.
const std::vector<double> weights714 = {1.0, 1.0, 1.0, 0.0, s, s, s, s, s, s, s, s};
const std::vector<SpeakerPosition> positions714 = {
    {-30, 0, true},  {30, 0, true},  {0, 0, true},     {0, 0, false},   {-90, 0, true},  {90, 0, true},
    {-45, 45, true}, {45, 45, true}, {-135, 45, true}, {135, 45, true}, {-150, 0, true}, {150, 0, true}};

// engineStereo/<path> and engine714/<path> for every vector path, slowest first.
const bool registered = []
{
    for (const VectorPath path : vector_path::all)
    {
        const std::string name = vector_path::name(path);
        benchmark::RegisterBenchmark(("engineStereo/" + name).c_str(), [path](benchmark::State& st)
                                     { runEngine(st, path, 2, stereoWeights, stereoPositions); })
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("engine714/" + name).c_str(), [path](benchmark::State& st)
                                     { runEngine(st, path, 12, weights714, positions714); })
            ->MinTime(2.0);
    }
    return true;
}();
} // namespace
