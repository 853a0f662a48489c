#include "RenderVerdict.h"

#include "NormalizeSearch.h"

#include <cmath>
#include <cstdio>

namespace render_verdict
{
// What the output (or, with --measure, the input) is judged on.
delivery::Limits limitsFor(const RenderOptions& o, double renderTarget)
{
    delivery::Limits limits;
    limits.specName = o.specName;
    if (const auto* spec = delivery::findSpec(o.specName))
    {
        limits.targetLufs = spec->targetLufs;
        limits.toleranceLu = spec->toleranceLu;
        limits.maxTruePeakDbtp = spec->maxTruePeakDbtp;
    }
    if (o.tolerance)
    {
        limits.toleranceLu = o.tolerance;
        if (!limits.targetLufs)
            limits.targetLufs = renderTarget;
    }
    if (o.maxTruePeak)
        limits.maxTruePeakDbtp = o.maxTruePeak;
    if (o.maxLoudnessRange)
        limits.maxLoudnessRangeLu = o.maxLoudnessRange;
    if (o.maxShortTerm)
        limits.maxShortTermLufs = o.maxShortTerm;
    return limits;
}

std::vector<std::string> reasonsFor(const RenderReport& r, const delivery::Limits& limits, double target,
                                    const EngineSettings& settings, bool aimAtRangeEnd)
{
    std::vector<std::string> reasons;
    char line[320];
    const double duration = r.durationSeconds();
    if (duration < 0.4)
    {
        std::snprintf(line, sizeof(line),
                      "the programme is %.2f s long: integrated loudness needs at least 0.4 s (one gating block)",
                      duration);
        return {line};
    }
    if (!(r.input.integratedLufs > -119.999))
        return {"the programme is silent: nothing reaches the -70 LUFS gate"};

    const double output = r.measureOnly ? r.input.integratedLufs : r.output.integratedLufs;
    const double window = limits.toleranceLu.value_or(0.1);
    const double needed = r.input.integratedLufs - target; // > 0: a cut
    if (!r.measureOnly && output > target + window && r.levelerAtMaxCutShare > 0.5)
    {
        const double raise = std::ceil(needed + 0.5);
        std::snprintf(line, sizeof(line),
                      "the leveler sat at its Max Cut of %.0f dB for %.0f %% of the programme; it needed about "
                      "%.1f dB: %s",
                      settings.maxCut, 100.0 * r.levelerAtMaxCutShare, needed,
                      raise <= 24.0 ? ("raise --max-cut to " + std::to_string(static_cast<int>(raise))).c_str()
                                    : "more than the largest Max Cut (24 dB): lower the input first");
        reasons.push_back(line);
    }
    if (!r.measureOnly && output < target - window && r.levelerAtMaxBoostShare > 0.5)
    {
        const double raise = std::ceil(-needed + 0.5);
        std::snprintf(line, sizeof(line),
                      "the leveler sat at its Max Boost of %.0f dB for %.0f %% of the programme; it needed about "
                      "%.1f dB: %s",
                      settings.maxBoost, 100.0 * r.levelerAtMaxBoostShare, -needed,
                      raise <= 24.0 ? ("raise --max-boost to " + std::to_string(static_cast<int>(raise))).c_str()
                                    : "more than the largest Max Boost (24 dB): raise the input first");
        reasons.push_back(line);
    }
    if (!r.measureOnly && output < target - window && r.limiterActiveShare > 0.5)
    {
        std::snprintf(line, sizeof(line),
                      "the limiter held the true peak under its %.1f dBTP ceiling, taking more than 1 dB for %.0f %% "
                      "of the programme: the target leaves this material too little headroom",
                      settings.ceiling, 100.0 * r.limiterActiveShare);
        reasons.push_back(line);
    }
    if (aimAtRangeEnd)
        reasons.push_back(output > target ? "the re-aimed target reached the end of its range (-36 LUFS)"
                                          : "the re-aimed target reached the end of its range (-6 LUFS)");
    const double peak = r.measureOnly ? r.input.truePeakDbtp : r.output.truePeakDbtp;
    if (limits.maxTruePeakDbtp && peak > *limits.maxTruePeakDbtp + 1e-9)
    {
        if (r.measureOnly || !settings.limiterOn || settings.bypass)
            std::snprintf(line, sizeof(line), "the true peak of %.2f dBTP is above %.1f dBTP with the limiter off",
                          peak, *limits.maxTruePeakDbtp);
        else
            std::snprintf(line, sizeof(line),
                          "the limiter let the true peak reach %.2f dBTP with its ceiling at %.2f dBTP (dense "
                          "material passes a little): lower --ceiling, or use --normalize",
                          peak, settings.ceiling);
        reasons.push_back(line);
    }
    return reasons;
}

bool judge(const RenderOptions& o, const delivery::Limits& limits, double requestedTarget,
           const EngineSettings& engineSettings, bool aimAtRangeEnd, RenderReport& report)
{
    // On the input with --measure, else on the output samples as written.
    if (o.measure)
        report.verdict = delivery::judge(limits, {report.input.integratedLufs, report.input.loudnessRangeLu,
                                                  report.input.truePeakDbtp, report.qcInput.maxShortTermLufs});
    else
        report.verdict = delivery::judge(limits, {report.qcOutput.integratedLufs, report.qcOutput.loudnessRangeLu,
                                                  report.output.truePeakDbtp, report.qcOutput.maxShortTermLufs});
    if (o.normalize)
        report.verdict.criteria.push_back(
            {"normalize landing", report.output.integratedLufs,
             [&] {
                 char text[64];
                 std::snprintf(text, sizeof(text), "%.1f \u00b1%.1f LU in %d passes", requestedTarget,
                               NormalizeSearch::windowLu, NormalizeSearch::maxPasses);
                 return std::string(text);
             }(),
             "LUFS", report.normalize.landed});
    const bool checkFailed = report.verdict.judged() && !report.verdict.pass();
    if (checkFailed || (o.normalize && !report.normalize.landed))
        report.reasons = reasonsFor(report, limits, limits.targetLufs.value_or(requestedTarget), engineSettings,
                                    aimAtRangeEnd);
    return checkFailed;
}
} // namespace render_verdict
