#include "Platform.h"

#include <csignal>
#include <unistd.h>

namespace platform
{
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
