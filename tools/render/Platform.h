#pragma once

#include <cstddef>
#include <cstdint>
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

// From here on, a crash, a stop by a signal (or Ctrl+C) or a reader that closes standard output ends the
// process with one line on standard error that says so, as every other way of exiting non-zero does; the
// process still ends the way it would have (by the same signal, or with the same Windows exception code).
void sayWhyOnFatalSignals();

// A temporary file (a copy of standard input) that a stop by a signal or Ctrl+C removes as the process
// ends, and the same path forgotten again. A few at a time; more are not removed.
void removeWhenStopped(const std::string& path);
void keepWhenStopped(const std::string& path);

// Standard input and output carry audio ("-" as IN or OUT): binary mode (Windows translates line ends
// otherwise), and a reader that closes the pipe makes writes fail instead of ending the process (SIGPIPE).
void useStandardStreamsForData();

// This process's id: names temporary files that no other running render uses.
int processId();

// Unbuffered data files for live streams: standard input and output, named pipes, files. A signal that
// asks the stream to stop interrupts a blocked read or write (Outcome::interrupted) instead of waiting for
// the next byte. Descriptors as the C runtime numbers them; 0 and 1 are standard input and output.
constexpr int standardInput = 0;
constexpr int standardOutput = 1;
enum class Outcome
{
    done,
    interrupted,
    closedByReader, // the other end of the pipe went away (a write only)
    failed
};
// path is UTF-8. Returns -1 with error set when the file cannot be opened.
int openForReading(const std::string& path, std::string& error);
int openForWriting(const std::string& path, std::string& error); // created or emptied
void closeFile(int fd);
// Reads up to size bytes; count 0 with done is the end of the data.
Outcome readSome(int fd, void* data, size_t size, size_t& count, std::string& error);
Outcome writeSome(int fd, const void* data, size_t size, size_t& count, std::string& error);
// Whether fd is a regular file (one whose header can be rewritten at the end), and writing at an offset.
bool isRegularFile(int fd);
bool writeAt(int fd, int64_t offset, const void* data, size_t size);

// SIGINT and SIGTERM (Ctrl+C and closing the console on Windows) ask a live stream to stop; SIGHUP asks for
// a new integrated measurement. A second stop request ends the process at once (a stalled reader would
// otherwise keep it waiting for ever).
void watchStopSignals();
// 0 while no stop was asked for, else the exit status that says so (128 + the signal's number).
int stopRequested();
// The signal's name for messages ("SIGTERM").
std::string stopSignalName();
// Whether a new measurement was asked for since the last call.
bool takeHangup();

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
