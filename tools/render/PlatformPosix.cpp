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
