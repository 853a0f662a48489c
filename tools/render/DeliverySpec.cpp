#include "DeliverySpec.h"

#include <cmath>
#include <cstdio>

namespace delivery
{
const std::vector<Spec>& specs()
{
    static const std::vector<Spec> table = {
        {"ebu-r128", -23.0, 0.5, -1.0,
         "EBU R 128 (2020): -23 LUFS, maximum true peak -1 dBTP; EBU Tech 3344: +/-0.5 LU where the "
         "target can be met exactly (file-based programmes)"},
        {"ebu-r128-live", -23.0, 1.0, -1.0,
         "EBU R 128 (2020): the +/-1.0 LU tolerance for live programmes where +/-0.5 LU cannot be met"},
        {"atsc-a85", -24.0, 2.0, -2.0,
         "ATSC A/85:2013: target -24 LKFS, the +/-2 dB tolerance of its compliance guidance, maximum true "
         "peak -2 dBTP"},
        {"streaming", -14.0, 1.0, -1.0,
         "the -14 LUFS reference level music streaming services normalise to, with the -1 dBTP headroom "
         "they ask of masters"},
        {"atmos", -18.0, 1.0, -1.0,
         "Dolby Atmos music delivery: -18 LKFS integrated, true peak no higher than -1 dBTP"},
    };
    return table;
}

const Spec* findSpec(const std::string& name)
{
    for (const auto& s : specs())
        if (name == s.name)
            return &s;
    return nullptr;
}

bool Verdict::pass() const
{
    for (const auto& c : criteria)
        if (!c.pass)
            return false;
    return true;
}

namespace
{
std::string format(const char* pattern, double a, double b = 0.0)
{
    char text[96];
    std::snprintf(text, sizeof(text), pattern, a, b);
    return text;
}

// Readings at the meters' floors mean silence: they never pass a window around a target.
bool silent(double lufs) { return !(lufs > -119.999); }
} // namespace

Verdict judge(const Limits& limits, const Measured& m)
{
    Verdict v;
    v.specName = limits.specName;
    if (limits.toleranceLu && limits.targetLufs)
    {
        const bool pass = !silent(m.integratedLufs) &&
                          std::abs(m.integratedLufs - *limits.targetLufs) <= *limits.toleranceLu + 1e-9;
        v.criteria.push_back({"integrated loudness", m.integratedLufs,
                              format("%.1f \u00b1%.1f LU", *limits.targetLufs, *limits.toleranceLu), "LUFS", pass});
    }
    if (limits.maxTruePeakDbtp)
        v.criteria.push_back({"true peak", m.truePeakDbtp, format("\u2264 %.1f dBTP", *limits.maxTruePeakDbtp),
                              "dBTP", m.truePeakDbtp <= *limits.maxTruePeakDbtp + 1e-9});
    if (limits.maxLoudnessRangeLu)
        v.criteria.push_back({"loudness range", m.loudnessRangeLu,
                              format("\u2264 %.1f LU", *limits.maxLoudnessRangeLu), "LU",
                              m.loudnessRangeLu <= *limits.maxLoudnessRangeLu + 1e-9});
    if (limits.maxShortTermLufs)
        v.criteria.push_back({"max short-term loudness", m.maxShortTermLufs,
                              format("\u2264 %.1f LUFS", *limits.maxShortTermLufs), "LUFS",
                              m.maxShortTermLufs <= *limits.maxShortTermLufs + 1e-9});
    return v;
}
} // namespace delivery
