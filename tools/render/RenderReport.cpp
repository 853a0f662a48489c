#include "RenderReport.h"

#include <juce_core/juce_core.h>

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

// Three decimals are more than any meter here resolves.
juce::var numberVar(double v)
{
    if (!std::isfinite(v))
        return {};
    const double rounded = std::round(v * 1000.0) / 1000.0;
    return rounded == 0.0 ? 0.0 : rounded;
}
juce::var lufsVar(double v) { return silentLufs(v) ? juce::var() : numberVar(v); }
juce::var dbtpVar(double v) { return silentDbtp(v) ? juce::var() : numberVar(v); }

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty(name, value);
    return juce::var(o);
}

juce::var series(const std::vector<float>& values)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(values.size()));
    for (const float v : values)
        list.add(lufsVar(v));
    return list;
}

juce::var summary(const LoudnessSummary& s)
{
    return object({{"integratedLufs", lufsVar(s.integratedLufs)},
                   {"loudnessRangeLu", numberVar(s.loudnessRangeLu)},
                   {"maxMomentaryLufs", lufsVar(s.maxMomentaryLufs)},
                   {"maxShortTermLufs", lufsVar(s.maxShortTermLufs)},
                   {"truePeakDbtp", dbtpVar(s.truePeakDbtp)}});
}

juce::var qc(const QcFigures& q)
{
    return object({{"integratedLufs", lufsVar(q.integratedLufs)},
                   {"loudnessRangeLu", numberVar(q.loudnessRangeLu)},
                   {"maxMomentaryLufs", lufsVar(q.maxMomentaryLufs)},
                   {"maxShortTermLufs", lufsVar(q.maxShortTermLufs)}});
}

juce::var text(const std::string& s) { return juce::String::fromUTF8(s.c_str(), static_cast<int>(s.size())); }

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

std::string jsonText(const juce::var& value)
{
    // JUCE ends lines with CR LF everywhere; strings are escaped, so every CR here is a line end. One pass:
    // a report holds hundreds of thousands of lines for a long file.
    const auto crlf = juce::JSON::toString(value, false).toStdString();
    std::string text;
    text.reserve(crlf.size() + 1);
    for (size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n'))
            text += crlf[i];
    return text + "\n";
}

std::string verdictToTable(const delivery::Verdict& v)
{
    if (!v.judged())
        return {};
    std::ostringstream o;
    o << "Verdict" << (v.specName.empty() ? "" : " (" + v.specName + ")") << ": " << (v.pass() ? "PASS" : "FAIL")
      << "\n";
    for (const auto& c : v.criteria)
    {
        const bool silent = c.unit == "dBTP" ? silentDbtp(c.measured) : c.unit == "LUFS" && silentLufs(c.measured);
        char line[256];
        std::snprintf(line, sizeof(line), "  %-24s", c.name.c_str());
        std::string limit = c.limit;
        size_t chars = 0;
        for (const char ch : limit)
            chars += (static_cast<unsigned char>(ch) & 0xC0) != 0x80 ? 1 : 0;
        if (chars < 28)
            limit += std::string(28 - chars, ' ');
        o << line << pad(shown(c.measured, silent, c.unit.c_str()), 12) << "   " << limit
          << (c.pass ? "PASS" : "FAIL") << "\n";
    }
    return o.str();
}

namespace
{
juce::var passHistory(const std::vector<RenderReport::Pass>& history)
{
    juce::Array<juce::var> passes;
    for (const auto& p : history)
        passes.add(object({{"targetLufs", numberVar(p.targetLufs)},
                           {"ceilingDbtp", numberVar(p.ceilingDbtp)},
                           {"outputLufs", lufsVar(p.outputLufs)},
                           {"outputTruePeakDbtp", dbtpVar(p.outputTruePeakDbtp)}}));
    return passes;
}

juce::var reasonList(const std::vector<std::string>& reasons)
{
    juce::Array<juce::var> list;
    for (const auto& reason : reasons)
        list.add(text(reason));
    return list;
}
} // namespace

std::string reportToJson(const RenderReport& r)
{
    juce::Array<juce::var> criteria;
    for (const auto& c : r.verdict.criteria)
        criteria.add(object({{"name", text(c.name)},
                             {"measured", c.unit == "LU" ? numberVar(c.measured)
                                          : c.unit == "dBTP" ? dbtpVar(c.measured)
                                                             : lufsVar(c.measured)},
                             {"unit", text(c.unit)},
                             {"limit", text(c.limit)},
                             {"pass", c.pass}}));
    const auto verdict =
        object({{"spec", r.verdict.specName.empty() ? juce::var() : text(r.verdict.specName)},
                {"pass", r.verdict.judged() ? juce::var(r.verdict.pass()) : juce::var()},
                {"criteria", criteria}});

    auto report = object({
        {"mode", r.measureOnly ? "measure" : "render"},
        {"inputPath", text(r.inputPath)},
        {"outputPath", r.measureOnly ? juce::var() : text(r.outputPath)},
        {"sampleRate", numberVar(r.sampleRate)},
        {"channels", r.channels},
        {"durationSeconds", numberVar(r.durationSeconds())},
        {"latencySamples", r.latencySamples},
        {"input", summary(r.input)},
        {"output", r.measureOnly ? juce::var() : summary(r.output)},
        {"qc", object({{"gridSeconds", 0.01},
                       {"input", qc(r.qcInput)},
                       {"output", r.measureOnly ? juce::var() : qc(r.qcOutput)}})},
        {"gains", object({{"levelerMinDb", numberVar(r.levelerMinDb)},
                          {"levelerMaxDb", numberVar(r.levelerMaxDb)},
                          {"transientMinDb", numberVar(r.transientMinDb)},
                          {"limiterMinDb", numberVar(r.limiterMinDb)},
                          {"levelerAtMaxCutShare", numberVar(r.levelerAtMaxCutShare)},
                          {"levelerAtMaxBoostShare", numberVar(r.levelerAtMaxBoostShare)},
                          {"limiterActiveShare", numberVar(r.limiterActiveShare)},
                          {"levelerGatedShare", numberVar(r.levelerGatedShare)},
                          {"levelerGateLufs", lufsVar(r.levelerGateLufs)}})},
        {"binaural", object({{"integratedLufs", lufsVar(r.binauralIntegratedLufs)},
                             {"gapLu", numberVar(r.binauralGapLu)},
                             {"gapValid", r.binauralGapValid}})},
        {"outputBits", r.measureOnly ? juce::var() : r.outputFloat ? juce::var("float") : juce::var(r.outputBits)},
        {"dither", r.measureOnly ? juce::var() : text(r.dither)},
        {"trim", r.measureOnly ? juce::var() : object({{"gainDb", numberVar(r.trimDb)}, {"auto", r.trimAuto}})},
        {"normalize", r.normalize.used ? object({{"passes", r.normalize.passes},
                                                 {"keptPass", r.normalize.keptPass},
                                                 {"lastPassTargetLufs", numberVar(r.normalize.lastPassTargetLufs)},
                                                 {"landed", r.normalize.landed},
                                                 {"history", passHistory(r.normalize.history)}})
                                       : juce::var()},
        {"verdict", verdict},
        {"reasons", reasonList(r.reasons)},
        {"series", object({{"hopSeconds", numberVar(r.hopSeconds)},
                           {"inMomentaryLufs", series(r.inMomentaryLufs)},
                           {"inShortTermLufs", series(r.inShortTermLufs)},
                           {"outMomentaryLufs", series(r.outMomentaryLufs)},
                           {"outShortTermLufs", series(r.outShortTermLufs)}})},
    });
    return jsonText(report);
}

std::string reportToTable(const RenderReport& r)
{
    std::ostringstream o;
    char line[512];
    const std::string depth = r.outputFloat ? "32-bit float" : std::to_string(r.outputBits) + "-bit";
    o << "Halcyra Tidemark render\n";
    std::snprintf(line, sizeof(line), "  in         %s\n               %s, %s, %s, %.0f Hz, %.1f s\n",
                  r.inputPath == "-" ? "standard input" : r.inputPath.c_str(), r.formatName.c_str(), r.layoutName.c_str(),
                  (std::to_string(r.inputBits) + "-bit").c_str(), r.sampleRate, r.durationSeconds());
    o << line;
    if (r.measureOnly)
        o << "  measured   every gain stage off, nothing written\n";
    else
        o << "  out        " << (r.outputPath == "-" ? "standard output" : r.outputPath) << "\n               " << r.outputFormatName << ", " << depth
          << (r.dither == "tpdf" ? ", TPDF dither" : "") << ", latency of " << r.latencySamples
          << " samples compensated\n";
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
    if (!r.measureOnly && (r.trimAuto || r.trimDb != 0.0))
    {
        std::snprintf(line, sizeof(line), "\n  trim       %+.2f dB", r.trimDb);
        o << line;
        if (r.trimAuto && !silentLufs(r.qcInput.integratedLufs) && r.qcInput.integratedLufs > -70.0)
        {
            std::snprintf(line, sizeof(line), " before the plug-in (auto: the input's %.1f LUFS to the %.1f LUFS target)",
                          r.qcInput.integratedLufs, r.targetLufs);
            o << line;
        }
        else
            o << (r.trimAuto ? " (auto: nothing above the -70 LUFS gate to trim from)" : " before the plug-in (--trim)");
    }
    o << "\n\n";
    std::string text = o.str();
    for (size_t at = text.find(", \n"); at != std::string::npos; at = text.find(", \n", at))
        text.erase(at + 1, 1); // no trailing space where the settings wrap
    o.str(text);
    o.seekp(0, std::ios::end);

    const size_t w = 14;
    o << "                    " << pad("input", w) << (r.measureOnly ? "" : pad("output", w)) << "\n";
    auto row = [&](const char* name, double in, double out, bool inSilent, bool outSilent, const char* unit)
    {
        std::snprintf(line, sizeof(line), "  %-18s", name);
        o << line << pad(shown(in, inSilent, unit), w) << (r.measureOnly ? "" : pad(shown(out, outSilent, unit), w))
          << "\n";
    };
    // The loudness rows of one meter: integrated, range, and the maxima of momentary and short-term.
    auto loudnessRows = [&](const std::string& indent, const QcFigures& in, const QcFigures& out)
    {
        row((indent + "integrated").c_str(), in.integratedLufs, out.integratedLufs, silentLufs(in.integratedLufs),
            silentLufs(out.integratedLufs), "LUFS");
        row((indent + "loudness range").c_str(), in.loudnessRangeLu, out.loudnessRangeLu, false, false, "LU");
        row((indent + "max momentary").c_str(), in.maxMomentaryLufs, out.maxMomentaryLufs,
            silentLufs(in.maxMomentaryLufs), silentLufs(out.maxMomentaryLufs), "LUFS");
        row((indent + "max short-term").c_str(), in.maxShortTermLufs, out.maxShortTermLufs,
            silentLufs(in.maxShortTermLufs), silentLufs(out.maxShortTermLufs), "LUFS");
    };
    auto meterFigures = [](const LoudnessSummary& m)
    { return QcFigures{m.integratedLufs, m.loudnessRangeLu, m.maxMomentaryLufs, m.maxShortTermLufs}; };
    loudnessRows("", meterFigures(r.input), meterFigures(r.output));
    row("true peak", r.input.truePeakDbtp, r.output.truePeakDbtp, silentDbtp(r.input.truePeakDbtp),
        silentDbtp(r.output.truePeakDbtp), "dBTP");
    o << "  QC meter, on the samples, maxima on a 10 ms grid:\n";
    loudnessRows("  ", r.qcInput, r.qcOutput);
    o << "\n";
    if (r.normalize.used)
    {
        std::snprintf(line, sizeof(line),
                      "  normalize         %d pass%s, the last aimed at %.1f LUFS (Custom); kept pass %d: %s\n",
                      r.normalize.passes, r.normalize.passes == 1 ? "" : "es", r.normalize.lastPassTargetLufs,
                      r.normalize.keptPass,
                      r.normalize.landed ? "landed within 0.1 LU of the target"
                                         : "did not land within 0.1 LU of the target");
        o << line;
        for (size_t i = 0; i < r.normalize.history.size(); ++i)
        {
            const auto& p = r.normalize.history[i];
            std::snprintf(line, sizeof(line), "    pass %zu          aimed at %.1f LUFS, ceiling %.2f dBTP: %s, %s\n",
                          i + 1, p.targetLufs, p.ceilingDbtp,
                          shown(p.outputLufs, silentLufs(p.outputLufs), "LUFS").c_str(),
                          shown(p.outputTruePeakDbtp, silentDbtp(p.outputTruePeakDbtp), "dBTP").c_str());
            o << line;
        }
        o << "\n";
    }
    std::string why;
    for (const auto& reason : r.reasons)
        why += "  why: " + reason + "\n";
    if (r.measureOnly)
        return o.str() + verdictToTable(r.verdict) + why;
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
    return o.str() + (r.verdict.judged() ? "\n" + verdictToTable(r.verdict) : std::string()) + why;
}
