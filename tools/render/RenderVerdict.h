#pragma once

#include "DeliverySpec.h"
#include "EngineSettings.h"
#include "RenderOptions.h"
#include "RenderReport.h"

#include <string>
#include <vector>

// The verdict on a render and the reasons a check failed.
namespace render_verdict
{
// What the output (or, with --measure, the input) is judged on.
delivery::Limits limitsFor(const RenderOptions& o, double renderTarget);

// Why the output missed or failed, as far as the figures tell.
std::vector<std::string> reasonsFor(const RenderReport& r, const delivery::Limits& limits, double target,
                                    const EngineSettings& settings, bool aimAtRangeEnd);

// Fills report.verdict (with --normalize's landing as a criterion) and, when something failed,
// report.reasons; returns whether a check failed.
bool judge(const RenderOptions& o, const delivery::Limits& limits, double requestedTarget,
           const EngineSettings& settings, bool aimAtRangeEnd, RenderReport& report);
} // namespace render_verdict
