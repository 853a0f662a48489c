#pragma once

#include "DeliverySpec.h"
#include "EngineSettings.h"
#include "RenderOptions.h"
#include "RenderReport.h"

#include <optional>
#include <string>
#include <vector>

// The verdict on a render and the reasons a check failed, as measured in the pass that was kept.
namespace render_verdict
{
// What the output (or, with --measure, the input) is judged on.
delivery::Limits limitsFor(const RenderOptions& o, double renderTarget);

// Settings that would have helped, printed only once a render with them has been seen to land.
struct Advice
{
    std::string text; // "raise --max-cut to 14"
    std::vector<ParameterSetting> settings;
    std::optional<double> trimDb;
};

struct Reason
{
    std::string text;
    std::vector<std::string> explains; // the names of the criteria it accounts for
    std::vector<Advice> advice; // alternatives, the first that lands is given
};

// Fills report.verdict (with --normalize's landing as a criterion); returns whether a check failed.
bool judge(const RenderOptions& o, const delivery::Limits& limits, double requestedTarget, RenderReport& report);

// Why the render missed its target or failed a check, from the kept pass's figures and what ended the
// normalize search (searchFindings); every failed criterion has at least one reason. aimLufs is the kept
// pass's target.
std::vector<Reason> reasonsFor(const RenderOptions& o, const RenderReport& r, const delivery::Limits& limits,
                               double targetLufs, double aimLufs, const EngineSettings& settings,
                               const std::vector<std::string>& searchFindings);
} // namespace render_verdict
