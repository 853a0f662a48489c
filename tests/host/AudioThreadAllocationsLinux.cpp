// The host program's own allocator entry points. The executable exports them (host-allocator.list), so
// the plug-in module, loaded later with dlopen, binds its malloc and operator new calls to these. Each
// call made while the calling thread is armed is put down to the module or to the host by walking the
// stack: the first frame that belongs to either (frames in libc, libstdc++ and these functions are
// passed over) decides.
#include "AudioThreadAllocations.h"

#include <execinfo.h>
#include <link.h>
#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C"
{
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void __libc_free(void*);
}

// Everything that runs inside an allocator call lives in this section, so its frames can be skipped.
#define TIDEMARK_INTERPOSER __attribute__((section("tidemark_interposers"), noinline))
extern "C" const char __start_tidemark_interposers[];
extern "C" const char __stop_tidemark_interposers[];

namespace
{
struct Range
{
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
constexpr int maxRanges = 8;
constexpr int maxFrames = 64;

struct Ranges
{
    Range ranges[maxRanges];
    int count = 0;
    bool contains(std::uintptr_t address) const
    {
        for (int i = 0; i < count; ++i)
            if (address >= ranges[i].begin && address < ranges[i].end)
                return true;
        return false;
    }
};

Ranges moduleCode;
Ranges hostCode;
std::atomic<bool> watching{false};
std::atomic<std::int64_t> moduleCalls{0};
std::atomic<std::int64_t> hostCalls{0};
void* firstFrames[maxFrames];
int firstFrameCount = 0;

thread_local bool armed = false;
thread_local bool inside = false;

// The executable code of one loaded object: the one whose path contains `name`, or the main program for
// an empty name.
struct Search
{
    const char* name;
    Ranges* into;
};

int collect(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    const bool isMain = search->name[0] == '\0';
    if (isMain ? (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
               : (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, search->name) == nullptr))
        return 0;
    for (int i = 0; i < info->dlpi_phnum && search->into->count < maxRanges; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
        {
            const auto begin = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
            search->into->ranges[search->into->count++] = {begin, begin + info->dlpi_phdr[i].p_memsz};
        }
    return 1;
}

TIDEMARK_INTERPOSER void note()
{
    if (!armed || inside || !watching.load(std::memory_order_acquire))
        return;
    inside = true;
    void* frames[maxFrames];
    const int n = backtrace(frames, maxFrames);
    const auto interposers = reinterpret_cast<std::uintptr_t>(__start_tidemark_interposers);
    const auto interposersEnd = reinterpret_cast<std::uintptr_t>(__stop_tidemark_interposers);
    for (int i = 0; i < n; ++i)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(frames[i]);
        if (address >= interposers && address < interposersEnd)
            continue;
        if (moduleCode.contains(address))
        {
            if (moduleCalls.fetch_add(1, std::memory_order_relaxed) == 0)
            {
                std::memcpy(firstFrames, frames, sizeof(void*) * static_cast<size_t>(n));
                firstFrameCount = n;
            }
            break;
        }
        if (hostCode.contains(address))
        {
            hostCalls.fetch_add(1, std::memory_order_relaxed);
            break;
        }
    }
    inside = false;
}
} // namespace

namespace audiothread
{
bool watchModule(const std::string& binary, std::string& whyNot)
{
    watching = false;
    moduleCode = {};
    hostCode = {};
    Search module{binary.c_str(), &moduleCode};
    dl_iterate_phdr(collect, &module);
    Search host{"", &hostCode};
    dl_iterate_phdr(collect, &host);
    if (moduleCode.count == 0)
    {
        whyNot = binary + " is not loaded in this process";
        return false;
    }
    // The unwinder loads itself on first use, which allocates: let it do so now.
    void* frames[4];
    backtrace(frames, 4);
    watching = true;
    return true;
}

Armed::Armed() { armed = true; }
Armed::~Armed() { armed = false; }

Counts counts() { return {moduleCalls.load(), hostCalls.load()}; }

void resetCounts()
{
    moduleCalls = 0;
    hostCalls = 0;
    firstFrameCount = 0;
}

std::string whereModuleCalled()
{
    if (firstFrameCount == 0)
        return {};
    std::string text;
    if (char** symbols = backtrace_symbols(firstFrames, firstFrameCount))
    {
        for (int i = 0; i < firstFrameCount; ++i)
            text += std::string("  ") + symbols[i] + "\n";
        std::free(symbols);
    }
    return text;
}
} // namespace audiothread

extern "C"
{
TIDEMARK_INTERPOSER void* malloc(size_t size)
{
    note();
    return __libc_malloc(size);
}

TIDEMARK_INTERPOSER void* calloc(size_t count, size_t size)
{
    note();
    return __libc_calloc(count, size);
}

TIDEMARK_INTERPOSER void* realloc(void* p, size_t size)
{
    note();
    return __libc_realloc(p, size);
}

TIDEMARK_INTERPOSER void free(void* p)
{
    if (p != nullptr)
        note();
    __libc_free(p);
}

TIDEMARK_INTERPOSER int posix_memalign(void** out, size_t alignment, size_t size)
{
    note();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

TIDEMARK_INTERPOSER void* aligned_alloc(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}

TIDEMARK_INTERPOSER void* memalign(size_t alignment, size_t size)
{
    note();
    return __libc_memalign(alignment, size);
}
}

namespace
{
TIDEMARK_INTERPOSER void* allocate(size_t size, size_t alignment, bool nothrow)
{
    note();
    if (size == 0)
        size = 1;
    void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size) : __libc_malloc(size);
    if (p == nullptr && !nothrow)
        throw std::bad_alloc();
    return p;
}

TIDEMARK_INTERPOSER void release(void* p)
{
    if (p != nullptr)
        note();
    __libc_free(p);
}

constexpr size_t plain = 0;
} // namespace

TIDEMARK_INTERPOSER void* operator new(size_t n) { return allocate(n, plain, false); }
TIDEMARK_INTERPOSER void* operator new[](size_t n) { return allocate(n, plain, false); }
TIDEMARK_INTERPOSER void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocate(n, plain, true); }
TIDEMARK_INTERPOSER void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocate(n, plain, true); }
TIDEMARK_INTERPOSER void* operator new(size_t n, std::align_val_t a) { return allocate(n, size_t(a), false); }
TIDEMARK_INTERPOSER void* operator new[](size_t n, std::align_val_t a) { return allocate(n, size_t(a), false); }
TIDEMARK_INTERPOSER void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(n, size_t(a), true);
}
TIDEMARK_INTERPOSER void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(n, size_t(a), true);
}
TIDEMARK_INTERPOSER void operator delete(void* p) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete(void* p, size_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p, size_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete(void* p, std::align_val_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete(void* p, size_t, std::align_val_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p, size_t, std::align_val_t) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
TIDEMARK_INTERPOSER void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
