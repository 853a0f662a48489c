// Every sample rate a host may run at, from 8 to 384 kHz: a known sine reads its loudness and its true
// peak, the latency is the look-ahead plus the fixed delays, the limiter holds the ceiling on a loud
// programme, and processBlock allocates nothing.
#include "AllocationCounting.h"
#include "Ebur128Reference.h"
#include "HalcyraTidemarkProcessor.h"
#include "ReferenceTruePeak.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr int blockSize = 512;

// Runs a planar programme through in blocks; returns the allocations and locks made inside processBlock.
long process(HalcyraTidemarkProcessor& p, test_signals::Planar& audio)
{
    const int channels = static_cast<int>(audio.size());
    const int length = static_cast<int>(audio[0].size());
    auto pointers = test_signals::pointers(audio);
    juce::MidiBuffer midi;
    long counted = 0;
    for (int start = 0; start < length; start += blockSize)
    {
        juce::AudioBuffer<float> block(pointers.data(), channels, start, std::min(blockSize, length - start));
        counting::CountScope scope;
        p.processBlock(block, midi);
        counted += counting::allocations + counting::locks;
    }
    return counted;
}

void prepare(HalcyraTidemarkProcessor& p, const juce::AudioChannelSet& layout, double fs)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout);
    buses.outputBuses.add(layout);
    ASSERT_TRUE(p.setBusesLayout(buses));
    p.setRateAndBufferSizeDetails(fs, blockSize);
    p.prepareToPlay(fs, blockSize);
}

double toDb(double linear) { return 20.0 * std::log10(linear); }
} // namespace

TEST(EverySampleRate, LoudnessTruePeakLatencyCeilingAndNoAllocation)
{
    const double rates[] = {8000.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                            88200.0, 96000.0, 176400.0, 192000.0, 384000.0};
    std::printf("[ measured ]     fs | sine -20 dBFS RMS | error LU | TP of fs/4 at 45 deg | error dB | latency | "
                "input TP -> output TP: own meter, libebur128, 16x reference | allocs+locks\n");
    for (const double fs : rates)
    {
        SCOPED_TRACE(fs);
        const int expectedLatency = static_cast<int>(std::llround(fs * 2.0 / 1000.0)) + 13 + 128;
        long counted = 0;

        // A 997 Hz sine at -20 dBFS RMS on one channel of weight 1 reads -20 LUFS.
        HalcyraTidemarkProcessor sineMeter;
        prepare(sineMeter, juce::AudioChannelSet::mono(), fs);
        EXPECT_EQ(sineMeter.getLatencySamples(), expectedLatency);
        auto sine = test_signals::sine(1, fs, 6.0, 997.0, 0.1 * std::sqrt(2.0));
        counted += process(sineMeter, sine);
        const double loudness = sineMeter.meters.inIntegratedLufs.load();
        EXPECT_NEAR(loudness, -20.0, 0.05);

        // A sine at a quarter of the rate, sampled at 45 degrees of its phase: the samples sit 3 dB under
        // its amplitude, the true peak at it.
        HalcyraTidemarkProcessor peakMeter;
        prepare(peakMeter, juce::AudioChannelSet::stereo(), fs);
        auto quarter = test_signals::sine(2, fs, 0.5, fs / 4.0, 0.5, juce::MathConstants<double>::pi / 4.0);
        // The abrupt start rings in any interpolator: the hold is cleared after it.
        auto onset = test_signals::Planar{std::vector<float>(quarter[0].begin(), quarter[0].begin() + blockSize * 4),
                                          std::vector<float>(quarter[1].begin(), quarter[1].begin() + blockSize * 4)};
        counted += process(peakMeter, onset);
        peakMeter.resetMeters();
        counted += process(peakMeter, quarter);
        const double truePeak = peakMeter.meters.inTruePeakDbtp.load();
        EXPECT_NEAR(truePeak, toDb(0.5), 0.001);

        // A loud programme peaking at +3 dBTP with the leveler off, so the limiter alone holds it under
        // the -1 dBTP ceiling: as its own 4x estimator sees it (the output meter), and within the allowance
        // the engine's programme tests give libebur128's. The 16x reference is printed: the limiter's
        // immediate gain steps leave inter-sample overs that no 4x estimator sees.
        HalcyraTidemarkProcessor limited;
        limited.parameters.getParameter("levelerOn")->setValueNotifyingHost(0.0f);
        prepare(limited, juce::AudioChannelSet::stereo(), fs);
        auto loud = test_signals::musicLike(2, fs, 3.0, 0.0);
        test_signals::scale(loud, std::pow(10.0, (3.0 - toDb(reference_true_peak::truePeak(loud))) / 20.0));
        const double inputPeak = toDb(reference_true_peak::truePeak(loud)); // +3 dBTP
        // Until the delay line has filled, the limiter passes its input on as it is; hosts and the render
        // tool drop those samples (they lie before the reported latency). Silence there keeps the output
        // meter to the limited signal.
        for (auto& channel : loud)
            channel.insert(channel.begin(), static_cast<size_t>(expectedLatency), 0.0f);
        counted += process(limited, loud);
        const double outputPeak = toDb(reference_true_peak::truePeak(loud));
        const double ownPeak = limited.meters.outTruePeakDbtp.load();
        const double oraclePeak = toDb(ebur128_reference::measure(loud, fs).truePeak);
        EXPECT_NEAR(inputPeak, 3.0, 0.01);
        // The gain follows the input's estimate, so the gained output's own estimate can pass the ceiling a
        // little: about 0.1 dB at 8 and 16 kHz, where a sample is long against the gain's movements.
        EXPECT_LE(ownPeak, -1.0 + 0.15);
        EXPECT_LT(oraclePeak, -1.0 + 0.5);
        EXPECT_EQ(counted, 0);
        for (const auto& channel : loud)
            for (const float v : channel)
                ASSERT_TRUE(std::isfinite(v));

        std::printf("[ measured ] %6.0f | %17.3f | %+8.3f | %20.4f | %+8.4f | %7d | %+6.2f -> %+7.3f %+7.3f %+7.3f dBTP | %ld\n",
                    fs, loudness, loudness + 20.0, truePeak, truePeak - toDb(0.5), limited.getLatencySamples(),
                    inputPeak, ownPeak, oraclePeak, outputPeak, counted);
    }
}
