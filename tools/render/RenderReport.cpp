#include "RenderReport.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace
{
bool silentLufs(double v)
{
    return !(v > -119.999);
}
bool silentDbtp(double v)
{
    return !(v > -239.999);
}

// Shortest text with at most three decimals.
std::string number(double v)
{
    if (!std::isfinite(v))
        return "null";
    char text[64];
    std::snprintf(text, sizeof(text), "%.3f", v);
    std::string s = text;
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s == "-0" ? "0" : s;
}

std::string lufs(double v)
{
    return silentLufs(v) ? "null" : number(v);
}
std::string dbtp(double v)
{
    return silentDbtp(v) ? "null" : number(v);
}

std::string series(const std::vector<float>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i)
        out += (i > 0 ? ", " : "") + lufs(values[i]);
    return out + "]";
}

std::string summary(const LoudnessSummary& s)
{
    return "{\"integratedLufs\": " + lufs(s.integratedLufs) +
           ", \"loudnessRangeLu\": " + number(s.loudnessRangeLu) +
           ", \"maxMomentaryLufs\": " + lufs(s.maxMomentaryLufs) +
           ", \"maxShortTermLufs\": " + lufs(s.maxShortTermLufs) +
           ", \"truePeakDbtp\": " + dbtp(s.truePeakDbtp) + "}";
}

// One decimal as the plug-in shows numbers; U+2014 for silence.
std::string shown(double v, bool silent, const char* unit)
{
    if (silent)
        return "\u2014";
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f %s", std::abs(v) < 0.05 ? 0.0 : v, unit);
    return text;
}

// "+" only above 0, as the plug-in shows gains.
std::string signedDb(double v)
{
    char text[64];
    if (std::abs(v) < 0.05)
        return "0.0 dB";
    std::snprintf(text, sizeof(text), "%+.1f dB", v);
    return text;
}

std::string pad(const std::string& s, size_t width)
{
    // Width in characters, counting a UTF-8 sequence as one.
    size_t chars = 0;
    for (const char c : s)
        chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return chars >= width ? s : std::string(width - chars, ' ') + s;
}
} // namespace

std::string reportToJson(const RenderReport& r)
{
    std::ostringstream o;
    o << "{\n";
    o << "  \"sampleRate\": " << number(r.sampleRate) << ",\n";
    o << "  \"channels\": " << r.channels << ",\n";
    o << "  \"durationSeconds\": " << number(r.durationSeconds()) << ",\n";
    o << "  \"latencySamples\": " << r.latencySamples << ",\n";
    o << "  \"input\": " << summary(r.input) << ",\n";
    o << "  \"output\": " << summary(r.output) << ",\n";
    o << "  \"gains\": {\"levelerMinDb\": " << number(r.levelerMinDb)
      << ", \"levelerMaxDb\": " << number(r.levelerMaxDb)
      << ", \"transientMinDb\": " << number(r.transientMinDb)
      << ", \"limiterMinDb\": " << number(r.limiterMinDb) << "},\n";
    o << "  \"binaural\": {\"integratedLufs\": " << lufs(r.binauralIntegratedLufs)
      << ", \"gapLu\": " << number(r.binauralGapLu)
      << ", \"gapValid\": " << (r.binauralGapValid ? "true" : "false") << "},\n";
    o << "  \"series\": {\n";
    o << "    \"hopSeconds\": " << number(r.hopSeconds) << ",\n";
    o << "    \"inMomentaryLufs\": " << series(r.inMomentaryLufs) << ",\n";
    o << "    \"inShortTermLufs\": " << series(r.inShortTermLufs) << ",\n";
    o << "    \"outMomentaryLufs\": " << series(r.outMomentaryLufs) << ",\n";
    o << "    \"outShortTermLufs\": " << series(r.outShortTermLufs) << "\n";
    o << "  }\n";
    o << "}\n";
    return o.str();
}

std::string reportToTable(const RenderReport& r)
{
    std::ostringstream o;
    char line[512];
    const std::string depth = r.outputFloat ? "32-bit float" : std::to_string(r.outputBits) + "-bit";
    o << "Halcyra Tidemark render\n";
    std::snprintf(line, sizeof(line), "  in         %s\n               %s, %s, %s, %.0f Hz, %.1f s\n",
                  r.inputPath.c_str(), r.formatName.c_str(), r.layoutName.c_str(),
                  (std::to_string(r.inputBits) + "-bit").c_str(), r.sampleRate, r.durationSeconds());
    o << line;
    o << "  out        " << r.outputPath << "\n               " << depth << ", latency of "
      << r.latencySamples << " samples compensated\n";
    o << "  channels   " << r.channelOrder << "\n";
    o << "  settings   ";
    size_t column = 13;
    for (size_t i = 0; i < r.settings.size(); ++i)
    {
        const std::string item =
            r.settings[i].first + " " + r.settings[i].second + (i + 1 < r.settings.size() ? ", " : "");
        if (column + item.size() > 100)
        {
            o << "\n             ";
            column = 13;
        }
        o << item;
        column += item.size();
    }
    o << "\n\n";
    std::string text = o.str();
    for (size_t at = text.find(", \n"); at != std::string::npos; at = text.find(", \n", at))
        text.erase(at + 1, 1); // no trailing space where the settings wrap
    o.str(text);
    o.seekp(0, std::ios::end);

    const size_t w = 14;
    o << "                    " << pad("input", w) << pad("output", w) << "\n";
    auto row = [&](const char* name, double in, double out, bool inSilent, bool outSilent, const char* unit)
    {
        std::snprintf(line, sizeof(line), "  %-18s", name);
        o << line << pad(shown(in, inSilent, unit), w) << pad(shown(out, outSilent, unit), w) << "\n";
    };
    row("integrated", r.input.integratedLufs, r.output.integratedLufs, silentLufs(r.input.integratedLufs),
        silentLufs(r.output.integratedLufs), "LUFS");
    row("loudness range", r.input.loudnessRangeLu, r.output.loudnessRangeLu, false, false, "LU");
    row("max momentary", r.input.maxMomentaryLufs, r.output.maxMomentaryLufs,
        silentLufs(r.input.maxMomentaryLufs), silentLufs(r.output.maxMomentaryLufs), "LUFS");
    row("max short-term", r.input.maxShortTermLufs, r.output.maxShortTermLufs,
        silentLufs(r.input.maxShortTermLufs), silentLufs(r.output.maxShortTermLufs), "LUFS");
    row("true peak", r.input.truePeakDbtp, r.output.truePeakDbtp, silentDbtp(r.input.truePeakDbtp),
        silentDbtp(r.output.truePeakDbtp), "dBTP");
    o << "\n";
    o << "  leveler gain      " << signedDb(r.levelerMinDb) << " to " << signedDb(r.levelerMaxDb) << "\n";
    o << "  transient gain    down to " << signedDb(r.transientMinDb) << "\n";
    o << "  limiter gain      down to " << signedDb(r.limiterMinDb) << "\n";
    if (r.binauralGapValid)
        o << "  binaural          "
          << shown(r.binauralIntegratedLufs, silentLufs(r.binauralIntegratedLufs), "LUFS") << ", "
          << (r.binauralGapLu > 0.05 ? "+" : "") << shown(r.binauralGapLu, false, "LU")
          << " against the speakers\n";
    else
        o << "  binaural          \u2014 (gap not valid)\n";
    return o.str();
}
