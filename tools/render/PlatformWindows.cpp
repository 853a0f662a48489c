/*
 * Puts the platform functions on Win32 and the C runtime: last words and clean-up when the process
 * dies, UTF-8 arguments and paths, descriptor I/O, stop requests and a child process with captured
 * output. Strings are UTF-8 for callers and become UTF-16 just before a Windows call. Console
 * events have two handlers: one deletes the registered paths and ends the process, the other only
 * records the stop, which the caller polls through stopRequested. Those handlers run on another
 * thread, so the path list has a mutex and the recorded stop is atomic.
 */
#include "Platform.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <mutex>
#include <sys/stat.h>

namespace platform
{
namespace
{
std::string toUtf8(const wchar_t* text)
{
    // A length of -1 makes the size count the terminating null: "ab" gives 3, and the string is
    // made 2 long.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // 1 is an empty text and 0 a failed conversion; both come back as an empty string.
    if (size <= 1)
        return {};
    std::string utf8(static_cast<size_t>(size - 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
void writeToStderr(const char* line)
{
    // Goes to the handle directly, past stdio's buffers and locks, which a crash may have left in
    // any state. Nothing translates line ends here, so callers write \r\n themselves.
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
}

LONG WINAPI sayWhyOnCrash(EXCEPTION_POINTERS* info)
{
    // A fixed buffer on the stack, because the heap may be what has just broken.
    char line[128];
    std::snprintf(line, sizeof(line), "tidemark-render: crashed (Windows exception 0x%08lX)\r\n",
                  static_cast<unsigned long>(info->ExceptionRecord->ExceptionCode));
    writeToStderr(line);
    return EXCEPTION_CONTINUE_SEARCH; // the process ends with the exception's code, as it would have
}

// Paths a stop removes (the console's handler runs on a thread of its own, so a lock will do).
std::mutex removedPathsLock;
std::vector<std::string> removedPaths;

std::wstring toWide(const std::string& utf8);

BOOL WINAPI sayWhyOnStop(DWORD event)
{
    {
        // Held for the inner block only: ExitProcess does not return, so a guard still in scope
        // there would never unlock.
        const std::lock_guard<std::mutex> lock(removedPathsLock);
        // Results are ignored, so a path that does not exist or cannot be deleted does not keep
        // the others from being tried.
        for (const auto& path : removedPaths)
            ::DeleteFileW(toWide(path).c_str());
    }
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
    // With the default action back, the second abort ends the process instead of coming back into
    // this handler.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

std::wstring toWide(const std::string& utf8)
{
    // Reads up to the first null, so anything after an embedded null is dropped. Empty and failed
    // conversions both give an empty string, as in toUtf8.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring wide(static_cast<size_t>(size - 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), size);
    return wide;
}

// 0 until a stop is asked for, then 2 or 15.
std::atomic<int> stopEvent{0};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    // Ctrl+C reads as SIGINT (2), closing the console or logging off as SIGTERM (15).
    const int signal = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 15;
    // exchange returns the earlier value: the first event finds 0 and is only recorded, a second
    // one ends the process at once with 130 (128 + 2) or 143 (128 + 15), running no destructors.
    if (stopEvent.exchange(signal) != 0)
        std::_Exit(128 + signal);
    // For Ctrl+C and Ctrl+Break this ends the handler chain, so the default handler does not
    // terminate the process.
    return TRUE;
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted when it has spaces, tabs or
// quotes, with backslashes doubled before a quote.
std::wstring quotedArgument(const std::wstring& arg)
{
    // An empty argument has to be quoted too, or it would vanish between the spaces of the command
    // line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    for (size_t i = 0;; ++i)
    {
        // Each round takes a run of backslashes and the character after it, since what follows
        // decides how the run is written.
        size_t backslashes = 0;
        while (i < arg.size() && arg[i] == L'\\')
        {
            ++i;
            ++backslashes;
        }
        if (i == arg.size())
        {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        // Doubled, plus one to escape the quote itself: one backslash and a quote become three
        // backslashes and a quote.
        if (arg[i] == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        quoted.push_back(arg[i]);
    }
    return quoted + L"\"";
}

// Bytes of a child's latest output that runChild keeps when it cuts.
constexpr size_t outputKept = 64 * 1024;

// The exceptions a crashed Windows program ends with, as its exit code.
std::string exceptionName(DWORD code)
{
    struct Named
    {
        DWORD code;
        const char* name;
    };
    static const Named names[] = {{0xC0000005, "access violation"},
                                  {0xC0000094, "integer division by zero"},
                                  {0xC0000095, "integer overflow"},
                                  {0xC00000FD, "stack overflow"},
                                  {0xC0000409, "stack buffer overrun or abort"},
                                  {0xC000001D, "illegal instruction"},
                                  {0xC0000017, "out of memory"},
                                  {0xC0000374, "heap corruption"},
                                  {0xC000008E, "floating-point division by zero"}};
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08lX", static_cast<unsigned long>(code));
    for (const auto& n : names)
        if (n.code == code)
            return std::string(n.name) + " (" + hex + ")";
    // A code without a name is still reported by its number.
    return std::string("exception ") + hex;
}
} // namespace

void removeWhenStopped(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(removedPathsLock);
    removedPaths.push_back(path);
}

void keepWhenStopped(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(removedPathsLock);
    // Removes every entry with exactly this text, so the path must be spelled as it was for
    // removeWhenStopped. An unknown path changes nothing.
    removedPaths.erase(std::remove(removedPaths.begin(), removedPaths.end(), path), removedPaths.end());
}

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
    // Falls back to the narrow arguments. Both ways leave out the program's name.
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
    // Text mode would expand each \n byte to \r\n on output and take a 0x1A byte for the end of
    // input, which ruins audio data.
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
    // An existing file is emptied as soon as it is opened.
    const int fd = ::_wopen(toWide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        error = std::strerror(errno);
    return fd;
}

void closeFile(int fd)
{
    // Leaves the standard streams (0 to 2) open and ignores the -1 of a failed open.
    if (fd > 2)
        ::_close(fd);
}

Outcome readSome(int fd, void* data, size_t size, size_t& count, std::string& error)
{
    count = 0;
    // _read returns an int, so one call is capped at 1 GiB and may deliver less than size.
    // Outcome::done with a count of 0 is the end of the input.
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
    // May write less than size; the caller goes on from count.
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
    // The position is put back afterwards, so sequential writing continues where it was. A short
    // write counts as failure.
    const auto back = ::_lseeki64(fd, 0, SEEK_CUR);
    const bool ok = ::_lseeki64(fd, offset, SEEK_SET) == offset &&
                    ::_write(fd, data, static_cast<unsigned int>(size)) == static_cast<int>(size);
    ::_lseeki64(fd, back, SEEK_SET);
    return ok;
}

// Windows calls the handler registered last first. Called after sayWhyOnFatalSignals, this keeps
// Ctrl+C from reaching sayWhyOnStop, so the registered paths are not deleted by it.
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
    // Means something only once stopRequested is non-zero.
    return stopEvent.load() == 2 ? "Ctrl+C" : "a console close";
}

bool takeHangup()
{
    return false; // Windows has no SIGHUP
}

ChildOutcome runChild(const std::string& program, const std::vector<std::string>& args,
                      const std::function<double(const std::string& outputSoFar)>& timeLimitSeconds)
{
    ChildOutcome outcome;
    std::wstring commandLine = quotedArgument(toWide(program));
    for (const auto& a : args)
        commandLine += L" " + quotedArgument(toWide(a));

    HANDLE readEnd = nullptr, writeEnd = nullptr, nul = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION process{};
    {
        // The write end is inheritable only while this child is created: one started by another thread at
        // the same time would otherwise hold it open too (and this child's end of file would wait for it).
        static std::mutex creating;
        std::lock_guard<std::mutex> lock(creating);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        {
            outcome.reason = "cannot create a pipe";
            return outcome;
        }
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        // Standard input from NUL gives the child an immediate end of file instead of the parent's
        // input.
        nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                            nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        // Both output streams share one pipe, so their text arrives in the order it was written.
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        const auto wideProgram = toWide(program);
        // CreateProcessW may modify the command line, so it gets the string's own writable buffer.
        const BOOL created = ::CreateProcessW(wideProgram.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
        ::CloseHandle(writeEnd);
        // Closed whether or not the child started. The parent's writeEnd had to go as well: while
        // it is open, the pipe never reports a broken end.
        if (nul != INVALID_HANDLE_VALUE)
            ::CloseHandle(nul);
        if (!created)
        {
            ::CloseHandle(readEnd);
            outcome.reason = "cannot start " + program + " (error " + std::to_string(::GetLastError()) + ")";
            return outcome;
        }
    }
    ::CloseHandle(process.hThread);
    outcome.id = static_cast<int>(process.dwProcessId);

    const auto start = std::chrono::steady_clock::now();
    // Asked again after each read, so output can move the limit. It counts from the start, not
    // from the last output.
    double limit = timeLimitSeconds(outcome.output);
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    bool killed = false;
    for (;;)
    {
        if (elapsed() > limit)
        {
            ::TerminateProcess(process.hProcess, 1);
            killed = true;
            break;
        }
        // Peeking first keeps ReadFile from blocking on an empty pipe, which would put off the
        // time check.
        DWORD available = 0;
        // A broken pipe: every writer has closed it (what was left in it has been read).
        const bool closed = !::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
        if (!closed && available > 0)
        {
            char buffer[4096];
            DWORD n = 0;
            if (::ReadFile(readEnd, buffer, sizeof(buffer), &n, nullptr) && n > 0)
            {
                outcome.output.append(buffer, n);
                // Cutting only past 128 KiB, back to the last 64 KiB, avoids moving the whole text
                // on every read.
                if (outcome.output.size() > 2 * outputKept)
                    outcome.output.erase(0, outcome.output.size() - outputKept);
                limit = timeLimitSeconds(outcome.output);
            }
            continue;
        }
        // The wait is also the polling pause. The loop needs both the child's end and a closed
        // pipe, so its last output is not lost.
        if (::WaitForSingleObject(process.hProcess, closed ? 50 : 20) == WAIT_OBJECT_0 && closed)
            break;
    }
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    // Tested before the code, because TerminateProcess's 1 would look like an ordinary exit.
    if (killed)
    {
        outcome.end = ChildOutcome::End::timedOut;
        return outcome;
    }
    // Exception codes have 0xC as their top digit: 0xC0000005 is a crash, 3 a plain exit status.
    if ((code & 0xF0000000u) == 0xC0000000u)
    {
        outcome.end = ChildOutcome::End::crashed;
        outcome.reason = exceptionName(code);
        return outcome;
    }
    outcome.end = ChildOutcome::End::exited;
    outcome.exitCode = static_cast<int>(code);
    return outcome;
}
} // namespace platform
