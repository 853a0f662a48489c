// Counts the allocations and mutex locks the calling thread makes while a CountScope is open, by
// standing in for glibc's allocator, pthread_mutex_lock and the C++ allocation operators.
#include "AllocationCounting.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <new>

namespace counting
{
thread_local bool active = false;
thread_local long allocations = 0;
thread_local long locks = 0;

CountScope::CountScope()
{
    allocations = 0;
    locks = 0;
    active = true;
}

CountScope::~CountScope() { active = false; }
} // namespace counting

using counting::active;
using counting::allocations;
using counting::locks;

extern "C"
{
extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

void* malloc(size_t size)
{
    if (active)
        ++allocations;
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (active)
        ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size)
{
    if (active)
        ++allocations;
    return __libc_realloc(p, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (active)
        ++allocations;
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}

int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const auto next = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (active)
        ++locks;
    return next(mutex);
}
}

void* operator new(size_t size)
{
    if (active)
        ++allocations;
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

