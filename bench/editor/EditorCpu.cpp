// What the plug-in window costs to keep open: the processor and its editor in a window on the desktop, as a
// host holds them, for a number of seconds, with or without a programme playing through the processor in
// real time (10 ms blocks on a thread of their own, as a host's audio thread). Prints the CPU time the
// process spent apart from that audio thread, as a percentage of one core: painting, the meter refresh and
// everything else the window does.
//   editor_cpu [--form compact|detailed] [--programme] [--no-refresh] [--seconds S]
//   editor_cpu --form compact|detailed --standalone-settings FILE
//     writes the Standalone's settings file with the plug-in state opening that form, and exits.
// TIDEMARK_EDITOR_FULL_REPAINT=1 in the environment gives the earlier whole-area refresh, for comparison.
#include "DisplayErrors.h"
#include "HalcyraTidemarkEditor.h"
#include "HalcyraTidemarkProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <time.h>

namespace
{
double seconds(const timeval& t)
{
    return (double)t.tv_sec + 1e-6 * (double)t.tv_usec;
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// A stereo programme that keeps every meter moving: two tones under a slow swell, a drum hit every half
// second, a little noise.
class Programme
{
public:
    void fill(juce::AudioBuffer<float>& buffer, double rate)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
        {
            const auto t = (double)n / rate;
            const auto swell = 0.25 + 0.2 * std::sin(2.0 * juce::MathConstants<double>::pi * 0.07 * t);
            const auto beat = std::fmod(t, 0.5);
            const auto hit = beat < 0.08 ? std::exp(-beat * 40.0) * std::sin(2.0 * juce::MathConstants<double>::pi * 60.0 * beat) : 0.0;
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto tone = std::sin(2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 330.0) * t);
                const auto noise = random.nextFloat() * 2.0f - 1.0f;
                buffer.setSample(c, i, (float)(swell * tone + 0.5 * hit) + 0.01f * noise);
            }
        }
    }

private:
    juce::Random random{1};
    int64_t n = 0;
};

struct Options
{
    bool detailed = false;
    bool programme = false;
    bool noRefresh = false;
    double seconds = 10.0;
    std::string standaloneSettings;
};

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string key = argv[i];
        if (key == "--programme")
            o.programme = true;
        else if (key == "--no-refresh")
            o.noRefresh = true;
        else if (key == "--form" && i + 1 < argc)
        {
            const std::string form = argv[++i];
            if (form != "compact" && form != "detailed")
                return false;
            o.detailed = form == "detailed";
        }
        else if (key == "--standalone-settings" && i + 1 < argc)
            o.standaloneSettings = argv[++i];
        else if (key == "--seconds" && i + 1 < argc)
            o.seconds = std::atof(argv[++i]);
        else
            return false;
    }
    return o.seconds > 0.0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options))
    {
        std::fprintf(stderr, "usage: editor_cpu [--form compact|detailed] [--programme] [--no-refresh] [--seconds S]\n"
                             "       editor_cpu --form compact|detailed --standalone-settings FILE\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    ignoreDisplayErrors();
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    HalcyraTidemarkProcessor processor;
    processor.setPlayConfigDetails(2, 2, rate, block);
    processor.prepareToPlay(rate, block);
    processor.uiExpanded = options.detailed;

    if (!options.standaloneSettings.empty())
    {
        // The Standalone keeps the plug-in's state under "filterState", as base 64.
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        juce::PropertiesFile settings(juce::File(options.standaloneSettings), {});
        settings.setValue("filterState", state.toBase64Encoding());
        return settings.saveIfNeeded() ? 0 : 1;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    editor->setVisible(true);
    editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    // The floor: the same window with its meter refresh stopped.
    if (auto* refresh = dynamic_cast<juce::Timer*>(editor.get()); refresh != nullptr && options.noRefresh)
        refresh->stopTimer();

    std::atomic<bool> running{true};
    std::atomic<double> audioSeconds{0.0};
    std::thread audio;
    if (options.programme)
        audio = std::thread(
            [&]
            {
                juce::AudioBuffer<float> buffer(2, block);
                juce::MidiBuffer midi;
                Programme programme;
                auto next = std::chrono::steady_clock::now();
                while (running)
                {
                    programme.fill(buffer, rate);
                    processor.processBlock(buffer, midi);
                    audioSeconds = threadSeconds();
                    next += std::chrono::microseconds(10000);
                    std::this_thread::sleep_until(next);
                }
            });

    // The window opens and the meters settle for two seconds; then the measured stretch.
    double process0 = 0.0, audio0 = 0.0, cpu = 0.0, wall = 0.0;
    auto wall0 = std::chrono::steady_clock::now();
    auto* messages = juce::MessageManager::getInstance();
    juce::Timer::callAfterDelay(2000,
                                [&]
                                {
                                    process0 = processSeconds();
                                    audio0 = audioSeconds.load();
                                    wall0 = std::chrono::steady_clock::now();
                                });
    juce::Timer::callAfterDelay(2000 + (int)(options.seconds * 1000.0),
                                [&]
                                {
                                    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
                                    cpu = processSeconds() - process0 - (audioSeconds.load() - audio0);
                                    messages->stopDispatchLoop();
                                });
    messages->runDispatchLoop();

    running = false;
    if (audio.joinable())
        audio.join();
    editor.reset();

    const auto full = juce::SystemStats::getEnvironmentVariable("TIDEMARK_EDITOR_FULL_REPAINT", {}) == "1";
    std::printf("%-8s  %-9s  %-13s  %5.2f %% of a core\n", options.detailed ? "detailed" : "compact",
                options.programme ? "programme" : "still",
                options.noRefresh ? "none" : full ? "whole area" : "changed texts",
                100.0 * cpu / wall);
    return 0;
}
