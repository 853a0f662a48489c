#pragma once

#include <functional>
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

// Standard input and output carry audio ("-" as IN or OUT): binary mode (Windows translates line ends
// otherwise), and a reader that closes the pipe makes writes fail instead of ending the process (SIGPIPE).
void useStandardStreamsForData();

// This process's id: names temporary files that no other running render uses.
int processId();

// How a child process ended.
struct ChildOutcome
{
    enum class End
    {
        exited,    // exitCode holds its status
        crashed,   // killed by a signal or ended by an exception the system caught; reason names it
        timedOut,  // killed when its time limit ran out
        notStarted // reason says why
    } end = End::notStarted;
    int exitCode = 0;
    int id = 0;         // its process id, when it started
    std::string reason; // "SIGFPE (arithmetic exception)", "access violation (0xC0000005)", ...
    std::string output; // what it wrote to standard output and standard error (the last 64 KB of it)
};

// Runs program with args (UTF-8) and waits for it: no standard input, standard output and standard error
// collected into one. timeLimitSeconds is asked again whenever output arrives (the child may announce
// how long its work should take); when the time since the start passes its answer, the child is killed.
// Safe to call from several threads at once.
ChildOutcome runChild(const std::string& program, const std::vector<std::string>& args,
                      const std::function<double(const std::string& outputSoFar)>& timeLimitSeconds);
} // namespace platform
