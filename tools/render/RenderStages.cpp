/*
 * Turns parsed render options into an opened input, a checked output and per-pass plug-in
 * settings, then streams the programme through a processor into a temporary file or into nothing.
 * Failures come back as a Failure with an exit code, and a default-constructed one means success.
 * openInput has to fill RenderInput before chooseOutput can compare formats and depths with it,
 * and ProgrammePass reads both in its constructor. ProgrammePass keeps references to the options,
 * input and output, and PassSettings to the options, so those must outlive them. Dither, seed and
 * channel mask are settled once in that constructor, while the trim can be set between passes.
 */
#include "RenderStages.h"

#include "FileMetadata.h"
#include "HalcyraTidemarkProcessor.h"
#include "ProcessorSettings.h"
#include "Renderer.h"
#include "TerminalLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace render_stages
{
using audio_file_io::PendingFile;
using audio_file_io::quoted;

std::string shortName(const juce::AudioFormat& format)
{
    // A name without the suffix comes back whole, because upToLastOccurrenceOf returns the full
    // string when nothing matches.
    return format.getFormatName().upToLastOccurrenceOf(" file", false, true).toStdString();
}

juce::File resolve(const std::string& path)
{
    // getChildFile takes an absolute path as it stands, so only relative paths are joined to the
    // working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

namespace
{
// The same file under another name too: "./in.wav", a hard link, a symbolic link.
bool sameFile(const juce::File& a, const juce::File& b)
{
    // The error_code overload keeps a missing file from throwing. An OUT that does not exist yet
    // gives false here, which lets a new output name through.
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
    // The stream is a temporary object, destroyed at the end of this statement and so before
    // probe; the file is no longer held open when probe cleans up. The failure text is dropped,
    // since only success matters here.
    return audio_file_io::CheckedFileStream(probe.temporary(), failure).openedOk();
}

// The output format: --format's, else OUT's extension's (WAV for standard output); nullptr with error set
// when there is none.
juce::AudioFormat* outputFormatFor(const RenderOptions& o, const juce::File& outFile,
                                   juce::AudioFormatManager& formats, std::string& error)
{
    // The option wins over the name: OUT "mix.wav" with --format flac is written as FLAC.
    if (!o.outputFormat.empty())
        return formats.findFormatForFileExtension(o.outputFormat);
    if (o.outputIsStdout())
        return formats.findFormatForFileExtension("wav");
    // hasFileExtension ignores case, so "MIX.WAV" matches too. The format returned belongs to the
    // manager, which is what lets other code compare formats by address.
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
    // The float request was dealt with above, so 32 here can only mean integer samples.
    if (o.outputBits == 32)
        return "--bits 32: 32-bit integer files are not written (32 bits are written as float: --bits float, "
               "WAV only)";
    // Zero stands for no --bits on the command line, and the depth then follows the input below.
    if (o.outputBits != 0)
    {
        bits = o.outputBits;
        return {};
    }
    const int inputBits = static_cast<int>(reader.bitsPerSample);
    // Both pointers come from the same format manager, so equal addresses mean the same format.
    const bool sameFormat = &outFormat == &inFormat;
    // Float input stays 32-bit only in WAV. Integer input, or float input kept in its own non-WAV
    // format, goes through outputBitDepth, so a 24-bit FLAC rendered to WAV asks for 24. Float WAV
    // rendered to FLAC falls to the last branch and gets 24.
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
        // FNV-1a xors each byte in before multiplying; swapping the two gives another hash and so
        // other dither. The multiplication wraps at 64 bits, which is well defined for unsigned
        // types.
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const unsigned char*>(data)[i]) * 0x100000001b3ull;
    };
    // Fixed 64-bit fields keep the hashed bytes independent of the platform's int size. The sample
    // rate is cut to whole hertz.
    const int64_t shape[] = {reader.lengthInSamples, static_cast<int64_t>(reader.numChannels),
                             static_cast<int64_t>(reader.sampleRate)};
    mix(shape, sizeof(shape));
    // A programme shorter than 4096 frames is hashed over what it has. An empty one gives 0
    // frames: the buffer still gets one cleared frame, and the loop below mixes in zero bytes,
    // leaving the seed to the shape alone.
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
    // Bypass is enough by itself, whatever the stages' own switches say; without it all four have
    // to be off.
    return s.bypass || (!s.levelerOn && !s.limiterOn && !s.deClip && !s.binauralGuard);
}

// Rendering progress: the fraction done and the programme time.
class ProgressLine
{
public:
    ProgressLine(bool enabled, double seconds, const char* what) : line(enabled), duration(seconds), label(what) {}

    void update(double fraction)
    {
        char text[160];
        // The percentage is cut, not rounded: 0.999 shows as 99%. A fraction of 0.25 in a 120 s
        // programme reads " 25%  30.0 of 120.0 s". Text beyond 159 characters is truncated.
        std::snprintf(text, sizeof(text), "%s %3d%%  %.1f of %.1f s", label, static_cast<int>(fraction * 100.0),
                      fraction * duration, duration);
        line.show(text, fraction >= 1.0);
    }
    void finish() { line.clear(); }

private:
    TerminalLine line;
    double duration;
    // Held as a pointer, not a copy, so the label passed to run must stay valid until the pass
    // ends.
    const char* label;
};
} // namespace

std::string checkWritable(const juce::File& target, const char* what)
{
    const auto folder = target.getParentDirectory();
    // The folder checks come first so that the message names the exact cause, and so that the
    // probe, which touches the disk, runs only in a folder that exists.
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

double RenderInput::durationSeconds() const
{
    // Valid only after openInput has succeeded, since reader() dereferences the pointer set there.
    return static_cast<double>(reader().lengthInSamples) / reader().sampleRate;
}

std::string RenderInput::named(std::string message) const
{
    // Swaps the first mention of the quoted temporary path for the input's name. A message that
    // does not mention it, or one about a real file, comes back unchanged.
    if (fromStdin)
        if (const auto at = message.find(quoted(file)); at != std::string::npos)
            message.replace(at, quoted(file).size(), name);
    return message;
}

Failure openInput(const RenderOptions& o, juce::AudioFormatManager& formats, std::istream& in, RenderInput& input)
{
    input.fromStdin = o.inputIsStdin();
    if (input.fromStdin)
    {
        input.file = standard_streams::temporaryFile("tidemark-render-in", ".wav");
        // The remover is in place before spooling starts, so a copy that breaks off halfway is
        // removed as well.
        input.copy.emplace(input.file);
        if (auto problem = standard_streams::spoolWaveStream(in, input.file); !problem.empty())
            return {exitFailed, problem};
    }
    else
    {
        input.file = resolve(o.inputPath);
    }
    input.name = input.fromStdin ? std::string("standard input") : quoted(input.file);
    if (auto problem = audio_file_io::openInput(formats, input.file, input.opened); !problem.empty())
        return {exitFailed, input.named(problem)};
    input.numChannels = static_cast<int>(input.reader().numChannels);
    input.mapping = channel_mapping::makeMapping(input.numChannels, input.opened.waveMask);
    // Both run and measureInput hand this mapping on without checking it again, so a layout that
    // cannot be mapped has to stop here.
    if (!input.mapping.ok())
        return {exitFailed, "cannot render " + input.name + ": " + input.mapping.error};
    return {};
}

Failure chooseOutput(const RenderOptions& o, juce::AudioFormatManager& formats, const RenderInput& input,
                     RenderOutput& output)
{
    output.writesAudio = !o.measure;
    if (output.writesAudio && o.outputIsStdout())
    {
        output.file = standard_streams::temporaryFile("tidemark-render-out", ".wav");
        output.copy.emplace(output.file);
    }
    else if (output.writesAudio)
    {
        output.file = resolve(o.outputPath);
    }
    output.name = o.outputIsStdout() ? std::string("standard output") : quoted(output.file);
    // describeRender dereferences the format even on a --measure run, where no output format is
    // chosen, so it starts as the input's.
    output.format = &input.format();
    const auto& outFile = output.file;
    if (output.writesAudio)
    {
        // The path comparison catches equal names and sameFile catches links to the same file.
        // With standard input or output one side is a temporary file, so there is nothing to
        // compare.
        if (!o.outputIsStdout() && !o.inputIsStdin() && (outFile == input.file || sameFile(outFile, input.file)))
            return {exitUsage, "OUT " + quoted(outFile) + " is the input file; choose another name"};
        std::string problem;
        output.format = outputFormatFor(o, outFile, formats, problem);
        if (output.format == nullptr)
            return {exitUsage, problem};
        if (problem = outputDepth(o, *output.format, input.format(), input.reader(), output.bits); !problem.empty())
            return {exitUsage, problem};
        // Usage mistakes are settled above before the folder is probed, so a wrong format or depth
        // is reported without touching OUT's folder.
        if (!o.outputIsStdout())
            if (problem = checkWritable(outFile, "OUT"); !problem.empty())
                return {exitFailed, problem};
    }
    output.jsonToStdout = o.jsonFile == "-";
    struct SideOutput
    {
        const std::string& path;
        const char* what;
        const char* ext;
    };
    // An empty extension accepts any name; --plot insists on .png. The paths are references into
    // the options, which outlive this array.
    const SideOutput sideOutputs[] = {
        {o.jsonFile, "--json", ""}, {o.plotFile, "--plot", "png"}, {o.saveStateFile, "--save-state", ""},
        {o.reportFile, "--report", ""}};
    for (const auto& [path, what, ext] : sideOutputs)
    {
        // Only --json gives "-" the meaning of standard output. For the other options it goes on
        // to resolve as an ordinary file name.
        if (path.empty() || (path == "-" && std::string(what) == "--json"))
            continue;
        const auto f = resolve(path);
        if (*ext != '\0' && !f.hasFileExtension(ext))
            return {exitUsage, std::string(what) + " writes a ." + ext + " file"};
        if ((!o.inputIsStdin() && f == input.file) || (output.writesAudio && !o.outputIsStdout() && f == outFile))
            return {exitUsage, std::string(what) + " " + quoted(f) + " would overwrite IN or OUT"};
        if (auto problem = checkWritable(f, what); !problem.empty())
            return {exitFailed, problem};
    }
    return {};
}

PassSettings::PassSettings(const RenderOptions& options) : o(options), settings(options.settings)
{
    // With --measure these zeros go to the end of the list, behind the command line's own
    // settings. Once the four stages are off, passesSamplesThrough holds even though bypass is off
    // too.
    if (o.measure)
        for (const char* id : {parameter_ids::levelerOn, parameter_ids::limiterOn, parameter_ids::deClip,
                               parameter_ids::binauralGuard, parameter_ids::bypass})
            settings.push_back({id, 0.0, "--measure"});
}

// Has to succeed before makeProcessor when --state is given; otherwise loadState would be handed
// an empty block. Without --state it does nothing and reports success.
Failure PassSettings::load()
{
    if (o.stateFile.empty())
        return {};
    const auto stateFile = resolve(o.stateFile);
    if (!stateFile.existsAsFile() || !stateFile.loadFileAsData(stateBlock))
        return {exitFailed, "cannot read --state " + quoted(stateFile) + ": no such file"};
    return {};
}

Failure PassSettings::makeProcessor(std::optional<double> customTarget, std::optional<double> ceiling,
                                    std::unique_ptr<HalcyraTidemarkProcessor>& p,
                                    const std::vector<ParameterSetting>& extra) const
{
    // A new processor per pass means that no meter reading or gain state carries over from the
    // pass before. The state is loaded first and the settings are applied on top of it.
    p = std::make_unique<HalcyraTidemarkProcessor>();
    if (!o.stateFile.empty())
        if (auto problem = processor_settings::loadState(*p, stateBlock); !problem.empty())
            return {exitFailed, "cannot load --state " + quoted(resolve(o.stateFile)) + ": " + problem};
    // Works on a copy, so one pass's extra settings and target never reach the next.
    auto passSettings = settings;
    passSettings.insert(passSettings.end(), extra.begin(), extra.end());
    if (customTarget)
    {
        // An aimed target takes two entries, the custom preset and then the target value, added in
        // that order.
        passSettings.push_back({parameter_ids::preset, static_cast<double>(customPresetIndex), "--normalize"});
        passSettings.push_back({parameter_ids::targetLufs, *customTarget, "--normalize"});
    }
    if (ceiling)
        passSettings.push_back({parameter_ids::ceiling, *ceiling, "--normalize"});
    if (auto problem = processor_settings::applySettings(*p, passSettings); !problem.empty())
        return {exitUsage, problem};
    return {};
}

ProgrammePass::ProgrammePass(const RenderOptions& options, const RenderInput& in, const RenderOutput& out,
                             const HalcyraTidemarkProcessor& firstProcessor, bool progressOnTerminal)
    : o(options), input(in), output(out), progress(progressOnTerminal && !options.quiet)
{
    auto& reader = input.reader();
    const int inputBits = input.opened.declaredBits; // 20 for a 20-bit file, which the reader takes as 24
    sameFormat = output.sameFormatAs(input);
    floatOutput = output.bits == 32 && dynamic_cast<juce::WavAudioFormat*>(output.format) != nullptr;
    // TPDF dither where the render shortens the word length to 16 bits or fewer; never on a pass-through
    // (the output then is the input, bit for bit) unless asked.
    const bool samplesChange = !passesSamplesThrough(firstProcessor.getEngineSettings()) ||
                               reader.usesFloatingPointData || inputBits > output.bits;
    // Worked cases under automatic: 24-bit input to 16-bit output is dithered even with the stages
    // off, because 24 > 16 counts as a change; 16-bit to 16-bit with the stages off is not; 24-bit
    // output is not. An explicit tpdf dithers integer output of any depth, and float output is
    // never dithered.
    dither = output.writesAudio && !floatOutput &&
             (o.dither == RenderOptions::Dither::tpdf ||
              (o.dither == RenderOptions::Dither::automatic && output.bits <= 16 && samplesChange));
    // The seed costs a read of the programme's start, so it is computed only when needed. Passes
    // read by explicit position, so this read does not disturb them.
    seed = dither ? ditherSeed(reader) : 0;
    outputMask = input.mapping.maskFromFile ? input.opened.waveMask : 0u;
    // A six-channel WAV without a mask gets the default mask when rendered to another format, but
    // stays without one when rendered to WAV. Mono and stereo are left at 0.
    if (!sameFormat && outputMask == 0 && input.numChannels > 2)
        outputMask = channel_mapping::defaultWaveMask(input.numChannels); // the order the input was taken in
}

Failure ProgrammePass::check() const
{
    // The constructor has already turned dither off for float output, so without this check an
    // explicit request would be dropped silently.
    if (output.writesAudio && o.dither == RenderOptions::Dither::tpdf && floatOutput)
        return {exitUsage, "--dither tpdf needs integer output: float output is not dithered"};
    return {};
}

// With a null pendingOut the programme is still rendered and measured into report, but nothing is
// written. Otherwise the finished audio is left in pendingOut's temporary file, and giving it its
// final name is up to the caller.
Failure ProgrammePass::run(HalcyraTidemarkProcessor& p, PendingFile* pendingOut, const char* label,
                           RenderReport& report) const
{
    auto& reader = input.reader();
    const int numChannels = input.numChannels;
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
                             input.format(), reader.metadataValues, input.file,
                             file_metadata::codingHistoryLine(reader.sampleRate, output.bits, numChannels, note))
                       : juce::StringPairArray();
        sink = audio_file_io::AudioSink::open(*output.format, *pendingOut, reader.sampleRate, numChannels,
                                              outputMask, output.bits, error, metadata);
        if (sink == nullptr)
            return {exitFailed, input.named(error)};
        if (dither)
            sink->enableTpdfDither(seed);
    }
    RenderSource source;
    source.sampleRate = reader.sampleRate;
    source.lengthSamples = reader.lengthInSamples;
    source.mapping = input.mapping;
    source.trimDb = trimDb;
    // Each pass starts again at 0 and names the position in each read, so one reader serves any
    // number of passes.
    juce::int64 position = 0;
    std::string readProblem, writeProblem;
    source.read = [&](juce::AudioBuffer<float>& dest, int n)
    {
        if (!reader.read(dest.getArrayOfWritePointers(), numChannels, position, n))
        {
            // renderProgramme only sees false from this callback, so the cause is kept aside for
            // the message after the pass.
            readProblem = "cannot read " + input.name + ": the file ends early or is damaged";
            return false;
        }
        position += n;
        return true;
    };
    const RenderSink write = [&](const juce::AudioBuffer<float>& src, int start, int n)
    {
        // Without a sink each block counts as written, which keeps a measuring pass going to the
        // end.
        if (sink == nullptr || sink->write(src, start, n))
            return true;
        // Closing the failed sink is what yields the reason for the failure.
        writeProblem = sink->close();
        return false;
    };
    ProgressLine progressLine(progress, input.durationSeconds(), label);
    error = renderProgramme(p, source, o.blockSize, write, [&](double f) { progressLine.update(f); }, report);
    progressLine.finish();
    // Read problems are looked at first, because a failed read can also make renderProgramme
    // return an error, which would then be reported as a failure to write.
    if (!readProblem.empty())
        return {exitFailed, readProblem};
    if (!writeProblem.empty() || !error.empty())
        return {exitFailed, "cannot write " + output.name + ": " + (writeProblem.empty() ? error : writeProblem)};
    if (sink != nullptr)
    {
        // Depth, float and dither are asked of the sink itself, before it closes, so the report
        // states what was written, not what was requested.
        report.outputBits = sink->bitsPerSample();
        report.outputFloat = sink->isFloat();
        report.dither = sink->dithers() ? "tpdf" : "none";
        // Closing can fail although each write succeeded, so the pass counts as good only after
        // this check.
        if (auto failure = sink->close(); !failure.empty())
            return {exitFailed, "cannot write " + output.name + ": " + failure};
        // Runs after the close because it works on the finished temporary file, and only within
        // one format, like the metadata given to the sink.
        if (sameFormat)
            if (auto problem = file_metadata::copyUncarried(input.format(), input.file, pendingOut->temporary());
                !problem.empty())
                return {exitFailed, "cannot write " + output.name + ": " + problem};
    }
    return {};
}

Failure ProgrammePass::measureInput(HalcyraTidemarkProcessor& p, QcFigures& figures) const
{
    auto& reader = input.reader();
    RenderSource source;
    // Unlike run, this sets no trim on the source: the figures have to describe the untrimmed
    // input, since chooseTrim works out the trim from such a reading.
    source.sampleRate = reader.sampleRate;
    source.lengthSamples = reader.lengthInSamples;
    source.mapping = input.mapping;
    juce::int64 position = 0;
    source.read = [&](juce::AudioBuffer<float>& dest, int n)
    {
        if (!reader.read(dest.getArrayOfWritePointers(), input.numChannels, position, n))
            return false;
        position += n;
        return true;
    };
    // The comparison depends on the exact text measureProgramme returns; if that wording changes,
    // a damaged file is reported as "cannot render" instead.
    if (auto problem = measureProgramme(p, source, figures); !problem.empty())
        return {exitFailed, problem == "read error" ? "cannot read " + input.name + ": the file ends early or is damaged"
                                                    : "cannot render " + input.name + ": " + problem};
    return {};
}

double chooseTrim(double inputIntegratedLufs, double targetLufs)
{
    // Written as a negated comparison so that NaN also ends here with no trim. Silence at -120 and
    // a reading of exactly -70 give 0 as well.
    if (!(inputIntegratedLufs > -70.0))
        return 0.0;
    // An input at -18.337 LUFS and a target of -23 give -4.663, rounded to -4.66 dB. An input at
    // -69 and a target of -5 would need 64 dB and is held to 60.
    const double trim = std::clamp(targetLufs - inputIntegratedLufs, -60.0, 60.0);
    return std::round(trim * 100.0) / 100.0;
}

void describeRender(const RenderOptions& o, const RenderInput& input, const RenderOutput& output,
                    HalcyraTidemarkProcessor& processor, double requestedTarget, RenderReport& report)
{
    const auto engineSettings = processor.getEngineSettings();
    report.inputPath = o.inputPath;
    report.outputPath = o.outputPath;
    report.measureOnly = o.measure;
    report.formatName = shortName(input.format());
    report.outputFormatName = shortName(*output.format);
    report.layoutName = channel_mapping::layoutName(input.numChannels);
    report.channelOrder = input.numChannels <= 2       ? "file order"
                          : input.mapping.maskFromFile ? "from the WAV channel mask"
                                                       : "no channel mask: assumed WAVE order (standard mask for " +
                                                             report.layoutName + ")";
    report.inputBits = input.opened.declaredBits;
    // During --normalize the processor holds the target of its own pass, say -22.6, while the
    // report has to show the -23 that was asked for. The ceiling below is taken from the processor
    // in either case.
    report.targetLufs = o.normalize ? requestedTarget : engineSettings.targetLufs;
    report.ceilingDbtp = engineSettings.ceiling;
    report.settings = processor_settings::describe(processor);
}
} // namespace render_stages
