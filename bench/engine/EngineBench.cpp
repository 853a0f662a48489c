// The whole engine with every stage on (de-clipper, leveler, transient stage, limiter, binaural
// guard), reported as a real-time factor (seconds of audio processed per second of one core) for each
// vector path, layout and host block size, beside libebur128 metering the same blocks in the same run.
// The ratio of the two (vs_ebur128) survives a noisy machine; compare real-time factors only within one run.
#include "LoudnessEngine.h"
#include "ThreadClock.h"
#include "VectorPath.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
// Host block sizes, from what DAWs use while recording to what offline renders use.
constexpr int blockSizes[] = {16, 32, 64, 128, 256, 512, 1024};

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
               const std::vector<SpeakerPosition>& positions, int blockSize)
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
    // Each iteration times a run of whole blocks covering at least `span` samples, so reading the clock
    // (a system call) costs nothing next to it even for 16-sample blocks; the blocks of a run are
    // consecutive in one host buffer, each processed in place by its own call, as a host would.
    constexpr int span = 4096;
    const int blocksPerRun = std::max(1, span / blockSize);
    const int runLength = blocksPerRun * blockSize;
    std::vector<float> buffer(static_cast<size_t>(channels * runLength));
    std::vector<float*> pointers(static_cast<size_t>(channels));

    int position = 0;
    int64_t frames = 0;
    double engineSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy_n(source[static_cast<size_t>(c)].begin() + position, runLength,
                        buffer.begin() + c * runLength);
        const double t0 = threadSeconds();
        for (int b = 0; b < blocksPerRun; ++b)
        {
            for (int c = 0; c < channels; ++c)
                pointers[static_cast<size_t>(c)] = buffer.data() + c * runLength + b * blockSize;
            engine.applySettings(settings);
            engine.process(pointers.data(), channels, blockSize);
        }
        benchmark::DoNotOptimize(buffer.data());
        const double t1 = threadSeconds();
        for (int b = 0; b < blocksPerRun; ++b)
            reference.add(interleaved.data() + static_cast<size_t>((position + b * blockSize) * channels),
                          blockSize);
        const double t2 = threadSeconds();
        engineSeconds += t1 - t0;
        referenceSeconds += t2 - t1;
        position = (position + runLength) % (total - runLength);
        frames += runLength;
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

// engineStereo/<path>/<block> and engine714/<path>/<block> for every vector path, slowest first, and
// every block size. Filter with --benchmark_filter, e.g. 'engine714/x86-64-v3/'.
const bool registered = []
{
    for (const VectorPath path : vector_path::all)
        for (const int blockSize : blockSizes)
        {
            const std::string name = std::string(vector_path::name(path)) + "/" + std::to_string(blockSize);
            benchmark::RegisterBenchmark(("engineStereo/" + name).c_str(), [path, blockSize](benchmark::State& st)
                                         { runEngine(st, path, 2, stereoWeights, stereoPositions, blockSize); })
                ->MinTime(1.0);
            benchmark::RegisterBenchmark(("engine714/" + name).c_str(), [path, blockSize](benchmark::State& st)
                                         { runEngine(st, path, 12, weights714, positions714, blockSize); })
                ->MinTime(1.0);
        }
    return true;
}();
} // namespace
