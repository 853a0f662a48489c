#include "BatchRender.h"

#include "AudioFileIo.h"
#include "HtmlReport.h"
#include "Platform.h"
#include "TerminalLine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <thread>

namespace batch_render
{
namespace
{
constexpr int exitFailed = 1;
constexpr int exitCheckFailed = 3;

bool isAudioFile(const juce::File& f)
{
    return f.hasFileExtension("wav;wave;aif;aiff;flac") && !f.getFileName().startsWithChar('.');
}

using audio_file_io::quoted;

// Shortest text with at most three decimals; empty for silence or no value.
std::string figure(double v, double floor)
{
    if (!std::isfinite(v) || v <= floor + 0.001)
        return {};
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", v);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

bool rendered(const Row& r) { return r.status == "rendered" || r.status == "check failed"; }

std::string verdictText(const Row& r)
{
    if (!rendered(r) || !r.report.verdict.judged())
        return {};
    return r.report.verdict.pass() ? "PASS" : "FAIL";
}

juce::var optionalNumber(const std::string& text)
{
    return text.empty() ? juce::var() : juce::var(std::stod(text));
}

juce::var utf8(const std::string& s) { return juce::String::fromUTF8(s.c_str(), static_cast<int>(s.size())); }

struct Columns
{
    std::string inputLufs, outputLufs, outputTruePeak, passes, verdict, trim;
};

Columns columnsOf(const Row& r)
{
    Columns c;
    if (!rendered(r))
        return c;
    c.inputLufs = figure(r.report.input.integratedLufs, -120.0);
    c.outputLufs = figure(r.report.qcOutput.integratedLufs, -120.0);
    c.outputTruePeak = figure(r.report.output.truePeakDbtp, -240.0);
    c.passes = r.report.normalize.used ? std::to_string(r.report.normalize.passes) : "1";
    c.verdict = verdictText(r);
    c.trim = figure(r.report.trimDb, -1e9);
    return c;
}

std::string pad(std::string s, size_t width, bool right)
{
    size_t chars = 0;
    for (const char c : s)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (chars >= width)
        return s;
    return right ? std::string(width - chars, ' ') + s : s + std::string(width - chars, ' ');
}
} // namespace

std::vector<std::string> listAudioFiles(const std::string& folder)
{
    const juce::File root(folder);
    std::vector<std::string> files;
    for (const auto& entry : juce::RangedDirectoryIterator(root, true, "*", juce::File::findFiles,
                                                             juce::File::FollowSymlinks::noCycles))
    {
        const auto& f = entry.getFile();
        if (isAudioFile(f))
            files.push_back(f.getRelativePathFrom(root).replaceCharacter('\\', '/').toStdString());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::pair<size_t, size_t> shardRange(size_t count, int k, int n)
{
    const auto at = [&](int i)
    { return static_cast<size_t>(static_cast<unsigned long long>(count) * static_cast<unsigned>(i) / static_cast<unsigned>(n)); };
    return {at(k - 1), at(k)};
}

int run(const RenderOptions& o, const FileRenderer& renderFile, std::ostream& out, std::ostream& err,
        bool progressOnTerminal)
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inDir = cwd.getChildFile(juce::String::fromUTF8(o.inputPath.c_str()));
    const auto outDir = cwd.getChildFile(juce::String::fromUTF8(o.outputPath.c_str()));
    auto fail = [&](const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return exitFailed;
    };
    if (!inDir.isDirectory())
        return fail("cannot read the input folder " + quoted(inDir) + ": no such folder");
    if (outDir == inDir || outDir.isAChildOf(inDir))
        return fail("the output folder " + quoted(outDir) + " must not be inside the input folder " +
                    quoted(inDir) + " (its outputs would be taken as inputs next time)");
    // Shards on other machines may create the same folders at the same time.
    if (std::string error; !audio_file_io::createFolders(outDir, error))
        return fail(error);
    juce::File summaryFile;
    if (!o.summaryFile.empty())
    {
        summaryFile = cwd.getChildFile(juce::String::fromUTF8(o.summaryFile.c_str()));
        if (!summaryFile.getParentDirectory().isDirectory())
            return fail("cannot write --summary " + quoted(summaryFile) + ": its folder does not exist");
    }

    juce::File reportIndex;
    if (!o.reportFile.empty())
    {
        reportIndex = cwd.getChildFile(juce::String::fromUTF8(o.reportFile.c_str()));
        if (!reportIndex.getParentDirectory().isDirectory())
            return fail("cannot write --report " + quoted(reportIndex) + ": its folder does not exist");
    }

    const auto all = listAudioFiles(inDir.getFullPathName().toStdString());
    const auto [begin, end] = shardRange(all.size(), o.shardIndex, o.shardCount);
    std::vector<Row> rows(end - begin);
    for (size_t i = begin; i < end; ++i)
        rows[i - begin].input = rows[i - begin].output = all[i];

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t workers = std::min<size_t>(o.jobs > 0 ? static_cast<size_t>(o.jobs) : cores,
                                            std::max<size_t>(1, rows.size()));
    std::atomic<size_t> next{0}, done{0}, failed{0};
    auto work = [&]
    {
        for (size_t i = next++; i < rows.size(); i = next++)
        {
            auto& row = rows[i];
            const auto inFile = inDir.getChildFile(juce::String::fromUTF8(row.input.c_str()));
            const auto outFile = outDir.getChildFile(juce::String::fromUTF8(row.output.c_str()));
            if (outFile.existsAsFile() && !o.overwrite)
                row.status = "skipped";
            else if (std::string error; !audio_file_io::createFolders(outFile.getParentDirectory(), error))
            {
                row.status = "error";
                row.error = error;
            }
            else
            {
                const auto fileOptions = optionsForFile(o, inFile.getFullPathName().toStdString(),
                                                        outFile.getFullPathName().toStdString());
                const auto outcome = renderFile(fileOptions, row.report);
                row.status = outcome.code == 0 ? "rendered" : outcome.code == exitCheckFailed ? "check failed" : "error";
                row.error = outcome.error;
            }
            if (row.status == "error" || row.status == "check failed")
                ++failed;
            ++done;
        }
    };
    TerminalLine progress(progressOnTerminal && !o.quiet);
    auto showProgress = [&]
    {
        const size_t failedSoFar = failed;
        progress.show("batch " + std::to_string(done.load()) + " of " + std::to_string(rows.size()) + " files" +
                      (failedSoFar > 0 ? ", " + std::to_string(failedSoFar) + " failed" : ""));
    };
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w)
        pool.emplace_back(work);
    std::thread watcher;
    std::atomic<bool> finished{false};
    if (progressOnTerminal && !o.quiet)
        watcher = std::thread([&]
        {
            while (!finished)
            {
                showProgress();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    work();
    for (auto& t : pool)
        t.join();
    finished = true;
    if (watcher.joinable())
        watcher.join();
    progress.clear();

    // The table: one line per file, then the totals.
    size_t renderedCount = 0, skipped = 0, checkFailed = 0, errors = 0;
    out << "Halcyra Tidemark batch: " << inDir.getFullPathName().toStdString() << " -> "
        << outDir.getFullPathName().toStdString() << "\n";
    if (o.shardCount > 1)
        out << "  shard " << o.shardIndex << " of " << o.shardCount << ": files " << begin + 1 << " to " << end
            << " of " << all.size() << "\n";
    out << "\n  " << pad("file", 40, false) << pad("in LUFS", 9, true) << pad("out LUFS", 10, true)
        << pad("out dBTP", 10, true) << pad("passes", 8, true) << pad("trim dB", 9, true) << "  verdict  status\n";
    for (const auto& r : rows)
    {
        const auto c = columnsOf(r);
        out << "  " << pad(r.input, 40, false) << pad(c.inputLufs, 9, true) << pad(c.outputLufs, 10, true)
            << pad(c.outputTruePeak, 10, true) << pad(c.passes, 8, true) << pad(c.trim, 9, true) << "  "
            << pad(c.verdict, 7, false) << "  "
            << r.status << (r.error.empty() ? "" : ": " + r.error) << "\n";
        renderedCount += r.status == "rendered" ? 1u : 0u;
        skipped += r.status == "skipped" ? 1u : 0u;
        checkFailed += r.status == "check failed" ? 1u : 0u;
        errors += r.status == "error" ? 1u : 0u;
    }
    out << "\n  " << rows.size() << " files: " << renderedCount << " rendered, " << checkFailed
        << " failed a check, " << skipped << " skipped (output exists), " << errors << " failed\n";

    if (summaryFile != juce::File())
    {
        // Shards after the first leave out the CSV header, so that their summaries concatenate.
        const auto text = summaryFile.hasFileExtension("csv") ? toCsv(rows, o.shardIndex == 1) : toJson(rows);
        juce::TemporaryFile temporary(summaryFile);
        if (!temporary.getFile().replaceWithData(text.data(), text.size()) || !temporary.overwriteTargetFileWithTemporary())
            return fail("cannot write --summary " + quoted(summaryFile));
    }
    if (reportIndex != juce::File())
    {
        std::vector<html_report::IndexRow> index;
        for (const auto& r : rows)
        {
            const auto page = outDir.getChildFile(juce::String::fromUTF8((r.output + ".html").c_str()));
            index.push_back({r.input, r.output, r.status, r.error,
                             page.existsAsFile() ? page.getRelativePathFrom(reportIndex.getParentDirectory())
                                                       .replaceCharacter('\\', '/')
                                                       .toStdString()
                                                 : std::string(),
                             rendered(r) ? &r.report : nullptr});
        }
        const auto html = html_report::forBatch(inDir.getFullPathName().toStdString() + " \u2192 " +
                                                    outDir.getFullPathName().toStdString(),
                                                index, html_report::nowUtc());
        juce::TemporaryFile temporary(reportIndex);
        if (!temporary.getFile().replaceWithData(html.data(), html.size()) || !temporary.overwriteTargetFileWithTemporary())
            return fail("cannot write --report " + quoted(reportIndex));
    }
    // The table says which; standard error says it in one line.
    if (errors > 0)
        return fail(std::to_string(errors) + " of " + std::to_string(rows.size()) +
                    " files could not be rendered (see the table)");
    if (checkFailed > 0)
    {
        fail(std::to_string(checkFailed) + " of " + std::to_string(rows.size()) +
             " files failed their delivery check (see the table)");
        return exitCheckFailed;
    }
    return 0;
}

namespace
{
// The child's announcements, each on a line of its own among whatever else it prints.
constexpr const char* lengthLine = "@tidemark-batch-length ";
constexpr const char* outcomeLine = "@tidemark-batch-outcome ";

juce::var finiteOrNull(double v) { return std::isfinite(v) ? juce::var(v) : juce::var(); }
double numberOr(const juce::var& v, double otherwise) { return v.isVoid() ? otherwise : static_cast<double>(v); }

// The outcome and what the summary shows of the report, as one line of JSON.
std::string outcomeToLine(const FileOutcome& outcome, const RenderReport& r)
{
    auto* o = new juce::DynamicObject();
    o->setProperty("code", outcome.code);
    o->setProperty("error", utf8(outcome.error));
    o->setProperty("inputLufs", finiteOrNull(r.input.integratedLufs));
    o->setProperty("qcInputLufs", finiteOrNull(r.qcInput.integratedLufs));
    o->setProperty("qcOutputLufs", finiteOrNull(r.qcOutput.integratedLufs));
    o->setProperty("trimDb", r.trimDb);
    o->setProperty("trimAuto", r.trimAuto);
    o->setProperty("outputTruePeakDbtp", finiteOrNull(r.output.truePeakDbtp));
    o->setProperty("normalizeUsed", r.normalize.used);
    o->setProperty("passes", r.normalize.passes);
    o->setProperty("spec", utf8(r.verdict.specName));
    juce::Array<juce::var> criteria;
    for (const auto& c : r.verdict.criteria)
    {
        auto* k = new juce::DynamicObject();
        k->setProperty("name", utf8(c.name));
        k->setProperty("measured", finiteOrNull(c.measured));
        k->setProperty("limit", utf8(c.limit));
        k->setProperty("unit", utf8(c.unit));
        k->setProperty("pass", c.pass);
        criteria.add(juce::var(k));
    }
    o->setProperty("criteria", criteria);
    return juce::JSON::toString(juce::var(o), true).toStdString();
}

bool outcomeFromLine(const std::string& line, FileOutcome& outcome, RenderReport& r)
{
    const auto v = juce::JSON::parse(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
    if (!v.isObject() || !v.hasProperty("code"))
        return false;
    outcome.code = static_cast<int>(v["code"]);
    outcome.error = v["error"].toString().toStdString();
    r.input.integratedLufs = numberOr(v["inputLufs"], -120.0);
    r.qcInput.integratedLufs = numberOr(v["qcInputLufs"], -120.0);
    r.qcOutput.integratedLufs = numberOr(v["qcOutputLufs"], -120.0);
    r.trimDb = numberOr(v["trimDb"], 0.0);
    r.trimAuto = static_cast<bool>(v["trimAuto"]);
    r.output.truePeakDbtp = numberOr(v["outputTruePeakDbtp"], -240.0);
    r.normalize.used = static_cast<bool>(v["normalizeUsed"]);
    r.normalize.passes = static_cast<int>(v["passes"]);
    r.verdict.specName = v["spec"].toString().toStdString();
    if (const auto* criteria = v["criteria"].getArray())
        for (const auto& c : *criteria)
            r.verdict.criteria.push_back({c["name"].toString().toStdString(),
                                          numberOr(c["measured"], -std::numeric_limits<double>::infinity()),
                                          c["limit"].toString().toStdString(), c["unit"].toString().toStdString(),
                                          static_cast<bool>(c["pass"])});
    return true;
}

// The text after the last line that starts with prefix, up to its line end; false when there is none.
bool lastAnnounced(const std::string& output, const char* prefix, std::string& text)
{
    const std::string marker = std::string("\n") + prefix;
    const auto at = ("\n" + output).rfind(marker);
    if (at == std::string::npos)
        return false;
    const auto from = at + marker.size() - 1;
    const auto end = output.find('\n', from);
    text = output.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return true;
}

// The last line the child printed that is not one of its announcements (a runtime's dying words).
std::string lastWords(const std::string& output)
{
    std::istringstream lines(output);
    std::string line, last;
    while (std::getline(lines, line))
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line.rfind("@tidemark-batch-", 0) != 0)
            last = line;
    }
    return last.size() > 200 ? last.substr(0, 200) + "..." : last;
}

// A killed child leaves its temporary files beside the target (".NAME.partial-PID..."): nobody else will
// remove them.
void removeLeftovers(const juce::File& target, int childId)
{
    const auto prefix = "." + target.getFileName() + ".partial-" + juce::String(childId);
    for (const auto& f : target.getParentDirectory().findChildFiles(juce::File::findFiles, false, prefix + "*"))
    {
        if (!f.getFileName().startsWith(prefix)) // the pattern's wildcards may come from the name itself
            continue;
        const auto rest = f.getFileName().substring(prefix.length()); // a pass's tag, a FLAC rewrite's ending
        if (rest.isEmpty() || rest.startsWith("-pass") || rest == ".metadata")
            f.deleteFile();
    }
}
} // namespace

RenderOptions optionsForFile(const RenderOptions& batch, const std::string& inputPath, const std::string& outputPath)
{
    RenderOptions o = batch;
    o.batch = false;
    o.quiet = true;
    o.inputPath = inputPath;
    o.outputPath = outputPath;
    if (!batch.reportFile.empty())
        o.reportFile = outputPath + ".html"; // beside its output; the batch's own is the index page
    return o;
}

FileRenderer inChildProcesses(const std::vector<std::string>& batchArgs, double timeLimitSeconds)
{
    const auto program = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName().toStdString();
    return [program, batchArgs, timeLimitSeconds](const RenderOptions& fileOptions, RenderReport& report)
    {
        std::vector<std::string> args{childMarker, fileOptions.inputPath, fileOptions.outputPath};
        args.insert(args.end(), batchArgs.begin(), batchArgs.end());
        const double passes = fileOptions.normalize ? 4.0 : 1.0;
        double programmeSeconds = 0.0; // once announced
        const auto limit = [&](const std::string& output)
        {
            std::string text;
            if (programmeSeconds == 0.0 && lastAnnounced(output, lengthLine, text))
                programmeSeconds = std::clamp(std::strtod(text.c_str(), nullptr), 0.0, 1e7);
            return timeLimitSeconds + passes * programmeSeconds;
        };
        const auto child = platform::runChild(program, args, limit);
        const juce::File target(juce::String::fromUTF8(fileOptions.outputPath.c_str()));
        FileOutcome outcome{1, {}};
        std::string line;
        switch (child.end)
        {
        case platform::ChildOutcome::End::notStarted:
            outcome.error = child.reason;
            return outcome;
        case platform::ChildOutcome::End::timedOut:
        {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "stopped at its time limit of %.0f s: the render hung or was far too slow",
                          limit(child.output));
            outcome.error = text;
            removeLeftovers(target, child.id);
            return outcome;
        }
        case platform::ChildOutcome::End::crashed:
        {
            const auto words = lastWords(child.output);
            outcome.error = "the render crashed: " + child.reason + (words.empty() ? "" : ": " + words);
            removeLeftovers(target, child.id);
            return outcome;
        }
        case platform::ChildOutcome::End::exited:
            break;
        }
        if (lastAnnounced(child.output, outcomeLine, line) && outcomeFromLine(line, outcome, report))
            return outcome;
        const auto words = lastWords(child.output);
        outcome.error = "the render ended with status " + std::to_string(child.exitCode) + " and no outcome" +
                        (words.empty() ? "" : ": " + words);
        removeLeftovers(target, child.id);
        return outcome;
    };
}

int runChildFile(const std::vector<std::string>& args, const FileRenderer& renderFile, std::ostream& out)
{
    if (args.size() < 3 || args[0] != childMarker)
        return exitFailed;
    const auto parsed = parseArguments(std::vector<std::string>(args.begin() + 3, args.end()));
    FileOutcome outcome{exitFailed, parsed.error};
    RenderReport report;
    if (parsed.ok())
    {
        const auto fileOptions = optionsForFile(parsed.options, args[1], args[2]);
        {
            // How long the programme is, as soon as its header is read: the parent's time limit grows with it.
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            audio_file_io::InputFile input;
            const juce::File inFile(juce::String::fromUTF8(args[1].c_str()));
            if (audio_file_io::openInput(formats, inFile, input).empty())
                out << lengthLine << static_cast<double>(input.reader->lengthInSamples) / input.reader->sampleRate
                    << std::endl;
        }
        outcome = renderFile(fileOptions, report);
    }
    out << outcomeLine << outcomeToLine(outcome, report) << std::endl;
    return outcome.code;
}

std::string toCsv(const std::vector<Row>& rows, bool header)
{
    auto field = [](const std::string& s)
    {
        if (s.find_first_of(",\"\r\n") == std::string::npos)
            return s;
        std::string q = "\"";
        for (const char c : s)
            q += c == '"' ? std::string("\"\"") : std::string(1, c);
        return q + "\"";
    };
    std::string csv =
        header ? "input,output,status,input_lufs,output_lufs,output_true_peak_dbtp,passes,verdict,error,trim_db\r\n"
               : "";
    for (const auto& r : rows)
    {
        const auto c = columnsOf(r);
        for (const auto& value : {r.input, r.output, r.status, c.inputLufs, c.outputLufs, c.outputTruePeak, c.passes,
                                  c.verdict})
            csv += field(value) + ",";
        csv += field(r.error) + "," + field(c.trim) + "\r\n";
    }
    return csv;
}

std::string toJson(const std::vector<Row>& rows)
{
    juce::Array<juce::var> list;
    for (const auto& r : rows)
    {
        const auto c = columnsOf(r);
        auto* o = new juce::DynamicObject();
        o->setProperty("input", utf8(r.input));
        o->setProperty("output", utf8(r.output));
        o->setProperty("status", utf8(r.status));
        o->setProperty("inputLufs", optionalNumber(c.inputLufs));
        o->setProperty("outputLufs", optionalNumber(c.outputLufs));
        o->setProperty("outputTruePeakDbtp", optionalNumber(c.outputTruePeak));
        o->setProperty("passes", c.passes.empty() ? juce::var() : juce::var(std::stoi(c.passes)));
        o->setProperty("verdict", c.verdict.empty() ? juce::var() : utf8(c.verdict));
        o->setProperty("trimDb", optionalNumber(c.trim));
        o->setProperty("error", r.error.empty() ? juce::var() : utf8(r.error));
        list.add(juce::var(o));
    }
    return jsonText(list);
}
} // namespace batch_render
