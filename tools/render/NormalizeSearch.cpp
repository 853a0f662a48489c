#include "NormalizeSearch.h"

#include "ContentProfile.h"
#include "HalcyraTidemarkProcessor.h"
#include "ParameterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using audio_file_io::PendingFile;
using render_stages::Failure;

namespace
{
// The "targetLufs" parameter's range.
constexpr double lowestAim = -36.0, highestAim = -6.0;
// A pass must improve the miss (plus the peak's excess) by more than this to count as a move.
constexpr double smallestMoveLu = 0.005;
} // namespace

NormalizeSearch::NormalizeSearch(const render_stages::PassSettings& s, const render_stages::ProgrammePass& p,
                                 const delivery::Limits& l, double target, int profile)
    : settings(s), pass(p), limits(l), requestedTarget(target), profileIndex(profile)
{
}

double NormalizeSearch::miss(double measured) const
{
    return std::abs(measured - requestedTarget);
}

double NormalizeSearch::excess(const RenderReport& r) const
{
    return limits.maxTruePeakDbtp ? std::max(0.0, r.output.truePeakDbtp - *limits.maxTruePeakDbtp) : 0.0;
}

bool NormalizeSearch::lands(const RenderReport& r) const
{
    return miss(r.output.integratedLufs) <= windowLu && excess(r) <= 1e-9;
}

// Landing on both counts first, then the smaller sum of the loudness miss and the peak excess.
bool NormalizeSearch::better(const RenderReport& a, const RenderReport& b) const
{
    if (lands(a) != lands(b))
        return lands(a);
    return score(a) < score(b);
}

double NormalizeSearch::shareUnderGate(const RenderReport& r, double aim) const
{
    // The first 400 ms fill the window; the trim is part of what the plug-in sees.
    const double gate = ContentProfile::forIndex(profileIndex).gateLufs(aim);
    size_t under = 0, counted = 0;
    for (size_t k = 3; k < r.inMomentaryLufs.size(); ++k)
    {
        const double seen = r.inMomentaryLufs[k] > -119.999f ? r.inMomentaryLufs[k] + r.trimDb : -120.0;
        under += seen < gate ? 1u : 0u;
        ++counted;
    }
    return counted > 0 ? static_cast<double>(under) / static_cast<double>(counted) : 0.0;
}

Failure NormalizeSearch::run(const juce::File& outFile, std::unique_ptr<HalcyraTidemarkProcessor>& processor,
                             std::unique_ptr<PendingFile>& pendingOut, RenderReport& report)
{
    char line[320];
    double aim = requestedTarget, ceiling = processor->getEngineSettings().ceiling;
    RenderReport last = report;
    std::vector<RenderReport::Pass> history{{aim, ceiling, report.output.integratedLufs, report.output.truePeakDbtp,
                                             report.levelerGatedShare}};
    int passes = 1, kept = 1;
    endings.clear();
    while (passes < maxPasses && !lands(last) && last.output.integratedLufs > -119.999)
    {
        const double lastMeasured = last.output.integratedLufs;
        double nextAim = miss(lastMeasured) <= windowLu
                             ? aim
                             : std::clamp(aim + (requestedTarget - lastMeasured), lowestAim, highestAim);
        // Raising the aim raises the gate with it: never so far that the gate holds most of the programme
        // out (a programme already held out gets no boost from a higher aim either). Lowered in 0.1 LU steps
        // to the highest aim that keeps it in.
        if (nextAim > aim && shareUnderGate(last, nextAim) > gateShutShare)
        {
            double capped = nextAim;
            while (capped > aim && shareUnderGate(last, capped) > gateShutShare)
                capped = std::max(aim, capped - 0.1);
            std::snprintf(line, sizeof(line),
                          "re-aiming at %.1f LUFS would have put %.0f %% of the programme under the leveler's gate "
                          "(%.1f LUFS); the aim went no higher than %.1f LUFS",
                          nextAim, 100.0 * shareUnderGate(last, nextAim),
                          ContentProfile::forIndex(profileIndex).gateLufs(nextAim), capped);
            endings.push_back(line);
            nextAim = capped;
        }
        // Down to the ceiling's 0.1 dB steps, so the parameter holds at least the excess plus the margin.
        const double nextCeiling =
            excess(last) > 0.0 ? std::clamp(std::floor((ceiling - excess(last) - 0.05) * 10.0 + 1e-6) / 10.0, -6.0, -0.1)
                               : ceiling;
        if (std::abs(nextAim - aim) < 0.05 && std::abs(nextCeiling - ceiling) < 0.005)
        {
            // Another pass would land the same.
            if (miss(lastMeasured) > windowLu && (nextAim <= lowestAim || nextAim >= highestAim))
            {
                std::snprintf(line, sizeof(line), "the re-aimed target reached the end of its range (%.0f LUFS)",
                              nextAim <= lowestAim ? lowestAim : highestAim);
                endings.push_back(line);
            }
            break;
        }
        ++passes;
        std::unique_ptr<HalcyraTidemarkProcessor> next;
        if (auto failure = settings.makeProcessor(nextAim, nextCeiling, next); failure.failed())
            return failure;
        aim = next->getEngineSettings().targetLufs; // as the parameters hold them
        ceiling = next->getEngineSettings().ceiling;
        auto nextPending = std::make_unique<PendingFile>(outFile, "-pass" + juce::String(passes));
        RenderReport nextReport;
        const std::string label = "pass " + std::to_string(passes);
        if (auto failure = pass.run(*next, nextPending.get(), label.c_str(), nextReport); failure.failed())
            return failure;
        history.push_back({aim, ceiling, nextReport.output.integratedLufs, nextReport.output.truePeakDbtp,
                           nextReport.levelerGatedShare});
        const bool moved = score(nextReport) < score(last) - smallestMoveLu;
        const double before = last.output.integratedLufs;
        last = nextReport;
        if (better(nextReport, report))
        {
            report = std::move(nextReport);
            pendingOut = std::move(nextPending);
            processor = std::move(next);
            kept = passes;
        }
        if (!moved && !lands(last))
        {
            std::snprintf(line, sizeof(line),
                          "pass %d, aimed at %.1f LUFS, %s (%.2f to %.2f LUFS against the %.1f LUFS "
                          "target%s): the search stopped and kept pass %d",
                          passes, aim,
                          std::abs(last.output.integratedLufs - before) < 0.01              ? "did not move the output"
                          : miss(last.output.integratedLufs) > miss(before) ? "moved the output away"
                                                                             : "did not bring the output closer",
                          before, last.output.integratedLufs, requestedTarget,
                          excess(last) > 0.0 ? ", with the true peak over the maximum" : "", kept);
            endings.push_back(line);
            break;
        }
    }
    if (lands(report))
        endings.clear();
    report.normalize = {true, passes, kept, aim, miss(report.output.integratedLufs) <= windowLu, std::move(history)};
    return {};
}
