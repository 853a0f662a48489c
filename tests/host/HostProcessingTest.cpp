#include "HostAudio.h"
#include "HostedPlugin.h"

#include <public.sdk/source/common/memorystream.h>

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;
using hostaudio::noise;
using hostaudio::process;
} // namespace

TEST(Host, EveryLayoutAndRateReportsItsLatencyAndDelaysExactlyByIt)
{
    const Set layouts[] = {Set::mono(), Set::stereo(), Set::create5point1(), Set::create7point1(),
                           Set::create7point1point2(), Set::create7point1point4()};
    struct Rate
    {
        double fs;
        int latency;
    };
    const Rate rates[] = {{44100.0, 229}, {48000.0, 237}, {96000.0, 333}};
    for (const auto& layout : layouts)
        for (const auto& rate : rates)
        {
            SCOPED_TRACE(layout.getDescription() + " at " + juce::String(rate.fs));
            auto plugin = HostedPlugin::load(rate.fs, 512);
            ASSERT_NE(plugin, nullptr);
            juce::AudioProcessor::BusesLayout buses;
            buses.inputBuses.add(layout);
            buses.outputBuses.add(layout);
            ASSERT_TRUE(plugin->setBusesLayout(buses));
            EXPECT_TRUE(HostedPlugin::setParameter(*plugin, "Leveler On", 0.0f));
            EXPECT_TRUE(HostedPlugin::setParameter(*plugin, "Limiter On", 0.0f));
            plugin->prepareToPlay(rate.fs, 512);
            // The plug-in announces its latency through the component handler, as hosts expect;
            // the change arrives on the message thread.
            juce::MessageManager::getInstance()->runDispatchLoopUntil(60);
            EXPECT_EQ(plugin->getLatencySamples(), rate.latency);

            const int channels = layout.size();
            const auto input = noise(channels, 4096);
            const auto output = process(*plugin, input, 512);
            for (int c = 0; c < channels; ++c)
                for (int i = rate.latency; i < input.getNumSamples(); ++i)
                    ASSERT_EQ(output.getSample(c, i), input.getSample(c, i - rate.latency)) << "channel " << c << " sample " << i;

            // Bypass (our own parameter) keeps the latency: the dry path is delayed by the same amount.
            EXPECT_TRUE(HostedPlugin::setParameter(*plugin, "Bypass", 1.0f));
            EXPECT_TRUE(HostedPlugin::setParameter(*plugin, "Leveler On", 1.0f));
            const auto warm = process(*plugin, noise(channels, static_cast<int>(rate.fs * 0.2)), 512);
            const auto bypassed = process(*plugin, input, 512);
            EXPECT_EQ(plugin->getLatencySamples(), rate.latency);
            for (int c = 0; c < channels; ++c)
                for (int i = rate.latency; i < input.getNumSamples(); ++i)
                    ASSERT_NEAR(bypassed.getSample(c, i), input.getSample(c, i - rate.latency), 1e-6f);
            plugin->releaseResources();
        }
}

TEST(Host, StateMovesToASecondInstanceWithItsSlots)
{
    auto first = HostedPlugin::load();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(HostedPlugin::setParameter(*first, "Max Cut", 0.25f));
    EXPECT_TRUE(HostedPlugin::setParameter(*first, "Content Profile", 0.25f));
    EXPECT_TRUE(HostedPlugin::setParameter(*first, "Binaural Guard", 1.0f));

    juce::MemoryBlock state;
    first->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    auto second = HostedPlugin::load();
    ASSERT_NE(second, nullptr);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(second->getParameters()[i]->getValue(), first->getParameters()[i]->getValue())
            << first->getParameters()[i]->getName(64);

    // The whole state (parameters, both A/B slots, editor mode) comes back identical.
    juce::MemoryBlock again;
    second->getStateInformation(again);
    EXPECT_EQ(again, state);
    const auto text = again.toString();
    EXPECT_TRUE(text.isNotEmpty());
}

TEST(Host, EditorOpensClosesAndReopensAtItsSize)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(editor->getWidth(), 980); // the compact form of a fresh instance
        EXPECT_EQ(editor->getHeight(), 384);
        std::printf("[ measured ] editor %d x %d\n", editor->getWidth(), editor->getHeight());
        editor->setVisible(false);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }

    // The detailed form, as a session saved with it open brings it back: the component's state with the
    // editor mode switched, handed back through the VST3 interface as a host restoring a session does.
    auto* component = HostedPlugin::componentOf(*plugin);
    ASSERT_NE(component, nullptr);
    Steinberg::MemoryStream saved;
    ASSERT_EQ(component->getState(&saved), Steinberg::kResultOk);
    const auto* bytes = reinterpret_cast<const uint8_t*>(saved.getData());
    const auto size = static_cast<size_t>(saved.getSize());
    auto xml = juce::AudioProcessor::getXmlFromBinary(bytes, static_cast<int>(size));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("uiExpanded", -1), 0);
    xml->setAttribute("uiExpanded", 1);
    // The block is magic, length, text and a terminating zero; what follows is the wrapper's own data.
    const size_t xmlBlock = 8 + juce::ByteOrder::littleEndianInt(bytes + 4) + 1;
    ASSERT_LE(xmlBlock, size);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary(*xml, changed);
    changed.append(bytes + xmlBlock, size - xmlBlock);
    Steinberg::MemoryStream restored(changed.getData(), static_cast<Steinberg::TSize>(changed.getSize()));
    ASSERT_EQ(component->setState(&restored), Steinberg::kResultOk);

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
    EXPECT_EQ(editor->getWidth(), 1200);
    EXPECT_EQ(editor->getHeight(), 834);
    std::printf("[ measured ] detailed editor %d x %d\n", editor->getWidth(), editor->getHeight());
    editor->setVisible(false);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
}
