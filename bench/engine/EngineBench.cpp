// The whole engine with every stage on (de-clipper, leveler, transient stage, limiter, binaural
// guard), reported as a real-time factor: seconds of audio processed per second of one core.
#include "LoudnessEngine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

void runEngine(benchmark::State& state, int channels, const std::vector<double>& weights,
               const std::vector<SpeakerPosition>& positions)
{
    EngineSettings settings;
    settings.deClip = true;
    settings.binauralGuard = true;
    settings.binauralLimitLufs = -26.0;
    settings.targetLufs = -14.0; // loud enough that the limiter works
    LoudnessEngine engine;
    engine.prepare(sampleRate, channels, weights, positions);
    engine.applySettings(settings);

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
    std::vector<float> block(static_cast<size_t>(channels * blockSize));
    std::vector<float*> pointers(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        pointers[static_cast<size_t>(c)] = block.data() + c * blockSize;

    int position = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
            std::copy_n(source[static_cast<size_t>(c)].begin() + position, blockSize,
                        pointers[static_cast<size_t>(c)]);
        engine.applySettings(settings);
        engine.process(pointers.data(), channels, blockSize);
        benchmark::DoNotOptimize(block.data());
        position = (position + blockSize) % (total - blockSize);
        frames += blockSize;
    }
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(frames) / sampleRate, benchmark::Counter::kIsRate);
    state.counters["channel_samples_per_s"] =
        benchmark::Counter(static_cast<double>(frames * channels), benchmark::Counter::kIsRate);
}

void engineStereo(benchmark::State& state)
{
    runEngine(state, 2, {1.0, 1.0}, {{-30.0f, 0.0f, true}, {30.0f, 0.0f, true}});
}

void engine714(benchmark::State& state)
{
    const double s = 1.4125375446227544;
    // JUCE's 7.1.4 order: L R C LFE Lss Rss Tfl Tfr Trl Trr Lrs Rrs.
    runEngine(state, 12, {1.0, 1.0, 1.0, 0.0, s, s, s, s, s, s, s, s},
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
               {150, 0, true}});
}
} // namespace

BENCHMARK(engineStereo)->MeasureProcessCPUTime()->MinTime(2.0);
BENCHMARK(engine714)->MeasureProcessCPUTime()->MinTime(2.0);
