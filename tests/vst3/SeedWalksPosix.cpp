// Seeds walked in forked children, the progress record in memory shared across the fork.
#include "SeedWalks.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace seedwalks
{
Progress* sharedProgress()
{
    // MAP_SHARED lets the parent read what the child writes after the fork; private memory would
    // be copied and the child's notes lost.
    void* memory = mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<Progress*>(memory);
}

Outcome walkInChild(const char*, const std::string& bundle, uint32_t seed, int64_t steps, Walk walk, Progress& progress)
{
    const pid_t child = fork();
    // _exit skips the exit handlers and stream buffers copied from the parent, which belong to the
    // parent alone.
    if (child == 0)
        _exit(walk(bundle, seed, steps, progress));
    Outcome outcome;
    int status = 0;
    // A failed fork or wait becomes exit code 2, which run() counts as a failed seed, not a crash.
    if (child < 0 || waitpid(child, &status, 0) != child)
    {
        outcome.exitCode = 2;
        return outcome;
    }
    if (WIFSIGNALED(status))
    {
        outcome.crashed = true;
        outcome.how = "signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status));
    }
    else
    {
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 2;
    }
    return outcome;
}

int walkAsChild(char**, Walk)
{
    return 2; // children are forked here
}
} // namespace seedwalks
