#pragma once

#include "DeliverySpec.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

// What a render measured: the plug-in's own readings, as its editor would show them.
struct LoudnessSummary
{
    double integratedLufs = -120.0;
    double loudnessRangeLu = 0.0;
    double maxMomentaryLufs = -120.0; // largest reading over all blocks
    double maxShortTermLufs = -120.0;
    double truePeakDbtp = -240.0; // the meter's hold at the end of the render
};

// The QC meter's figures (QcMeter.h), measured on the actual input and output samples: maxima on its 10 ms
// grid, integrated loudness and loudness range.
struct QcFigures
{
    double integratedLufs = -120.0;
    double loudnessRangeLu = 0.0;
    double maxMomentaryLufs = -120.0;
    double maxShortTermLufs = -120.0;
};

struct RenderReport
{
    double sampleRate = 48000.0;
    int channels = 0;
    int64_t lengthSamples = 0;
    int latencySamples = 0;
    LoudnessSummary input, output;
    QcFigures qcInput, qcOutput;

    double levelerMinDb = 0.0, levelerMaxDb = 0.0; // over all blocks
    double transientMinDb = 0.0, limiterMinDb = 0.0;
    // Share of the programme with the leveler at its Max Cut or Max Boost, and with the limiter taking more
    // than 1 dB (0 to 1).
    double levelerAtMaxCutShare = 0.0, levelerAtMaxBoostShare = 0.0, limiterActiveShare = 0.0;
    // Share of the programme with the leveler's gate shut (the programme under it), and the gate's level.
    double levelerGatedShare = 0.0, levelerGateLufs = -120.0;

    double binauralIntegratedLufs = -120.0, binauralGapLu = 0.0;
    bool binauralGapValid = false;

    // Readings sampled every hop of programme time: entry k is the reading after the meters' (k + 1)-th
    // 100 ms step. Silence reads -120.
    double hopSeconds = 0.1;
    std::vector<float> inMomentaryLufs, inShortTermLufs, outMomentaryLufs, outShortTermLufs;

    // Context for the readable report and the plot.
    std::string inputPath, outputPath, formatName, outputFormatName, layoutName, channelOrder;
    int inputBits = 0, outputBits = 0;
    bool outputFloat = false;
    std::string dither = "none"; // "tpdf" or "none"
    double targetLufs = -23.0, ceilingDbtp = -1.0;
    // The static gain on the input before the plug-in; trimAuto: chosen from the input's integrated
    // loudness (the QC meter's) to the target.
    double trimDb = 0.0;
    bool trimAuto = false;
    bool measureOnly = false; // --measure: no output, the gain stages off

    // --normalize: passes run, the pass whose output was kept, the custom target of the last pass, and each
    // pass's aim, ceiling and result.
    struct Pass
    {
        double targetLufs, ceilingDbtp, outputLufs, outputTruePeakDbtp;
        double levelerGatedShare = 0.0;
    };
    struct Normalize
    {
        bool used = false;
        int passes = 0, keptPass = 0;
        double lastPassTargetLufs = 0.0;
        bool landed = false;
        std::vector<Pass> history;
    } normalize;

    // For the QC report: the files as written (bytes, SHA-256 in hex; -1 and "" when unknown), when the
    // render finished (UTC, ISO 8601) and the tool's version.
    struct FileFacts
    {
        int64_t bytes = -1;
        std::string sha256;
    } inputFile, outputFile;
    std::string renderedAtUtc, toolVersion;

    // Why the output missed its target or failed a check, as far as the tool can tell: one line each.
    std::vector<std::string> reasons;

    delivery::Verdict verdict;
    std::vector<std::pair<std::string, std::string>> settings; // parameter name, value text

    double durationSeconds() const
    {
        return sampleRate > 0 ? static_cast<double>(lengthSamples) / sampleRate : 0.0;
    }
};

// The JSON object of the --json option. Loudness at the -120 LUFS floor and true peak at the -240 dBTP floor
// (silence) are null.
std::string reportToJson(const RenderReport& report);

// JSON text of a value as JUCE writes it, with LF line ends, ending in a line end.
std::string jsonText(const juce::var& value);

// The verdict's own table (empty when nothing was judged).
std::string verdictToTable(const delivery::Verdict& verdict);

// The readable table printed at the end of a render.
std::string reportToTable(const RenderReport& report);
