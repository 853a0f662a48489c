#pragma once

#include <optional>
#include <string>
#include <vector>

// The command line of tidemark-render, parsed without touching any file or the processor.
struct ParameterSetting
{
    std::string id;     // parameter ID
    double value = 0.0; // in the parameter's own units: switches 0/1, choices by index
    std::string option; // how the user wrote it, for messages ("--ceiling -2", "--set maxCut=30")
};

struct RenderOptions
{
    std::string inputPath, outputPath;
    int blockSize = 512;
    // "-" as IN reads a WAV stream from standard input, as OUT writes one to standard output.
    bool inputIsStdin() const { return inputPath == "-"; }
    bool outputIsStdout() const { return outputPath == "-"; }

    // Output format ("wav", "aiff", "flac"; empty: by OUT's extension) and word length (0: the input's;
    // 16, 24, 32, or outputFloatBits for 32-bit float).
    std::string outputFormat;
    int outputBits = 0;
    static constexpr int outputFloatBits = -32;
    enum class Dither
    {
        automatic, // TPDF when the render reduces the word length to 16 bits or fewer
        tpdf,
        none
    } dither = Dither::automatic;
    bool quiet = false;
    bool help = false;
    std::string stateFile, saveStateFile, jsonFile, plotFile;
    std::vector<ParameterSetting> settings; // in command-line order; later ones win

    // Quality control: a delivery spec and criteria that override or extend it.
    std::string specName;
    std::optional<double> tolerance, maxTruePeak, maxLoudnessRange, maxShortTerm;
    bool normalize = false; // re-render until the output lands on the target
    bool measure = false;   // --measure IN: report the input's loudness, write no audio

    // --batch IN_DIR OUT_DIR: every audio file under IN_DIR to the same relative path under OUT_DIR.
    bool batch = false;
    int jobs = 0; // 0: one worker per core
    bool overwrite = false;
    int shardIndex = 1, shardCount = 1; // --shard K/N
    std::string summaryFile;            // .csv or .json
    // A file's render is stopped after this plus one second per second of programme per pass.
    double timeLimitSeconds = 60.0;

    // --generate-demo FILE: write the synthetic demo programme instead of rendering.
    std::string demoFile;
    double demoSeconds = 60.0;
    int demoChannels = 2;
    double demoSampleRate = 48000.0;

    bool sets(const std::string& id) const;
};

struct ParseResult
{
    RenderOptions options;
    std::string error; // one line; empty when the command line is valid

    bool ok() const { return error.empty(); }
};

// args excludes the program name.
ParseResult parseArguments(const std::vector<std::string>& args);

std::string usageText();
