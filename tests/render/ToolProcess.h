#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/resource.h>
#include <vector>

// tidemark-render run as a separate program, and the audio files the tests hand it and read back.
namespace tool_process
{
// A tidemark-render to run: its executable and, when set, a program that runs it (tools/wine-run runs the
// Windows build under Wine: `tools/wine-run PROGRAM.exe ARGS...`).
struct Tool
{
    std::string exe, launcher;

    bool launched() const { return !launcher.empty(); }
};

// The tool under test: the one built with these tests, unless TIDEMARK_RENDER_EXE names another; run
// through TIDEMARK_RENDER_LAUNCHER when that is set.
Tool toolUnderTest();

// A second tool to compare with, named by TIDEMARK_OTHER_RENDER_EXE (and _LAUNCHER); exe is empty when none
// is named.
Tool otherTool();

struct Run
{
    int exitCode = -1; // 128 + the signal's number when a signal ended it
    std::string out, err; // line ends as LF: Windows programs print CRLF (the C runtime's text mode)
    std::string launcherErr; // what the launcher itself said (tools/wine-run), apart from the program's err
};

// Every run that does not exit with 0 is described in the test log: its exit, time and command, the
// program's first line on standard error and the launcher's own lines. A non-zero exit without a word
// from the program or its launcher fails the test: the tool says why on every path by which it exits
// non-zero, and the launcher when Wine ended it.
// Runs tool with args in workDir; fileSizeLimit > 0 caps the size of the files it, and whatever its
// launcher starts, may write (as a full disk would).
Run run(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir,
        rlim_t fileSizeLimit = 0);

// Runs tool with input fed to its standard input through a pipe and its standard output read through
// another, both as raw bytes; standard error as in run. With readLimit >= 0 the reading end is closed
// after that many bytes, as a reader that stops early would. environment adds NAME=VALUE variables.
Run runPiped(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir,
             const std::string& input, long long readLimit = -1,
             const std::vector<std::string>& environment = {});

// A new folder under the temporary directory that no other test process can be given: its name carries
// a random UUID. (juce::File::createTempFile only picks a name that is free at that moment, and creating
// a folder that another process has just made still succeeds.)
juce::File freshFolder(const juce::String& stem);

// Runs tool with its standard input a pipe that stays open (a "-" input then waits for audio), and sends
// it the signal after the delay, as a user's Ctrl+C or a service manager's stop would.
Run runStopped(const Tool& tool, const std::vector<std::string>& args, const juce::File& workDir, int signal,
               std::chrono::milliseconds after, const std::vector<std::string>& environment = {});

// Writes integer samples exactly (JUCE's own float path would round large positive samples down).
void writeFile(const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
               double fs, int bits, uint32_t waveMask = 0);

struct Loaded
{
    juce::AudioBuffer<float> audio;
    juce::String format;
    int bits = 0;
    bool isFloat = false;
    double fs = 0;
    uint32_t mask = 0;
};

// Reads a WAV, AIFF or FLAC file whatever its name's extension.
Loaded load(const juce::File& file);
} // namespace tool_process
