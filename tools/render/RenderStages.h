#pragma once

#include "AudioFileIo.h"
#include "ChannelMapping.h"
#include "RenderOptions.h"
#include "RenderReport.h"
#include "StandardStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HalcyraTidemarkProcessor;

// The stages of one file's render, in the order a render runs them: the input opened and checked, the
// output's format and depth chosen, the plug-in set up for each pass, one pass over the programme, and
// the report's context. The file render, a batch's worker and other front ends share them.
namespace render_stages
{
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitCheckFailed = 3; // the run worked; the output failed a delivery check

struct Failure
{
    int code = 0;
    std::string message;

    bool failed() const { return code != 0; }
};

juce::File resolve(const std::string& path);
// "WAV", "AIFF", "FLAC": JUCE's format names without their " file".
std::string shortName(const juce::AudioFormat& format);
// An output target must be a file (not a folder) in an existing, writable folder; "" when it is.
std::string checkWritable(const juce::File& target, const char* what);

// IN opened and validated: a file, or standard input kept in a temporary file.
struct RenderInput
{
    std::optional<standard_streams::FileRemover> copy; // the copy of standard input, removed at the end
    juce::File file;
    std::string name; // for messages: the quoted path, or "standard input"
    bool fromStdin = false;
    audio_file_io::InputFile opened;
    channel_mapping::Mapping mapping;
    int numChannels = 0;

    juce::AudioFormatReader& reader() const { return *opened.reader; }
    juce::AudioFormat& format() const { return *opened.format; }
    double durationSeconds() const;
    // Messages about the copy of standard input name standard input.
    std::string named(std::string message) const;
};

Failure openInput(const RenderOptions& o, juce::AudioFormatManager& formats, std::istream& in, RenderInput& input);

// OUT and the side outputs, checked before any work so that nothing is left behind on failure. Standard
// output gets a file in the temporary folder, copied out when complete.
struct RenderOutput
{
    bool writesAudio = false;
    std::optional<standard_streams::FileRemover> copy;
    juce::File file;
    std::string name; // the quoted path, or "standard output"
    juce::AudioFormat* format = nullptr;
    int bits = 16;
    bool jsonToStdout = false;

    bool sameFormatAs(const RenderInput& input) const { return format == &input.format(); }
};

Failure chooseOutput(const RenderOptions& o, juce::AudioFormatManager& formats, const RenderInput& input,
                     RenderOutput& output);

// The plug-in for every pass: a fresh processor from the state file and the command line's settings, as
// a host would set one up, with the target and ceiling a --normalize pass aims at.
class PassSettings
{
public:
    explicit PassSettings(const RenderOptions& options);

    // Reads --state once; every pass then loads the same block.
    Failure load();
    // extra: settings after the command line's (advice being tried); the target and ceiling come last.
    Failure makeProcessor(std::optional<double> customTarget, std::optional<double> ceiling,
                          std::unique_ptr<HalcyraTidemarkProcessor>& processor,
                          const std::vector<ParameterSetting>& extra = {}) const;

private:
    const RenderOptions& o;
    juce::MemoryBlock stateBlock;
    std::vector<ParameterSetting> settings;
};

// One pass over the whole input with a processor: into a pending file beside OUT, or nowhere. How the
// output is written (depth, dither, channel mask, metadata) is fixed for every pass of a render.
class ProgrammePass
{
public:
    ProgrammePass(const RenderOptions& options, const RenderInput& input, const RenderOutput& output,
                  const HalcyraTidemarkProcessor& firstProcessor, bool progressOnTerminal);

    // Fails (usage) before any work when the options ask for dither the output cannot have.
    Failure check() const;
    Failure run(HalcyraTidemarkProcessor& processor, audio_file_io::PendingFile* pendingOut, const char* label,
                RenderReport& report) const;
    // The QC meter's figures of the input as it is, with processor's channel weights (nothing processed).
    Failure measureInput(HalcyraTidemarkProcessor& processor, QcFigures& figures) const;

    // The input trim of every pass (dB).
    void setTrim(double db) { trimDb = db; }
    double trim() const { return trimDb; }

private:
    const RenderOptions& o;
    const RenderInput& input;
    const RenderOutput& output;
    bool progress;
    bool sameFormat, floatOutput, dither;
    uint64_t seed = 0;
    uint32_t outputMask = 0;
    double trimDb = 0.0;
};

// --trim auto: the static gain that brings the input's integrated loudness (the QC meter's) to the target,
// to 0.01 dB; none for a programme with nothing above the absolute gate.
double chooseTrim(double inputIntegratedLufs, double targetLufs);

// The report's context: paths, formats, layout, channel order, target, ceiling and settings.
void describeRender(const RenderOptions& o, const RenderInput& input, const RenderOutput& output,
                    HalcyraTidemarkProcessor& processor, double requestedTarget, RenderReport& report);
} // namespace render_stages
