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
    std::string reportFile; // --report FILE.html: the QC report (in a batch: the index page)
    std::vector<ParameterSetting> settings; // in command-line order; later ones win

    // Quality control: a delivery spec and criteria that override or extend it.
    std::string specName;
    std::optional<double> tolerance, maxTruePeak, maxLoudnessRange, maxShortTerm;
    bool normalize = false; // re-render until the output lands on the target
    bool measure = false;   // --measure IN: report the input's loudness, write no audio

    // --trim DB: a static gain on the input before the plug-in; --trim auto chooses it from the input's
    // integrated loudness to the target, the default with --normalize.
    std::optional<double> trimDb;
    bool trimAuto = false;
    bool choosesTrim() const { return trimAuto || (normalize && !trimDb); }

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

    // --live IN OUT: one pass over a stream as it arrives, each block written when done (LiveStream.h).
    bool live = false;
    std::string rawInput;  // --raw FORMAT:RATE:CHANNELS: IN is raw PCM, and so is OUT unless it names a .wav
    std::string rawOutput; // --raw-out FORMAT: OUT is raw PCM of this sample format
    std::string logFile;   // --log FILE.jsonl|FILE.csv, or - (JSON Lines on standard error)
    double logInterval = 1.0;
    double logResetSeconds = 0.0; // a new integrated measurement every so many seconds; 0: on SIGHUP only
    std::string jackName;          // --live --jack NAME: a JACK client of --channels channels instead of IN and OUT
    bool version = false;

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
