#pragma once

#include <cmath>
#include <cstdint>

// Arithmetic shared by every stage of the engine.
namespace engine_math
{
constexpr double defaultSampleRate = 48000.0;

inline double validSampleRate(double fs) { return fs > 0.0 ? fs : defaultSampleRate; }

// One-pole smoothing coefficient for a time constant of tau seconds.
inline double onePoleCoefficient(double tauSeconds, double fs)
{
    if (fs <= 0.0)
        return 1.0;
    return 1.0 - std::exp(-1.0 / (tauSeconds * fs));
}

// One step of a one-pole smoother toward `target` with coefficient k. The exact form is the reference;
// the fast form is the same step rearranged, value * keep + target * k with keep = 1 - k, so that the
// previous value meets one product and one sum on its way to the next (the latency of a recursion). The
// two differ by rounding only.
template <bool Fast> inline double onePoleStep(double value, double target, double k, double keep)
{
    if constexpr (Fast)
        return value * keep + target * k;
    else
        return value + (target - value) * k;
}

// x > y ? ifGreater : otherwise, without a branch: the comparison of a recursion that follows a noisy
// signal goes either way at random, and a mispredicted branch costs more than computing both sides.
// A mask on a two-lane vector keeps GCC from turning the choice back into a jump.
inline double pickIfGreater(double x, double y, double ifGreater, double otherwise)
{
    typedef double Pair __attribute__((vector_size(16)));
    typedef int64_t PairMask __attribute__((vector_size(16)));
    const PairMask greater = Pair{x, 0.0} > Pair{y, 0.0};
    return (greater ? Pair{ifGreater, 0.0} : Pair{otherwise, 0.0})[0];
}

inline double amplitudeToDb(double a) { return a > 1e-12 ? 20.0 * std::log10(a) : -240.0; }

inline double dbToAmplitude(double db) { return std::pow(10.0, db / 20.0); }

// BS.1770 loudness of a (weighted) mean square.
inline double powerToLufs(double p) { return p > 1e-20 ? 10.0 * std::log10(p) - 0.691 : -120.0; }
} // namespace engine_math
