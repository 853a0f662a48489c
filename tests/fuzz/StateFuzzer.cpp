// Feeds arbitrary bytes to the plug-in's state loader, as a host restoring a damaged project would.
// A block is either taken whole or ignored; the instance must stay consistent and never crash.
#include "HalcyraTidemarkProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
HalcyraTidemarkProcessor* processor = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}
void setPlain(HalcyraTidemarkProcessor& p, const char* id, float plain)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}

// The plug-in's own saves as seeds: every layout, the compact and the detailed editor, A or B active,
// with the other slot holding different settings. Each layout gets its own setting.
void writeOwnStates(const juce::File& folder)
{
    const std::pair<juce::AudioChannelSet, const char*> layouts[] = {
        {juce::AudioChannelSet::mono(), "mono"},
        {juce::AudioChannelSet::stereo(), "stereo"},
        {juce::AudioChannelSet::create5point1(), "5.1"},
        {juce::AudioChannelSet::create7point1(), "7.1"},
        {juce::AudioChannelSet::create7point1point2(), "7.1.2"},
        {juce::AudioChannelSet::create7point1point4(), "7.1.4"}};
    folder.createDirectory();
    int layoutIndex = 0;
    for (const auto& [layout, name] : layouts)
    {
        for (int active = 0; active < 2; ++active)
            for (int expanded = 0; expanded < 2; ++expanded)
            {
                HalcyraTidemarkProcessor p;
                juce::AudioProcessor::BusesLayout buses;
                buses.inputBuses.add(layout);
                buses.outputBuses.add(layout);
                check(p.setBusesLayout(buses));
                p.prepareToPlay(48000.0, 512);
                juce::AudioBuffer<float> block(layout.size(), 512);
                juce::Random random(layoutIndex);
                for (int c = 0; c < block.getNumChannels(); ++c)
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        block.setSample(c, i, random.nextFloat() - 0.5f);
                juce::MidiBuffer midi;
                p.processBlock(block, midi);

                namespace id = parameter_ids;
                setPlain(p, id::preset, static_cast<float>(layoutIndex % 5));
                p.syncPresetAndTarget();
                setPlain(p, id::profile, static_cast<float>((layoutIndex + 1) % 5));
                setPlain(p, id::ceiling, -1.0f - 0.5f * static_cast<float>(layoutIndex));
                setPlain(p, id::binauralGuard, layoutIndex >= 4 ? 1.0f : 0.0f);
                p.slots.copyActiveToOther(p.parameters);
                p.slots.selectSlot(p.parameters, 1 - active);
                setPlain(p, id::limiterMode, 1.0f);
                setPlain(p, id::levelerTime, 4.25f);
                setPlain(p, id::deClip, 1.0f);
                p.slots.selectSlot(p.parameters, active);
                p.uiExpanded = expanded != 0;

                juce::MemoryBlock state;
                p.getStateInformation(state);
                const auto file = folder.getChildFile(std::string("own-") + name + (expanded ? "-detailed" : "-compact")
                                                      + (active ? "-b" : "-a"));
                check(file.replaceWithData(state.getData(), state.getSize()));
            }
        ++layoutIndex;
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never destroyed: libFuzzer leaves through exit(), and JUCE's singletons must outlive the processor.
    new juce::ScopedJuceInitialiser_GUI();
    if (const char* folder = std::getenv("TIDEMARK_FUZZ_WRITE_SEEDS"))
    {
        writeOwnStates(juce::File(folder));
        std::exit(0);
    }
    processor = new HalcyraTidemarkProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;
    processor->setStateInformation(data, static_cast<int>(size));

    for (auto* parameter : processor->getParameters())
    {
        const float v = parameter->getValue();
        check(v >= 0.0f && v <= 1.0f);
    }
    check(processor->slots.getActive() == 0 || processor->slots.getActive() == 1);

    // Whatever was loaded saves and loads back to the same parameters.
    juce::MemoryBlock saved;
    processor->getStateInformation(saved);
    std::vector<float> before;
    for (auto* parameter : processor->getParameters())
        before.push_back(parameter->getValue());
    processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    for (size_t i = 0; i < before.size(); ++i)
    {
        auto* parameter = processor->getParameters()[static_cast<int>(i)];
        if (parameter->getValue() != before[i])
            std::fprintf(stderr, "round trip changed %s: %.9g -> %.9g\n", parameter->getName(64).toRawUTF8(),
                         static_cast<double>(before[i]), static_cast<double>(parameter->getValue()));
        check(parameter->getValue() == before[i]);
    }
    check(processor->slots.isValid(processor->slots.getActive()));
    return 0;
}
