// tidemark-render: runs Halcyra Tidemark over audio files from the command line.
#include "Platform.h"
#include "RenderTool.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

int main(int argc, char** argv)
{
    // The processor and its fonts expect JUCE's message manager and GUI singletons, as inside a host.
    platform::sayWhyOnFatalSignals();
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = platform::commandLineArguments(argc, argv);
    if (std::find(args.begin(), args.end(), "-") != args.end())
        platform::useStandardStreamsForData();
    const int code = runRenderTool(args, std::cin, std::cout, std::cerr, platform::stderrIsTerminal());
    std::cout.flush();
    return code;
}
