#pragma once

#include <string>
#include <vector>

// What the operating system answers differently and neither JUCE nor the standard library covers. One
// implementation per platform (PlatformPosix.cpp, PlatformWindows.cpp); the build picks one.
namespace platform
{
// The command-line arguments without the program name, as UTF-8.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Whether standard error is an interactive terminal, where a progress line may be drawn.
bool stderrIsTerminal();

// From here on, a crash, a stop by a signal (or Ctrl+C) or a reader that closes standard output ends the
// process with one line on standard error that says so, as every other way of exiting non-zero does; the
// process still ends the way it would have (by the same signal, or with the same Windows exception code).
void sayWhyOnFatalSignals();

// Standard input and output carry audio ("-" as IN or OUT): binary mode (Windows translates line ends
// otherwise), and a reader that closes the pipe makes writes fail instead of ending the process (SIGPIPE).
void useStandardStreamsForData();

// This process's id: names temporary files that no other running render uses.
int processId();
} // namespace platform
