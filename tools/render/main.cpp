// tidemark-render: runs Halcyra Tidemark over audio files from the command line.
#include "RenderTool.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The processor and its fonts expect JUCE's message manager and GUI singletons, as inside a host.
    juce::ScopedJuceInitialiser_GUI juce;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = runRenderTool(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    std::cout.flush();
    return code;
}
