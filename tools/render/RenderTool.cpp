#include "RenderTool.h"

#include "AudioFileIo.h"
#include "ChannelMapping.h"
#include "DemoProgramme.h"
#include "HalcyraTidemarkProcessor.h"
#include "LoudnessPlot.h"
#include "ProcessorSettings.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "Renderer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace
{
using audio_file_io::PendingFile;

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

struct Failure
{
    int code;
    std::string message;
};

std::string quoted(const juce::File& f)
{
    return "\"" + f.getFullPathName().toStdString() + "\"";
}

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

// Progress on one terminal line, at most five times a second. The line is cleared by writing spaces over
// it: Windows consoles show escape sequences as text unless told otherwise.
class ProgressLine
{
public:
    explicit ProgressLine(bool enabled, double seconds) : on(enabled), duration(seconds) {}
    ~ProgressLine() { finish(); }

    void update(double fraction)
    {
        if (!on)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown && now - last < std::chrono::milliseconds(200) && fraction < 1.0)
            return;
        last = now;
        shown = true;
        const int length = std::fprintf(stderr, "\rrendering %3d%%  %.1f of %.1f s",
                                        static_cast<int>(fraction * 100.0), fraction * duration, duration);
        width = std::max(width, length - 1);
        std::fflush(stderr);
    }

    void finish()
    {
        if (on && shown)
        {
            std::fprintf(stderr, "\r%*s\r", width, "");
            std::fflush(stderr);
        }
        shown = false;
    }

private:
    bool on, shown = false;
    double duration;
    int width = 0;
    std::chrono::steady_clock::time_point last{};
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

Failure render(const RenderOptions& o, juce::AudioFormatManager& formats, std::ostream& out,
               std::ostream& err, bool progressOnTerminal)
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

    // Outputs, checked before any work so that nothing is left behind on failure.
    const auto outFile = resolve(o.outputPath);
    if (outFile == inFile || sameFile(outFile, inFile))
        return {exitUsage, "OUT " + quoted(outFile) + " is the input file; choose another name"};
    if (auto problem = checkWritable(outFile, "OUT"); !problem.empty())
        return {exitFailed, problem};
    auto& format = *input.format;
    bool extensionMatches = false;
    for (const auto& ext : format.getFileExtensions())
        extensionMatches = extensionMatches || outFile.hasFileExtension(ext);
    if (!extensionMatches)
        return {exitUsage, "OUT " + quoted(outFile) + " must be a " + shortName(format) +
                               " file like the input (" +
                               format.getFileExtensions().joinIntoString(", ").toStdString() + ")"};
    if (o.floatOutput && dynamic_cast<juce::WavAudioFormat*>(&format) == nullptr)
        return {exitUsage, "--float needs WAV files: " + shortName(format) + " cannot hold 32-bit float"};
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
        if (f == inFile || f == outFile)
            return {exitUsage, std::string(what) + " " + quoted(f) + " would overwrite IN or OUT"};
        if (auto problem = checkWritable(f, what); !problem.empty())
            return {exitFailed, problem};
    }

    // The plug-in, set up as a host would.
    auto processor = std::make_unique<HalcyraTidemarkProcessor>();
    if (!o.stateFile.empty())
    {
        const auto stateFile = resolve(o.stateFile);
        juce::MemoryBlock block;
        if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(block))
            return {exitFailed, "cannot read --state " + quoted(stateFile) + ": no such file"};
        if (auto problem = processor_settings::loadState(*processor, block); !problem.empty())
            return {exitFailed, "cannot load --state " + quoted(stateFile) + ": " + problem};
    }
    if (auto problem = processor_settings::applySettings(*processor, o.settings); !problem.empty())
        return {exitUsage, problem};

    // Render into a temporary file beside OUT.
    const int inputBits = static_cast<int>(reader.bitsPerSample);
    const int bits = o.floatOutput ? 32 : audio_file_io::outputBitDepth(format, inputBits);
    PendingFile pendingOut(outFile);
    std::string error;
    auto sink = audio_file_io::AudioSink::open(format, pendingOut, reader.sampleRate, numChannels,
                                               mapping.maskFromFile ? input.waveMask : 0u, bits, error);
    if (sink == nullptr)
        return {exitFailed, error};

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
        if (sink->write(src, start, n))
            return true;
        writeProblem = sink->close();
        return false;
    };

    RenderReport report;
    ProgressLine progress(progressOnTerminal && !o.quiet,
                          static_cast<double>(source.lengthSamples) / reader.sampleRate);
    error = renderProgramme(
        *processor, source, o.blockSize, write, [&](double f) { progress.update(f); }, report);
    progress.finish();
    if (!readProblem.empty())
        return {exitFailed, readProblem};
    if (!writeProblem.empty() || !error.empty())
        return {exitFailed,
                "cannot write " + quoted(outFile) + ": " + (writeProblem.empty() ? error : writeProblem)};
    if (auto failure = sink->close(); !failure.empty())
        return {exitFailed, "cannot write " + quoted(outFile) + ": " + failure};

    // Report context.
    const auto settings = processor->getEngineSettings();
    report.inputPath = o.inputPath;
    report.outputPath = o.outputPath;
    report.formatName = shortName(format);
    report.layoutName = channel_mapping::layoutName(numChannels);
    report.channelOrder = numChannels <= 2       ? "file order"
                          : mapping.maskFromFile ? "from the WAV channel mask"
                                                 : "no channel mask: assumed WAVE order (standard mask for " +
                                                       report.layoutName + ")";
    report.inputBits = inputBits;
    report.outputBits = sink->bitsPerSample();
    report.outputFloat = sink->isFloat();
    report.targetLufs = settings.targetLufs;
    report.ceilingDbtp = settings.ceiling;
    report.settings = processor_settings::describe(*processor);

    // Side outputs go to temporary files first too; everything is renamed into place at the end.
    const auto json = reportToJson(report);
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
    if (!pendingOut.commit(error))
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

    const auto result = render(o, formats, out, err, progressOnTerminal);
    return result.code == 0 ? 0 : fail(result.code, result.message);
}
