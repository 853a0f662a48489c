#include "Platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
namespace
{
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

void sayWhyAndEnd(int number)
{
    for (const auto& s : fatalSignals)
        if (s.number == number)
        {
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, s.line, std::strlen(s.line));
            break;
        }
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(number);
}
} // namespace

void sayWhyOnFatalSignals()
{
    // A stack of its own, so that a stack overflow is reported too.
    static char alternateStack[64 * 1024];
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
        action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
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
    std::signal(SIGPIPE, SIG_IGN);
}

int processId()
{
    return static_cast<int>(::getpid());
}

int openForReading(const std::string& path, std::string& error)
{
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
    return hangup.exchange(false);
}
} // namespace platform
