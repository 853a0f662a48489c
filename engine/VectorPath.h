#pragma once

#include <cstdint>

// The builds ("paths") of the engine's vectorised kernels and which one this CPU runs. Each kernel is
// compiled once per path, with the path's instruction set; a stage (TruePeakDetector, KWeightingFilter)
// looks up its table of kernels when it is constructed and in prepare(), so the audio thread only
// calls through a pointer: no CPU check, lock or guard variable per sample. The engine is compiled
// with -ffp-contract=off, so every path computes bit for bit what the baseline computes.
//
// This replaces GCC's target_clones, which needs ifunc and so cannot build for Windows (PE).
enum class VectorPath : int32_t
{
    baseline,  // x86-64 as the build targets it (SSE2): runs on every x86-64 CPU
    x86_64_v3, // x86-64-v3: AVX2, FMA, BMI1/2, F16C, LZCNT, MOVBE, and AVX state enabled by the OS
    x86_64_v4, // x86-64-v4: x86-64-v3 and AVX-512 F, BW, CD, DQ, VL, with the AVX-512 state enabled by the OS
};

namespace vector_path
{
constexpr int32_t count = 3;
// Every path, slowest first.
constexpr VectorPath all[count] = {VectorPath::baseline, VectorPath::x86_64_v3, VectorPath::x86_64_v4};

const char* name(VectorPath path);
// Whether this CPU and OS can run the path (the baseline always).
bool isSupported(VectorPath path);
// The fastest path this CPU and OS support.
VectorPath fastest();
// The path a stage constructed or prepared now uses: fastest(), unless a test forces another.
VectorPath selected();

// The entry for the selected path of a table with one entry per path, in the order of `all`.
template <typename Kernels> const Kernels& select(const Kernels (&tables)[count])
{
    return tables[static_cast<int32_t>(selected())];
}

// Test hook, never used by the product: while an instance lives, stages constructed or prepared use
// `path` instead of fastest() (the baseline if this CPU cannot run `path`). Not thread-safe: for
// single-threaded tests.
class ForcedPathForTesting
{
public:
    explicit ForcedPathForTesting(VectorPath path);
    ~ForcedPathForTesting();
    ForcedPathForTesting(const ForcedPathForTesting&) = delete;
    ForcedPathForTesting& operator=(const ForcedPathForTesting&) = delete;

private:
    int32_t previous;
};
} // namespace vector_path

// Compiles a set of kernels once per path. KERNELS(TARGET) is a macro that defines functions, each
// declared with TARGET in front; they are defined in namespace baseline_path with the build's own
// instruction set, in namespace x86_64_v3_path for x86-64-v3 and in x86_64_v4_path for x86-64-v4. Helpers the kernels call should be
// `inline __attribute__((always_inline))`, so each path compiles them for its own instruction set.
#define TIDEMARK_KERNELS_FOR_EVERY_VECTOR_PATH(KERNELS)                                                      \
    namespace baseline_path                                                                                  \
    {                                                                                                        \
    KERNELS(/* the build's flags */)                                                                         \
    }                                                                                                        \
    namespace x86_64_v3_path                                                                                 \
    {                                                                                                        \
    KERNELS(__attribute__((target("arch=x86-64-v3"))))                                                       \
    }                                                                                                        \
    namespace x86_64_v4_path                                                                                 \
    {                                                                                                        \
    KERNELS(__attribute__((target("arch=x86-64-v4"))))                                                       \
    }

// A constant with one value per path, seen by each path's kernels as `name`: defines it in the three
// path namespaces (invoke it where the kernels are compiled, before them).
#define TIDEMARK_CONSTANT_FOR_EVERY_VECTOR_PATH(type, name, baselineValue, v3Value, v4Value)                    \
    namespace baseline_path                                                                                  \
    {                                                                                                        \
    constexpr type name = baselineValue;                                                                     \
    }                                                                                                        \
    namespace x86_64_v3_path                                                                                 \
    {                                                                                                        \
    constexpr type name = v3Value;                                                                           \
    }                                                                                                        \
    namespace x86_64_v4_path                                                                                 \
    {                                                                                                        \
    constexpr type name = v4Value;                                                                           \
    }

// The initialisers of a table with one entry per path, for vector_path::select: ENTRY(path, ns) gives
// the entry of VectorPath `path` from the kernels in namespace `ns`.
#define TIDEMARK_KERNEL_TABLE_FOR_EVERY_VECTOR_PATH(ENTRY)                                                   \
    {                                                                                                        \
        ENTRY(VectorPath::baseline, baseline_path), ENTRY(VectorPath::x86_64_v3, x86_64_v3_path),            \
            ENTRY(VectorPath::x86_64_v4, x86_64_v4_path)                                                     \
    }
