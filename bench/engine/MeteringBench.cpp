// Throughput of full metering (K-weighting, loudness meter, 4x true peak) against libebur128 on the same
// buffer, in channel-samples per second.
#include "KWeightingFilter.h"
#include "LoudnessMeter.h"
#include "ThreadClock.h"
#include "TruePeakDetector.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int frames = 48000; // one second per pass
constexpr size_t chunkFrames = 4800;

struct Programme
{
    explicit Programme(int numChannels) : channels(numChannels), planar(static_cast<size_t>(numChannels))
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
        for (int c = 0; c < channels; ++c)
        {
            auto& ch = planar[static_cast<size_t>(c)];
            ch.resize(frames);
            for (int i = 0; i < frames; ++i)
                ch[static_cast<size_t>(i)] =
                    static_cast<float>(0.3 * std::sin(2.0 * M_PI * (200.0 + 50.0 * c) * i / sampleRate)) +
                    noise(rng);
            ptrs.push_back(ch.data());
        }
        interleaved.resize(static_cast<size_t>(frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<size_t>(i * channels + c)] =
                    planar[static_cast<size_t>(c)][static_cast<size_t>(i)];
    }

    int channels;
    std::vector<std::vector<float>> planar;
    std::vector<const float*> ptrs;
    std::vector<float> interleaved;
};

struct OurMetering
{
    explicit OurMetering(int channels)
    {
        filter.prepare(sampleRate, channels);
        meter.prepare(sampleRate);
        detector.prepare(channels);
    }

    void run(const Programme& p)
    {
        for (int32_t i = 0; i < frames; ++i)
        {
            meter.addSample(filter.power(p.ptrs.data(), p.channels, i));
            hold = std::max(hold, detector.estimate(p.ptrs.data(), p.channels, i));
        }
    }

    KWeightingFilter filter;
    LoudnessMeter meter;
    TruePeakDetector detector;
    float hold = 0.0f;
};

struct Ebur128Metering
{
    explicit Ebur128Metering(int channels)
        : channels(channels),
          state(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                             EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK))
    {
    }
    ~Ebur128Metering() { ebur128_destroy(&state); }

    void run(const Programme& p)
    {
        for (size_t start = 0; start < static_cast<size_t>(frames); start += chunkFrames)
            ebur128_add_frames_float(state, p.interleaved.data() + start * static_cast<size_t>(channels),
                                     std::min(chunkFrames, static_cast<size_t>(frames) - start));
    }

    int channels;
    ebur128_state* state;
};

void setThroughput(benchmark::State& state, int channels)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames * channels);
    state.SetLabel("items = channel-samples");
}

void BM_Metering(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const Programme p(channels);
    OurMetering ours(channels);
    for (auto _ : state)
    {
        ours.run(p);
        benchmark::DoNotOptimize(ours.hold);
    }
    setThroughput(state, channels);
}

void BM_Ebur128(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const Programme p(channels);
    Ebur128Metering ref(channels);
    for (auto _ : state)
        ref.run(p);
    setThroughput(state, channels);
}

// Both on the same buffer in the same iteration, interleaved in time so machine load hits both alike.
void BM_MeteringVsEbur128(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    const Programme p(channels);
    OurMetering ours(channels);
    Ebur128Metering ref(channels);
    double oursSeconds = 0.0, refSeconds = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        ours.run(p);
        benchmark::DoNotOptimize(ours.hold);
        const double t1 = threadSeconds();
        ref.run(p);
        const double t2 = threadSeconds();
        oursSeconds += t1 - t0;
        refSeconds += t2 - t1;
    }
    const double channelSamples = static_cast<double>(state.iterations()) * frames * channels;
    state.counters["ours_chs_per_s"] = channelSamples / oursSeconds;
    state.counters["ebur128_chs_per_s"] = channelSamples / refSeconds;
    state.counters["speedup"] = refSeconds / oursSeconds;
}
} // namespace

BENCHMARK(BM_Metering)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ebur128)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeteringVsEbur128)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond);
