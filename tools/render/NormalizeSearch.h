#pragma once

#include "AudioFileIo.h"
#include "DeliverySpec.h"
#include "RenderReport.h"
#include "RenderStages.h"

#include <memory>
#include <string>
#include <vector>

class HalcyraTidemarkProcessor;

// --normalize: renders again from the start, aimed by the last pass's miss, with the ceiling lowered by a
// true peak's excess over the maximum (plus a margin), and keeps the pass that came closest. A pass must
// bring the output closer than the one before it, else the search ends; an aim whose leveler gate would
// hold most of the programme out is not tried.
class NormalizeSearch
{
public:
    // Output integrated loudness within this of the target ends the search.
    static constexpr double windowLu = 0.1;
    static constexpr int maxPasses = 4;
    // The gate shuts the programme out when it holds more than this share of it.
    static constexpr double gateShutShare = 0.5;

    NormalizeSearch(const render_stages::PassSettings& settings, const render_stages::ProgrammePass& pass,
                    const delivery::Limits& limits, double requestedTarget, int profileIndex);

    // Starts from the first pass (its processor, pending output and report) and leaves the kept pass's in
    // their place, with report.normalize filled.
    render_stages::Failure run(const juce::File& outFile, std::unique_ptr<HalcyraTidemarkProcessor>& processor,
                               std::unique_ptr<audio_file_io::PendingFile>& pendingOut, RenderReport& report);

    // What ended a search that did not land, as measured: one line each (empty when it landed).
    const std::vector<std::string>& findings() const { return endings; }

    bool lands(const RenderReport& r) const;

private:
    double miss(double measured) const;
    double excess(const RenderReport& r) const;
    double score(const RenderReport& r) const { return miss(r.output.integratedLufs) + excess(r); }
    bool better(const RenderReport& a, const RenderReport& b) const;
    // Share of the programme (its 400 ms loudness entering the plug-in, as the last pass measured it) under
    // the leveler's gate for an aim.
    double shareUnderGate(const RenderReport& r, double aim) const;

    const render_stages::PassSettings& settings;
    const render_stages::ProgrammePass& pass;
    const delivery::Limits& limits;
    double requestedTarget;
    int profileIndex;
    std::vector<std::string> endings;
};
