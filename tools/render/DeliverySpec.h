#pragma once

#include <optional>
#include <string>
#include <vector>

// Delivery specifications a render can be judged against, and the verdict on a rendered file.
namespace delivery
{
struct Spec
{
    const char* name;
    double targetLufs;
    double toleranceLu;
    double maxTruePeakDbtp;
    const char* source; // where the figures come from, for --help and the README
};

// Every spec the tool knows, in the order --help lists them.
const std::vector<Spec>& specs();
const Spec* findSpec(const std::string& name);

// What the output is judged on: a spec's figures, overridden or extended from the command line. A
// criterion without a value is not judged.
struct Limits
{
    std::string specName;                 // empty without --spec
    std::optional<double> targetLufs;     // the spec's, or the render's target when only --tolerance is given
    std::optional<double> toleranceLu;
    std::optional<double> maxTruePeakDbtp;
    std::optional<double> maxLoudnessRangeLu;
    std::optional<double> maxShortTermLufs;

    bool any() const { return toleranceLu || maxTruePeakDbtp || maxLoudnessRangeLu || maxShortTermLufs; }
};

struct Criterion
{
    std::string name;  // "integrated loudness", "true peak", ...
    double measured;   // -inf or the meter's floor for silence
    std::string limit; // "-23.0 ±0.5 LU", "≤ -1.0 dBTP"
    std::string unit;
    bool pass;
};

struct Verdict
{
    std::string specName;
    std::vector<Criterion> criteria;

    bool judged() const { return !criteria.empty(); }
    bool pass() const;
};

// The measured figures a verdict reads.
struct Measured
{
    double integratedLufs, loudnessRangeLu, truePeakDbtp, maxShortTermLufs;
};

Verdict judge(const Limits& limits, const Measured& measured);
} // namespace delivery
