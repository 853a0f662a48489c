// processBlock must never allocate or lock: every allocation and mutex lock made by the thread under
// test is counted while it processes, for every accepted layout, several sample rates and block sizes,
// with parameter changes between blocks.
#include "AllocationCounting.h"
#include "HalcyraTidemarkProcessor.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <mutex>

using counting::allocations;
using counting::CountScope;
using counting::locks;

void* volatile escaped = nullptr; // keeps the probe allocations from being optimised away

TEST(RealtimeSafety, CountersSeeAllocationsAndLocks)
{
    // The instrument itself must work, or a zero below would prove nothing.
    std::mutex m;
    long seenAllocations = 0, seenLocks = 0;
    {
        CountScope scope;
        auto* p = new int(3);
        escaped = p;
        delete static_cast<int*>(escaped);
        escaped = std::malloc(64);
        std::free(escaped);
        m.lock();
        m.unlock();
        seenAllocations = allocations;
        seenLocks = locks;
    }
    EXPECT_GE(seenAllocations, 2);
    EXPECT_GE(seenLocks, 1);
}

TEST(RealtimeSafety, ProcessBlockNeitherAllocatesNorLocks)
{
    using Set = juce::AudioChannelSet;
    const Set layouts[] = {Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1(),
                           Set::create7point1point2(), Set::create7point1point4()};
    const double rates[] = {44100.0, 48000.0, 96000.0, 192000.0};
    const int blockSizes[] = {1, 17, 64, 512, 4096};

    for (const auto& layout : layouts)
        for (double fs : rates)
        {
            HalcyraTidemarkProcessor p;
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add(layout);
            buses.outputBuses.add(layout);
            ASSERT_TRUE(p.setBusesLayout(buses));
            // Every stage on, so every path runs.
            for (const auto& [id, value] : {std::pair{"deClip", 1.0f}, {"binauralGuard", 1.0f}, {"binauralLimitLufs", -30.0f},
                                            {"targetLufs", -10.0f}})
            {
                auto* parameter = p.parameters.getParameter(id);
                parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
            }
            p.prepareToPlay(fs, 4096);
            const int channels = layout.size();

            for (int blockSize : blockSizes)
            {
                SCOPED_TRACE(layout.getDescription() + " " + juce::String(fs) + " Hz, block " + juce::String(blockSize));
                juce::AudioBuffer<float> buffer(channels, blockSize);
                juce::MidiBuffer midi;
                const int blocks = std::max(4, static_cast<int>(0.15 * fs) / blockSize);
                long totalAllocations = 0, totalLocks = 0;
                uint32_t seed = 1;
                for (int b = 0; b < blocks; ++b)
                {
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                        {
                            seed = seed * 1664525u + 1013904223u;
                            buffer.setSample(c, i, 1.2f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * (c % 3 == 0 ? 1.0f : 0.5f));
                        }
                    if (b % 3 == 1)
                    {
                        // Changes between blocks, as automation would make them.
                        auto* bypass = p.parameters.getParameter("bypass");
                        bypass->setValueNotifyingHost(b % 6 == 1 ? 1.0f : 0.0f);
                        auto* profile = p.parameters.getParameter("profile");
                        profile->setValueNotifyingHost(static_cast<float>((b / 3) % 5) / 4.0f);
                        auto* mode = p.parameters.getParameter("limiterMode");
                        mode->setValueNotifyingHost(static_cast<float>(b % 2));
                        auto* detection = p.parameters.getParameter("detectionMode");
                        detection->setValueNotifyingHost(static_cast<float>((b / 2) % 2));
                        auto* time = p.parameters.getParameter("levelerTime");
                        time->setValueNotifyingHost(static_cast<float>(b % 7) / 7.0f);
                    }
                    if (b == blocks / 2)
                        p.resetMeters();
                    {
                        CountScope scope;
                        p.processBlock(buffer, midi);
                        totalAllocations += allocations;
                        totalLocks += locks;
                    }
                }
                EXPECT_EQ(totalAllocations, 0);
                EXPECT_EQ(totalLocks, 0);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
            }
        }
}

TEST(RealtimeSafety, DenormalsAreFlushedDuringTheBlock)
{
    HalcyraTidemarkProcessor p;
    for (const char* id : {"levelerOn", "limiterOn"})
        p.parameters.getParameter(id)->setValueNotifyingHost(0.0f);
    p.prepareToPlay(48000.0, 512);
    const int latency = p.getLatencySamples();
    juce::AudioBuffer<float> buffer(2, 1024);
    juce::MidiBuffer midi;
    buffer.clear();
    for (int i = 0; i < 1024; ++i)
        buffer.setSample(0, i, FLT_MIN / 4.0f); // subnormal
    p.processBlock(buffer, midi);
    for (int i = latency; i < 1024; ++i)
        ASSERT_EQ(buffer.getSample(0, i), 0.0f) << i;
}
