#include "RenderOptions.h"

#include "DeliverySpec.h"
#include "ParameterLayout.h"
#include "StreamFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
const char* const allParameterIds[] = {
    parameter_ids::preset,        parameter_ids::profile,       parameter_ids::levelerOn,
    parameter_ids::targetLufs,    parameter_ids::levelerTime,   parameter_ids::maxBoost,
    parameter_ids::maxCut,        parameter_ids::limiterOn,     parameter_ids::limiterMode,
    parameter_ids::detectionMode, parameter_ids::ceiling,       parameter_ids::bypass,
    parameter_ids::deClip,        parameter_ids::binauralGuard, parameter_ids::binauralLimitLufs};

bool parseNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

std::string inQuotes(const std::string& s)
{
    return "\"" + s + "\"";
}

std::string choiceList(const juce::StringArray& names)
{
    std::string list;
    for (int i = 0; i < names.size(); ++i)
        list += (i > 0 ? ", " : "") + inQuotes(names[i].toStdString());
    return list;
}

// Index of name in names (exact, then ignoring case), or -1.
int findChoice(const juce::StringArray& names, const std::string& name)
{
    const int exact = names.indexOf(juce::String(name), false);
    return exact >= 0 ? exact : names.indexOf(juce::String(name), true);
}

struct NamedChoice
{
    const char* option;
    const char* id;
    const char* what;
    juce::StringArray (*names)();
};

const NamedChoice namedChoices[] = {
    {"--preset", parameter_ids::preset, "preset", presetNames},
    {"--profile", parameter_ids::profile, "profile", profileNames},
    {"--limiter-mode", parameter_ids::limiterMode, "limiter mode", limiterModeNames},
    {"--detection", parameter_ids::detectionMode, "detection mode", detectionModeNames}};

struct NamedNumber
{
    const char* option;
    const char* id;
};

const NamedNumber namedNumbers[] = {
    {"--target", parameter_ids::targetLufs},        {"--ceiling", parameter_ids::ceiling},
    {"--leveler-time", parameter_ids::levelerTime}, {"--max-boost", parameter_ids::maxBoost},
    {"--max-cut", parameter_ids::maxCut},           {"--binaural-limit", parameter_ids::binauralLimitLufs}};

struct NamedSwitch
{
    const char* option;
    const char* id;
};

// A trim past this is a wrong file, not a quiet one.
constexpr double maxTrimDb = 60.0;

const NamedSwitch namedSwitches[] = {{"--de-clip", parameter_ids::deClip},
                                     {"--binaural-guard", parameter_ids::binauralGuard}};

// The options of --live, parsed in the main loop's way: value and number take the option's argument.
template <typename Value, typename Number>
bool parseLiveOption(const std::string& arg, RenderOptions& o, Value&& value, Number&& number, std::string& error)
{
    if (arg == "--live")
        o.live = true;
    else if (arg == "--raw")
        value(o.rawInput);
    else if (arg == "--raw-out")
        value(o.rawOutput);
    else if (arg == "--jack")
        value(o.jackName);
    else if (arg == "--log")
    {
        if (value(o.logFile) && o.logFile != "-")
        {
            const juce::String lower = juce::String(o.logFile).toLowerCase();
            if (!lower.endsWith(".jsonl") && !lower.endsWith(".json") && !lower.endsWith(".csv"))
                error = "--log writes JSON Lines (.jsonl) or CSV (.csv), or - for standard error, got " +
                        inQuotes(o.logFile);
        }
    }
    else if (arg == "--log-interval")
    {
        if (number(o.logInterval) && !(o.logInterval >= 0.1 && o.logInterval <= 3600))
            error = "--log-interval needs seconds from 0.1 to 3600";
    }
    else if (arg == "--log-reset")
    {
        if (number(o.logResetSeconds) && !(o.logResetSeconds >= 1 && o.logResetSeconds <= 1e7))
            error = "--log-reset needs seconds of programme of 1 or more (a new measurement each time)";
    }
    else
        return false;
    return true;
}

// What a --live command line may hold: IN and OUT, settings, and the stream's own options.
std::string checkLiveCommand(RenderOptions& o, const std::vector<std::string>& positional)
{
    if (o.normalize)
        return "--live renders a stream in one pass as it arrives: --normalize needs the whole programme "
               "first (render a recording without --live)";
    if (o.batch || o.measure || !o.demoFile.empty())
        return "--live processes one stream: it cannot be combined with --batch, --measure or --generate-demo";
    if (!o.jsonFile.empty() || !o.plotFile.empty())
        return "--live writes its report to standard error and its figures with --log: --json and --plot "
               "need a file render";
    if (!o.specName.empty() || o.tolerance || o.maxTruePeak || o.maxLoudnessRange || o.maxShortTerm)
        return "--live does not judge a stream against delivery criteria: check a recording of it";
    if (!o.outputFormat.empty() && o.outputFormat != "wav")
        return "--live writes a WAV stream or raw PCM (--raw-out): --format " + o.outputFormat + " needs a file render";
    if (!o.jackName.empty())
    {
        if (!positional.empty())
            return "--jack takes no IN or OUT: the audio comes and goes through the client's ports";
        if (!o.rawInput.empty() || !o.rawOutput.empty())
            return "--jack carries float audio through its ports: --raw and --raw-out are for streams";
        if (o.demoChannels != 1 && o.demoChannels != 2 && o.demoChannels != 6 && o.demoChannels != 8 &&
            o.demoChannels != 10 && o.demoChannels != 12)
            return "--channels needs 1, 2, 6, 8, 10 or 12";
        return {};
    }
    stream_format::Shape shape;
    if (!o.rawInput.empty())
        if (auto problem = stream_format::parseRawSpec(o.rawInput, shape); !problem.empty())
            return problem;
    stream_format::Sample sample;
    if (!o.rawOutput.empty() && !stream_format::parseSample(o.rawOutput, sample))
        return "--raw-out needs s16le, s24le, s32le or f32le, got " + inQuotes(o.rawOutput);
    if (positional.size() != 2)
        return positional.size() < 2 ? "--live needs IN and OUT (tidemark-render --live IN OUT; - for standard "
                                       "input and output)"
                                     : "too many files: " + inQuotes(positional[2]) + " (tidemark-render --live IN OUT)";
    o.inputPath = positional[0];
    o.outputPath = positional[1];
    if (o.logFile != "-" && !o.logFile.empty() && (o.logFile == o.outputPath || o.logFile == o.inputPath))
        return "--log " + inQuotes(o.logFile) + " would overwrite IN or OUT";
    return {};
}
} // namespace

bool RenderOptions::sets(const std::string& id) const
{
    for (const auto& s : settings)
        if (s.id == id)
            return true;
    return false;
}

ParseResult parseArguments(const std::vector<std::string>& args)
{
    ParseResult result;
    auto& o = result.options;
    std::vector<std::string> positional;
    std::string& error = result.error;

    for (size_t i = 0; i < args.size() && error.empty(); ++i)
    {
        const std::string& arg = args[i];
        // Every option but the flags takes the next argument as its value.
        auto value = [&](std::string& out)
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto number = [&](double& out)
        {
            std::string text;
            if (!value(text))
                return false;
            if (!parseNumber(text, out))
            {
                error = arg + " needs a number, got " + inQuotes(text);
                return false;
            }
            return true;
        };

        if (arg == "-h" || arg == "--help")
        {
            o.help = true;
            continue;
        }
        if (arg == "--version")
        {
            o.version = true;
            continue;
        }
        if (parseLiveOption(arg, o, value, number, error))
            continue;
        if (arg == "--float")
        {
            o.outputBits = RenderOptions::outputFloatBits;
            continue;
        }
        if (arg == "--bits")
        {
            std::string text;
            if (!value(text))
                continue;
            if (text == "16" || text == "24" || text == "32")
                o.outputBits = std::stoi(text);
            else if (text == "float")
                o.outputBits = RenderOptions::outputFloatBits;
            else
                error = "--bits needs 16, 24, 32 or float, got " + inQuotes(text);
            continue;
        }
        if (arg == "--format")
        {
            std::string text;
            if (!value(text))
                continue;
            const auto lower = juce::String(text).toLowerCase().toStdString();
            if (lower == "wav" || lower == "aiff" || lower == "flac")
                o.outputFormat = lower;
            else
                error = "--format needs wav, aiff or flac, got " + inQuotes(text);
            continue;
        }
        if (arg == "--dither")
        {
            std::string text;
            if (!value(text))
                continue;
            if (text == "tpdf")
                o.dither = RenderOptions::Dither::tpdf;
            else if (text == "none")
                o.dither = RenderOptions::Dither::none;
            else
                error = "--dither needs tpdf or none, got " + inQuotes(text);
            continue;
        }
        if (arg == "--quiet" || arg == "-q")
        {
            o.quiet = true;
            continue;
        }
        if (arg == "--normalize")
        {
            o.normalize = true;
            continue;
        }
        if (arg == "--trim")
        {
            std::string text;
            if (!value(text))
                continue;
            double db = 0;
            if (text == "auto")
            {
                o.trimAuto = true;
                o.trimDb.reset();
            }
            else if (parseNumber(text, db) && std::abs(db) <= maxTrimDb)
            {
                o.trimAuto = false;
                o.trimDb = db;
            }
            else
                error = "--trim needs auto or a gain in dB from -60 to 60, got " + inQuotes(text);
            continue;
        }
        if (arg == "--batch")
        {
            o.batch = true;
            continue;
        }
        if (arg == "--overwrite")
        {
            o.overwrite = true;
            continue;
        }
        if (arg == "--jobs")
        {
            double n = 0;
            if (number(n) && (n < 1 || n > 256 || n != std::floor(n)))
                error = "--jobs needs a whole number of workers from 1 to 256, got " + inQuotes(args[i]);
            o.jobs = static_cast<int>(n);
            continue;
        }
        if (arg == "--time-limit")
        {
            double seconds = 0;
            if (number(seconds) && !(seconds >= 1 && seconds <= 1e6))
                error = "--time-limit needs a number of seconds from 1 to 1000000, got " + inQuotes(args[i]);
            o.timeLimitSeconds = seconds;
            continue;
        }
        if (arg == "--shard")
        {
            std::string text;
            if (!value(text))
                continue;
            const auto slash = text.find('/');
            double k = 0, n = 0;
            if (slash == std::string::npos || !parseNumber(text.substr(0, slash), k) ||
                !parseNumber(text.substr(slash + 1), n) || k != std::floor(k) || n != std::floor(n) || n < 1 ||
                k < 1 || k > n || n > 1e6)
                error = "--shard needs K/N with 1 <= K <= N, got " + inQuotes(text);
            else
            {
                o.shardIndex = static_cast<int>(k);
                o.shardCount = static_cast<int>(n);
            }
            continue;
        }
        if (arg == "--summary")
        {
            if (value(o.summaryFile))
            {
                const juce::String lower = juce::String(o.summaryFile).toLowerCase();
                if (!lower.endsWith(".csv") && !lower.endsWith(".json"))
                    error = "--summary writes a .csv or a .json file, got " + inQuotes(o.summaryFile);
            }
            continue;
        }
        if (arg == "--measure")
        {
            o.measure = true;
            continue;
        }
        if (arg == "--spec")
        {
            std::string name;
            if (!value(name))
                continue;
            const auto* spec = delivery::findSpec(name);
            if (spec == nullptr)
            {
                std::string names;
                for (const auto& known : delivery::specs())
                    names += std::string(names.empty() ? "" : ", ") + known.name;
                error = "unknown spec " + inQuotes(name) + " (choose one of " + names + ")";
                continue;
            }
            o.specName = spec->name;
            o.settings.push_back({parameter_ids::targetLufs, spec->targetLufs, "--spec " + name});
            o.settings.push_back({parameter_ids::ceiling, spec->maxTruePeakDbtp, "--spec " + name});
            continue;
        }
        struct Criterion
        {
            const char* option;
            std::optional<double> RenderOptions::*field;
            bool positive;
        };
        static const Criterion criteria[] = {{"--tolerance", &RenderOptions::tolerance, true},
                                             {"--max-true-peak", &RenderOptions::maxTruePeak, false},
                                             {"--max-lra", &RenderOptions::maxLoudnessRange, true},
                                             {"--max-short-term", &RenderOptions::maxShortTerm, false}};
        bool criterion = false;
        for (const auto& c : criteria)
            if (arg == c.option)
            {
                criterion = true;
                double v = 0;
                if (!number(v))
                    break;
                if (c.positive && v < 0)
                    error = arg + " needs a value of 0 or more, got " + inQuotes(args[i]);
                o.*(c.field) = v;
            }
        if (criterion)
            continue;
        if (arg == "--block")
        {
            double n = 0;
            if (number(n) && (n < 1 || n > 65536 || n != std::floor(n)))
                error = "--block needs a whole number of samples from 1 to 65536, got " + inQuotes(args[i]);
            o.blockSize = static_cast<int>(n);
            continue;
        }
        if (arg == "--state")
        {
            value(o.stateFile);
            continue;
        }
        if (arg == "--save-state")
        {
            value(o.saveStateFile);
            continue;
        }
        if (arg == "--json")
        {
            value(o.jsonFile);
            continue;
        }
        if (arg == "--plot")
        {
            value(o.plotFile);
            continue;
        }
        if (arg == "--report")
        {
            if (value(o.reportFile))
            {
                const juce::String lower = juce::String(o.reportFile).toLowerCase();
                if (!lower.endsWith(".html") && !lower.endsWith(".htm"))
                    error = "--report writes an .html file, got " + inQuotes(o.reportFile);
            }
            continue;
        }
        if (arg == "--generate-demo")
        {
            value(o.demoFile);
            continue;
        }
        if (arg == "--seconds")
        {
            if (number(o.demoSeconds) && (o.demoSeconds <= 0 || o.demoSeconds > 36000))
                error = "--seconds needs a duration above 0 and up to 36000";
            continue;
        }
        if (arg == "--channels")
        {
            double n = 0;
            if (number(n))
                o.demoChannels = static_cast<int>(n);
            continue;
        }
        if (arg == "--rate")
        {
            if (number(o.demoSampleRate) && (o.demoSampleRate < 8000 || o.demoSampleRate > 384000))
                error = "--rate needs a sample rate from 8000 to 384000 Hz";
            continue;
        }
        if (arg == "--set")
        {
            std::string text;
            if (!value(text))
                continue;
            const auto eq = text.find('=');
            if (eq == std::string::npos)
            {
                error = "--set needs ID=VALUE, got " + inQuotes(text);
                continue;
            }
            const std::string id = text.substr(0, eq);
            bool known = false;
            for (const char* p : allParameterIds)
                known = known || id == p;
            if (!known)
            {
                std::string ids;
                for (const char* p : allParameterIds)
                    ids += std::string(ids.empty() ? "" : ", ") + p;
                error = "unknown parameter ID " + inQuotes(id) + " (IDs: " + ids + ")";
                continue;
            }
            double v = 0;
            if (!parseNumber(text.substr(eq + 1), v))
            {
                error = "--set " + id + " needs a number, got " + inQuotes(text.substr(eq + 1));
                continue;
            }
            o.settings.push_back({id, v, "--set " + text});
            continue;
        }

        bool handled = false;
        for (const auto& c : namedChoices)
            if (arg == c.option)
            {
                handled = true;
                std::string name;
                if (!value(name))
                    break;
                const auto names = c.names();
                const int index = findChoice(names, name);
                if (index < 0)
                    error = std::string("unknown ") + c.what + " " + inQuotes(name) + " (choose one of " +
                            choiceList(names) + ")";
                else
                    o.settings.push_back({c.id, static_cast<double>(index), arg + " " + inQuotes(name)});
            }
        for (const auto& n : namedNumbers)
            if (!handled && arg == n.option)
            {
                handled = true;
                double v = 0;
                if (number(v))
                    o.settings.push_back({n.id, v, arg + " " + args[i]});
            }
        for (const auto& s : namedSwitches)
            if (!handled && arg == s.option)
            {
                handled = true;
                std::string text;
                if (!value(text))
                    break;
                if (text == "on" || text == "off")
                    o.settings.push_back({s.id, text == "on" ? 1.0 : 0.0, arg + " " + text});
                else
                    error = arg + " needs on or off, got " + inQuotes(text);
            }
        if (handled)
            continue;

        if (arg.size() > 1 && arg[0] == '-')
            error = "unknown option " + inQuotes(arg) + " (see --help)";
        else
            positional.push_back(arg);
    }

    if (!error.empty() || o.help || o.version)
        return result;
    if (o.live)
    {
        error = checkLiveCommand(o, positional);
        return result;
    }
    if (!o.rawInput.empty() || !o.rawOutput.empty() || !o.logFile.empty() || o.logResetSeconds > 0 ||
        !o.jackName.empty())
    {
        error = "--raw, --raw-out, --jack, --log and --log-reset need --live";
        return result;
    }

    if (!o.demoFile.empty())
    {
        if (!positional.empty())
            error = "--generate-demo takes no IN or OUT";
        else if (o.demoChannels != 1 && o.demoChannels != 2 && o.demoChannels != 6 && o.demoChannels != 8 &&
                 o.demoChannels != 10 && o.demoChannels != 12)
            error = "--channels needs 1, 2, 6, 8, 10 or 12";
        return result;
    }

    const bool batchOnly = o.jobs != 0 || o.overwrite || o.shardCount != 1 || !o.summaryFile.empty();
    const bool timeLimited = o.timeLimitSeconds != RenderOptions().timeLimitSeconds;
    if (o.batch)
    {
        if (o.measure)
            error = "--batch renders files: use --measure on one file at a time";
        else if (std::find(positional.begin(), positional.end(), "-") != positional.end())
            error = "--batch reads and writes folders: - (standard input or output) is for one file";
        else if (!o.jsonFile.empty() || !o.plotFile.empty() || !o.saveStateFile.empty())
            error = "--json, --plot and --save-state are for one file: a batch writes --summary";
        else if (positional.size() != 2)
            error = "--batch needs an input folder and an output folder (tidemark-render --batch IN_DIR OUT_DIR)";
        else
        {
            o.inputPath = positional[0];
            o.outputPath = positional[1];
        }
        return result;
    }
    if (batchOnly)
    {
        error = "--jobs, --overwrite, --shard and --summary need --batch";
        return result;
    }
    if (timeLimited)
    {
        error = "--time-limit needs --batch";
        return result;
    }

    if (o.measure)
    {
        if (o.normalize)
            error = "--measure writes no audio: it cannot be combined with --normalize";
        else if (o.trimDb || o.trimAuto)
            error = "--measure reads the input as it is: --trim is for renders";
        else if (positional.size() != 1)
            error = positional.empty() ? "--measure needs an input file (tidemark-render --measure IN [options])"
                                       : "--measure takes only IN, got " + inQuotes(positional[1]);
        else
            o.inputPath = positional[0];
        return result;
    }

    if (positional.size() != 2)
    {
        error = positional.size() < 2
                    ? "needs an input file and an output file (tidemark-render IN OUT [options])"
                    : "too many files: " + inQuotes(positional[2]) + " (tidemark-render IN OUT [options])";
        return result;
    }
    o.inputPath = positional[0];
    o.outputPath = positional[1];
    if (o.outputIsStdout() && o.jsonFile == "-")
        error = "OUT - and --json - both write to standard output: give --json a file";
    else if (o.outputIsStdout() && !o.outputFormat.empty() && o.outputFormat != "wav")
        error = "OUT - writes a WAV stream: --format " + o.outputFormat + " needs a file";
    return result;
}

std::string usageText()
{
    std::string specLines;
    for (const auto& spec : delivery::specs())
    {
        char line[160];
        std::snprintf(line, sizeof(line), "                           %-14s %.0f LUFS \u00b1%.1f LU, true peak \u2264 %.0f dBTP\n",
                      spec.name, spec.targetLufs, spec.toleranceLu, spec.maxTruePeakDbtp);
        specLines += line;
        // The source, word-wrapped under the figures.
        const std::string indent(29, ' ');
        std::string row = indent;
        juce::StringArray words;
        words.addTokens(juce::String("(") + spec.source + ")", " ", "");
        for (const auto& word : words)
        {
            if (row.size() > indent.size() && row.size() + 1 + static_cast<size_t>(word.length()) > 100)
            {
                specLines += row + "\n";
                row = indent;
            }
            row += (row.size() > indent.size() ? " " : "") + word.toStdString();
        }
        specLines += row + "\n";
    }
    std::string text = R"(Usage: tidemark-render IN OUT [options]
Runs Halcyra Tidemark over an audio file, exactly as a host would, and reports its meters.

IN is a WAV, AIFF or FLAC file with 1, 2, 6, 8, 10 or 12 channels (mono, stereo, 5.1, 7.1, 7.1.2,
7.1.4) at any sample rate. OUT gets the input's length (the plug-in's latency is compensated), the
format its extension names (.wav/.bwf, .aif/.aiff, .flac) and the input's depth unless --bits says
otherwise. IN or OUT "-" reads a WAV stream from standard input or writes one to standard output (the
report then goes to standard error). Multichannel files are taken in WAVE channel-mask order; a file without a channel
mask is assumed to use the standard mask for its channel count (7.1.4: FL FR FC LFE BL BR SL SR
TFL TFR TBL TBR).

Settings (names as the plug-in shows them):
  --preset NAME          "EBU R128 -23", "ATSC A/85 -24", "Streaming -14", "Atmos -18", "Custom"
  --target LUFS          target loudness, -36 to -6 (implies --preset Custom)
  --profile NAME         "Live", "Speech", "Broadcast", "Music", "Universal"
  --ceiling DBTP         true-peak ceiling, -6 to -0.1
  --limiter-mode NAME    "Transparent", "Punch"
  --detection NAME       "Peak", "RMS"
  --leveler-time S       0.2 to 10
  --max-boost DB         0 to 24
  --max-cut DB           0 to 24
  --de-clip on|off
  --binaural-guard on|off
  --binaural-limit LUFS  -36 to -6
  --set ID=VALUE         any parameter by its ID in its own units (switches 0/1, choices by index)
  --state FILE           load a state block saved by the plug-in (options given here override it)
  --save-state FILE      write the settings used as a state block the plug-in loads

Delivery (exit status 3 when a check fails, 1 or 2 when the run itself fails):
  --spec NAME            set target and ceiling, then judge the output against the spec:
SPECS
  --tolerance LU         integrated loudness within LU of the target
  --max-true-peak DBTP   true peak at most DBTP
  --max-lra LU           loudness range at most LU
  --max-short-term LUFS  short-term loudness (10 ms grid) at most LUFS
  --normalize            render again from the start with the target re-aimed by the miss (as a Custom
                         target) and the ceiling lowered by a true peak's excess, up to four passes,
                         until the output is within 0.1 LU of the target and under the peak maximum;
                         keeps the best pass and fails the check when none lands; the input is
                         trimmed to the target first (--trim auto) unless --trim says otherwise
  --trim DB|auto         a static gain on the input before the plug-in, -60 to 60 dB; auto: from the
                         input's integrated loudness to the target (default with --normalize); 0: none

  tidemark-render --batch IN_DIR OUT_DIR [options] [--jobs N] [--overwrite] [--shard K/N]
                  [--summary FILE.csv|FILE.json] [--time-limit S]
                         every WAV, AIFF and FLAC file under IN_DIR (recursively) to the same
                         relative path under OUT_DIR, N at a time (default: one per core); outputs
                         that exist are skipped unless --overwrite; --shard K/N takes the K-th of N
                         slices of the sorted file list (one per machine); --summary writes one row
                         per file; exit 1 if a file failed, 3 if a check failed. Each file renders
                         in a process of its own, stopped after S seconds (default 60) plus one
                         second per second of programme per pass: a file that crashes or hangs the
                         render costs its own row

  tidemark-render --measure IN [--spec NAME] [criteria] [--json FILE]
                         report IN's integrated loudness, loudness range, true peak and maximum
                         momentary and short-term loudness (10 ms grid) with every gain stage off

Output:
  --format wav|aiff|flac write this format whatever OUT's extension
  --bits 16|24|float     word length (WAV: 16, 24, float; AIFF, FLAC: 16, 24); --float is --bits float
  --dither tpdf|none     TPDF dither of ±1 LSB (default when a render reduces the output to 16 bits or
                         fewer and changes the samples; never on a bit-for-bit pass-through)
  --block N              block size in samples (default 512)
  --json FILE            write the report as JSON (- for stdout)
  --plot FILE.png        draw input and output short-term loudness against time
  --report FILE.html     write the QC report: one self-contained page to hand over or print (in a
                         batch: FILE.html indexes every file's report, written beside its output)
  --quiet                no progress line

  tidemark-render --live IN OUT [settings] [--raw FORMAT:RATE:CHANNELS] [--raw-out FORMAT]
                  [--log FILE.jsonl|FILE.csv|-] [--log-interval S] [--log-reset S]
                         process a stream as it arrives, in one pass and constant memory, each block
                         written as soon as it is done: a file, a named pipe or - (standard input or
                         output). IN is a WAV stream (open sizes, as ffmpeg writes to a pipe, are
                         fine) or raw PCM with --raw (FORMAT s16le, s24le, s32le or f32le; OUT is then
                         raw too unless it names a .wav or --raw-out gives its format). OUT as a pipe
                         gets a streaming WAV header, as a file its true sizes at the end. The stream
                         ends at the end of IN or on SIGINT or SIGTERM (tail flushed, report on
                         standard error; exit 0 when IN ended, 128 + the signal's number when
                         stopped). --log writes the loudness every S seconds (default 1, from 0.1),
                         flushed line by line; SIGHUP or every --log-reset S seconds of programme
                         starts a new integrated measurement. No --normalize: it needs the whole file.

  tidemark-render --live --jack NAME [--channels 2] [settings] [--log ...]
                         a JACK client NAME with ports in_L, in_R ... and out_L, out_R ... for the
                         layout of --channels (1, 2, 6, 8, 10, 12), processing at the server's rate and
                         period until SIGINT or SIGTERM; its latency is reported on the ports

  tidemark-render --version

  tidemark-render --generate-demo FILE.wav [--seconds 60] [--channels 2] [--rate 48000]
                         write the synthetic demo programme (speech-like and music-like sections)
)";
    text.replace(text.find("SPECS\n"), 6, specLines);
    return text;
}
