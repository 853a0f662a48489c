#include "VectorMath.h"

#include "VectorMemory.h"

#include <cmath>
#include <cstring>

// The helper vectors never cross a non-inlined call boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
// Helpers are forced inline so the kernels of each vector path below compile them for its instruction set.
#define VM_INLINE inline __attribute__((always_inline))

typedef double Vec2d __attribute__((vector_size(16)));
typedef double Vec4d __attribute__((vector_size(32)));
typedef double Vec8d __attribute__((vector_size(64)));
typedef int64_t Vec2i __attribute__((vector_size(16)));
typedef int64_t Vec4i __attribute__((vector_size(32)));
typedef int64_t Vec8i __attribute__((vector_size(64)));
typedef uint64_t Vec2u __attribute__((vector_size(16)));
typedef uint64_t Vec4u __attribute__((vector_size(32)));
typedef uint64_t Vec8u __attribute__((vector_size(64)));

template <int32_t Lanes> struct Lane;
template <> struct Lane<2>
{
    using D = Vec2d;
    using I = Vec2i;
    using U = Vec2u;
};
template <> struct Lane<4>
{
    using D = Vec4d;
    using I = Vec4i;
    using U = Vec4u;
};
template <> struct Lane<8>
{
    using D = Vec8d;
    using I = Vec8i;
    using U = Vec8u;
};

constexpr double log2e = 1.4426950408889634074;
// ln 2 split so that k * ln2High is exact for |k| < 2^21 (its low 21 bits are zero).
constexpr double ln2High = 6.93147180369123816490e-01;
constexpr double ln2Low = 1.90821492927058770002e-10;
// Adding it rounds a double of magnitude below 2^51 to an integer, held in the low mantissa bits.
constexpr double roundingShifter = 6755399441055744.0; // 1.5 * 2^52
constexpr double sqrtTwo = 1.41421356237309504880;

// e^x = 2^k e^r with k = round(x / ln 2), |r| <= ln 2 / 2; e^r from its Taylor series to r^13, whose
// remainder is below 4e-18 relative.
template <int32_t Lanes> VM_INLINE typename Lane<Lanes>::D expLanes(const typename Lane<Lanes>::D& argument)
{
    using D = typename Lane<Lanes>::D;
    using I = typename Lane<Lanes>::I;
    const D low = D{} - 700.0, high = D{} + 700.0;
    D x = argument < low ? low : argument;
    x = x > high ? high : x;
    const D shifter = D{} + roundingShifter;
    const D t = x * log2e + shifter;
    const D k = t - shifter;
    const I ki = reinterpret_cast<I>(t) - reinterpret_cast<I>(shifter);
    const D r = (x - k * ln2High) - k * ln2Low;
    D p = D{} + 1.0 / 6227020800.0; // 1 / 13!
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    const I scale = (ki + 1023) << 52;
    return p * reinterpret_cast<D>(scale);
}

// log x = e ln 2 + log m with x = m 2^e, sqrt(1/2) <= m < sqrt(2); log m = 2 atanh(s), s = (m - 1) / (m + 1),
// |s| <= 0.172, from its series to s^21, whose remainder is below 1e-18 relative.
template <int32_t Lanes> VM_INLINE typename Lane<Lanes>::D logLanes(const typename Lane<Lanes>::D& x)
{
    using D = typename Lane<Lanes>::D;
    using I = typename Lane<Lanes>::I;
    using U = typename Lane<Lanes>::U;
    const U bits = reinterpret_cast<U>(x);
    I e = reinterpret_cast<I>(bits >> 52) - 1023;
    D m = reinterpret_cast<D>((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    const I above = m > sqrtTwo; // all bits set where true
    m = above ? m * 0.5 : m;
    e -= above;
    const D f = m - 1.0;
    const D s = f / (f + 2.0);
    const D z = s * s;
    D p = D{} + 1.0 / 21.0;
    p = p * z + 1.0 / 19.0;
    p = p * z + 1.0 / 17.0;
    p = p * z + 1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z + 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z + 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z + 1.0 / 3.0;
    const D twoS = s + s;
    const D logM = twoS + twoS * (z * p);
    const D shifter = D{} + roundingShifter;
    const D ed = reinterpret_cast<D>(reinterpret_cast<I>(shifter) + e) - shifter;
    return ed * ln2High + (logM + ed * ln2Low);
}

// Whole vectors, then the rest through one zero-padded vector computed the same way.
enum class Function
{
    exp,
    log
};

template <int32_t Lanes, Function function>
VM_INLINE typename Lane<Lanes>::D applyLanes(const typename Lane<Lanes>::D& v)
{
    if constexpr (function == Function::exp)
        return expLanes<Lanes>(v);
    else
        return logLanes<Lanes>(v);
}

template <int32_t Lanes, Function function> VM_INLINE void mapArray(const double* x, double* y, int32_t count)
{
    using D = typename Lane<Lanes>::D;
    int32_t i = 0;
    for (; i + Lanes <= count; i += Lanes)
    {
        vector_memory::store(y + i, applyLanes<Lanes, function>(vector_memory::load<D>(x + i)));
    }
    if (i < count)
    {
        D v = D{} + 1.0;
        std::memcpy(&v, x + i, sizeof(double) * static_cast<size_t>(count - i));
        v = applyLanes<Lanes, function>(v);
        std::memcpy(y + i, &v, sizeof(double) * static_cast<size_t>(count - i));
    }
}

// Doubles per vector of each path's instruction set.
TIDEMARK_CONSTANT_FOR_EVERY_VECTOR_PATH(int32_t, doubleLanes, 2, 4, 8)

#define VECTOR_MATH_KERNELS(TARGET)                                                                          \
    TARGET void expArray(const double* x, double* y, int32_t count)                                         \
    {                                                                                                        \
        mapArray<doubleLanes, Function::exp>(x, y, count);                                                  \
    }                                                                                                        \
    TARGET void logArray(const double* x, double* y, int32_t count)                                         \
    {                                                                                                        \
        mapArray<doubleLanes, Function::log>(x, y, count);                                                  \
    }

TIDEMARK_KERNELS_FOR_EVERY_VECTOR_PATH(VECTOR_MATH_KERNELS)
} // namespace

struct VectorMath::Kernels
{
    VectorPath path;
    decltype(&baseline_path::expArray) exp;
    decltype(&baseline_path::logArray) log;
};

namespace
{
#define VECTOR_MATH_KERNEL_ENTRY(path, ns)                                                                   \
    {                                                                                                        \
        path, &ns::expArray, &ns::logArray                                                                   \
    }

constexpr VectorMath::Kernels kernelTables[vector_path::count] =
    TIDEMARK_KERNEL_TABLE_FOR_EVERY_VECTOR_PATH(VECTOR_MATH_KERNEL_ENTRY);
} // namespace

VectorMath::VectorMath() : kernels(&vector_path::select(kernelTables))
{
}

void VectorMath::prepare(bool shouldBeExact)
{
    kernels = &vector_path::select(kernelTables);
    exact = shouldBeExact;
}

VectorPath VectorMath::getVectorPath() const
{
    return kernels->path;
}

void VectorMath::exp(const double* x, double* y, int32_t count) const
{
    if (exact)
        for (int32_t i = 0; i < count; ++i)
            y[i] = std::exp(x[i]);
    else
        kernels->exp(x, y, count);
}

void VectorMath::log(const double* x, double* y, int32_t count) const
{
    if (exact)
        for (int32_t i = 0; i < count; ++i)
            y[i] = std::log(x[i]);
    else
        kernels->log(x, y, count);
}
