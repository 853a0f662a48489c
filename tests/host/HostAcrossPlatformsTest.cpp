// The Linux and the Windows builds of the plug-in process the same programme alike and read each other's
// saved states, so sessions move between machines. Each build writes its results to the folder named by
// TIDEMARK_EXCHANGE_WRITE; given the other build's folder in TIDEMARK_EXCHANGE_READ, it compares with them.
// ctest runs the Linux build, then the Windows build under Wine, then the Linux build again.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Set = juce::AudioChannelSet;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Noise in loudness steps from quiet to over full scale, made of integers and products only, so both
// platforms feed the plug-in the very same samples.
juce::AudioBuffer<float> programme(int channels)
{
    const float steps[] = {0.05f, 0.4f, 1.6f, 0.01f, 0.9f, 0.2f, 3.0f, 0.5f};
    const int stepLength = static_cast<int>(sampleRate / 2);
    juce::AudioBuffer<float> buffer(channels, stepLength * 8);
    juce::Random random(1770);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, steps[i / stepLength] * (random.nextFloat() - 0.5f) / static_cast<float>(1 + c));
    return buffer;
}

struct Layout
{
    const char* name;
    Set set;
};

const Layout layouts[] = {{"mono", Set::mono()},           {"stereo", Set::stereo()},
                          {"5.1", Set::create5point1()},     {"7.1", Set::create7point1()},
                          {"7.1.2", Set::create7point1point2()}, {"7.1.4", Set::create7point1point4()}};

juce::AudioBuffer<float> render(const Layout& layout)
{
    auto plugin = HostedPlugin::load(sampleRate, blockSize);
    if (plugin == nullptr)
        return {};
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(layout.set);
    buses.outputBuses.add(layout.set);
    if (!plugin->setBusesLayout(buses))
        return {};
    EXPECT_TRUE(HostedPlugin::chooseEveryStage(*plugin));
    plugin->prepareToPlay(sampleRate, blockSize);
    auto audio = programme(layout.set.size());
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int length = std::min(blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        plugin->processBlock(block, midi);
    }
    plugin->releaseResources();
    return audio;
}

juce::MemoryBlock interleaved(const juce::AudioBuffer<float>& audio)
{
    juce::MemoryBlock data(sizeof(float) * static_cast<size_t>(audio.getNumChannels() * audio.getNumSamples()));
    auto* out = static_cast<float*>(data.getData());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            *out++ = audio.getSample(c, i);
    return data;
}

juce::MemoryBlock savedState()
{
    auto plugin = HostedPlugin::load(sampleRate, blockSize);
    if (plugin == nullptr)
        return {};
    EXPECT_TRUE(HostedPlugin::chooseEveryStage(*plugin));
    EXPECT_TRUE(HostedPlugin::setParameter(*plugin, "Target LUFS", 0.3f));
    juce::MemoryBlock state;
    plugin->getStateInformation(state);
    return state;
}

juce::File folder(const char* variable)
{
    const auto path = juce::SystemStats::getEnvironmentVariable(variable, {});
    return path.isEmpty() ? juce::File() : juce::File(path);
}

juce::String fileName(const Layout& layout) { return "output-" + juce::String(layout.name) + ".f32"; }
} // namespace

TEST(HostAcrossPlatforms, OutputAndStateMatchTheOtherBuild)
{
    const auto writeTo = folder("TIDEMARK_EXCHANGE_WRITE"), readFrom = folder("TIDEMARK_EXCHANGE_READ");
    if (writeTo == juce::File() && readFrom == juce::File())
        GTEST_SKIP() << "no other build to compare with (TIDEMARK_EXCHANGE_WRITE/READ unset)";

    const auto platform = (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0
                              ? "Windows"
                              : "Linux";
    if (writeTo != juce::File())
        ASSERT_TRUE(writeTo.createDirectory()) << writeTo.getFullPathName();

    double worst = 0.0;
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE(layout.name);
        const auto output = render(layout);
        ASSERT_EQ(output.getNumChannels(), layout.set.size());
        const auto data = interleaved(output);
        if (writeTo != juce::File())
            ASSERT_TRUE(writeTo.getChildFile(fileName(layout)).replaceWithData(data.getData(), data.getSize()));
        if (readFrom == juce::File())
            continue;
        juce::MemoryBlock other;
        ASSERT_TRUE(readFrom.getChildFile(fileName(layout)).loadFileAsData(other));
        ASSERT_EQ(other.getSize(), data.getSize());
        const auto* a = static_cast<const float*>(data.getData());
        const auto* b = static_cast<const float*>(other.getData());
        double layoutWorst = 0.0;
        for (size_t i = 0; i < data.getSize() / sizeof(float); ++i)
        {
            ASSERT_TRUE(std::isfinite(a[i])) << "sample " << i;
            layoutWorst = std::max(layoutWorst, std::fabs(static_cast<double>(a[i]) - b[i]));
        }
        // Rounding of the two C runtimes' exp/log may differ in the last bit; nothing more.
        EXPECT_LE(layoutWorst, 1e-6);
        std::printf("[ measured ] %s %s: largest difference from the other build %s\n", platform, layout.name,
                    layoutWorst > 0.0 ? (juce::String(20.0 * std::log10(layoutWorst), 1) + " dBFS").toRawUTF8()
                                      : "none (bit-identical)");
        worst = std::max(worst, layoutWorst);
    }

    const auto state = savedState();
    ASSERT_GT(state.getSize(), 0u);
    if (writeTo != juce::File())
        ASSERT_TRUE(writeTo.getChildFile("state.bin").replaceWithData(state.getData(), state.getSize()));
    if (readFrom != juce::File())
    {
        // The other build's state loads here and saves back byte for byte, and equals this build's own.
        juce::MemoryBlock other;
        ASSERT_TRUE(readFrom.getChildFile("state.bin").loadFileAsData(other));
        auto plugin = HostedPlugin::load(sampleRate, blockSize);
        ASSERT_NE(plugin, nullptr);
        plugin->setStateInformation(other.getData(), static_cast<int>(other.getSize()));
        juce::MemoryBlock again;
        plugin->getStateInformation(again);
        EXPECT_EQ(again, other);
        EXPECT_EQ(state, other);
    }
}
