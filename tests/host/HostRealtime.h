#pragma once

// A host's audio thread driving a loaded plug-in module while its message thread runs the open editor,
// with the module's heap calls counted at its boundary (AudioThreadAllocations.h): rows of layout, rate
// and block size, automation on every block, both bypasses switched and A/B states swapped between blocks.
#include "AudioThreadAllocations.h"
#include "HostAudio.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>
#include <vector>

namespace hostrealtime
{
using Set = juce::AudioChannelSet;

using Set = juce::AudioChannelSet;

inline constexpr int maxBlock = 4096;
inline constexpr int varying = 0;
// The sizes a host's varying block (a loop end, a tempo change, a live input's jitter) goes through.
inline const int varyingSizes[] = {1, 17, 480, 4096, 333, 2, 512, 1000, 31, 64, 4095, 7};

struct Row
{
    Set layout;
    double rate;
    int block; // `varying`: the sizes above in turn
};

inline juce::String describe(const Row& row)
{
    return row.layout.getDescription() + ", " + juce::String(row.rate / 1000.0, 1) + " kHz, "
           + (row.block == varying ? juce::String("varying blocks") : juce::String(row.block) + "-sample blocks");
}

inline std::vector<Row> rowsFor(const std::vector<Set>& layouts)
{
    std::vector<Row> rows;
    for (const auto& layout : layouts)
        for (double rate : {44100.0, 48000.0, 96000.0, 192000.0})
            for (int block : {1, 32, 64, 480, 512, 4096, varying})
                rows.push_back({layout, rate, block});
    return rows;
}

// The module file inside a bundle, as the end of the path the host loaded it from.
inline juce::String moduleTail(const juce::File& bundle)
{
    for (const auto* arch : {"x86_64-linux", "x86_64-win"})
    {
        const auto folder = bundle.getChildFile("Contents").getChildFile(arch);
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false))
            return bundle.getFileName() + "/Contents/" + arch + "/" + file.getFileName();
    }
    for (const auto& file : bundle.findChildFiles(juce::File::findFiles, false, "*.so"))
        return bundle.getFileName() + "/" + file.getFileName();
    return {};
}

// Every parameter a host would automate, by name; the stage switches stay on and the bypasses are
// switched on their own schedule.
struct Automation
{
    std::vector<juce::AudioProcessorParameter*> continuous;
    std::vector<juce::AudioProcessorParameter*> choices;
    juce::AudioProcessorParameter* ourBypass = nullptr;
    juce::AudioProcessorParameter* hostBypass = nullptr;

    explicit Automation(juce::AudioPluginInstance& plugin)
    {
        hostBypass = plugin.getBypassParameter();
        for (auto* p : plugin.getParameters())
        {
            const auto name = p->getName(64);
            if (name == "Bypass" && p != hostBypass && ourBypass == nullptr)
                ourBypass = p;
            else if (name == "Standard Preset" || name == "Content Profile" || name == "Limiter Mode"
                     || name == "Detection Mode")
                choices.push_back(p);
            else if (name == "Target LUFS" || name == "Leveler Time" || name == "Max Boost" || name == "Max Cut"
                     || name == "True Peak Ceiling" || name == "Binaural Limit")
                continuous.push_back(p);
        }
    }

    bool complete() const { return continuous.size() == 6 && choices.size() == 4 && ourBypass != nullptr && hostBypass != nullptr; }

    // What the host's automation lanes say at block b; set on the audio thread, as hosts do.
    void apply(int b) const
    {
        for (size_t k = 0; k < continuous.size(); ++k)
            continuous[k]->setValue(0.5f + 0.45f * std::sin(0.7f * static_cast<float>(b) + static_cast<float>(k)));
        if (b % 5 == 0)
            for (size_t k = 0; k < choices.size(); ++k)
                choices[k]->setValue(static_cast<float>((b / 5 + static_cast<int>(k)) % 5) / 4.0f);
        if (ourBypass != nullptr)
            ourBypass->setValue(b % 8 == 4 || b % 8 == 5 ? 1.0f : 0.0f);
        if (hostBypass != nullptr)
            hostBypass->setValue(b % 16 == 10 || b % 16 == 11 ? 1.0f : 0.0f);
    }
};

// The host's two states for an A/B comparison: every stage on in both, different settings.
struct AbStates
{
    juce::MemoryBlock a, b;

    explicit AbStates(juce::AudioPluginInstance& plugin)
    {
        HostedPlugin::chooseEveryStage(plugin);
        HostedPlugin::setParameter(plugin, "Target LUFS", 0.3f);
        plugin.getStateInformation(a);
        HostedPlugin::setParameter(plugin, "Target LUFS", 0.7f);
        HostedPlugin::setParameter(plugin, "True Peak Ceiling", 0.4f);
        HostedPlugin::setParameter(plugin, "Content Profile", 0.75f);
        plugin.getStateInformation(b);
    }
};

struct RowResult
{
    audiothread::Counts counts;
    int blocks = 0;
    juce::String firstCall;
};

// Runs one row: the audio thread processes blocks (at least 32, and for at least 60 ms so the editor's
// refresh runs alongside) while this thread, the message thread, pumps events and swaps A/B states when
// the audio thread asks between two blocks.
inline RowResult runRow(juce::AudioPluginInstance& plugin, const Row& row, const AbStates& states)
{
    const int channels = row.layout.size();
    plugin.releaseResources();
    plugin.prepareToPlay(row.rate, row.block == varying ? maxBlock : row.block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    // A second of noise in loudness steps, from quiet to over full scale, so every stage works.
    const int length = static_cast<int>(row.rate);
    auto programme = hostaudio::noise(channels, length, 24);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < channels; ++c)
            programme.setSample(c, i, programme.getSample(c, i) * (i < length / 3 ? 0.05f : i < 2 * length / 3 ? 1.0f : 3.0f));
    juce::AudioBuffer<float> block(channels, maxBlock);
    const Automation automation(plugin);
    EXPECT_TRUE(automation.complete()) << "a parameter to automate is missing";

    std::atomic<int> swapRequest{0}; // 1: load A, 2: load B; the message thread answers with 0
    std::atomic<bool> finished{false};
    RowResult result;
    audiothread::resetCounts();

    std::thread audio([&] {
        juce::MidiBuffer midi;
        const auto start = std::chrono::steady_clock::now();
        int position = 0;
        for (int b = 0; b < 20000; ++b)
        {
            if (b >= 32 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(60))
                break;
            if (b % 8 == 3)
            {
                swapRequest = (b / 8) % 2 == 0 ? 2 : 1;
                while (swapRequest.load() != 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const int size = row.block == varying ? varyingSizes[b % std::size(varyingSizes)] : row.block;
            if (position + size > length)
                position = 0;
            for (int c = 0; c < channels; ++c)
                block.copyFrom(c, 0, programme, c, position, size);
            position += size;
            automation.apply(b);
            juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), channels, size);
            {
                const audiothread::Armed armed;
                plugin.processBlock(view, midi);
            }
            result.blocks = b + 1;
        }
        finished = true;
    });

    while (!finished.load())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
        if (const int request = swapRequest.load(); request != 0)
        {
            const auto& state = request == 1 ? states.a : states.b;
            plugin.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
            swapRequest = 0;
        }
    }
    audio.join();
    result.counts = audiothread::counts();
    result.firstCall = audiothread::whereModuleCalled();
    return result;
}

// Every row of one format: the plug-in loaded once per layout with its editor open, as a session keeps it.
template <typename Load>
void expectNoHeapCalls(const char* format, const juce::File& bundle, const std::vector<Set>& layouts, Load load)
{
    ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    const auto tail = moduleTail(bundle);
    ASSERT_TRUE(tail.isNotEmpty()) << "no module binary in " << bundle.getFullPathName();
    std::int64_t moduleTotal = 0, hostTotal = 0, blocks = 0;
    int rows = 0;
    for (const auto& layout : layouts)
    {
        auto plugin = load();
        ASSERT_NE(plugin, nullptr);
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add(layout);
        buses.outputBuses.add(layout);
        ASSERT_TRUE(plugin->setBusesLayout(buses)) << layout.getDescription();
        std::string whyNot;
        ASSERT_TRUE(audiothread::watchModule(tail.toStdString(), whyNot)) << whyNot;
        const AbStates states(*plugin);

        std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->addToDesktop(0);
        editor->setVisible(true);

        for (const auto& row : rowsFor({layout}))
        {
            const auto result = runRow(*plugin, row, states);
            EXPECT_EQ(result.counts.module, 0)
                << format << ", " << describe(row) << ": " << result.counts.module << " heap calls by the module in "
                << result.blocks << " blocks, from\n"
                << result.firstCall;
            moduleTotal += result.counts.module;
            hostTotal += result.counts.host;
            blocks += result.blocks;
            ++rows;
        }
        editor->setVisible(false);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        plugin->releaseResources();
    }
    std::printf("[ measured ] %s: %d rows, %lld blocks, %lld heap calls by the module, %lld by the host's own code\n",
                format, rows, static_cast<long long>(blocks), static_cast<long long>(moduleTotal),
                static_cast<long long>(hostTotal));
}
} // namespace hostrealtime
