#include "RenderTool.h"

#include "AudioFileIo.h"
#include "BatchRender.h"
#include "ChannelMapping.h"
#include "DeliverySpec.h"
#include "FileMetadata.h"
#include "DemoProgramme.h"
#include "HalcyraTidemarkProcessor.h"
#include "LoudnessPlot.h"
#include "ProcessorSettings.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "Renderer.h"
#include "TerminalLine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

namespace
{
using audio_file_io::PendingFile;

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitCheckFailed = 3; // the run worked; the output failed a delivery check

struct Failure
{
    int code;
    std::string message;
};

using audio_file_io::quoted;

// "WAV", "AIFF", "FLAC": JUCE's format names without their " file".
std::string shortName(const juce::AudioFormat& format)
{
    return format.getFormatName().upToLastOccurrenceOf(" file", false, true).toStdString();
}

juce::File resolve(const std::string& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

// The same file under another name too: "./in.wav", a hard link, a symbolic link.
bool sameFile(const juce::File& a, const juce::File& b)
{
    std::error_code ec;
    return std::filesystem::equivalent(audio_file_io::nativePath(a), audio_file_io::nativePath(b), ec) && !ec;
}

// Whether a file can be created in target's folder, found out by creating (and removing) the temporary
// file a run would write there: permission bits do not stop root, a read-only file system stops everyone,
// and Windows keeps its rights in access lists.
bool canCreateBeside(const juce::File& target)
{
    PendingFile probe(target);
    auto failure = std::make_shared<std::string>();
    return audio_file_io::CheckedFileStream(probe.temporary(), failure).openedOk();
}

// An output target must be a file (not a folder) in an existing, writable folder.
std::string checkWritable(const juce::File& target, const char* what)
{
    const auto folder = target.getParentDirectory();
    if (target.isDirectory())
        return std::string("cannot write ") + what + " " + quoted(target) + ": it is a folder";
    if (!folder.isDirectory())
        return std::string("cannot write ") + what + " " + quoted(target) + ": folder " + quoted(folder) +
               " does not exist";
    if (!canCreateBeside(target))
        return std::string("cannot write ") + what + " " + quoted(target) + ": folder " + quoted(folder) +
               " is not writable";
    return {};
}

// Rendering progress: the fraction done and the programme time.
class ProgressLine
{
public:
    ProgressLine(bool enabled, double seconds, const char* what) : line(enabled), duration(seconds), label(what) {}

    void update(double fraction)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s %3d%%  %.1f of %.1f s", label, static_cast<int>(fraction * 100.0),
                      fraction * duration, duration);
        line.show(text, fraction >= 1.0);
    }
    void finish() { line.clear(); }

private:
    TerminalLine line;
    double duration;
    const char* label;
};

std::string writeDemo(const RenderOptions& o, juce::AudioFormatManager& formats)
{
    const auto target = resolve(o.demoFile);
    if (!target.hasFileExtension("wav"))
        return "--generate-demo writes a .wav file";
    if (auto problem = checkWritable(target, "the demo"); !problem.empty())
        return problem;
    const auto programme = demo_programme::make(o.demoSampleRate, o.demoChannels, o.demoSeconds);
    PendingFile pending(target);
    std::string error;
    auto* wav = formats.findFormatForFileExtension("wav");
    const uint32_t mask = o.demoChannels > 2 ? channel_mapping::defaultWaveMask(o.demoChannels) : 0;
    auto sink =
        audio_file_io::AudioSink::open(*wav, pending, o.demoSampleRate, o.demoChannels, mask, 24, error);
    if (sink == nullptr)
        return error;
    sink->write(programme, 0, programme.getNumSamples());
    if (auto failure = sink->close(); !failure.empty())
        return "cannot write " + quoted(target) + ": " + failure;
    pending.commit(error);
    return error;
}

// Output integrated loudness within this of the target ends --normalize.
constexpr double normalizeWindowLu = 0.1;
constexpr int normalizeMaxPasses = 4;

// What the output (or, with --measure, the input) is judged on.
delivery::Limits limitsFor(const RenderOptions& o, double renderTarget)
{
    delivery::Limits limits;
    limits.specName = o.specName;
    if (const auto* spec = delivery::findSpec(o.specName))
    {
        limits.targetLufs = spec->targetLufs;
        limits.toleranceLu = spec->toleranceLu;
        limits.maxTruePeakDbtp = spec->maxTruePeakDbtp;
    }
    if (o.tolerance)
    {
        limits.toleranceLu = o.tolerance;
        if (!limits.targetLufs)
            limits.targetLufs = renderTarget;
    }
    if (o.maxTruePeak)
        limits.maxTruePeakDbtp = o.maxTruePeak;
    if (o.maxLoudnessRange)
        limits.maxLoudnessRangeLu = o.maxLoudnessRange;
    if (o.maxShortTerm)
        limits.maxShortTermLufs = o.maxShortTerm;
    return limits;
}

Failure render(const RenderOptions& o, juce::AudioFormatManager& formats, std::ostream& out,
               std::ostream& err, bool progressOnTerminal, bool& checkFailed, RenderReport* reportOut = nullptr)
{
    // Input.
    const auto inFile = resolve(o.inputPath);
    audio_file_io::InputFile input;
    if (auto problem = audio_file_io::openInput(formats, inFile, input); !problem.empty())
        return {exitFailed, problem};
    auto& reader = *input.reader;
    const int numChannels = static_cast<int>(reader.numChannels);
    const auto mapping = channel_mapping::makeMapping(numChannels, input.waveMask);
    if (!mapping.ok())
        return {exitFailed, "cannot render " + quoted(inFile) + ": " + mapping.error};
    auto& format = *input.format;

    // Outputs, checked before any work so that nothing is left behind on failure.
    const bool writesAudio = !o.measure;
    const auto outFile = writesAudio ? resolve(o.outputPath) : juce::File();
    if (writesAudio)
    {
        if (outFile == inFile || sameFile(outFile, inFile))
            return {exitUsage, "OUT " + quoted(outFile) + " is the input file; choose another name"};
        if (auto problem = checkWritable(outFile, "OUT"); !problem.empty())
            return {exitFailed, problem};
        bool extensionMatches = false;
        for (const auto& ext : format.getFileExtensions())
            extensionMatches = extensionMatches || outFile.hasFileExtension(ext);
        if (!extensionMatches)
            return {exitUsage, "OUT " + quoted(outFile) + " must be a " + shortName(format) +
                                   " file like the input (" +
                                   format.getFileExtensions().joinIntoString(", ").toStdString() + ")"};
        if (o.floatOutput && dynamic_cast<juce::WavAudioFormat*>(&format) == nullptr)
            return {exitUsage, "--float needs WAV files: " + shortName(format) + " cannot hold 32-bit float"};
    }
    const bool jsonToStdout = o.jsonFile == "-";
    struct SideOutput
    {
        const std::string& path;
        const char* what;
        const char* ext;
    };
    const SideOutput sideOutputs[] = {
        {o.jsonFile, "--json", ""}, {o.plotFile, "--plot", "png"}, {o.saveStateFile, "--save-state", ""}};
    for (const auto& [path, what, ext] : sideOutputs)
    {
        if (path.empty() || (path == "-" && std::string(what) == "--json"))
            continue;
        const auto f = resolve(path);
        if (*ext != '\0' && !f.hasFileExtension(ext))
            return {exitUsage, std::string(what) + " writes a ." + ext + " file"};
        if (f == inFile || (writesAudio && f == outFile))
            return {exitUsage, std::string(what) + " " + quoted(f) + " would overwrite IN or OUT"};
        if (auto problem = checkWritable(f, what); !problem.empty())
            return {exitFailed, problem};
    }

    // The state file is read once; every pass sets up a fresh plug-in from it, as a host would.
    juce::MemoryBlock stateBlock;
    if (!o.stateFile.empty())
    {
        const auto stateFile = resolve(o.stateFile);
        if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(stateBlock))
            return {exitFailed, "cannot read --state " + quoted(stateFile) + ": no such file"};
    }
    auto settings = o.settings;
    if (o.measure)
        for (const char* id : {parameter_ids::levelerOn, parameter_ids::limiterOn, parameter_ids::deClip,
                               parameter_ids::binauralGuard, parameter_ids::bypass})
            settings.push_back({id, 0.0, "--measure"});
    auto makeProcessor = [&](std::optional<double> customTarget, std::unique_ptr<HalcyraTidemarkProcessor>& p)
        -> Failure
    {
        p = std::make_unique<HalcyraTidemarkProcessor>();
        if (!o.stateFile.empty())
            if (auto problem = processor_settings::loadState(*p, stateBlock); !problem.empty())
                return {exitFailed, "cannot load --state " + quoted(resolve(o.stateFile)) + ": " + problem};
        auto passSettings = settings;
        if (customTarget)
        {
            passSettings.push_back({parameter_ids::preset, static_cast<double>(customPresetIndex), "--normalize"});
            passSettings.push_back({parameter_ids::targetLufs, *customTarget, "--normalize"});
        }
        if (auto problem = processor_settings::applySettings(*p, passSettings); !problem.empty())
            return {exitUsage, problem};
        return {0, {}};
    };

    std::unique_ptr<HalcyraTidemarkProcessor> processor;
    if (auto failure = makeProcessor({}, processor); failure.code != 0)
        return failure;
    const double requestedTarget = processor->getEngineSettings().targetLufs;
    if (o.normalize && !processor->getEngineSettings().levelerOn)
        return {exitUsage, "--normalize needs the leveler on: with it off there is nothing to re-aim"};

    const int inputBits = static_cast<int>(reader.bitsPerSample);
    const int bits = o.floatOutput ? 32 : audio_file_io::outputBitDepth(format, inputBits);
    const double duration = static_cast<double>(reader.lengthInSamples) / reader.sampleRate;

    // One pass over the whole input: into a temporary file beside OUT, or nowhere with --measure.
    auto runPass = [&](HalcyraTidemarkProcessor& p, PendingFile* pendingOut, const char* label,
                       RenderReport& report) -> Failure
    {
        std::string error;
        std::unique_ptr<audio_file_io::AudioSink> sink;
        if (pendingOut != nullptr)
        {
            const auto passSettings = p.getEngineSettings();
            char note[160];
            std::snprintf(note, sizeof(note), "Halcyra Tidemark %s (tidemark-render); target %.1f LUFS; ceiling %.1f dBTP",
                          JucePlugin_VersionString, passSettings.targetLufs, passSettings.ceiling);
            const auto metadata = file_metadata::forWriter(
                format, reader.metadataValues, inFile,
                file_metadata::codingHistoryLine(reader.sampleRate, o.floatOutput ? 32 : bits, numChannels, note));
            sink = audio_file_io::AudioSink::open(format, *pendingOut, reader.sampleRate, numChannels,
                                                  mapping.maskFromFile ? input.waveMask : 0u, bits, error, metadata);
            if (sink == nullptr)
                return {exitFailed, error};
        }
        RenderSource source;
        source.sampleRate = reader.sampleRate;
        source.lengthSamples = reader.lengthInSamples;
        source.mapping = mapping;
        juce::int64 position = 0;
        std::string readProblem, writeProblem;
        source.read = [&](juce::AudioBuffer<float>& dest, int n)
        {
            if (!reader.read(dest.getArrayOfWritePointers(), numChannels, position, n))
            {
                readProblem = "cannot read " + quoted(inFile) + ": the file ends early or is damaged";
                return false;
            }
            position += n;
            return true;
        };
        const RenderSink write = [&](const juce::AudioBuffer<float>& src, int start, int n)
        {
            if (sink == nullptr || sink->write(src, start, n))
                return true;
            writeProblem = sink->close();
            return false;
        };
        ProgressLine progress(progressOnTerminal && !o.quiet, duration, label);
        error = renderProgramme(p, source, o.blockSize, write, [&](double f) { progress.update(f); }, report);
        progress.finish();
        if (!readProblem.empty())
            return {exitFailed, readProblem};
        if (!writeProblem.empty() || !error.empty())
            return {exitFailed,
                    "cannot write " + quoted(outFile) + ": " + (writeProblem.empty() ? error : writeProblem)};
        if (sink != nullptr)
        {
            report.outputBits = sink->bitsPerSample();
            report.outputFloat = sink->isFloat();
            if (auto failure = sink->close(); !failure.empty())
                return {exitFailed, "cannot write " + quoted(outFile) + ": " + failure};
            if (auto problem = file_metadata::copyUncarried(format, inFile, pendingOut->temporary()); !problem.empty())
                return {exitFailed, "cannot write " + quoted(outFile) + ": " + problem};
        }
        return {0, {}};
    };

    RenderReport report;
    std::unique_ptr<PendingFile> pendingOut;
    if (writesAudio)
        pendingOut = std::make_unique<PendingFile>(outFile);
    if (auto failure = runPass(*processor, pendingOut.get(), o.measure ? "measuring" : "rendering", report);
        failure.code != 0)
        return failure;

    // --normalize: aim again by the last pass's miss, from the start, keeping the pass that came closest.
    if (o.normalize)
    {
        auto miss = [&](double measured) { return std::abs(measured - requestedTarget); };
        double aim = requestedTarget, lastMeasured = report.output.integratedLufs;
        int passes = 1, kept = 1;
        while (passes < normalizeMaxPasses && !(miss(lastMeasured) <= normalizeWindowLu) && lastMeasured > -119.999)
        {
            const double nextAim = std::clamp(aim + (requestedTarget - lastMeasured), -36.0, -6.0);
            if (std::abs(nextAim - aim) < 0.05)
                break; // at the end of the target's range: another pass would land in the same place
            ++passes;
            std::unique_ptr<HalcyraTidemarkProcessor> next;
            if (auto failure = makeProcessor(nextAim, next); failure.code != 0)
                return failure;
            aim = next->getEngineSettings().targetLufs; // as the parameter holds it (0.1 LU steps)
            auto nextPending = std::make_unique<PendingFile>(outFile, "-pass" + juce::String(passes));
            RenderReport nextReport;
            const std::string label = "pass " + std::to_string(passes);
            if (auto failure = runPass(*next, nextPending.get(), label.c_str(), nextReport); failure.code != 0)
                return failure;
            lastMeasured = nextReport.output.integratedLufs;
            if (miss(lastMeasured) < miss(report.output.integratedLufs))
            {
                report = std::move(nextReport);
                pendingOut = std::move(nextPending);
                processor = std::move(next);
                kept = passes;
            }
        }
        report.normalize = {true, passes, kept, aim, miss(report.output.integratedLufs) <= normalizeWindowLu};
    }

    // Report context.
    const auto engineSettings = processor->getEngineSettings();
    report.inputPath = o.inputPath;
    report.outputPath = o.outputPath;
    report.measureOnly = o.measure;
    report.formatName = shortName(format);
    report.layoutName = channel_mapping::layoutName(numChannels);
    report.channelOrder = numChannels <= 2       ? "file order"
                          : mapping.maskFromFile ? "from the WAV channel mask"
                                                 : "no channel mask: assumed WAVE order (standard mask for " +
                                                       report.layoutName + ")";
    report.inputBits = inputBits;
    report.targetLufs = o.normalize ? requestedTarget : engineSettings.targetLufs;
    report.ceilingDbtp = engineSettings.ceiling;
    report.settings = processor_settings::describe(*processor);

    // The verdict: on the input with --measure, else on the output samples as written.
    const auto limits = limitsFor(o, requestedTarget);
    if (o.measure)
        report.verdict = delivery::judge(limits, {report.input.integratedLufs, report.input.loudnessRangeLu,
                                                  report.input.truePeakDbtp, report.qcInput.maxShortTermLufs});
    else
        report.verdict = delivery::judge(limits, {report.qcOutput.integratedLufs, report.qcOutput.loudnessRangeLu,
                                                  report.output.truePeakDbtp, report.qcOutput.maxShortTermLufs});
    if (o.normalize)
        report.verdict.criteria.push_back(
            {"normalize landing", report.output.integratedLufs,
             [&] {
                 char text[64];
                 std::snprintf(text, sizeof(text), "%.1f \u00b1%.1f LU in %d passes", requestedTarget,
                               normalizeWindowLu, normalizeMaxPasses);
                 return std::string(text);
             }(),
             "LUFS", report.normalize.landed});
    checkFailed = report.verdict.judged() && !report.verdict.pass();

    // Side outputs go to temporary files first too; everything is renamed into place at the end.
    const auto json = o.jsonFile.empty() ? std::string() : reportToJson(report);
    std::vector<std::unique_ptr<PendingFile>> pending;
    auto stage = [&](const std::string& path, const void* data, size_t size) -> std::string
    {
        auto p = std::make_unique<PendingFile>(resolve(path));
        auto failure = std::make_shared<std::string>();
        {
            audio_file_io::CheckedFileStream stream(p->temporary(), failure);
            stream.write(data, size);
        }
        if (!failure->empty())
            return "cannot write " + quoted(p->target()) + ": " + *failure;
        pending.push_back(std::move(p));
        return {};
    };
    if (!o.jsonFile.empty() && !jsonToStdout)
        if (auto problem = stage(o.jsonFile, json.data(), json.size()); !problem.empty())
            return {exitFailed, problem};
    if (!o.plotFile.empty())
    {
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream(loudness_plot::draw(report), png);
        if (auto problem = stage(o.plotFile, png.getData(), png.getDataSize()); !problem.empty())
            return {exitFailed, problem};
    }
    if (!o.saveStateFile.empty())
    {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        if (auto problem = stage(o.saveStateFile, state.getData(), state.getSize()); !problem.empty())
            return {exitFailed, problem};
    }
    std::string error;
    if (pendingOut != nullptr && !pendingOut->commit(error))
        return {exitFailed, error};
    for (auto& p : pending)
        if (!p->commit(error))
            return {exitFailed, error};

    if (jsonToStdout)
    {
        out << json;
        err << reportToTable(report);
    }
    else
    {
        out << reportToTable(report);
    }
    if (reportOut != nullptr)
        *reportOut = std::move(report);
    return {0, {}};
}
} // namespace

int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool progressOnTerminal)
{
    auto fail = [&](int code, const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return code;
    };

    const auto parsed = parseArguments(args);
    if (!parsed.ok())
        return fail(exitUsage, parsed.error);
    const auto& o = parsed.options;
    if (o.help)
    {
        out << usageText();
        return 0;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    if (!o.demoFile.empty())
    {
        if (auto problem = writeDemo(o, formats); !problem.empty())
            return fail(exitFailed, problem);
        return 0;
    }

    if (o.batch)
    {
        // Each worker renders with formats and streams of its own; a file's report comes back whole.
        const batch_render::FileRenderer renderFile = [](const RenderOptions& fileOptions, RenderReport& report)
        {
            juce::AudioFormatManager workerFormats;
            workerFormats.registerBasicFormats();
            std::ostringstream discardedOut, discardedErr;
            bool fileCheckFailed = false;
            const auto result =
                render(fileOptions, workerFormats, discardedOut, discardedErr, false, fileCheckFailed, &report);
            if (result.code != 0)
                return batch_render::FileOutcome{result.code, result.message};
            return batch_render::FileOutcome{fileCheckFailed ? exitCheckFailed : 0, {}};
        };
        return batch_render::run(o, renderFile, out, err, progressOnTerminal);
    }

    bool checkFailed = false;
    const auto result = render(o, formats, out, err, progressOnTerminal, checkFailed);
    if (result.code != 0)
        return fail(result.code, result.message);
    return checkFailed ? exitCheckFailed : 0;
}
