// The LV2 build, loaded as Linux hosts load it (JUCE's LV2 hosting on lilv), held against the VST3 build of
// the same processor: identity, parameters, the layout its ports fix, latency, output and state.
#include "HostAudio.h"
#include "HostedLv2Plugin.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
constexpr int ourParameters = 15;

// Our parameter of that name in the LV2 instance: the host adds a "Bypass" of its own for the port that
// carries lv2:enabled, and lists the plug-in's parameters by their URIs.
juce::AudioProcessorParameter* lv2Parameter(juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p))
            if (p->getName(64) == name && hosted->getParameterID().startsWith("des:"))
                return p;
    return nullptr;
}

// The LV2 host formats numbers itself ("-23" for "-23.0"); choices and switches read their own names.
void expectSameSetting(juce::AudioProcessorParameter& lv2, juce::AudioProcessorParameter& vst3)
{
    const auto ours = lv2.getCurrentValueAsText();
    const auto theirs = vst3.getCurrentValueAsText();
    if (vst3.isDiscrete())
        EXPECT_EQ(ours, theirs);
    else
        EXPECT_NEAR(ours.getDoubleValue(), theirs.getDoubleValue(), 1e-3) << ours << " vs " << theirs;
}

// Noise in loudness steps from quiet to over full scale, so leveler, limiter and de-clipper all work.
juce::AudioBuffer<float> steppedProgramme(int channels, double sampleRate)
{
    const float steps[] = {0.05f, 0.4f, 1.6f, 0.01f, 0.9f, 3.0f};
    const int stepLength = static_cast<int>(sampleRate / 2);
    auto buffer = hostaudio::noise(channels, stepLength * 6, 1770);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int c = 0; c < channels; ++c)
            buffer.setSample(c, i, buffer.getSample(c, i) * steps[i / stepLength]);
    return buffer;
}
} // namespace

TEST(HostLv2, DescribesThePlugin)
{
    ASSERT_TRUE(HostedLv2Plugin::bundle().isDirectory()) << HostedLv2Plugin::bundle().getFullPathName();
    ASSERT_TRUE(HostedLv2Plugin::otherCopy().isEmpty())
        << "another copy of the bundle, which lilv may load instead: " << HostedLv2Plugin::otherCopy();
    juce::LV2PluginFormat format;
    auto d = HostedLv2Plugin::describe(format);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Halcyra Tidemark");
    EXPECT_EQ(d->manufacturerName, "HALCYRA");
    EXPECT_EQ(d->pluginFormatName, "LV2");
    EXPECT_EQ(d->fileOrIdentifier, HostedLv2Plugin::uri);
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 2);
    EXPECT_EQ(d->numOutputChannels, 2);
    EXPECT_EQ(d->category, "Dynamics Plugin");
    std::printf("[ measured ] LV2 %s, version \"%s\", category \"%s\"\n", d->fileOrIdentifier.toRawUTF8(),
                d->version.toRawUTF8(), d->category.toRawUTF8());
}

TEST(HostLv2, ParametersMatchTheVst3Build)
{
    auto lv2 = HostedLv2Plugin::load();
    auto vst3 = HostedPlugin::load();
    ASSERT_NE(lv2, nullptr);
    ASSERT_NE(vst3, nullptr);
    EXPECT_FALSE(lv2->acceptsMidi());
    EXPECT_FALSE(lv2->producesMidi());
    EXPECT_TRUE(lv2->hasEditor());

    for (int i = 0; i < ourParameters; ++i)
    {
        auto* reference = vst3->getParameters()[i];
        const auto name = reference->getName(64);
        SCOPED_TRACE(name);
        auto* ours = lv2Parameter(*lv2, name);
        ASSERT_NE(ours, nullptr);
        EXPECT_EQ(ours->isDiscrete(), reference->isDiscrete());
        expectSameSetting(*ours, *reference); // the default
        // The ends of every range are the same values in both formats.
        for (const float end : {0.0f, 1.0f})
        {
            ours->setValueNotifyingHost(end);
            reference->setValueNotifyingHost(end);
            expectSameSetting(*ours, *reference);
        }
    }
}

TEST(HostLv2, PortsCarryStereoOnly)
{
    auto plugin = HostedLv2Plugin::load();
    ASSERT_NE(plugin, nullptr);
    struct Row
    {
        const char* name;
        Set set;
        bool accepted;
    };
    // An LV2 plug-in's audio ports are fixed in its TTL; JUCE writes the processor's default layout there.
    const Row rows[] = {{"mono", Set::mono(), false},
                        {"stereo", Set::stereo(), true},
                        {"5.1", Set::create5point1(), false},
                        {"7.1", Set::create7point1(), false},
                        {"7.1.2", Set::create7point1point2(), false},
                        {"7.1.4", Set::create7point1point4(), false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(row.set);
        buses.outputBuses.add(row.set);
        EXPECT_EQ(plugin->setBusesLayout(buses), row.accepted);
    }
    EXPECT_EQ(plugin->getChannelLayoutOfBus(true, 0), Set::stereo());
    EXPECT_EQ(plugin->getChannelLayoutOfBus(false, 0), Set::stereo());
}

TEST(HostLv2, ReportsTheLatencyAndProcessesLikeTheVst3Build)
{
    struct Rate
    {
        double fs;
        int latency;
    };
    const Rate rates[] = {{44100.0, 229}, {48000.0, 237}, {96000.0, 333}};
    for (const auto& rate : rates)
    {
        SCOPED_TRACE(rate.fs);
        constexpr int blockSize = 512;
        auto lv2 = HostedLv2Plugin::load(rate.fs, blockSize);
        auto vst3 = HostedPlugin::load(rate.fs, blockSize);
        ASSERT_NE(lv2, nullptr);
        ASSERT_NE(vst3, nullptr);
        EXPECT_TRUE(HostedPlugin::chooseEveryStage(*lv2));
        EXPECT_TRUE(HostedPlugin::chooseEveryStage(*vst3));
        for (int i = 0; i < ourParameters; ++i)
        {
            auto* reference = vst3->getParameters()[i];
            SCOPED_TRACE(reference->getName(64));
            auto* ours = lv2Parameter(*lv2, reference->getName(64));
            ASSERT_NE(ours, nullptr);
            expectSameSetting(*ours, *reference);
        }
        lv2->prepareToPlay(rate.fs, blockSize);
        vst3->prepareToPlay(rate.fs, blockSize);

        const auto input = steppedProgramme(2, rate.fs);
        const auto fromLv2 = hostaudio::process(*lv2, input, blockSize);
        const auto fromVst3 = hostaudio::process(*vst3, input, blockSize);
        float largest = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                ASSERT_EQ(fromLv2.getSample(c, i), fromVst3.getSample(c, i)) << "channel " << c << " sample " << i;
                largest = std::max(largest, std::abs(fromLv2.getSample(c, i) - input.getSample(c, i)));
            }
        // The comparison means something only if the plug-in changed the audio.
        EXPECT_GT(largest, 0.1f);
        // LV2 reports latency through an output port, which the host reads after a block.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
        EXPECT_EQ(lv2->getLatencySamples(), rate.latency);
        EXPECT_EQ(vst3->getLatencySamples(), rate.latency);
        lv2->releaseResources();
        vst3->releaseResources();
    }
}

TEST(HostLv2, StateMovesToASecondInstance)
{
    auto first = HostedLv2Plugin::load();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(HostedPlugin::chooseEveryStage(*first));
    EXPECT_TRUE(HostedPlugin::setParameter(*first, "Target LUFS", 0.3f));
    EXPECT_TRUE(HostedPlugin::setParameter(*first, "Leveler Time", 0.9f));
    // The plug-in takes parameter changes from the host at its next block.
    first->prepareToPlay(48000.0, 512);
    hostaudio::process(*first, hostaudio::noise(2, 512), 512);
    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = HostedLv2Plugin::load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    // The host learns the restored values from the plug-in's reply in the next block.
    second->prepareToPlay(48000.0, 512);
    hostaudio::process(*second, hostaudio::noise(2, 512), 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
    auto vst3 = HostedPlugin::load();
    ASSERT_NE(vst3, nullptr);
    for (int i = 0; i < ourParameters; ++i)
    {
        const auto name = vst3->getParameters()[i]->getName(64);
        SCOPED_TRACE(name);
        auto* restored = lv2Parameter(*second, name);
        auto* original = lv2Parameter(*first, name);
        ASSERT_NE(restored, nullptr);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(restored->getCurrentValueAsText(), original->getCurrentValueAsText());
    }
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again.toString(), state.toString());
    // The changed settings are in the state, not the defaults.
    auto fresh = HostedLv2Plugin::load();
    ASSERT_NE(fresh, nullptr);
    juce::MemoryBlock defaults;
    fresh->getStateInformation(defaults);
    EXPECT_NE(defaults.toString(), state.toString());
}

// The LV2 UI opens at the zoom the user picked (the per-user settings file), its size reaching the host
// through the UI's resize feature.
TEST(HostLv2, EditorOpensAtTheUsersZoom)
{
    const auto settings = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("HALCYRA")
                              .getChildFile("Tidemark.settings");
    ASSERT_TRUE(settings.getParentDirectory().createDirectory());
    ASSERT_TRUE(settings.replaceWithText(
        "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"zoomPercent\" val=\"125\"/>\n</PROPERTIES>\n"));
    auto plugin = HostedLv2Plugin::load();
    ASSERT_NE(plugin, nullptr);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
        std::printf("[ measured ] LV2 UI at the user's 125 %%: %d x %d\n", editor->getWidth(), editor->getHeight());
        EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(1225, 480));
        editor->setVisible(false);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    settings.deleteFile();
}
