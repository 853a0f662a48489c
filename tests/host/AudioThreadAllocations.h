#pragma once

#include <cstdint>
#include <string>

// Counts the heap calls a loaded plug-in module makes on a host's audio thread, seen from outside the
// module. On Linux the host program stands in for the allocator (malloc, calloc, realloc, free, the
// aligned forms and every operator new and delete), which the module reaches through the dynamic linker,
// and a call counts for the module when the module's code, not the host's, asked for it. On Windows the
// module carries its own static C++ runtime, whose operator new and delete call the C runtime's heap
// through the module's import table: the host points those imports (and Windows' own heap functions)
// at counting stand-ins, so every call the module makes to the heap is seen.
namespace audiothread
{
struct Counts
{
    std::int64_t module = 0; // heap calls the module made while armed
    std::int64_t host = 0;   // heap calls the host's own code made while armed (not the module's fault)
};

// Starts watching the loaded module whose path ends in `binary` (a bundle folder and the shared object or
// DLL inside it, which tells the VST3 build from the LV2 one). False, with a reason, when
// it is not loaded or cannot be watched.
bool watchModule(const std::string& binary, std::string& whyNot);

// While one is alive, heap calls on the constructing thread are counted.
struct Armed
{
    Armed();
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

Counts counts();
void resetCounts();

// Where the module's counted calls came from, for the failure message: on Linux the first one's
// symbolised backtrace, on Windows each calling place in the module (an offset for addr2line) with its
// count. Empty when there were none.
std::string whereModuleCalled();
} // namespace audiothread
