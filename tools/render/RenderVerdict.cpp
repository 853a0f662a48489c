#include "RenderVerdict.h"

#include "ContentProfile.h"
#include "NormalizeSearch.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace render_verdict
{
namespace
{
const char* const integratedCriterion = "integrated loudness";
const char* const truePeakCriterion = "true peak";
const char* const rangeCriterion = "loudness range";
const char* const shortTermCriterion = "max short-term loudness";
const char* const landingCriterion = "normalize landing";

std::string printed(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof(text), pattern, args);
    va_end(args);
    return text;
}

std::string profileName(int index)
{
    const auto names = profileNames();
    return index >= 0 && index < names.size() ? names[index].toStdString() : names[ContentProfile::universalIndex].toStdString();
}
} // namespace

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

bool judge(const RenderOptions& o, const delivery::Limits& limits, double requestedTarget, RenderReport& report)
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
            {landingCriterion, report.output.integratedLufs,
             printed("%.1f \u00b1%.1f LU in %d passes", requestedTarget, NormalizeSearch::windowLu,
                     NormalizeSearch::maxPasses),
             "LUFS", report.normalize.landed});
    return report.verdict.judged() && !report.verdict.pass();
}

std::vector<Reason> reasonsFor(const RenderOptions& o, const RenderReport& r, const delivery::Limits& limits,
                               double target, double aim, const EngineSettings& settings,
                               const std::vector<std::string>& searchFindings)
{
    const std::vector<std::string> loudnessCriteria{integratedCriterion, landingCriterion};
    std::vector<std::string> allCriteria;
    for (const auto& c : r.verdict.criteria)
        allCriteria.push_back(c.name);
    const double duration = r.durationSeconds();
    if (duration < 0.4)
        return {{printed("the programme is %.2f s long: integrated loudness needs at least 0.4 s (one gating block)",
                         duration),
                 allCriteria,
                 {}}};
    if (!(r.input.integratedLufs > -119.999) || !(r.qcInput.integratedLufs > -70.0))
        return {{"the programme is silent: nothing reaches the -70 LUFS gate", allCriteria, {}}};

    std::vector<Reason> reasons;
    const bool rendered = !r.measureOnly;
    const double output = r.measureOnly ? r.qcInput.integratedLufs : r.qcOutput.integratedLufs;
    const double window = o.normalize ? NormalizeSearch::windowLu : limits.toleranceLu.value_or(0.1);
    const bool low = output < target - window, high = output > target + window;
    const double entered = r.input.integratedLufs + r.trimDb; // what the plug-in was given
    const double wanted = target - entered;                    // > 0: a boost
    const double trimToTarget = std::round((target - r.qcInput.integratedLufs) * 10.0) / 10.0;
    // A trim to the target, where it differs from the one used.
    std::vector<Advice> trimAdvice;
    if (std::abs(trimToTarget - r.trimDb) > 0.5)
        trimAdvice.push_back({printed("--trim %.1f", trimToTarget), {}, trimToTarget});

    if (rendered && low && r.levelerGatedShare > NormalizeSearch::gateShutShare)
    {
        const auto& profile = ContentProfile::forIndex(settings.profile);
        reasons.push_back({printed("the programme sat under the leveler's gate at %.1f LUFS (the %.1f LUFS aim less "
                                   "the %s profile's %.0f LU, at least %.0f LUFS) for %.0f %% of its length, so the "
                                   "leveler held its gain; it entered the plug-in at %.1f LUFS",
                                   r.levelerGateLufs, aim, profileName(settings.profile).c_str(), profile.gateOffsetLu,
                                   profile.gateFloorLufs, 100.0 * r.levelerGatedShare, entered),
                           loudnessCriteria, trimAdvice});
    }
    // At its limit for most of the programme, or reaching it where the target asks for more than it has.
    const bool atMaxCut = r.levelerAtMaxCutShare > 0.5 || (-wanted > settings.maxCut && r.levelerMinDb <= -settings.maxCut + 0.1);
    const bool atMaxBoost =
        r.levelerAtMaxBoostShare > 0.5 || (wanted > settings.maxBoost && r.levelerMaxDb >= settings.maxBoost - 0.1);
    if (rendered && high && atMaxCut)
    {
        const double raise = std::ceil(-wanted + 0.5);
        Reason reason{printed("the leveler sat at its Max Cut of %.0f dB for %.0f %% of the programme; it needed about "
                              "%.1f dB to reach the target (the programme entered the plug-in at %.1f LUFS)",
                              settings.maxCut, 100.0 * r.levelerAtMaxCutShare, -wanted, entered),
                      loudnessCriteria,
                      {}};
        if (raise <= 24.0)
            reason.advice.push_back({printed("raise --max-cut to %.0f", raise),
                                     {{parameter_ids::maxCut, raise, "--max-cut"}},
                                     {}});
        reason.advice.insert(reason.advice.end(), trimAdvice.begin(), trimAdvice.end());
        reasons.push_back(reason);
    }
    if (rendered && low && atMaxBoost)
    {
        const double raise = std::ceil(wanted + 0.5);
        Reason reason{printed("the leveler sat at its Max Boost of %.0f dB for %.0f %% of the programme; it needed "
                              "about %.1f dB to reach the target (the programme entered the plug-in at %.1f LUFS)",
                              settings.maxBoost, 100.0 * r.levelerAtMaxBoostShare, wanted, entered),
                      loudnessCriteria,
                      {}};
        if (raise <= 24.0)
            reason.advice.push_back({printed("raise --max-boost to %.0f", raise),
                                     {{parameter_ids::maxBoost, raise, "--max-boost"}},
                                     {}});
        reason.advice.insert(reason.advice.end(), trimAdvice.begin(), trimAdvice.end());
        reasons.push_back(reason);
    }
    if (rendered && low && r.limiterActiveShare > 0.5)
        reasons.push_back({printed("the limiter held the true peak under its %.1f dBTP ceiling, taking more than 1 dB "
                                   "for %.0f %% of the programme: the target leaves this material too little headroom",
                                   settings.ceiling, 100.0 * r.limiterActiveShare),
                           loudnessCriteria,
                           {}});
    for (const auto& finding : searchFindings)
        reasons.push_back({finding, loudnessCriteria, {}});

    const double peak = r.measureOnly ? r.input.truePeakDbtp : r.output.truePeakDbtp;
    if (limits.maxTruePeakDbtp && peak > *limits.maxTruePeakDbtp + 1e-9)
    {
        const double excess = peak - *limits.maxTruePeakDbtp;
        if (r.measureOnly || !settings.limiterOn || settings.bypass)
            reasons.push_back({printed("the true peak of %.2f dBTP is above %.1f dBTP with the limiter off", peak,
                                       *limits.maxTruePeakDbtp),
                               {truePeakCriterion},
                               {}});
        else
        {
            // The ceiling the true peak needed, in the parameter's 0.1 dB steps with the margin --normalize uses.
            const double needed = std::max(-6.0, std::floor((settings.ceiling - excess - 0.05) * 10.0 + 1e-6) / 10.0);
            reasons.push_back({printed("the limiter let the true peak reach %.2f dBTP with its ceiling at %.2f dBTP "
                                       "(dense material passes a little): it needed a ceiling of %.1f dBTP",
                                       peak, settings.ceiling, needed),
                               {truePeakCriterion},
                               {Advice{printed("lower --ceiling to %.1f", needed),
                                       {{parameter_ids::ceiling, needed, "--ceiling"}},
                                       {}}}});
        }
    }

    // Every failed criterion gets at least one reason: what was measured where nothing above accounts for it.
    for (const auto& c : r.verdict.criteria)
    {
        if (c.pass)
            continue;
        const bool explained = std::any_of(reasons.begin(), reasons.end(), [&](const Reason& reason) {
            return std::find(reason.explains.begin(), reason.explains.end(), c.name) != reason.explains.end();
        });
        if (explained)
            continue;
        if (c.name == integratedCriterion || c.name == landingCriterion)
            reasons.push_back(
                {rendered ? printed("the output's integrated loudness is %.2f LUFS, %.2f LU from the %.1f LUFS target, "
                                    "with the leveler's gain between %+.1f and %+.1f dB (Max Boost %.0f, Max Cut %.0f "
                                    "dB)%s",
                                    c.measured, c.measured - target, target, r.levelerMinDb, r.levelerMaxDb,
                                    settings.maxBoost, settings.maxCut,
                                    o.normalize ? printed(" after %d passes", r.normalize.passes).c_str() : "")
                          : printed("the integrated loudness is %.2f LUFS, %.2f LU from the %.1f LUFS target",
                                    c.measured, c.measured - target, target),
                 {c.name},
                 {}});
        else if (c.name == rangeCriterion)
            reasons.push_back({printed("the %s's loudness range is %.1f LU, over the %.1f LU maximum%s",
                                       rendered ? "output" : "programme", c.measured,
                                       limits.maxLoudnessRangeLu.value_or(0.0),
                                       rendered ? printed(" (the input's is %.1f LU)", r.qcInput.loudnessRangeLu).c_str()
                                                : ""),
                               {c.name},
                               {}});
        else if (c.name == shortTermCriterion)
            reasons.push_back({printed("the %s's short-term loudness reached %.1f LUFS, over the %.1f LUFS maximum, "
                                       "with its integrated loudness at %.1f LUFS",
                                       rendered ? "output" : "programme", c.measured,
                                       limits.maxShortTermLufs.value_or(0.0), output),
                               {c.name},
                               {}});
        else
            reasons.push_back({printed("the %s measured %.2f %s against %s", c.name.c_str(), c.measured,
                                       c.unit.c_str(), c.limit.c_str()),
                               {c.name},
                               {}});
    }
    return reasons;
}
} // namespace render_verdict
