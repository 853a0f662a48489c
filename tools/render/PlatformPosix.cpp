#include "Platform.h"

#include <csignal>
#include <cstring>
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
} // namespace platform
