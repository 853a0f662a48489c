/*
 * Pins the decibel and loudness conversions with their floors, the sample-rate fallback, and a
 * one-pole coefficient through its step response.
 */
#include "EngineMath.h"

#include <gtest/gtest.h>
#include <cmath>

TEST(EngineMath, FloorsAndConversions)
{
    EXPECT_DOUBLE_EQ(engine_math::amplitudeToDb(1.0), 0.0);
    EXPECT_DOUBLE_EQ(engine_math::amplitudeToDb(1e-12), -240.0);
    EXPECT_DOUBLE_EQ(engine_math::amplitudeToDb(0.0), -240.0);
    EXPECT_DOUBLE_EQ(engine_math::powerToLufs(1.0), -0.691);
    // Without the floor this would be -0.691 - 200 = -200.691.
    EXPECT_DOUBLE_EQ(engine_math::powerToLufs(1e-20), -120.0);
    EXPECT_DOUBLE_EQ(engine_math::validSampleRate(0.0), 48000.0);
    EXPECT_DOUBLE_EQ(engine_math::validSampleRate(-1.0), 48000.0);
}

TEST(EngineMath, OnePoleCoefficientReachesOneMinusOneOverEAfterTau)
{
    const double fs = 48000.0;
    const double c = engine_math::onePoleCoefficient(0.01, fs);
    double y = 0.0;
    // 480 steps at 48 kHz last 0.01 s, one time constant; each multiplies the remaining gap by 1 -
    // c.
    for (int i = 0; i < 480; ++i)
        y += (1.0 - y) * c;
    EXPECT_NEAR(y, 1.0 - std::exp(-1.0), 1e-9);
    // With coefficient 1, y lands on its target in one step.
    EXPECT_DOUBLE_EQ(engine_math::onePoleCoefficient(0.01, 0.0), 1.0);
}
