#pragma once

#include <cstring>

// Unaligned loads and stores of GCC vector types for the kernels of every vector path. Forced inline,
// so each path compiles them with its own instruction set.
// The vectors never cross a non-inlined call boundary, so the ABI of passing them does not matter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace vector_memory
{
template <typename Vec, typename Scalar> inline __attribute__((always_inline)) Vec load(const Scalar* p)
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vec, typename Scalar> inline __attribute__((always_inline)) void store(Scalar* p, const Vec& v)
{
    std::memcpy(p, &v, sizeof v);
}
} // namespace vector_memory
#pragma GCC diagnostic pop
