// The vectorised exp and log against the standard library: the error bound over the ranges the engine
// feeds them, the same bits on every vector path and in every array position, and the exact mode.
#include "EveryVectorPath.h"
#include "VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
enum class Function
{
    exp,
    log
};

struct RangeCase
{
    const char* what;
    Function function;
    double low, high;
    bool logarithmicSpread; // arguments spread evenly in log(x) rather than in x
    double relativeBound;
};

// The ranges the engine uses (gains in nepers; K-weighted powers floored at 1e-20), and the whole domain.
const RangeCase rangeCases[] = {
    {"exp of leveler and transient gains (-60..+60 dB)", Function::exp, -6.91, 6.91, false, 4e-16},
    {"exp over its whole domain", Function::exp, -700.0, 700.0, false, 4e-16},
    {"exp near 0", Function::exp, -1e-6, 1e-6, false, 4e-16},
    {"log of follower powers (1e-20..1e4)", Function::log, 1e-20, 1e4, true, 5e-16},
    {"log near 1", Function::log, 0.5, 2.0, false, 5e-16},
    {"log of tiny and huge normals", Function::log, 1e-300, 1e300, true, 5e-16},
};

std::vector<double> arguments(const RangeCase& range, size_t count)
{
    std::mt19937_64 random(20261215);
    std::vector<double> x(count);
    if (range.logarithmicSpread)
    {
        std::uniform_real_distribution<double> spread(std::log(range.low), std::log(range.high));
        for (double& v : x)
            v = std::exp(spread(random));
    }
    else
    {
        std::uniform_real_distribution<double> spread(range.low, range.high);
        for (double& v : x)
            v = spread(random);
    }
    return x;
}

std::vector<double> apply(const VectorMath& math, Function function, const std::vector<double>& x)
{
    std::vector<double> y(x.size());
    if (function == Function::exp)
        math.exp(x.data(), y.data(), static_cast<int32_t>(x.size()));
    else
        math.log(x.data(), y.data(), static_cast<int32_t>(x.size()));
    return y;
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

TEST(VectorMath, StaysWithinItsErrorBoundOverEveryRangeOnEveryPath)
{
    for (const VectorPath path : supportedVectorPaths())
    {
        SCOPED_TRACE(vector_path::name(path));
        const vector_path::ForcedPathForTesting forced(path);
        VectorMath math;
        math.prepare(false);
        ASSERT_EQ(math.getVectorPath(), path);
        for (const RangeCase& range : rangeCases)
        {
            SCOPED_TRACE(range.what);
            const std::vector<double> x = arguments(range, 200001);
            const std::vector<double> y = apply(math, range.function, x);
            double worst = 0.0;
            size_t worstAt = 0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const double expected = range.function == Function::exp ? std::exp(x[i]) : std::log(x[i]);
                const double error = expected == 0.0 ? std::fabs(y[i]) : std::fabs(y[i] - expected) / std::fabs(expected);
                if (!(error <= worst)) // a NaN result counts as the worst
                {
                    worst = error;
                    worstAt = i;
                }
            }
            EXPECT_LE(worst, range.relativeBound) << "at x = " << x[worstAt];
        }
    }
}

TEST(VectorMath, ExactValuesAndClampedArguments)
{
    VectorMath math;
    math.prepare(false);
    const std::vector<double> e = apply(math, Function::exp, {0.0, -0.0, 1000.0, -1000.0, 700.0, -700.0});
    EXPECT_EQ(e[0], 1.0);
    EXPECT_EQ(e[1], 1.0);
    EXPECT_TRUE(std::isfinite(e[2]));
    EXPECT_EQ(e[2], e[4]) << "arguments above 700 are taken as 700";
    EXPECT_GT(e[3], 0.0);
    EXPECT_EQ(e[3], e[5]) << "arguments below -700 are taken as -700";
    EXPECT_NEAR(e[4] / std::exp(700.0), 1.0, 4e-16);

    const std::vector<double> l = apply(math, Function::log, {1.0, 2.0, 0.5, 1e-20, 1024.0});
    EXPECT_EQ(l[0], 0.0);
    EXPECT_NEAR(l[1], std::log(2.0), 1e-16);
    EXPECT_NEAR(l[2], -std::log(2.0), 1e-16);
    EXPECT_NEAR(l[4], 10.0 * std::log(2.0), 2e-15);
}

// The product's results must not depend on the CPU or on how a block is cut into chunks.
TEST(VectorMath, EveryPathAndEveryArrayPositionGivesTheSameBits)
{
    for (const Function function : {Function::exp, Function::log})
    {
        const RangeCase& range = function == Function::exp ? rangeCases[1] : rangeCases[3];
        const std::vector<double> x = arguments(range, 4099);
        std::vector<double> baseline;
        {
            const vector_path::ForcedPathForTesting forced(VectorPath::baseline);
            VectorMath math;
            math.prepare(false);
            baseline = apply(math, function, x);
        }
        for (const VectorPath path : supportedVectorPaths())
        {
            SCOPED_TRACE(vector_path::name(path));
            const vector_path::ForcedPathForTesting forced(path);
            VectorMath math;
            math.prepare(false);
            const std::vector<double> whole = apply(math, function, x);
            int32_t mismatches = 0;
            for (size_t i = 0; i < x.size(); ++i)
                mismatches += sameBits(whole[i], baseline[i]) ? 0 : 1;
            EXPECT_EQ(mismatches, 0);
            // Every length from 1 to 17 at every offset: the tail goes through a padded vector.
            for (int32_t length = 1; length <= 17; ++length)
                for (size_t start = 0; start + static_cast<size_t>(length) <= 40; ++start)
                {
                    const std::vector<double> part(x.begin() + static_cast<std::ptrdiff_t>(start),
                                                   x.begin() + static_cast<std::ptrdiff_t>(start) + length);
                    const std::vector<double> got = apply(math, function, part);
                    for (int32_t i = 0; i < length; ++i)
                        ASSERT_TRUE(sameBits(got[static_cast<size_t>(i)], baseline[start + static_cast<size_t>(i)]))
                            << "length " << length << ", start " << start << ", element " << i;
                }
        }
    }
}

TEST(VectorMath, ExactModeIsTheStandardLibraryBitForBit)
{
    VectorMath math;
    math.prepare(true);
    ASSERT_TRUE(math.isExact());
    for (const Function function : {Function::exp, Function::log})
    {
        const std::vector<double> x = arguments(function == Function::exp ? rangeCases[0] : rangeCases[3], 1001);
        const std::vector<double> y = apply(math, function, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_TRUE(sameBits(y[i], function == Function::exp ? std::exp(x[i]) : std::log(x[i]))) << x[i];
    }
}
