// Feeds arbitrary bytes to the plug-in's state loader, as a host restoring a damaged project would.
// A block is either taken whole or ignored; the instance must stay consistent and never crash.
#include "HalcyraTidemarkProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
HalcyraTidemarkProcessor* processor = nullptr;

void check(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Never destroyed: libFuzzer leaves through exit(), and JUCE's singletons must outlive the processor.
    new juce::ScopedJuceInitialiser_GUI();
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
