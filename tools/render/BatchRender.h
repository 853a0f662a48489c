#pragma once

#include "RenderOptions.h"
#include "RenderReport.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// --batch: every audio file under a folder rendered to the same relative path under another, by a pool
// of workers with a processor each, one shard of the sorted file list per machine.
namespace batch_render
{
// One file's render, as the single-file command runs it: an exit code (0, 1, 2 or 3), the error line when
// it failed, and its report.
struct FileOutcome
{
    int code = 0;
    std::string error;
};
using FileRenderer = std::function<FileOutcome(const RenderOptions& fileOptions, RenderReport& report)>;

struct Row
{
    std::string input, output; // relative to IN_DIR and OUT_DIR, '/'-separated
    std::string status;        // "rendered", "skipped", "check failed", "error"
    std::string error;
    RenderReport report; // filled when rendered or check failed
};

// The audio files under folder (WAV, AIFF, FLAC by extension), as '/'-separated relative paths in byte
// order: the order shards are cut from.
std::vector<std::string> listAudioFiles(const std::string& folder);

// Slice k (1-based) of n of count items: [begin, end).
std::pair<size_t, size_t> shardRange(size_t count, int k, int n);

// Runs the batch: returns the exit code (0 all rendered or skipped and passed, 1 a file or the batch
// failed, 3 a check failed and nothing else did).
int run(const RenderOptions& options, const FileRenderer& renderFile, std::ostream& out, std::ostream& err,
        bool progressOnTerminal);

// The options one file of a batch renders with, the same in the batch's process and in a child's: the
// batch's own, for IN and OUT, quiet, with its report page (when --report names the index) beside OUT.
RenderOptions optionsForFile(const RenderOptions& batch, const std::string& inputPath, const std::string& outputPath);

// Each file of a batch in a child process of this program, so that whatever a file does to the process
// rendering it (a crash, a hang, memory without end) costs that file's row, not the batch. The child is
// `tidemark-render --batch-file IN OUT BATCH_ARGS...`: it renders IN to OUT as the batch's command line
// would and prints its outcome on standard output. It is stopped after timeLimitSeconds plus one second
// per second of programme per pass (it announces the programme's length once it has opened the file).
constexpr const char* childMarker = "--batch-file";
FileRenderer inChildProcesses(const std::vector<std::string>& batchArgs, double timeLimitSeconds);

// The child's side: args as the child got them (childMarker first). Renders with renderFile and prints
// the outcome; returns the child's exit code.
int runChildFile(const std::vector<std::string>& args, const FileRenderer& renderFile, std::ostream& out);

// The summary in RFC 4180 CSV (CR LF line ends, fields quoted where needed; the header line on request)
// and as a JSON array.
std::string toCsv(const std::vector<Row>& rows, bool header = true);
std::string toJson(const std::vector<Row>& rows);
} // namespace batch_render
