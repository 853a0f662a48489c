#include "Platform.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace platform
{
namespace
{
std::string toUtf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
void writeToStderr(const char* line)
{
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

LONG WINAPI sayWhyOnCrash(EXCEPTION_POINTERS* info)
{
    char line[128];
    std::snprintf(line, sizeof(line), "tidemark-render: crashed (Windows exception 0x%08lX)\r\n",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    writeToStderr(line);
    return EXCEPTION_CONTINUE_SEARCH; // the process ends with the exception's code, as it would have
}

BOOL WINAPI sayWhyOnStop(DWORD event)
{
    writeToStderr(event == CTRL_C_EVENT       ? "tidemark-render: stopped by Ctrl+C\r\n"
                  : event == CTRL_BREAK_EVENT ? "tidemark-render: stopped by Ctrl+Break\r\n"
                                              : "tidemark-render: stopped: its console closed\r\n");
    // With the status Windows' own handler gives (Wine's exits with 0, which would read as success).
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return TRUE;
}

void sayWhyOnAbort(int)
{
    writeToStderr("tidemark-render: aborted\r\n");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

std::wstring toWide(const std::string& utf8)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring wide(static_cast<size_t>(size - 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    return wide;
}

std::atomic<int> stopEvent{0};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Ctrl+C reads as SIGINT (2), closing the console or logging off as SIGTERM (15).
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 15;
    if (stopEvent.exchange(signal) != 0)
        std::_Exit(128 + signal);
    return TRUE;
}
} // namespace

void sayWhyOnFatalSignals()
{
    ::SetUnhandledExceptionFilter(sayWhyOnCrash);
    ::SetConsoleCtrlHandler(sayWhyOnStop, TRUE);
    std::signal(SIGABRT, sayWhyOnAbort);
}

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    // main's argv is in the ANSI code page and loses every character outside it; the wide command line
    // has file names as typed.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(toUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

bool stderrIsTerminal()
{
    // A console, not just any character device: _isatty also says yes for NUL.
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void useStandardStreamsForData()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

int processId()
{
    return static_cast<int>(::GetCurrentProcessId());
}

int openForReading(const std::string& path, std::string& error)
{
    const int fd = ::_wopen(toWide(path).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

int openForWriting(const std::string& path, std::string& error)
{
    const int fd = ::_wopen(toWide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

void closeFile(int fd)
{
    if (fd > 2)
        ::_close(fd);
}

Outcome readSome(int fd, void* data, size_t size, size_t& count, std::string& error)
{
    count = 0;
    const int n = ::_read(fd, data, static_cast<unsigned int>(std::min<size_t>(size, 1u << 30)));
    if (n >= 0)
    {
        count = static_cast<size_t>(n);
        return Outcome::done;
    }
    error = std::strerror(errno);
    return Outcome::failed;
}

Outcome writeSome(int fd, const void* data, size_t size, size_t& count, std::string& error)
{
    count = 0;
    const int n = ::_write(fd, data, static_cast<unsigned int>(std::min<size_t>(size, 1u << 30)));
    if (n >= 0)
    {
        count = static_cast<size_t>(n);
        return Outcome::done;
    }
    if (errno == EPIPE || errno == EINVAL) // a pipe whose reader went away
        return Outcome::closedByReader;
    error = std::strerror(errno);
    return Outcome::failed;
}

bool isRegularFile(int fd)
{
    return ::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == FILE_TYPE_DISK;
}

bool writeAt(int fd, int64_t offset, const void* data, size_t size)
{
    const auto back = ::_lseeki64(fd, 0, SEEK_CUR);
    const bool ok = ::_lseeki64(fd, offset, SEEK_SET) == offset &&
                    ::_write(fd, data, static_cast<unsigned int>(size)) == static_cast<int>(size);
    ::_lseeki64(fd, back, SEEK_SET);
    return ok;
}

void watchStopSignals()
{
    // A console handler runs on a thread of its own: the stream sees the request at its next block.
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

int stopRequested()
{
    const int signal = stopEvent.load();
    return signal == 0 ? 0 : 128 + signal;
}

std::string stopSignalName()
{
    return stopEvent.load() == 2 ? "Ctrl+C" : "a console close";
}

bool takeHangup()
{
    return false; // Windows has no SIGHUP
}
} // namespace platform
