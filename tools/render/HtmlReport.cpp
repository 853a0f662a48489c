/*
 * Builds the quality-control pages as HTML text: one page for a single render or measurement, and
 * one index page for a batch. Both start with head(), which opens the document and inlines the
 * style sheet, then append sections to a string stream and close the body themselves. Numbers pass
 * through small formatters that turn silence into a dash, and text taken from the report passes
 * through escaped() at the point where it is written, so values stay raw until then. The loudness
 * plot is embedded in the page as a data URI, so a page needs no file beside it. Nothing here
 * writes to disk or keeps state between calls.
 */
#include "HtmlReport.h"

#include "LoudnessPlot.h"
#include "Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <sstream>

namespace html_report
{
namespace
{
// Written as a negated comparison so that NaN counts as silent too: every comparison with NaN is
// false. The margin of 0.001 catches a floor of -120 that arrives with a small rounding error.
bool silentLufs(double v) { return !(v > -119.999); }
// The same test as silentLufs() with a floor of -240 dBTP; NaN is silent here as well.
bool silentDbtp(double v) { return !(v > -239.999); }

// Formats v with a fixed number of decimals and, unless unit is empty, a no-break space and the
// unit, so that a line break cannot part them. The unit is not escaped here.
std::string fixed(double v, int decimals, const char* unit)
{
    char text[64];
    // A value that would round to zero is replaced by 0.0, or a small negative one would print
    // with a minus sign. With one decimal the threshold is 0.05, so -0.04 gives 0.0 and not -0.0.
    std::snprintf(text, sizeof(text), "%.*f%s%s", decimals, std::abs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v,
                  *unit != '\0' ? "\u00a0" : "", unit);
    return text;
}

std::string lufs(double v) { return silentLufs(v) ? "\u2014" : fixed(v, 1, "LUFS"); }
std::string dbtp(double v) { return silentDbtp(v) ? "\u2014" : fixed(v, 1, "dBTP"); }

std::string css(const juce::Colour& c)
{
    // toDisplayString(false) leaves the alpha out and gives six hex digits, the form that follows
    // # in CSS; a translucent palette colour would therefore appear opaque.
    return "#" + c.toDisplayString(false).toLowerCase().toStdString();
}

std::string bytesText(int64_t bytes)
{
    // A negative count stands for an unknown size and shows a dash, while an empty file still
    // shows 0 bytes.
    return bytes < 0 ? "\u2014" : std::to_string(bytes) + " bytes";
}

std::string signedDb(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f\u00a0dB", v);
    return text;
}

std::string verdictMark(bool pass)
{
    // Returns finished markup, so it must not go through escaped(). The class names have to match
    // the .pass and .fail rules in style().
    return pass ? "<span class=\"pass\">PASS</span>" : "<span class=\"fail\">FAIL</span>";
}

// The page's style: the plug-in's palette, A4 print with tables kept whole.
std::string style()
{
    std::ostringstream s;
    // The palette colours enter once, as variables in :root, and the later rules refer to them by
    // name; only the pass and fail colours are written out. On paper the page background turns
    // white, while print-color-adjust asks the browser to keep the other colours.
    s << "<style>\n"
      << "@page { size: A4; margin: 13mm 14mm; }\n"
      << ":root { --paper: " << css(hcui::paper) << "; --ink: " << css(hcui::ink) << "; --soft: " << css(hcui::inkSoft)
      << "; --faint: " << css(hcui::inkFaint) << "; --rule: " << css(hcui::rule) << "; --accent: " << css(hcui::accent)
      << "; }\n"
      << "html { background: var(--paper); }\n"
      << "body { font: 9pt/1.35 \"DejaVu Sans\", \"Noto Sans\", Arial, sans-serif; color: var(--ink); margin: 0 auto;"
         " max-width: 182mm; padding: 6mm 0; -webkit-print-color-adjust: exact; print-color-adjust: exact; }\n"
      << "@media print { html, body { background: white; } body { padding: 0; } }\n"
      << "header { display: flex; justify-content: space-between; align-items: baseline;"
         " border-bottom: 2px solid var(--accent); padding-bottom: 2mm; margin-bottom: 3mm; }\n"
      << "h1 { font-size: 14pt; margin: 0; letter-spacing: 0.02em; }\n"
      << "h1 small { font-weight: normal; color: var(--faint); font-size: 9pt; margin-left: 2mm; }\n"
      << "h2 { font-size: 10pt; margin: 4mm 0 1.5mm; color: var(--accent); text-transform: uppercase;"
         " letter-spacing: 0.08em; break-after: avoid; }\n"
      << ".verdict { font-size: 13pt; font-weight: bold; }\n"
      << "table { border-collapse: collapse; width: 100%; break-inside: avoid; }\n"
      << "th, td { text-align: left; padding: 0.7mm 1.5mm; border-bottom: 0.5px solid var(--rule); vertical-align: top; }\n"
      << "th { color: var(--soft); font-weight: 600; font-size: 8pt; white-space: nowrap; }\n"
      << "td.status { white-space: nowrap; }\n"
      << "table.index { font-size: 8pt; } table.index td.reason { width: 30%; } table.index td.file { width: 22%; overflow-wrap: anywhere; }\n"
      << "td.num, th.num { text-align: right; white-space: nowrap; font-variant-numeric: tabular-nums; }\n"
      << "td.name { font-weight: 600; word-break: break-all; }\n"
      << ".mono { font-family: \"DejaVu Sans Mono\", monospace; font-size: 7.2pt; word-break: break-all; }\n"
      << ".pass { color: #2e6b34; font-weight: bold; } .fail { color: #b3261e; font-weight: bold; }\n"
      << "ul.reasons { margin: 0; padding-left: 5mm; break-inside: avoid; } ul.reasons li { margin-bottom: 1mm; }\n"
      << "figure { margin: 2mm 0 0; break-inside: avoid; } figure img { width: 100%; display: block; }\n"
      << "figcaption { color: var(--faint); font-size: 7.5pt; }\n"
      << ".settings { columns: 2; column-gap: 6mm; font-size: 8pt; } .settings div { break-inside: avoid; }\n"
      << "footer { margin-top: 3mm; color: var(--faint); font-size: 7.5pt; border-top: 0.5px solid var(--rule);"
         " padding-top: 1mm; }\n"
      << "section { break-inside: avoid; }\n"
      << "</style>\n";
    return s.str();
}

// Leaves the body element open: each caller must end its page with the closing body and html tags.
// The title is escaped here, so callers pass it raw.
std::string head(const std::string& title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escaped(title) +
           "</title>\n" + style() + "</head>\n<body>\n";
}

std::string plotImage(const RenderReport& r)
{
    // The PNG is encoded in memory and returned as a data URI for an img src. Base64 uses no
    // character that HTML treats specially, so the result goes into the attribute unescaped.
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream(loudness_plot::draw(r, 1200, 500), png);
    return "data:image/png;base64," + juce::Base64::toBase64(png.getData(), png.getDataSize()).toStdString();
}

std::string fileName(const std::string& path)
{
    if (path == "-")
        return path;
    // Both separators are looked for on every platform, and the last of either kind wins:
    // C:\mix/a.wav gives a.wav. A name without a separator, such as the words used for standard
    // input, comes back unchanged.
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
} // namespace

// Makes text fit for element content and for quoted attributes, since both kinds of quote are
// replaced. It must be applied exactly once: a second pass would turn &lt; into &amp;lt;.
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte works for UTF-8, because the bytes of a multi-byte character are all
    // above the ASCII range and fall to the default case. Replacements go to a separate string, so
    // their own ampersands are not met again.
    for (const char c : text)
        switch (c)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    return out;
}

std::string nowUtc()
{
    // The civil date of a day count since 1970-01-01 (proleptic Gregorian), without the C library's
    // calendar functions, whose results are shared between threads.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Rounds down for times before 1970 as well, where plain division would round towards zero.
    // For -1 second this gives day -1, and the next line gives second 86399, so secondOfDay stays
    // within 0 to 86399.
    const long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const long long secondOfDay = seconds - days * 86400;
    // Counts days from 1 March of year 0, which lies 719468 days before 1970-01-01, and splits
    // them into eras of 400 years or 146097 days. Starting the year in March puts the leap day
    // last, so it does not shift the months before it.
    const long long z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const long long dayOfEra = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. For 1970-01-01, z is 719468,
    // era 4 and dayOfEra 135080, so yearOfEra is (135080 - 92 + 3 - 0) / 365 = 369 and dayOfYear
    // is 306.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp is the month counted from March as 0; from March on, each run of five months has 153
    // days. Day 306 gives mp 10, hence month 1 and day 306 - 306 + 1 = 1.
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before, so they need one more:
    // 369 + 1600 + 1 = 1970.
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[96];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day,
                  secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

std::string forRender(const RenderReport& r)
{
    std::ostringstream o;
    const std::string inName = r.inputPath == "-" ? "standard input" : r.inputPath;
    const std::string outName = r.outputPath == "-" ? "standard output" : r.outputPath;
    // A measurement has no output to name, so its title takes the input. The names stay raw here
    // because head() escapes the title and fileRows escapes the cell.
    o << head("QC report: " + fileName(r.measureOnly ? inName : outName));

    const bool judged = r.verdict.judged();
    o << "<header><h1>Halcyra Tidemark QC report<small>" << escaped(r.measureOnly ? "measurement" : "render")
      << "</small></h1><div class=\"verdict\">"
      << (judged ? std::string(r.verdict.specName.empty() ? "" : escaped(r.verdict.specName) + "&nbsp; ") +
                       verdictMark(r.verdict.pass())
                 : std::string("not judged"))
      << "</div></header>\n";

    // Files.
    const std::string inputFormat = r.formatName + ", " + r.layoutName + ", " + std::to_string(r.inputBits) +
                                    "-bit, " + fixed(r.sampleRate, 0, "Hz") + ", " + fixed(r.durationSeconds(), 2, "s");
    // For float output the depth is fixed text and outputBits is not consulted.
    const std::string depth = r.outputFloat ? "32-bit float" : std::to_string(r.outputBits) + "-bit";
    const std::string outputFormat = r.outputFormatName + ", " + r.layoutName + ", " + depth +
                                     (r.dither == "tpdf" ? ", TPDF dither" : "") + ", " +
                                     fixed(r.sampleRate, 0, "Hz") + ", latency of " +
                                     std::to_string(r.latencySamples) + " samples compensated";
    o << "<section><h2>Files</h2><table>\n";
    // The table has three columns, so the name and checksum cells span two and the format row puts
    // the byte count in the third. The lambda escapes name and formatText itself, but what goes
    // out as it is and must be a literal. A missing checksum shows a dash.
    auto fileRows = [&](const char* what, const std::string& name, const std::string& formatText,
                        const RenderReport::FileFacts& facts)
    {
        o << "<tr><th>" << what << "</th><td colspan=\"2\" class=\"name\">" << escaped(name) << "</td></tr>\n"
          << "<tr><th></th><td>" << escaped(formatText) << "</td><td class=\"num\">" << bytesText(facts.bytes)
          << "</td></tr>\n"
          << "<tr><th></th><td colspan=\"2\" class=\"mono\">SHA-256 "
          << escaped(facts.sha256.empty() ? "\u2014" : facts.sha256) << "</td></tr>\n";
    };
    fileRows("input", inName, inputFormat, r.inputFile);
    if (!r.measureOnly)
        fileRows("output", outName, outputFormat, r.outputFile);
    o << "<tr><th>channels</th><td colspan=\"2\">" << escaped(r.channelOrder) << "</td></tr>\n</table></section>\n";

    // Verdict.
    if (judged)
    {
        o << "<section><h2>Verdict</h2><table>\n<tr><th>criterion</th><th class=\"num\">measured</th><th>limit</th><th>"
             "</th></tr>\n";
        for (const auto& c : r.verdict.criteria)
        {
            const std::string measured = c.unit == "LUFS" ? lufs(c.measured)
                                         : c.unit == "dBTP" ? dbtp(c.measured)
                                                            : fixed(c.measured, 1, c.unit.c_str());
            o << "<tr><td>" << escaped(c.name) << "</td><td class=\"num\">" << measured << "</td><td>" << escaped(c.limit)
              << "</td><td>" << verdictMark(c.pass) << "</td></tr>\n";
        }
        o << "</table></section>\n";
    }
    // Reasons do not depend on a verdict: they are listed for a file that was not judged too.
    if (!r.reasons.empty())
    {
        o << "<section><h2>Why</h2><ul class=\"reasons\">\n";
        for (const auto& reason : r.reasons)
            o << "<li>" << escaped(reason) << "</li>\n";
        o << "</ul></section>\n";
    }

    // Loudness.
    o << "<section><h2>Loudness</h2><table>\n<tr><th></th><th class=\"num\">input</th>"
      << (r.measureOnly ? "" : "<th class=\"num\">output</th>") << "</tr>\n";
    // Callers always pass both strings; for a measurement the output cell is dropped here, which
    // keeps each row in step with the header above. Name is written unescaped, so it must be a
    // literal.
    auto row = [&](const char* name, const std::string& in, const std::string& out)
    {
        o << "<tr><td>" << name << "</td><td class=\"num\">" << in << "</td>"
          << (r.measureOnly ? "" : "<td class=\"num\">" + out + "</td>") << "</tr>\n";
    };
    row("integrated (QC meter, on the samples)", lufs(r.qcInput.integratedLufs), lufs(r.qcOutput.integratedLufs));
    row("loudness range", fixed(r.qcInput.loudnessRangeLu, 1, "LU"), fixed(r.qcOutput.loudnessRangeLu, 1, "LU"));
    row("max momentary (10 ms grid)", lufs(r.qcInput.maxMomentaryLufs), lufs(r.qcOutput.maxMomentaryLufs));
    row("max short-term (10 ms grid)", lufs(r.qcInput.maxShortTermLufs), lufs(r.qcOutput.maxShortTermLufs));
    // From here the figures come from r.input and r.output, the plug-in's own meter, and no longer
    // from the QC meter. The two integrated values may differ, so the row labels say which meter
    // is meant.
    row("true peak (plug-in's meter)", dbtp(r.input.truePeakDbtp), dbtp(r.output.truePeakDbtp));
    row("integrated (plug-in's meter)", lufs(r.input.integratedLufs), lufs(r.output.integratedLufs));
    o << "</table></section>\n";

    // Settings, trim and the passes.
    if (!r.measureOnly)
    {
        o << "<section><h2>Settings</h2><div class=\"settings\">\n";
        // snprintf cuts the text at the buffer size and cannot overrun it. The automatic case
        // quotes the input loudness only when it is above the -70 LUFS gate; at the gate, below it
        // or for NaN there is no figure to quote.
        char trim[200];
        if (r.trimAuto && r.qcInput.integratedLufs > -70.0)
            std::snprintf(trim, sizeof(trim), "%+.2f dB, automatic: the input's %.1f LUFS to the %.1f LUFS target",
                          r.trimDb, r.qcInput.integratedLufs, r.targetLufs);
        else if (r.trimAuto)
            std::snprintf(trim, sizeof(trim), "%+.2f dB, automatic: nothing above the -70 LUFS gate", r.trimDb);
        else
            std::snprintf(trim, sizeof(trim), "%+.2f dB%s", r.trimDb, r.trimDb != 0.0 ? ", by hand (--trim)" : "");
        o << "<div><b>input trim</b> " << escaped(trim) << "</div>\n";
        for (const auto& [name, value] : r.settings)
            o << "<div><b>" << escaped(name) << "</b> " << escaped(value) << "</div>\n";
        o << "</div></section>\n";
        if (r.normalize.used)
        {
            o << "<section><h2>Normalize passes</h2><table>\n<tr><th>pass</th><th class=\"num\">aimed at</th>"
                 "<th class=\"num\">ceiling</th><th class=\"num\">output</th><th class=\"num\">true peak</th><th></th></tr>\n";
            for (size_t i = 0; i < r.normalize.history.size(); ++i)
            {
                const auto& p = r.normalize.history[i];
                // keptPass counts from 1 like the printed pass numbers, while i counts from 0:
                // keptPass 2 marks the row with i = 1. The landed flag only chooses the wording on
                // that row.
                const bool kept = static_cast<int>(i) + 1 == r.normalize.keptPass;
                o << "<tr><td>" << i + 1 << "</td><td class=\"num\">" << lufs(p.targetLufs) << "</td><td class=\"num\">"
                  << dbtp(p.ceilingDbtp) << "</td><td class=\"num\">" << lufs(p.outputLufs) << "</td><td class=\"num\">"
                  << dbtp(p.outputTruePeakDbtp) << "</td><td>"
                  << (kept ? (r.normalize.landed ? "kept: landed within 0.1 LU" : "kept: closest") : "") << "</td></tr>\n";
            }
            o << "</table></section>\n";
        }
    }

    o << "<figure><img alt=\"Short-term loudness of the input and the output against time\" src=\"" << plotImage(r)
      << "\"><figcaption>Short-term loudness (3 s) of the input and the output against programme time, with the "
         "target and the true-peak ceiling.</figcaption></figure>\n";
    o << "<footer>tidemark-render " << escaped(r.toolVersion) << " (Halcyra Tidemark) \u00b7 rendered "
      << escaped(r.renderedAtUtc) << " \u00b7 integrated loudness and loudness range after ITU-R BS.1770-4 and EBU "
                                     "Tech 3342, true peak 4\u00d7 oversampled</footer>\n";
    o << "</body>\n</html>\n";
    return o.str();
}

std::string forBatch(const std::string& title, const std::vector<IndexRow>& rows, const std::string& renderedAtUtc)
{
    std::ostringstream o;
    o << head("QC reports: " + title);
    size_t failed = 0;
    // Only the status strings rendered and skipped count as success; any other text adds one. The
    // count ignores the loudness verdict, which has its own column. Ten rendered, one skipped and
    // one with another status give FAIL 1.
    for (const auto& row : rows)
        failed += row.status == "rendered" || row.status == "skipped" ? 0u : 1u;
    o << "<header><h1>Halcyra Tidemark QC reports<small>" << rows.size() << " files</small></h1><div class=\"verdict\">"
      << (failed == 0 ? verdictMark(true) : verdictMark(false) + " " + std::to_string(failed)) << "</div></header>\n";
    o << "<p>" << escaped(title) << "</p>\n";
    o << "<table class=\"index\">\n<tr><th>file</th><th>status</th><th class=\"num\">in</th><th class=\"num\">trim</th>"
         "<th class=\"num\">out</th><th class=\"num\">true peak</th><th class=\"num\">passes</th><th>verdict</th>"
         "<th>reason</th></tr>\n";
    for (const auto& row : rows)
    {
        // May be null for a row without a report. It is only read during this call, so the caller
        // keeps ownership and must keep the report alive until then.
        const auto* r = row.report;
        // Without a link the file name is plain text. escaped() protects the attribute's quoting
        // but does no percent-encoding, so reportLink must already be in the form a URL needs.
        o << "<tr><td class=\"file\">"
          << (row.reportLink.empty() ? escaped(row.input)
                                     : "<a href=\"" + escaped(row.reportLink) + "\">" + escaped(row.input) + "</a>")
          << "</td><td class=\"status\">" << escaped(row.status) << "</td>";
        // Both branches must write six cells, from the input loudness to the verdict, or the
        // reason would slip under the wrong heading. A render without normalizing counts as one
        // pass, and an unjudged one leaves its verdict cell empty.
        if (r != nullptr)
            o << "<td class=\"num\">" << lufs(r->qcInput.integratedLufs) << "</td><td class=\"num\">"
              << signedDb(r->trimDb) << "</td><td class=\"num\">" << lufs(r->qcOutput.integratedLufs)
              << "</td><td class=\"num\">" << dbtp(r->output.truePeakDbtp) << "</td><td class=\"num\">"
              << (r->normalize.used ? r->normalize.passes : 1) << "</td><td>"
              << (r->verdict.judged() ? verdictMark(r->verdict.pass()) : "") << "</td>";
        else
            o << "<td></td><td></td><td></td><td></td><td></td><td></td>";
        o << "<td class=\"reason\">" << escaped(row.error) << "</td></tr>\n";
    }
    // The version comes from the macro this file is compiled with, since a batch may hold no
    // report to take it from; forRender() uses the one stored in its report.
    o << "</table>\n<footer>tidemark-render " << JucePlugin_VersionString << " (Halcyra Tidemark) \u00b7 "
      << escaped(renderedAtUtc) << "</footer>\n</body>\n</html>\n";
    return o.str();
}
} // namespace html_report
