#include "VectorPath.h"

namespace
{
// The path forced by a test (ForcedPathForTesting), or -1. Constant-initialised: valid before any
// dynamic initialisation, so a stage constructed during static initialisation reads it safely.
int32_t forcedPath = -1;

// libgcc (also MinGW's) reads CPUID and the OS-enabled register state (XGETBV) once per process, at
// load time or on the first __builtin_cpu_init(), and caches the result; later calls only return.
// "x86-64-v3" is GCC's own test of the whole level (GCC 12 and later): AVX2, FMA, BMI1, BMI2, F16C,
// LZCNT and MOVBE, with AVX counted only when the OS saves the YMM state. "x86-64-v4" adds AVX-512 F,
// BW, CD, DQ and VL, counted only when the OS saves the ZMM and mask state.
bool cpuRunsX86_64_v3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") != 0;
}

bool cpuRunsX86_64_v4()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v4") != 0;
}
} // namespace

namespace vector_path
{
const char* name(VectorPath path)
{
    switch (path)
    {
    case VectorPath::baseline:
        return "baseline";
    case VectorPath::x86_64_v3:
        return "x86-64-v3";
    case VectorPath::x86_64_v4:
        return "x86-64-v4";
    }
    return "unknown";
}

bool isSupported(VectorPath path)
{
    switch (path)
    {
    case VectorPath::baseline:
        return true;
    case VectorPath::x86_64_v3:
        return cpuRunsX86_64_v3();
    case VectorPath::x86_64_v4:
        return cpuRunsX86_64_v4();
    }
    return false;
}

VectorPath fastest()
{
    for (int32_t i = count - 1; i > 0; --i)
        if (isSupported(all[i]))
            return all[i];
    return VectorPath::baseline;
}

VectorPath selected()
{
    return forcedPath >= 0 ? static_cast<VectorPath>(forcedPath) : fastest();
}

ForcedPathForTesting::ForcedPathForTesting(VectorPath path) : previous(forcedPath)
{
    // An unsupported path would crash with an illegal instruction: run the baseline instead, which
    // the tests then see through the stage's getVectorPath().
    forcedPath = static_cast<int32_t>(isSupported(path) ? path : VectorPath::baseline);
}

ForcedPathForTesting::~ForcedPathForTesting()
{
    forcedPath = previous;
}
} // namespace vector_path
