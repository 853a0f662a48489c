#include "Platform.h"

#include <windows.h>

#include <shellapi.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>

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
} // namespace platform
