#pragma once

// Counts, per thread, the allocations and mutex locks made while a CountScope is open (the test program
// replaces glibc's malloc family, pthread_mutex_lock and operator new; Linux only).
namespace counting
{
extern thread_local long allocations;
extern thread_local long locks;

struct CountScope
{
    CountScope();
    ~CountScope();
    CountScope(const CountScope&) = delete;
    CountScope& operator=(const CountScope&) = delete;
};
} // namespace counting
