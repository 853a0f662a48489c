// Seeds walked in child processes started from the same program, the progress record in a named shared
// memory section the parent makes and the child opens.
#include "SeedWalks.h"

#include <windows.h>

#include <string>

namespace seedwalks
{
namespace
{
std::string sectionName()
{
    return "Local\\tidemark-walk-" + std::to_string(GetCurrentProcessId());
}

Progress* mapSection(HANDLE section)
{
    return section == nullptr ? nullptr
                              : static_cast<Progress*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Progress)));
}

std::wstring wide(const std::string& text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    out.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return out;
}
} // namespace

Progress* sharedProgress()
{
    HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Progress),
                                        sectionName().c_str());
    return mapSection(section); // the section lives as long as the program
}

Outcome walkInChild(const char*, const std::string& bundle, uint32_t seed, int64_t steps, Walk, Progress&)
{
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string arguments = std::string(" ") + childOption + " " + std::to_string(seed) + " " +
                                  std::to_string(steps) + " \"" + bundle + "\" " + sectionName();
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"" + wide(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    Outcome outcome;
    if (!CreateProcessW(program, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    {
        outcome.exitCode = 2;
        return outcome;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // Unhandled exceptions end a process with their code (0xC0000005 an access violation, ...).
    if (code >= 0xC0000000u)
    {
        char text[32];
        std::snprintf(text, sizeof(text), "exception 0x%08lX", static_cast<unsigned long>(code));
        outcome.crashed = true;
        outcome.how = text;
    }
    else
    {
        outcome.exitCode = static_cast<int>(code);
    }
    return outcome;
}

int walkAsChild(char** argv, Walk walk)
{
    // program --walk-one-seed SEED STEPS BUNDLE SECTION
    HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[5]);
    Progress* progress = mapSection(section);
    if (progress == nullptr)
        return 2;
    // A crash ends the child at once, with its code, instead of opening an error dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    return walk(argv[4], static_cast<uint32_t>(std::stoul(argv[2])), std::stoll(argv[3]), *progress);
}
} // namespace seedwalks
