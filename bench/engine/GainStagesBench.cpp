// Per-sample cost of the gain stages at 48 kHz, stereo and 12 channels (7.1.4).
#include "AdaptiveLeveler.h"
#include "DeClipper.h"
#include "TransientStage.h"
#include "TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double fs = 48000.0;
constexpr int frames = 48000; // one second per iteration

// Programme: noise with a slow level swing; "loud" peaks up to +6 dBFS so the limiter works often,
// "quiet" stays near -20 dBFS so it never limits.
std::vector<std::vector<float>> programme(int channels, bool loud)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<std::vector<float>> x(static_cast<size_t>(channels), std::vector<float>(frames));
    const double level = loud ? 0.5 : 0.03;
    for (int i = 0; i < frames; ++i)
    {
        const double swing = 1.0 + 0.5 * std::sin(2.0 * M_PI * 3.0 * i / fs);
        for (auto& c : x)
            c[static_cast<size_t>(i)] = static_cast<float>(level * swing * g(rng));
    }
    return x;
}

void setCounters(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["xRealTime"] = benchmark::Counter(static_cast<double>(state.iterations()) * frames / fs,
                                                     benchmark::Counter::kIsRate);
    state.counters["ns/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DeClipper(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const bool enabled = state.range(1) != 0;
    auto x = programme(channels, true);
    DeClipper d;
    d.prepare(channels);
    d.setEnabled(enabled);
    std::vector<float> in(static_cast<size_t>(channels)), out(static_cast<size_t>(channels));
    for (auto _ : state)
    {
        for (int i = 0; i < frames; ++i)
        {
            for (int c = 0; c < channels; ++c)
                in[static_cast<size_t>(c)] = x[static_cast<size_t>(c)][static_cast<size_t>(i)];
            d.processSample(in.data(), out.data(), channels);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setCounters(state);
}
BENCHMARK(BM_DeClipper)->ArgNames({"ch", "on"})->Args({2, 0})->Args({2, 1})->Args({12, 0})->Args({12, 1});

void BM_AdaptiveLeveler(benchmark::State& state)
{
    // Channel-independent: one step per frame on the weighted power.
    std::vector<double> power(frames);
    auto x = programme(1, false);
    for (int i = 0; i < frames; ++i)
        power[static_cast<size_t>(i)] = 2.0 * x[0][static_cast<size_t>(i)] * x[0][static_cast<size_t>(i)];
    AdaptiveLeveler l;
    l.prepare(fs);
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize(l.computeGain(power[static_cast<size_t>(i)]));
    setCounters(state);
}
BENCHMARK(BM_AdaptiveLeveler);

void BM_TransientStage(benchmark::State& state)
{
    auto x = programme(1, state.range(0) != 0);
    TransientStage t;
    t.prepare(fs);
    t.configure(true, ContentProfile::forIndex(4));
    for (auto _ : state)
        for (int i = 0; i < frames; ++i)
            benchmark::DoNotOptimize(t.computeGain(std::fabs(x[0][static_cast<size_t>(i)])));
    setCounters(state);
}
BENCHMARK(BM_TransientStage)->ArgNames({"loud"})->Arg(0)->Arg(1);

void BM_TruePeakLimiter(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const bool loud = state.range(1) != 0;
    const auto detection = state.range(2) != 0 ? DetectionMode::Rms : DetectionMode::Peak;
    const auto source = programme(channels, loud);
    auto x = source;
    std::vector<float*> ptrs;
    for (auto& c : x)
        ptrs.push_back(c.data());
    TruePeakLimiter l;
    l.configure(true, LimiterMode::Transparent, detection, -1.0);
    l.prepare(fs, channels, 2.0);
    for (auto _ : state)
    {
        state.PauseTiming();
        x = source;
        state.ResumeTiming();
        for (int i = 0; i < frames; ++i)
            l.processSample(ptrs.data(), channels, i);
        benchmark::DoNotOptimize(x[0].data());
    }
    setCounters(state);
}
BENCHMARK(BM_TruePeakLimiter)
    ->ArgNames({"ch", "loud", "rms"})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    ->Args({2, 1, 1})
    ->Args({12, 0, 0})
    ->Args({12, 1, 0})
    ->Args({12, 1, 1});
} // namespace
