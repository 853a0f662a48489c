/*
 * Walks one seed after another from command-line options and reports which ones failed. run()
 * obtains a single Progress record, and for each seed it clears the record, lets walkInChild()
 * carry out the walk and turns the returned Outcome into counts and a printed line. The record is
 * reused, so everything needed from it is read before the next seed. A program started with
 * childOption leaves this path at once and performs one walk through walkAsChild().
 */
#include "SeedWalks.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace seedwalks
{
void call(Progress& progress, const char* name)
{
    // A name longer than 95 characters is cut to fit and stays terminated.
    std::snprintf(progress.call, sizeof(progress.call), "%s", name);
    ++progress.calls;
}

int run(int argc, char** argv, const std::string& defaultBundle, const char* bundleVariable, Walk walk)
{
    // Tested before the option loop, which would reject childOption as unknown. The six arguments
    // are program, option, seed, steps, bundle and section name.
    if (argc == 6 && std::string(argv[1]) == childOption)
        return walkAsChild(argv, walk);
    std::string bundle = defaultBundle;
    if (const char* other = std::getenv(bundleVariable); other != nullptr && *other != '\0')
        bundle = other;
    uint32_t firstSeed = 1;
    int64_t seeds = std::numeric_limits<int64_t>::max(), steps = 2000;
    double seconds = 1e9;
    for (int i = 1; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
        {
            std::fprintf(stderr, "%s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[i + 1];
        if (option == "--bundle")
            bundle = value;
        else if (option == "--first-seed")
            firstSeed = static_cast<uint32_t>(std::stoul(value));
        else if (option == "--seeds")
            seeds = std::stoll(value);
        else if (option == "--seconds")
            seconds = std::stod(value);
        else if (option == "--steps")
            steps = std::stoll(value);
        else
        {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    // With neither limit given the loop would run practically without end, so ten seeds are
    // walked; --seconds 60 alone leaves the count open and stops on time.
    if (seeds == std::numeric_limits<int64_t>::max() && seconds >= 1e9)
        seeds = 10;

    Progress* progress = sharedProgress();
    if (progress == nullptr)
        return 2;
    const auto began = std::chrono::steady_clock::now();
    const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
    int64_t done = 0, failures = 0, calls = 0, processCalls = 0, protocolCalls = 0;
    // Time is checked only between seeds, so a walk that has begun runs to its end even past the
    // limit.
    for (uint32_t seed = firstSeed; done < seeds && elapsed() < seconds; ++seed)
    {
        std::memset(progress, 0, sizeof(Progress));
        // A forked child inherits unflushed output and could print it a second time.
        std::fflush(nullptr);
        const Outcome outcome = walkInChild(argv[0], bundle, seed, steps, walk, *progress);
        ++done;
        calls += progress->calls;
        processCalls += progress->processCalls;
        protocolCalls += progress->protocolProcessCalls;
        if (outcome.crashed)
        {
            ++failures;
            std::printf("seed %u: crashed (%s) at step %lld in %s\n", seed, outcome.how.c_str(),
                        static_cast<long long>(progress->step), progress->call);
        }
        else if (outcome.exitCode != 0)
        {
            ++failures;
            std::printf("seed %u: failed at step %lld: %s\n", seed, static_cast<long long>(progress->step),
                        progress->failure[0] != '\0' ? progress->failure : "(exited without a report)");
        }
        std::fflush(stdout);
    }
    std::printf("seeds %lld (from %u), calls %lld, process calls %lld (protocol-correct %lld), failures %lld, %.0f s\n",
                static_cast<long long>(done), firstSeed, static_cast<long long>(calls),
                static_cast<long long>(processCalls), static_cast<long long>(protocolCalls),
                static_cast<long long>(failures), elapsed());
    return failures == 0 ? 0 : 1;
}
} // namespace seedwalks
