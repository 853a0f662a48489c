// tidemark-render: runs Halcyra Tidemark over audio files from the command line.
#include "Platform.h"
#include "RenderTool.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main(int argc, char** argv)
{
    // The processor and its fonts expect JUCE's message manager and GUI singletons, as inside a host.
    juce::ScopedJuceInitialiser_GUI juce;
    const int code = runRenderTool(platform::commandLineArguments(argc, argv), std::cout, std::cerr,
                                   platform::stderrIsTerminal());
    std::cout.flush();
    return code;
}
