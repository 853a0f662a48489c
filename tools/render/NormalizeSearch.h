#pragma once

#include "AudioFileIo.h"
#include "DeliverySpec.h"
#include "RenderReport.h"
#include "RenderStages.h"

#include <memory>

class HalcyraTidemarkProcessor;

// --normalize: renders again from the start, aimed by the last pass's miss, with the ceiling lowered by a
// true peak's excess over the maximum (plus a margin), and keeps the pass that came closest.
class NormalizeSearch
{
public:
    // Output integrated loudness within this of the target ends the search.
    static constexpr double windowLu = 0.1;
    static constexpr int maxPasses = 4;

    NormalizeSearch(const render_stages::PassSettings& settings, const render_stages::ProgrammePass& pass,
                    const delivery::Limits& limits, double requestedTarget);

    // Starts from the first pass (its processor, pending output and report) and leaves the kept pass's in
    // their place, with report.normalize filled.
    render_stages::Failure run(const juce::File& outFile, std::unique_ptr<HalcyraTidemarkProcessor>& processor,
                               std::unique_ptr<audio_file_io::PendingFile>& pendingOut, RenderReport& report);

    // The last re-aimed target could go no further: the end of the target's range.
    bool aimAtRangeEnd() const { return atRangeEnd; }

private:
    double miss(double measured) const;
    double excess(const RenderReport& r) const;
    bool lands(const RenderReport& r) const;
    bool better(const RenderReport& a, const RenderReport& b) const;

    const render_stages::PassSettings& settings;
    const render_stages::ProgrammePass& pass;
    const delivery::Limits& limits;
    double requestedTarget;
    bool atRangeEnd = false;
};
