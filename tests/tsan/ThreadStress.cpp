// The plug-in's threads all at once, for ThreadSanitizer: an audio thread processes block after block,
// the message thread does everything a user and a host do there (automation, A/B slots, state, meter
// reset, presets, the editor with its timers), a background thread saves the state as hosts do, and the
// audio is stopped now and then for a release, a layout change and a new prepare.
// Usage: tsan_stress [seconds]. Fails (exit 1) on a broken invariant; TSan itself fails the run on
// any report (halt_on_error). Then tidemark-render's loop, which reads and writes on a helper thread
// while the processor runs.
#include "HalcyraTidemarkEditor.h"
#include "HalcyraTidemarkProcessor.h"
#include "Renderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

int failures = 0;

void check(bool condition, const char* what)
{
    if (!condition && failures++ < 20)
        std::fprintf(stderr, "FAILED: %s\n", what);
}

// The host's audio thread: processBlock back to back on a buffer sized at prepare.
class AudioThread
{
public:
    explicit AudioThread(HalcyraTidemarkProcessor& p) : processor(p) {}
    ~AudioThread() { stop(); }

    void start(int channels, int blockSize)
    {
        buffer.setSize(channels, blockSize);
        running = true;
        thread = std::thread([this] { run(); });
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<long> blocks{0};

private:
    void run()
    {
        juce::MidiBuffer midi;
        uint32_t seed = 7;
        while (running.load())
        {
            // A programme loud enough and varied enough that every stage moves.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto* samples = buffer.getWritePointer(c);
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    seed = seed * 1664525u + 1013904223u;
                    samples[i] = 1.1f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
                }
            }
            processor.processBlock(buffer, midi);
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    }

    HalcyraTidemarkProcessor& processor;
    juce::AudioBuffer<float> buffer;
    std::thread thread;
    std::atomic<bool> running{false};
};

// A host that saves the project from a background thread.
class StateReader
{
public:
    explicit StateReader(HalcyraTidemarkProcessor& p) : processor(p)
    {
        thread = std::thread([this] { run(); });
    }
    ~StateReader()
    {
        running = false;
        thread.join();
    }

    std::atomic<long> saves{0};
    std::atomic<long> badSaves{0};

private:
    void run()
    {
        while (running.load())
        {
            juce::MemoryBlock block;
            processor.getStateInformation(block);
            auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize()));
            if (xml == nullptr || xml->getChildByName("AB") == nullptr)
                badSaves.fetch_add(1);
            saves.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    HalcyraTidemarkProcessor& processor;
    std::thread thread;
    std::atomic<bool> running{true};
};

struct Counts
{
    long automations = 0, slotSwitches = 0, slotCopies = 0, saves = 0, loads = 0, meterResets = 0,
         presetChanges = 0, editorsOpened = 0, editorsClosed = 0, formSwitches = 0, refreshes = 0,
         presetSyncs = 0, layoutChanges = 0, steps = 0;
};

struct Ticker : juce::Timer
{
    explicit Ticker(std::function<void()> f) : step(std::move(f)) {}
    void timerCallback() override { step(); }
    std::function<void()> step;
};

void clickNow(juce::Button& button)
{
    // Button::triggerClick posts this command to the button; deliver it at once.
    constexpr int clickMessageId = 0x2f3f4f99;
    static_cast<juce::Component&>(button).handleCommandMessage(clickMessageId);
}

juce::AudioProcessor::BusesLayout layoutOf(const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout buses;
    buses.inputBuses.add(set);
    buses.outputBuses.add(set);
    return buses;
}

int run(double seconds)
{
    using Set = juce::AudioChannelSet;
    const Set layouts[] = {Set::stereo(), Set::create5point1(), Set::mono(), Set::create7point1point4(),
                           Set::create7point1(), Set::create7point1point2()};
    const double rates[] = {48000.0, 44100.0, 96000.0};
    const int blockSizes[] = {256, 64, 512, 128};

    auto processor = std::make_unique<HalcyraTidemarkProcessor>();
    auto& p = *processor;
    std::mt19937 random(20261215);
    const auto uniform = [&random] { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); };

    // Every stage on from the start, so every path runs.
    for (const auto& [id, value] : {std::pair{"deClip", 1.0f}, {"binauralGuard", 1.0f}})
        p.parameters.getParameter(id)->setValueNotifyingHost(value);

    Counts n;
    int layoutIndex = 0;
    auto prepare = [&](int index) {
        const auto& set = layouts[static_cast<size_t>(index) % std::size(layouts)];
        check(p.setBusesLayout(layoutOf(set)), "an accepted layout is taken");
        const auto rate = rates[static_cast<size_t>(index) % std::size(rates)];
        const auto blockSize = blockSizes[static_cast<size_t>(index) % std::size(blockSizes)];
        p.setRateAndBufferSizeDetails(rate, blockSize);
        p.prepareToPlay(rate, blockSize);
        return std::pair{set.size(), blockSize};
    };

    AudioThread audio(p);
    {
        const auto [channels, blockSize] = prepare(layoutIndex);
        audio.start(channels, blockSize);
    }
    StateReader reader(p);

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::MemoryBlock savedState;
    p.getStateInformation(savedState);

    auto* mm = juce::MessageManager::getInstance();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    auto nextLayoutChange = start + std::chrono::seconds(1);
    auto nextEditorToggle = start + std::chrono::milliseconds(700);
    const auto& parameterList = p.getParameters();
    // Looked up once: copying a parameter's ID in the loop would synchronise this thread with the
    // background saves (a shared string's reference count), and TSan would miss races behind it.
    const auto* bypass = p.parameters.getParameter("bypass");

    // The message thread runs its loop, so the timers (the processor's preset sync, the editor's
    // refresh, the parameter tree's flush) and the attachments' updates fire as in a host; every 5 ms a
    // timer of its own does one user or host action between them.
    Ticker ticker([&] {
        if (Clock::now() >= end)
        {
            mm->stopDispatchLoop();
            return;
        }
        ++n.steps;

        auto* ui = dynamic_cast<HalcyraTidemarkEditor*>(editor.get());
        switch (random() % 9)
        {
        case 0:
        case 1: // host automation of every parameter, bypass kept mostly off so the chain runs
            for (auto* parameter : parameterList)
            {
                const float value = parameter == bypass ? (uniform() < 0.2f ? 1.0f : 0.0f) : uniform();
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost(value);
                parameter->endChangeGesture();
                ++n.automations;
            }
            break;
        case 2: // A or B, from the top bar when the window is open
        {
            const int slot = static_cast<int>(random() % 2);
            if (ui != nullptr)
                clickNow(slot == 0 ? ui->topBar.slotA : ui->topBar.slotB);
            else
                p.slots.selectSlot(p.parameters, slot);
            check(p.slots.getActive() == slot, "the chosen slot is active");
            ++n.slotSwitches;
            break;
        }
        case 3:
            if (ui != nullptr)
                clickNow(ui->topBar.copyButton);
            else
                p.slots.copyActiveToOther(p.parameters);
            check(p.slots.isValid(0) && p.slots.isValid(1), "both slots hold a setting after a copy");
            ++n.slotCopies;
            break;
        case 4: // save, and load either this or an older state
        {
            juce::MemoryBlock block;
            p.getStateInformation(block);
            ++n.saves;
            if (random() % 2 == 0)
                savedState = block;
            p.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize()));
            ++n.loads;
            break;
        }
        case 5:
            if (ui != nullptr)
                clickNow(ui->resetButton);
            else
                p.resetMeters();
            ++n.meterResets;
            break;
        case 6: // a standard preset or Custom, from the window's list when it is open
        {
            const int index = static_cast<int>(random() % 5);
            if (ui != nullptr)
                ui->presetBox.setSelectedItemIndex(index, juce::sendNotificationSync);
            else
                p.parameters.getParameter("preset")->setValueNotifyingHost(static_cast<float>(index) / 4.0f);
            ++n.presetChanges;
            break;
        }
        case 7: // the detailed or compact form, remembered in the processor
            if (ui != nullptr)
            {
                clickNow(ui->topBar.detailButton);
                ++n.formSwitches;
            }
            break;
        default: // a refresh and a preset sync now, besides the ones the timers make
            if (ui != nullptr)
            {
                ui->timerCallback();
                ++n.refreshes;
            }
            p.syncPresetAndTarget();
            ++n.presetSyncs;
            break;
        }

        const auto now = Clock::now();
        if (now >= nextEditorToggle)
        {
            if (editor == nullptr)
            {
                // As a host opens the window: the processor makes it, nothing puts it on a screen.
                editor.reset(p.createEditorIfNeeded());
                check(editor != nullptr, "the editor opens");
                ++n.editorsOpened;
            }
            else
            {
                editor.reset();
                ++n.editorsClosed;
            }
            nextEditorToggle = now + std::chrono::milliseconds(300 + random() % 900);
        }
        if (now >= nextLayoutChange)
        {
            // Hosts change the layout only while no block runs: stop, release, change, prepare, go on.
            audio.stop();
            p.releaseResources();
            const auto [channels, blockSize] = prepare(++layoutIndex);
            check(p.meters.channelCount.load() == channels, "the meters report the new layout's channels");
            audio.start(channels, blockSize);
            ++n.layoutChanges;
            nextLayoutChange = now + std::chrono::milliseconds(800 + random() % 800);
        }
    });
    ticker.startTimer(5);
    mm->runDispatchLoop();
    ticker.stopTimer();

    audio.stop();
    p.releaseResources();
    const long backgroundSaves = reader.saves.load();
    const long badSaves = reader.badSaves.load();
    editor.reset();

    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("ran %.1f s: %ld blocks; background saves %ld\n", elapsed, audio.blocks.load(), backgroundSaves);
    std::printf("message thread: %ld steps, %ld parameter automations, %ld slot switches, %ld slot "
                "copies, %ld saves, %ld loads, %ld meter resets, %ld preset changes, %ld editors opened, %ld "
                "closed, %ld form switches, %ld extra refreshes, %ld extra preset syncs, %ld layout changes\n",
                n.steps, n.automations, n.slotSwitches, n.slotCopies, n.saves, n.loads, n.meterResets,
                n.presetChanges, n.editorsOpened, n.editorsClosed, n.formSwitches, n.refreshes, n.presetSyncs,
                n.layoutChanges);

    check(badSaves == 0, "every background save is a whole state with its A/B element");
    check(audio.blocks.load() > 1000, "the audio thread kept processing");
    check(backgroundSaves > 100, "the background thread kept saving");
    check(n.layoutChanges >= 5 && n.editorsOpened >= 5, "layouts and editors changed several times");
    for (auto* parameter : parameterList)
    {
        const float v = parameter->getValue();
        check(v >= 0.0f && v <= 1.0f, "every parameter stays in range");
    }

    // Background saves may have stopped mid-way: a last one must still describe the instance fully.
    juce::MemoryBlock last;
    p.getStateInformation(last);
    check(juce::AudioProcessor::getXmlFromBinary(last.getData(), static_cast<int>(last.getSize())) != nullptr,
          "the final state reads back");
    return failures == 0 ? 0 : 1;
}
// Six stretches of the render's two-thread loop; the same programme rendered twice must agree.
int renderOnTwoThreads()
{
    const double fs = 48000.0;
    juce::AudioBuffer<float> programme(2, 4 * 48000 + 123);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < programme.getNumSamples(); ++i)
            programme.setSample(c, i, static_cast<float>(std::sin(0.03 * i * (c + 1))) * 0.5f + noise(rng));
    juce::AudioBuffer<float> results[2];
    for (auto& result : results)
    {
        HalcyraTidemarkProcessor processor;
        RenderReport report;
        const auto error = renderBuffer(processor, programme, fs, 0, 256, result, report);
        check(error.empty(), "the render succeeds");
        check(report.qcOutput.integratedLufs > -70.0, "the quality-control meter saw the output");
    }
    bool same = results[0].getNumSamples() == programme.getNumSamples() &&
                results[1].getNumSamples() == programme.getNumSamples();
    for (int c = 0; c < 2 && same; ++c)
        for (int i = 0; i < programme.getNumSamples() && same; ++i)
            same = results[0].getSample(c, i) == results[1].getSample(c, i);
    check(same, "two renders of one programme agree sample for sample");
    std::printf("render: %d samples on two threads, twice\n", programme.getNumSamples());
    return failures == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30.0;
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = run(seconds > 0.0 ? seconds : 30.0);
        if (result == 0)
            result = renderOnTwoThreads();
    }
    std::printf(result == 0 ? "passed\n" : "FAILED\n");
    return result;
}
