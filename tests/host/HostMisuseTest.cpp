// What real hosts do that they should not, through the built VST3: each row misuses the plug-in, then
// the same instance must be usable again: finite output, the right latency, and a normal programme
// processed exactly (delayed by the latency with leveler and limiter off; finite and in range with them on).
#include "HostAudio.h"
#include "HostedPlugin.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Set = juce::AudioChannelSet;
constexpr double rate = 48000.0;
constexpr int latencyAt48k = 237;

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(c, i)))
                return false;
    return true;
}

void setLayout(juce::AudioPluginInstance& plugin, const Set& set)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(set);
    buses.outputBuses.add(set);
    EXPECT_TRUE(plugin.setBusesLayout(buses));
}

// Calls the plug-in's own IAudioProcessor::process, as a host that ignores the activation state does
// (JUCE's host skips an instance that is not active). Returns false when the call was refused.
bool processDirectly(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& audio)
{
    auto* component = HostedPlugin::componentOf(plugin);
    if (component == nullptr)
        return false;
    Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor(component);
    if (processor == nullptr)
        return false;
    juce::AudioBuffer<float> input(audio);
    std::vector<float*> inputs, outputs;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        inputs.push_back(input.getWritePointer(c));
        outputs.push_back(audio.getWritePointer(c));
    }
    Steinberg::Vst::AudioBusBuffers in{}, out{};
    in.numChannels = audio.getNumChannels();
    in.channelBuffers32 = inputs.data();
    out.numChannels = audio.getNumChannels();
    out.channelBuffers32 = outputs.data();
    Steinberg::Vst::ProcessData data;
    data.processMode = Steinberg::Vst::kRealtime;
    data.symbolicSampleSize = Steinberg::Vst::kSample32;
    data.numSamples = audio.getNumSamples();
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    return processor->process(data) == Steinberg::kResultOk;
}

juce::AudioBuffer<float> loud(int channels, int samples)
{
    auto audio = hostaudio::noise(channels, samples, 77);
    audio.applyGain(4.0f); // up to +4 dBFS
    return audio;
}

// The same instance after the misuse: prepared normally again at 48 kHz stereo with a fresh state.
void expectUsableAgain(juce::AudioPluginInstance& plugin, const juce::MemoryBlock& freshState)
{
    plugin.releaseResources();
    plugin.setStateInformation(freshState.getData(), static_cast<int>(freshState.getSize()));
    setLayout(plugin, Set::stereo());
    EXPECT_TRUE(HostedPlugin::setParameter(plugin, "Leveler On", 0.0f));
    EXPECT_TRUE(HostedPlugin::setParameter(plugin, "Limiter On", 0.0f));
    plugin.prepareToPlay(rate, 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
    EXPECT_EQ(plugin.getLatencySamples(), latencyAt48k);

    const auto input = hostaudio::noise(2, 4096, 3);
    const auto output = hostaudio::process(plugin, input, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = latencyAt48k; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(c, i), input.getSample(c, i - latencyAt48k)) << "channel " << c << " sample " << i;

    EXPECT_TRUE(HostedPlugin::setParameter(plugin, "Leveler On", 1.0f));
    EXPECT_TRUE(HostedPlugin::setParameter(plugin, "Limiter On", 1.0f));
    const auto limited = hostaudio::process(plugin, loud(2, 48000), 512);
    EXPECT_TRUE(allFinite(limited));
    EXPECT_LE(limited.getMagnitude(latencyAt48k, limited.getNumSamples() - latencyAt48k), 1.0f);
    plugin.releaseResources();
}

struct Row
{
    const char* name;
    std::function<void(juce::AudioPluginInstance&)> misuse;
};

const Row rows[] = {
    {"process before prepare",
     [](juce::AudioPluginInstance& p) {
         auto audio = loud(2, 512);
         processDirectly(p, audio);
         EXPECT_TRUE(allFinite(audio));
     }},
    {"prepared for blocks of 1, then blocks of 1",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 1);
         const auto out = hostaudio::process(p, loud(2, 9600), 1);
         EXPECT_TRUE(allFinite(out));
     }},
    {"a block of 0 samples",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 512);
         juce::AudioBuffer<float> empty(2, 0);
         juce::MidiBuffer midi;
         p.processBlock(empty, midi);
         EXPECT_TRUE(allFinite(hostaudio::process(p, loud(2, 2048), 512)));
     }},
    {"prepared at a new rate without release",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(44100.0, 512);
         hostaudio::process(p, loud(2, 4096), 512);
         p.prepareToPlay(96000.0, 256);
         juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
         EXPECT_EQ(p.getLatencySamples(), 333);
         EXPECT_TRUE(allFinite(hostaudio::process(p, loud(2, 4096), 256)));
     }},
    {"released, then processed",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 512);
         hostaudio::process(p, loud(2, 4096), 512);
         p.releaseResources();
         auto audio = loud(2, 512);
         processDirectly(p, audio);
         EXPECT_TRUE(allFinite(audio));
     }},
    {"layout changed while active, then between prepare calls",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 512);
         hostaudio::process(p, loud(2, 4096), 512);
         // VST3 forbids it while active; the plug-in may refuse, but it must go on with what it has.
         if (auto* component = HostedPlugin::componentOf(p))
         {
             Steinberg::FUnknownPtr<Steinberg::Vst::IAudioProcessor> processor(component);
             ASSERT_NE(processor, nullptr);
             Steinberg::Vst::SpeakerArrangement arrangement = Steinberg::Vst::SpeakerArr::k71_4;
             processor->setBusArrangements(&arrangement, 1, &arrangement, 1);
         }
         EXPECT_TRUE(allFinite(hostaudio::process(p, loud(2, 4096), 512)));
         p.releaseResources();
         setLayout(p, Set::create7point1point4());
         p.prepareToPlay(rate, 480);
         EXPECT_TRUE(allFinite(hostaudio::process(p, loud(12, 4800), 480)));
     }},
    {"state set on the message thread while an audio thread processes",
     [](juce::AudioPluginInstance& p) {
         juce::MemoryBlock state;
         p.getStateInformation(state);
         p.prepareToPlay(rate, 512);
         std::atomic<bool> finite{true};
         std::thread audio([&] {
             finite = allFinite(hostaudio::process(p, loud(2, 48000), 512));
         });
         for (int i = 0; i < 50; ++i)
             p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
         audio.join();
         EXPECT_TRUE(finite.load());
     }},
    {"bypass toggled every block",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 512);
         auto audio = loud(2, 512 * 64);
         juce::MidiBuffer midi;
         for (int b = 0; b < 64; ++b)
         {
             HostedPlugin::setParameter(p, "Bypass", static_cast<float>(b % 2));
             juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, b * 512, 512);
             p.processBlock(block, midi);
         }
         EXPECT_TRUE(allFinite(audio));
     }},
    {"every parameter at its ends, outside them and not a number",
     [](juce::AudioPluginInstance& p) {
         p.prepareToPlay(rate, 512);
         for (const float value : {0.0f, 1.0f, -0.5f, 1.5f, std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity()})
         {
             for (auto* parameter : p.getParameters())
                 parameter->setValueNotifyingHost(value);
             const auto out = hostaudio::process(p, loud(2, 4096), 512);
             EXPECT_TRUE(allFinite(out)) << "value " << value;
         }
     }},
};
} // namespace

TEST(HostMisuse, EachRowLeavesThePluginUsable)
{
    juce::MemoryBlock freshState;
    {
        auto fresh = HostedPlugin::load(rate, 512);
        ASSERT_NE(fresh, nullptr);
        fresh->getStateInformation(freshState);
    }
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        auto plugin = HostedPlugin::load(rate, 512);
        ASSERT_NE(plugin, nullptr);
        row.misuse(*plugin);
        expectUsableAgain(*plugin, freshState);
    }
}
