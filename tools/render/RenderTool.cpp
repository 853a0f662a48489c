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
#include "StandardStreams.h"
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

// The output format: --format's, else OUT's extension's (WAV for standard output); nullptr with error set
// when there is none.
juce::AudioFormat* outputFormatFor(const RenderOptions& o, const juce::File& outFile,
                                   juce::AudioFormatManager& formats, std::string& error)
{
    if (!o.outputFormat.empty())
        return formats.findFormatForFileExtension(o.outputFormat);
    if (o.outputIsStdout())
        return formats.findFormatForFileExtension("wav");
    for (const char* ext : {"wav", "bwf", "aif", "aiff", "flac"})
        if (outFile.hasFileExtension(ext))
            return formats.findFormatForFileExtension(ext);
    error = "OUT " + quoted(outFile) +
            " needs a .wav, .bwf, .aif, .aiff or .flac name (or --format wav|aiff|flac)";
    return nullptr;
}

// Word length of the output: --bits, else the input's where the output format holds it. Returns an error
// for a pair the format cannot hold.
std::string outputDepth(const RenderOptions& o, juce::AudioFormat& outFormat, const juce::AudioFormat& inFormat,
                        const juce::AudioFormatReader& reader, int& bits)
{
    const bool wav = dynamic_cast<juce::WavAudioFormat*>(&outFormat) != nullptr;
    if (o.outputBits == RenderOptions::outputFloatBits)
    {
        if (!wav)
            return "--bits float needs WAV output: " + shortName(outFormat) + " cannot hold 32-bit float";
        bits = 32;
        return {};
    }
    if (o.outputBits == 32)
        return "--bits 32: 32-bit integer files are not written (32 bits are written as float: --bits float, "
               "WAV only)";
    if (o.outputBits != 0)
    {
        bits = o.outputBits;
        return {};
    }
    const int inputBits = static_cast<int>(reader.bitsPerSample);
    const bool sameFormat = &outFormat == &inFormat;
    if (reader.usesFloatingPointData && wav)
        bits = 32; // float stays float
    else if (sameFormat || !reader.usesFloatingPointData)
        bits = audio_file_io::outputBitDepth(outFormat, inputBits);
    else
        bits = 24; // a float master into a format without float
    return {};
}

// The same dither for the same programme on every run and machine, whether it came as a file or through
// a pipe: FNV-1a over its shape and its first samples.
uint64_t ditherSeed(juce::AudioFormatReader& reader)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
    };
    const int64_t shape[] = {reader.lengthInSamples, static_cast<int64_t>(reader.numChannels),
                             static_cast<int64_t>(reader.sampleRate)};
    mix(shape, sizeof(shape));
    const int frames = static_cast<int>(std::min<juce::int64>(reader.lengthInSamples, 4096));
    juce::AudioBuffer<float> start(static_cast<int>(reader.numChannels), std::max(1, frames));
    start.clear();
    reader.read(&start, 0, frames, 0, true, true);
    for (int c = 0; c < start.getNumChannels(); ++c)
        mix(start.getReadPointer(c), sizeof(float) * static_cast<size_t>(frames));
    return hash;
}

// Every gain stage off: the output samples are the input's.
bool passesSamplesThrough(const EngineSettings& s)
{
    return s.bypass || (!s.levelerOn && !s.limiterOn && !s.deClip && !s.binauralGuard);
}

// Why the output missed or failed, as far as the figures tell.
std::vector<std::string> reasonsFor(const RenderReport& r, const delivery::Limits& limits, double target,
                                    const EngineSettings& settings, bool aimAtRangeEnd)
{
    std::vector<std::string> reasons;
    char line[320];
    const double duration = r.durationSeconds();
    if (duration < 0.4)
    {
        std::snprintf(line, sizeof(line),
                      "the programme is %.2f s long: integrated loudness needs at least 0.4 s (one gating block)",
                      duration);
        return {line};
    }
    if (!(r.input.integratedLufs > -119.999))
        return {"the programme is silent: nothing reaches the -70 LUFS gate"};

    const double output = r.measureOnly ? r.input.integratedLufs : r.output.integratedLufs;
    const double window = limits.toleranceLu.value_or(0.1);
    const double needed = r.input.integratedLufs - target; // > 0: a cut
    if (!r.measureOnly && output > target + window && r.levelerAtMaxCutShare > 0.5)
    {
        const double raise = std::ceil(needed + 0.5);
        std::snprintf(line, sizeof(line),
                      "the leveler sat at its Max Cut of %.0f dB for %.0f %% of the programme; it needed about "
                      "%.1f dB: %s",
                      settings.maxCut, 100.0 * r.levelerAtMaxCutShare, needed,
                      raise <= 24.0 ? ("raise --max-cut to " + std::to_string(static_cast<int>(raise))).c_str()
                                    : "more than the largest Max Cut (24 dB): lower the input first");
        reasons.push_back(line);
    }
    if (!r.measureOnly && output < target - window && r.levelerAtMaxBoostShare > 0.5)
    {
        const double raise = std::ceil(-needed + 0.5);
        std::snprintf(line, sizeof(line),
                      "the leveler sat at its Max Boost of %.0f dB for %.0f %% of the programme; it needed about "
                      "%.1f dB: %s",
                      settings.maxBoost, 100.0 * r.levelerAtMaxBoostShare, -needed,
                      raise <= 24.0 ? ("raise --max-boost to " + std::to_string(static_cast<int>(raise))).c_str()
                                    : "more than the largest Max Boost (24 dB): raise the input first");
        reasons.push_back(line);
    }
    if (!r.measureOnly && output < target - window && r.limiterActiveShare > 0.5)
    {
        std::snprintf(line, sizeof(line),
                      "the limiter held the true peak under its %.1f dBTP ceiling, taking more than 1 dB for %.0f %% "
                      "of the programme: the target leaves this material too little headroom",
                      settings.ceiling, 100.0 * r.limiterActiveShare);
        reasons.push_back(line);
    }
    if (aimAtRangeEnd)
        reasons.push_back(output > target ? "the re-aimed target reached the end of its range (-36 LUFS)"
                                          : "the re-aimed target reached the end of its range (-6 LUFS)");
    const double peak = r.measureOnly ? r.input.truePeakDbtp : r.output.truePeakDbtp;
    if (limits.maxTruePeakDbtp && peak > *limits.maxTruePeakDbtp + 1e-9)
    {
        if (r.measureOnly || !settings.limiterOn || settings.bypass)
            std::snprintf(line, sizeof(line), "the true peak of %.2f dBTP is above %.1f dBTP with the limiter off",
                          peak, *limits.maxTruePeakDbtp);
        else
            std::snprintf(line, sizeof(line),
                          "the limiter let the true peak reach %.2f dBTP with its ceiling at %.2f dBTP (dense "
                          "material passes a little): lower --ceiling, or use --normalize",
                          peak, settings.ceiling);
        reasons.push_back(line);
    }
    return reasons;
}

Failure render(const RenderOptions& o, juce::AudioFormatManager& formats, std::istream& in, std::ostream& out,
               std::ostream& err, bool progressOnTerminal, bool& checkFailed, RenderReport* reportOut = nullptr)
{
    // Input: a file, or standard input kept in a temporary file.
    std::optional<standard_streams::FileRemover> inputCopy;
    juce::File inFile;
    if (o.inputIsStdin())
    {
        inFile = standard_streams::temporaryFile("tidemark-render-in", ".wav");
        inputCopy.emplace(inFile);
        if (auto problem = standard_streams::spoolWaveStream(in, inFile); !problem.empty())
            return {exitFailed, problem};
    }
    else
    {
        inFile = resolve(o.inputPath);
    }
    const std::string inName = o.inputIsStdin() ? std::string("standard input") : quoted(inFile);
    auto named = [&](std::string message)
    {
        // Messages about the copy of standard input name standard input.
        if (o.inputIsStdin())
            if (const auto at = message.find(quoted(inFile)); at != std::string::npos)
                message.replace(at, quoted(inFile).size(), inName);
        return message;
    };
    audio_file_io::InputFile input;
    if (auto problem = audio_file_io::openInput(formats, inFile, input); !problem.empty())
        return {exitFailed, named(problem)};
    for (const auto& warning : input.warnings)
        err << "tidemark-render: warning: " << inName << ": " << warning << "\n";
    auto& reader = *input.reader;
    const int numChannels = static_cast<int>(reader.numChannels);
    const auto mapping = channel_mapping::makeMapping(numChannels, input.waveMask);
    if (!mapping.ok())
        return {exitFailed, "cannot render " + inName + ": " + mapping.error};
    auto& format = *input.format;

    // Outputs, checked before any work so that nothing is left behind on failure. Standard output gets a
    // file in the temporary folder, copied out when complete.
    const bool writesAudio = !o.measure;
    std::optional<standard_streams::FileRemover> outputCopy;
    juce::File outFile;
    if (writesAudio && o.outputIsStdout())
    {
        outFile = standard_streams::temporaryFile("tidemark-render-out", ".wav");
        outputCopy.emplace(outFile);
    }
    else if (writesAudio)
    {
        outFile = resolve(o.outputPath);
    }
    const std::string outName = o.outputIsStdout() ? std::string("standard output") : quoted(outFile);
    juce::AudioFormat* outFormat = &format;
    int bits = 16;
    if (writesAudio)
    {
        if (!o.outputIsStdout() && !o.inputIsStdin() && (outFile == inFile || sameFile(outFile, inFile)))
            return {exitUsage, "OUT " + quoted(outFile) + " is the input file; choose another name"};
        std::string problem;
        outFormat = outputFormatFor(o, outFile, formats, problem);
        if (outFormat == nullptr)
            return {exitUsage, problem};
        if (problem = outputDepth(o, *outFormat, format, reader, bits); !problem.empty())
            return {exitUsage, problem};
        if (!o.outputIsStdout())
            if (problem = checkWritable(outFile, "OUT"); !problem.empty())
                return {exitFailed, problem};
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
        if ((!o.inputIsStdin() && f == inFile) || (writesAudio && !o.outputIsStdout() && f == outFile))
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
    auto makeProcessor = [&](std::optional<double> customTarget, std::optional<double> ceiling,
                             std::unique_ptr<HalcyraTidemarkProcessor>& p) -> Failure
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
        if (ceiling)
            passSettings.push_back({parameter_ids::ceiling, *ceiling, "--normalize"});
        if (auto problem = processor_settings::applySettings(*p, passSettings); !problem.empty())
            return {exitUsage, problem};
        return {0, {}};
    };

    std::unique_ptr<HalcyraTidemarkProcessor> processor;
    if (auto failure = makeProcessor({}, {}, processor); failure.code != 0)
        return failure;
    const double requestedTarget = processor->getEngineSettings().targetLufs;
    if (o.normalize && !processor->getEngineSettings().levelerOn)
        return {exitUsage, "--normalize needs the leveler on: with it off there is nothing to re-aim"};

    const int inputBits = input.declaredBits; // 20 for a 20-bit file, which the reader takes as 24
    const bool sameFormat = outFormat == &format;
    const bool floatOutput = bits == 32 && dynamic_cast<juce::WavAudioFormat*>(outFormat) != nullptr;
    // TPDF dither where the render shortens the word length to 16 bits or fewer; never on a pass-through
    // (the output then is the input, bit for bit) unless asked.
    const bool samplesChange = !passesSamplesThrough(processor->getEngineSettings()) ||
                               reader.usesFloatingPointData || inputBits > bits;
    if (writesAudio && o.dither == RenderOptions::Dither::tpdf && floatOutput)
        return {exitUsage, "--dither tpdf needs integer output: float output is not dithered"};
    const bool dither = writesAudio && !floatOutput &&
                        (o.dither == RenderOptions::Dither::tpdf ||
                         (o.dither == RenderOptions::Dither::automatic && bits <= 16 && samplesChange));
    const uint64_t seed = dither ? ditherSeed(reader) : 0;
    uint32_t outputMask = mapping.maskFromFile ? input.waveMask : 0u;
    if (!sameFormat && outputMask == 0 && numChannels > 2)
        outputMask = channel_mapping::defaultWaveMask(numChannels); // the order the input was taken in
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
            // Metadata travels within a format; between formats their fields do not map one to one.
            const auto metadata =
                sameFormat ? file_metadata::forWriter(
                                 format, reader.metadataValues, inFile,
                                 file_metadata::codingHistoryLine(reader.sampleRate, bits, numChannels, note))
                           : juce::StringPairArray();
            sink = audio_file_io::AudioSink::open(*outFormat, *pendingOut, reader.sampleRate, numChannels,
                                                  outputMask, bits, error, metadata);
            if (sink == nullptr)
                return {exitFailed, named(error)};
            if (dither)
                sink->enableTpdfDither(seed);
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
                readProblem = "cannot read " + inName + ": the file ends early or is damaged";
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
                    "cannot write " + outName + ": " + (writeProblem.empty() ? error : writeProblem)};
        if (sink != nullptr)
        {
            report.outputBits = sink->bitsPerSample();
            report.outputFloat = sink->isFloat();
            report.dither = sink->dithers() ? "tpdf" : "none";
            if (auto failure = sink->close(); !failure.empty())
                return {exitFailed, "cannot write " + outName + ": " + failure};
            if (sameFormat)
                if (auto problem = file_metadata::copyUncarried(format, inFile, pendingOut->temporary());
                    !problem.empty())
                    return {exitFailed, "cannot write " + outName + ": " + problem};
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

    // --normalize: aim again by the last pass's miss, from the start, and lower the ceiling by a true peak's
    // excess over the maximum (plus a margin); keep the pass that came closest.
    const auto limits = limitsFor(o, requestedTarget);
    bool aimAtRangeEnd = false;
    if (o.normalize)
    {
        auto miss = [&](double measured) { return std::abs(measured - requestedTarget); };
        auto excess = [&](const RenderReport& r)
        { return limits.maxTruePeakDbtp ? std::max(0.0, r.output.truePeakDbtp - *limits.maxTruePeakDbtp) : 0.0; };
        auto lands = [&](const RenderReport& r)
        { return miss(r.output.integratedLufs) <= normalizeWindowLu && excess(r) <= 1e-9; };
        // Landing on both counts first, then the smaller sum of the loudness miss and the peak excess.
        auto better = [&](const RenderReport& a, const RenderReport& b)
        {
            if (lands(a) != lands(b))
                return lands(a);
            return miss(a.output.integratedLufs) + excess(a) < miss(b.output.integratedLufs) + excess(b);
        };
        double aim = requestedTarget, ceiling = processor->getEngineSettings().ceiling;
        RenderReport last = report;
        std::vector<RenderReport::Pass> history{
            {aim, ceiling, report.output.integratedLufs, report.output.truePeakDbtp}};
        int passes = 1, kept = 1;
        while (passes < normalizeMaxPasses && !lands(last) && last.output.integratedLufs > -119.999)
        {
            const double lastMeasured = last.output.integratedLufs;
            const double nextAim = miss(lastMeasured) <= normalizeWindowLu
                                       ? aim
                                       : std::clamp(aim + (requestedTarget - lastMeasured), -36.0, -6.0);
            // Down to the ceiling's 0.1 dB steps, so the parameter holds at least the excess plus the margin.
            const double nextCeiling =
                excess(last) > 0.0
                    ? std::clamp(std::floor((ceiling - excess(last) - 0.05) * 10.0 + 1e-6) / 10.0, -6.0, -0.1)
                    : ceiling;
            aimAtRangeEnd = miss(lastMeasured) > normalizeWindowLu && std::abs(nextAim - aim) < 0.05;
            if (std::abs(nextAim - aim) < 0.05 && std::abs(nextCeiling - ceiling) < 0.005)
                break; // at the end of the target's or the ceiling's range: another pass would land the same
            ++passes;
            std::unique_ptr<HalcyraTidemarkProcessor> next;
            if (auto failure = makeProcessor(nextAim, nextCeiling, next); failure.code != 0)
                return failure;
            aim = next->getEngineSettings().targetLufs; // as the parameters hold them
            ceiling = next->getEngineSettings().ceiling;
            auto nextPending = std::make_unique<PendingFile>(outFile, "-pass" + juce::String(passes));
            RenderReport nextReport;
            const std::string label = "pass " + std::to_string(passes);
            if (auto failure = runPass(*next, nextPending.get(), label.c_str(), nextReport); failure.code != 0)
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
        report.normalize = {true, passes, kept, aim, miss(report.output.integratedLufs) <= normalizeWindowLu,
                            std::move(history)};
    }

    // Report context.
    const auto engineSettings = processor->getEngineSettings();
    report.inputPath = o.inputPath;
    report.outputPath = o.outputPath;
    report.measureOnly = o.measure;
    report.formatName = shortName(format);
    report.outputFormatName = shortName(*outFormat);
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
    if (checkFailed || (o.normalize && !report.normalize.landed))
        report.reasons = reasonsFor(report, limits, limits.targetLufs.value_or(requestedTarget), engineSettings,
                                    aimAtRangeEnd);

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
    if (pendingOut != nullptr && o.outputIsStdout())
        if (auto problem = standard_streams::copyToStream(outFile, out); !problem.empty())
            return {exitFailed, problem};
    for (auto& p : pending)
        if (!p->commit(error))
            return {exitFailed, error};

    if (o.outputIsStdout())
    {
        err << reportToTable(report); // standard output carries the audio
    }
    else if (jsonToStdout)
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

int runRenderTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                  bool progressOnTerminal)
{
    auto fail = [&](int code, const std::string& message)
    {
        err << "tidemark-render: " << message << "\n";
        return code;
    };

    // One file of a batch, in a child process of the batch (BatchRender.h). Each file renders with formats
    // and streams of its own; its report comes back whole.
    const batch_render::FileRenderer renderFile = [](const RenderOptions& fileOptions, RenderReport& report)
    {
        juce::AudioFormatManager workerFormats;
        workerFormats.registerBasicFormats();
        std::ostringstream discardedOut, discardedErr;
        bool fileCheckFailed = false;
        std::istringstream noInput;
        const auto result = render(fileOptions, workerFormats, noInput, discardedOut, discardedErr, false,
                                   fileCheckFailed, &report);
        if (result.code != 0)
            return batch_render::FileOutcome{result.code, result.message};
        // A failed check's first reason goes in the summary's error column.
        return batch_render::FileOutcome{fileCheckFailed ? exitCheckFailed : 0,
                                         fileCheckFailed && !report.reasons.empty() ? report.reasons.front()
                                                                                    : std::string()};
    };
    if (!args.empty() && args[0] == batch_render::childMarker)
        return batch_render::runChildFile(args, renderFile, out);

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
        return batch_render::run(o, batch_render::inChildProcesses(args, o.timeLimitSeconds), out, err,
                                 progressOnTerminal);

    bool checkFailed = false;
    const auto result = render(o, formats, in, out, err, progressOnTerminal, checkFailed);
    if (result.code != 0)
        return fail(result.code, result.message);
    return checkFailed ? exitCheckFailed : 0;
}
