#include "NormalizeSearch.h"

#include "HalcyraTidemarkProcessor.h"

#include <algorithm>
#include <cmath>

using audio_file_io::PendingFile;
using render_stages::Failure;

NormalizeSearch::NormalizeSearch(const render_stages::PassSettings& s, const render_stages::ProgrammePass& p,
                                 const delivery::Limits& l, double target)
    : settings(s), pass(p), limits(l), requestedTarget(target)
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
    return miss(a.output.integratedLufs) + excess(a) < miss(b.output.integratedLufs) + excess(b);
}

Failure NormalizeSearch::run(const juce::File& outFile, std::unique_ptr<HalcyraTidemarkProcessor>& processor,
                             std::unique_ptr<PendingFile>& pendingOut, RenderReport& report)
{
    double aim = requestedTarget, ceiling = processor->getEngineSettings().ceiling;
    RenderReport last = report;
    std::vector<RenderReport::Pass> history{{aim, ceiling, report.output.integratedLufs, report.output.truePeakDbtp}};
    int passes = 1, kept = 1;
    while (passes < maxPasses && !lands(last) && last.output.integratedLufs > -119.999)
    {
        const double lastMeasured = last.output.integratedLufs;
        const double nextAim =
            miss(lastMeasured) <= windowLu ? aim : std::clamp(aim + (requestedTarget - lastMeasured), -36.0, -6.0);
        // Down to the ceiling's 0.1 dB steps, so the parameter holds at least the excess plus the margin.
        const double nextCeiling =
            excess(last) > 0.0 ? std::clamp(std::floor((ceiling - excess(last) - 0.05) * 10.0 + 1e-6) / 10.0, -6.0, -0.1)
                               : ceiling;
        atRangeEnd = miss(lastMeasured) > windowLu && std::abs(nextAim - aim) < 0.05;
        if (std::abs(nextAim - aim) < 0.05 && std::abs(nextCeiling - ceiling) < 0.005)
            break; // at the end of the target's or the ceiling's range: another pass would land the same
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
        history.push_back({aim, ceiling, nextReport.output.integratedLufs, nextReport.output.truePeakDbtp});
        last = nextReport;
        if (better(nextReport, report))
        {
            report = std::move(nextReport);
            pendingOut = std::move(nextPending);
            processor = std::move(next);
            kept = passes;
        }
    }
    report.normalize = {true, passes, kept, aim, miss(report.output.integratedLufs) <= windowLu, std::move(history)};
    return {};
}
