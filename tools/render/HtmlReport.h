#pragma once

#include "RenderReport.h"

#include <string>
#include <vector>

// The QC report to hand over with a delivery: one self-contained HTML page (no outside resources, the
// loudness plot embedded) that prints on one or two A4 pages.
namespace html_report
{
// The page for one render.
std::string forRender(const RenderReport& report);

// One row of a batch's index page.
struct IndexRow
{
    std::string input, output, status, error;
    std::string reportLink; // relative to the index page; empty when there is no report
    const RenderReport* report = nullptr;
};

// A batch's index page: every file's row with its figures and a link to its report.
std::string forBatch(const std::string& title, const std::vector<IndexRow>& rows, const std::string& renderedAtUtc);

// Text with &, <, >, " and ' as HTML entities.
std::string escaped(const std::string& text);

// Now, as the report gives it: UTC, ISO 8601 to the second.
std::string nowUtc();
} // namespace html_report
