/*
 * Wraps POSIX signals, descriptors and child processes. Signals are handled in two ways:
 * sayWhyOnFatalSignals installs a handler that prints a line, removes registered temporary files
 * on a stop and lets the process die, while watchStopSignals installs one that records the request
 * for stopRequested and takeHangup to poll. The second replaces the first for SIGINT, SIGTERM and
 * SIGHUP, so it has to be called later. A blocked readSome or writeSome returns interrupted when
 * such a signal arrives, which gives the caller its chance to poll.
 */
#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform
{
namespace
{
// One signal and the complete line to print for it, newline included, so that the handler has
// nothing to format.
struct FatalSignal
{
    int number;
    const char* line;
};

// Written with write(2) from the handler, so composed beforehand.
constexpr FatalSignal fatalSignals[] = {
    {SIGSEGV, "tidemark-render: crashed (SIGSEGV, an invalid memory access)\n"},
    {SIGBUS, "tidemark-render: crashed (SIGBUS, an invalid memory access)\n"},
    {SIGFPE, "tidemark-render: crashed (SIGFPE, an arithmetic fault)\n"},
    {SIGILL, "tidemark-render: crashed (SIGILL, an illegal instruction)\n"},
    {SIGABRT, "tidemark-render: aborted (SIGABRT)\n"},
    {SIGTERM, "tidemark-render: stopped by SIGTERM\n"},
    {SIGINT, "tidemark-render: stopped by SIGINT\n"},
    {SIGHUP, "tidemark-render: stopped by SIGHUP (the terminal went away)\n"},
    {SIGQUIT, "tidemark-render: stopped by SIGQUIT\n"},
    {SIGPIPE, "tidemark-render: stopped: the reader of its output closed the pipe (SIGPIPE)\n"},
    {SIGXFSZ, "tidemark-render: stopped: a file grew past the size limit (SIGXFSZ)\n"},
};

// Paths the stop signals remove, kept where the handler can read them without allocating.
constexpr size_t removedPathsCount = 4, removedPathLength = 4096;
char removedPaths[removedPathsCount][removedPathLength];
std::atomic<bool> removedPathUsed[removedPathsCount];

// The signals that remove the registered files. Crashes, SIGABRT and SIGXFSZ are not among them,
// so the files stay after those.
bool isStop(int number)
{
    return number == SIGTERM || number == SIGINT || number == SIGHUP || number == SIGQUIT || number == SIGPIPE;
}

// Runs as a signal handler, possibly in the middle of an allocation, so it must not allocate, lock
// or use streams. It keeps to static data and to calls that POSIX permits in a handler.
void sayWhyAndEnd(int number)
{
    if (isStop(number))
        for (size_t i = 0; i < removedPathsCount; ++i)
            if (removedPathUsed[i].load())
                ::unlink(removedPaths[i]);
    for (const auto& s : fatalSignals)
        if (s.number == number)
        {
            // The result is taken because write may be declared to warn when it is ignored; a
            // failure here leaves nothing else to do.
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, s.line, std::strlen(s.line));
            break;
        }
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(number);
}
} // namespace

void removeWhenStopped(const std::string& path)
{
    // The terminating zero needs a byte too: 4095 bytes fit, 4096 do not.
    if (path.size() >= removedPathLength)
        return;
    for (size_t i = 0; i < removedPathsCount; ++i)
        if (!removedPathUsed[i].load())
        {
            std::memcpy(removedPaths[i], path.c_str(), path.size() + 1);
            // Set after the copy, so a signal arriving in between never makes the handler unlink a
            // half-written path.
            removedPathUsed[i].store(true);
            return;
        }
}

void keepWhenStopped(const std::string& path)
{
    // Frees every slot that holds the path, so one registered twice is forgotten completely. The
    // file itself is not touched.
    for (size_t i = 0; i < removedPathsCount; ++i)
        if (removedPathUsed[i].load() && path == removedPaths[i])
            removedPathUsed[i].store(false);
}

void sayWhyOnFatalSignals()
{
    // A stack of its own, so that a stack overflow is reported too.
    static char alternateStack[64 * 1024];
    // sigaltstack registers the stack for the calling thread only. The array is static because it
    // must stay valid after this function returns.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);
    for (const auto& s : fatalSignals)
    {
        struct sigaction current{};
        // Signals the caller chose to ignore (nohup, a shell's SIGPIPE setting) stay ignored.
        if (::sigaction(s.number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action{};
        action.sa_handler = sayWhyAndEnd;
        // SA_RESETHAND restores the default action before the handler runs, and SA_NODEFER leaves
        // the signal unblocked, so the raise inside the handler ends the process there. SA_ONSTACK
        // selects the stack registered above.
        action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
        sigemptyset(&action.sa_mask);
        ::sigaction(s.number, &action, nullptr);
    }
}
std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // File names and arguments are bytes here, UTF-8 in practice: passed on as they are.
    return std::vector<std::string>(argv + 1, argv + argc);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) != 0;
}

void useStandardStreamsForData()
{
    // A write to a closed pipe then fails with EPIPE, which writeSome reports as closedByReader.
    // Either order with sayWhyOnFatalSignals works, since that function leaves ignored signals
    // alone.
    std::signal(SIGPIPE, SIG_IGN);
}

int processId()
{
    return static_cast<int>(::getpid());
}

int openForReading(const std::string& path, std::string& error)
{
    // O_CLOEXEC keeps the descriptor out of the children that runChild starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

int openForWriting(const std::string& path, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

void closeFile(int fd)
{
    // Leaves the three standard streams open and ignores the -1 of a failed open, so callers need
    // not tell them apart.
    if (fd > STDERR_FILENO)
        ::close(fd);
}

Outcome readSome(int fd, void* data, size_t size, size_t& count, std::string& error)
{
    count = 0;
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0)
    {
        count = static_cast<size_t>(n);
        return Outcome::done;
    }
    if (errno == EINTR)
        return Outcome::interrupted;
    error = std::strerror(errno);
    return Outcome::failed;
}

Outcome writeSome(int fd, const void* data, size_t size, size_t& count, std::string& error)
{
    count = 0;
    // May take fewer bytes than asked, as pipes do: if count is 4096 of 10000, the caller has to
    // go on from byte 4096.
    const ssize_t n = ::write(fd, data, size);
    if (n >= 0)
    {
        count = static_cast<size_t>(n);
        return Outcome::done;
    }
    if (errno == EINTR)
        return Outcome::interrupted;
    if (errno == EPIPE)
        return Outcome::closedByReader;
    error = std::strerror(errno);
    return Outcome::failed;
}

bool isRegularFile(int fd)
{
    struct stat info = {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool writeAt(int fd, int64_t offset, const void* data, size_t size)
{
    // pwrite does not move the file position, so sequential writes can continue after a header is
    // rewritten. A short write counts as failure.
    return ::pwrite(fd, data, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
}

namespace
{
std::atomic<int> stopSignal{0};
std::atomic<bool> hangup{false};

extern "C" void onSignal(int signal)
{
    if (signal == SIGHUP)
    {
        hangup = true;
        return;
    }
    // The exchange returns the previous stop signal. A first SIGINT gets 0 and is merely recorded;
    // a SIGTERM after it gets 2 back and exits with 143. _Exit may be called in a handler because
    // it runs no exit handlers.
    if (stopSignal.exchange(signal) != 0)
        std::_Exit(128 + signal);
}
} // namespace

void watchStopSignals()
{
    // Without SA_RESTART, so that a read or write blocked on a silent pipe returns.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // Also takes over a SIGHUP that nohup had set to be ignored, so requests for a new measurement
    // still arrive.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

int stopRequested()
{
    const int signal = stopSignal.load();
    return signal == 0 ? 0 : 128 + signal;
}

std::string stopSignalName()
{
    switch (stopSignal.load())
    {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

bool takeHangup()
{
    // Reads and clears in one step, so a SIGHUP landing in between is not lost. Several before one
    // call count as one.
    return hangup.exchange(false);
}

namespace
{
constexpr size_t outputKept = 64 * 1024;

std::string signalName(int signal)
{
    struct Named
    {
        int number;
        const char* name;
    };
    static const Named names[] = {{SIGSEGV, "SIGSEGV"}, {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"},
                                  {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},   {SIGKILL, "SIGKILL"},
                                  {SIGTERM, "SIGTERM"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
                                  {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},   {SIGINT, "SIGINT"}};
    // Stays as the name when the table lacks the signal.
    std::string name = "signal " + std::to_string(signal);
    for (const auto& n : names)
        if (n.number == signal)
            name = n.name;
    const char* description = ::strsignal(signal);
    return description != nullptr ? name + " (" + description + ")" : name;
}
} // namespace

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& args,
                      const std::function<double(const std::string& outputSoFar)>& timeLimitSeconds)
{
    ChildOutcome outcome;
    int fds[2];
    // Close-on-exec, so that a child started by another thread at the same time does not hold this pipe
    // open (its end of file would wait for that child too).
    if (::pipe2(fds, O_CLOEXEC) != 0)
    {
        outcome.reason = std::string("cannot create a pipe: ") + std::strerror(errno);
        return outcome;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 do not inherit close-on-exec, so they survive the exec while both
    // original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    // Points into command's strings, so command must stay unchanged until the spawn has returned.
    std::vector<char*> argv;
    for (auto& c : command)
        argv.push_back(c.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn, not fork: the parent has threads, and a forked child may only call what is safe after
    // fork until it execs.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed next: while it stayed open, reading the pipe would never
    // reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0)
    {
        ::close(fds[0]);
        // posix_spawn returns its error number instead of setting errno.
        outcome.reason = "cannot start " + program + ": " + std::strerror(spawned);
        return outcome;
    }
    outcome.id = static_cast<int>(pid);

    const auto start = std::chrono::steady_clock::now();
    double limit = timeLimitSeconds(outcome.output);
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool open = true, killed = false;
    int status = 0;
    bool reaped = false;
    // Works in two phases: reads until the pipe closes, then polls for the exit. Both pass the
    // limit check on each turn.
    while (!reaped)
    {
        if (elapsed() > limit)
        {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (open)
        {
            pollfd p{fds[0], POLLIN, 0};
            // Wakes after 100 ms at the latest, so a silent child still meets its time limit.
            const int ready = ::poll(&p, 1, 100);
            if (ready > 0)
            {
                char buffer[4096];
                const ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
                if (n > 0)
                {
                    outcome.output.append(buffer, static_cast<size_t>(n));
                    // Cuts to 64 KB only once past 128 KB, which spares moving the text on every
                    // read. timeLimitSeconds sees the cut text, so an early line may be gone from
                    // it.
                    if (outcome.output.size() > 2 * outputKept)
                        outcome.output.erase(0, outcome.output.size() - outputKept);
                    limit = timeLimitSeconds(outcome.output);
                }
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    open = false;
            }
            continue;
        }
        // Its output is closed: wait for the process itself, still within the limit.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // WNOHANG returns 0 while the child still runs; the loop then sleeps 20 ms and tries
        // again.
        if (ended == pid)
            reaped = true;
        else if (ended < 0 && errno != EINTR)
            break;
        else
            ::usleep(20000);
    }
    ::close(fds[0]);
    // A killed child still has to be waited for, or it would remain as a zombie.
    if (!reaped)
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    // Tested before the status, which would show SIGKILL and pass for a crash.
    if (killed)
    {
        outcome.end = ChildOutcome::End::timedOut;
        return outcome;
    }
    if (WIFSIGNALED(status))
    {
        outcome.end = ChildOutcome::End::crashed;
        outcome.reason = signalName(WTERMSIG(status));
        return outcome;
    }
    outcome.end = ChildOutcome::End::exited;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
} // namespace platform
