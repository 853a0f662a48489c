#pragma once

#include "VectorPath.h"

#include <cstdint>

// exp and log of whole arrays in double precision, vectorised per VectorPath (two, four or eight
// lanes). Used where a stage's arguments for a chunk of samples are known before the per-sample
// recursion that needs the results.
//
// Accuracy (measured by the tests against the standard library over the ranges the engine uses):
// - exp(x) for -700 <= x <= 700: relative error below 4e-16 (about two units in the last place).
//   Arguments outside that range are clamped to it.
// - log(x) for positive, normal, finite x: relative error below 5e-16. Zero, negative, subnormal and
//   non-finite x are outside the domain.
// exp(0) is exactly 1 and log(1) exactly 0.
// Each element is computed alone by the same operations on every path and in every lane (no FMA
// contraction), so the results do not depend on the path, the array length or the element's position.
//
// With `exact` set, every element comes from std::exp / std::log instead: the bit-exact reference.
class VectorMath
{
public:
    // Uses the kernels of vector_path::selected(), chosen again by prepare().
    VectorMath();
    void prepare(bool exact);

    void exp(const double* x, double* y, int32_t count) const;
    void log(const double* x, double* y, int32_t count) const;

    bool isExact() const { return exact; }
    VectorPath getVectorPath() const;

    struct Kernels;

private:
    const Kernels* kernels;
    bool exact = false;
};
