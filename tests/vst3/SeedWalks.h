#pragma once

// Runs host-call walks seed after seed, each seed in a child process of its own, so that a crash is a
// failure reported with its seed and step instead of the end of the run. Shared by the VST3 and LV2 walks.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace seedwalks
{
// What a walking child tells its parent, in memory both see: where it is, what it did, why it failed.
struct Progress
{
    int64_t step;
    char call[96];
    int64_t calls;
    int64_t processCalls;
    int64_t protocolProcessCalls;
    char failure[1024];
};

// A failed check, with what was found.
struct Failed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One seed's walk, in the child; returns 0 when every check held (a failure's text goes to progress).
using Walk = int (*)(const std::string& bundle, uint32_t seed, int64_t steps, Progress& progress);

// Notes the call being made (for a crash report) and counts it.
void call(Progress& progress, const char* name);

// How a seed's child went: crashed (and how), or exited with a code.
struct Outcome
{
    bool crashed = false;
    std::string how;
    int exitCode = 0;
};

// The platform's part (SeedWalksPosix.cpp, SeedWalksWindows.cpp): the progress record both processes
// see, and one seed walked in a child process. A child made by starting the program again (Windows) is
// started with childOption, and run() hands it to walkAsChild.
constexpr const char* childOption = "--walk-one-seed";
Progress* sharedProgress();
Outcome walkInChild(const char* program, const std::string& bundle, uint32_t seed, int64_t steps, Walk walk,
                    Progress& progress);
int walkAsChild(char** argv, Walk walk);

// Parses [--bundle PATH] [--first-seed N] [--seeds N] [--seconds S] [--steps N] (the bundle defaults to
// the environment variable bundleVariable, then to defaultBundle), walks, prints one line per failure and
// a summary; the exit status is 1 if any seed failed.
int run(int argc, char** argv, const std::string& defaultBundle, const char* bundleVariable, Walk walk);
} // namespace seedwalks
