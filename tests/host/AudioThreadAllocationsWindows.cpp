// The module's imports of the C runtime's heap functions (which its static C++ runtime's operator new and
// delete call too) and of Windows' heap functions, pointed at counting stand-ins. Only the module's import
// table changes, so every counted call is the module's; the host's own calls are not seen here.
#include "AudioThreadAllocations.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
std::atomic<std::int64_t> moduleCalls{0};
HMODULE watched = nullptr;
thread_local bool armed = false;

// The places in the module the counted calls came from (only the armed thread writes them).
struct Caller
{
    void* address;
    std::int64_t calls;
};
constexpr int maxCallers = 12;
Caller callers[maxCallers];
int callerCount = 0;

void note(void* caller)
{
    if (!armed)
        return;
    moduleCalls.fetch_add(1, std::memory_order_relaxed);
    for (int i = 0; i < callerCount; ++i)
        if (callers[i].address == caller)
        {
            ++callers[i].calls;
            return;
        }
    if (callerCount < maxCallers)
        callers[callerCount++] = {caller, 1};
}

#define TIDEMARK_CALLER __builtin_extract_return_addr(__builtin_return_address(0))

using Malloc = void*(__cdecl*)(size_t);
using Calloc = void*(__cdecl*)(size_t, size_t);
using Realloc = void*(__cdecl*)(void*, size_t);
using Free = void(__cdecl*)(void*);
using AlignedMalloc = void*(__cdecl*)(size_t, size_t);
using AlignedRealloc = void*(__cdecl*)(void*, size_t, size_t);
using Strdup = char*(__cdecl*)(const char*);
using Wcsdup = wchar_t*(__cdecl*)(const wchar_t*);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);
using LocalAllocFn = HLOCAL(WINAPI*)(UINT, SIZE_T);
using LocalFreeFn = HLOCAL(WINAPI*)(HLOCAL);
using GlobalAllocFn = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using GlobalFreeFn = HGLOBAL(WINAPI*)(HGLOBAL);

Malloc realMalloc;
Calloc realCalloc;
Realloc realRealloc;
Free realFree;
AlignedMalloc realAlignedMalloc;
AlignedRealloc realAlignedRealloc;
Free realAlignedFree;
Strdup realStrdup;
Wcsdup realWcsdup;
HeapAllocFn realHeapAlloc;
HeapReAllocFn realHeapReAlloc;
HeapFreeFn realHeapFree;
LocalAllocFn realLocalAlloc;
LocalFreeFn realLocalFree;
GlobalAllocFn realGlobalAlloc;
GlobalFreeFn realGlobalFree;

void* __cdecl countingMalloc(size_t n)
{
    note(TIDEMARK_CALLER);
    return realMalloc(n);
}
void* __cdecl countingCalloc(size_t n, size_t size)
{
    note(TIDEMARK_CALLER);
    return realCalloc(n, size);
}
void* __cdecl countingRealloc(void* p, size_t n)
{
    note(TIDEMARK_CALLER);
    return realRealloc(p, n);
}
void __cdecl countingFree(void* p)
{
    if (p != nullptr)
        note(TIDEMARK_CALLER);
    realFree(p);
}
void* __cdecl countingAlignedMalloc(size_t n, size_t alignment)
{
    note(TIDEMARK_CALLER);
    return realAlignedMalloc(n, alignment);
}
void* __cdecl countingAlignedRealloc(void* p, size_t n, size_t alignment)
{
    note(TIDEMARK_CALLER);
    return realAlignedRealloc(p, n, alignment);
}
void __cdecl countingAlignedFree(void* p)
{
    if (p != nullptr)
        note(TIDEMARK_CALLER);
    realAlignedFree(p);
}
char* __cdecl countingStrdup(const char* s)
{
    note(TIDEMARK_CALLER);
    return realStrdup(s);
}
wchar_t* __cdecl countingWcsdup(const wchar_t* s)
{
    note(TIDEMARK_CALLER);
    return realWcsdup(s);
}
LPVOID WINAPI countingHeapAlloc(HANDLE heap, DWORD flags, SIZE_T n)
{
    note(TIDEMARK_CALLER);
    return realHeapAlloc(heap, flags, n);
}
LPVOID WINAPI countingHeapReAlloc(HANDLE heap, DWORD flags, LPVOID p, SIZE_T n)
{
    note(TIDEMARK_CALLER);
    return realHeapReAlloc(heap, flags, p, n);
}
BOOL WINAPI countingHeapFree(HANDLE heap, DWORD flags, LPVOID p)
{
    if (p != nullptr)
        note(TIDEMARK_CALLER);
    return realHeapFree(heap, flags, p);
}
HLOCAL WINAPI countingLocalAlloc(UINT flags, SIZE_T n)
{
    note(TIDEMARK_CALLER);
    return realLocalAlloc(flags, n);
}
HLOCAL WINAPI countingLocalFree(HLOCAL p)
{
    if (p != nullptr)
        note(TIDEMARK_CALLER);
    return realLocalFree(p);
}
HGLOBAL WINAPI countingGlobalAlloc(UINT flags, SIZE_T n)
{
    note(TIDEMARK_CALLER);
    return realGlobalAlloc(flags, n);
}
HGLOBAL WINAPI countingGlobalFree(HGLOBAL p)
{
    if (p != nullptr)
        note(TIDEMARK_CALLER);
    return realGlobalFree(p);
}

struct StandIn
{
    const char* name;
    void* counting;
    void** real;
};

template <typename F>
StandIn standIn(const char* name, F counting, F& real)
{
    return {name, reinterpret_cast<void*>(counting), reinterpret_cast<void**>(&real)};
}

// Points every import of `module` named in the table at its stand-in; the count of imports changed.
int redirectImports(HMODULE module)
{
    const StandIn table[] = {
        standIn("malloc", &countingMalloc, realMalloc),
        standIn("calloc", &countingCalloc, realCalloc),
        standIn("realloc", &countingRealloc, realRealloc),
        standIn("free", &countingFree, realFree),
        standIn("_aligned_malloc", &countingAlignedMalloc, realAlignedMalloc),
        standIn("_aligned_realloc", &countingAlignedRealloc, realAlignedRealloc),
        standIn("_aligned_free", &countingAlignedFree, realAlignedFree),
        standIn("_strdup", &countingStrdup, realStrdup),
        standIn("strdup", &countingStrdup, realStrdup),
        standIn("_wcsdup", &countingWcsdup, realWcsdup),
        standIn("HeapAlloc", &countingHeapAlloc, realHeapAlloc),
        standIn("HeapReAlloc", &countingHeapReAlloc, realHeapReAlloc),
        standIn("HeapFree", &countingHeapFree, realHeapFree),
        standIn("LocalAlloc", &countingLocalAlloc, realLocalAlloc),
        standIn("LocalFree", &countingLocalFree, realLocalFree),
        standIn("GlobalAlloc", &countingGlobalAlloc, realGlobalAlloc),
        standIn("GlobalFree", &countingGlobalFree, realGlobalFree),
    };

    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return 0;
    int changed = 0;
    for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0; ++dll)
    {
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(
            base + (dll->OriginalFirstThunk != 0 ? dll->OriginalFirstThunk : dll->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots)
        {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const auto& entry : table)
            {
                if (std::strcmp(reinterpret_cast<const char*>(byName->Name), entry.name) != 0)
                    continue;
                if (reinterpret_cast<void*>(slots->u1.Function) == entry.counting)
                    break; // already redirected (the module was watched before)
                *entry.real = reinterpret_cast<void*>(slots->u1.Function);
                DWORD was = 0;
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), PAGE_READWRITE, &was);
                slots->u1.Function = reinterpret_cast<ULONG_PTR>(entry.counting);
                VirtualProtect(&slots->u1.Function, sizeof(slots->u1.Function), was, &was);
                ++changed;
                break;
            }
        }
    }
    return changed;
}
} // namespace

namespace audiothread
{
bool watchModule(const std::string& binary, std::string& whyNot)
{
    const auto slash = binary.find_last_of("/\\");
    const auto name = slash == std::string::npos ? binary : binary.substr(slash + 1);
    watched = GetModuleHandleA(name.c_str());
    if (watched == nullptr)
    {
        whyNot = name + " is not loaded in this process";
        return false;
    }
    // A module loaded afresh has its imports as the loader bound them; one watched before keeps its stand-ins.
    redirectImports(watched);
    if (realMalloc == nullptr || realFree == nullptr)
    {
        whyNot = name + " imports no malloc/free to watch";
        return false;
    }
    return true;
}

Armed::Armed() { armed = true; }
Armed::~Armed() { armed = false; }

Counts counts() { return {moduleCalls.load(), 0}; }

void resetCounts()
{
    moduleCalls = 0;
    callerCount = 0;
}

std::string whereModuleCalled()
{
    std::string text;
    for (int i = 0; i < callerCount; ++i)
    {
        char line[112];
        std::snprintf(line, sizeof line, "  %lld from the module at offset 0x%llx\n",
                      static_cast<long long>(callers[i].calls),
                      static_cast<unsigned long long>(static_cast<BYTE*>(callers[i].address)
                                                      - reinterpret_cast<BYTE*>(watched)));
        text += line;
    }
    return text;
}
} // namespace audiothread
