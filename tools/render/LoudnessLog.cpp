/*
 * Turns one set of meter readings into one line of JSON or CSV and appends it to a file or to the
 * caller's stream. open() picks the format from the path, sets stream to the destination and, for
 * a CSV file, writes the header. write() then stamps each line with the current time, builds it
 * with jsonLine or csvLine and flushes it. Before open() has set stream, write() does nothing and
 * reports success, so a caller without a log can call it freely.
 */
#include "LoudnessLog.h"

#include "AudioFileIo.h"

#include <juce_core/juce_core.h>

#include <cstdio>

namespace
{
// Silence (the meters' floors) is null in JSON and empty in CSV, as in the render's JSON report.
std::string number(double value, double floor, const char* nothing)
{
    // Written as a negated "greater than" so that NaN, which fails every comparison, also counts
    // as nothing. With a floor of -120, -119.9995 is silence and -119.99 is printed.
    if (!(value > floor + 1e-3))
        return nothing;
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

std::string lufs(double v, const char* nothing) { return number(v, -120.0, nothing); }
std::string dbtp(double v, const char* nothing) { return number(v, -240.0, nothing); }
std::string plain(double v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", v);
    return text;
}
} // namespace

std::string LoudnessLog::open(const std::string& path, std::ostream& err)
{
    csv = juce::String(path).toLowerCase().endsWith(".csv");
    if (path == "-")
    {
        // err is borrowed, so it must outlive this log; file stays out of use on this path.
        stream = &err;
        return {};
    }
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    file = std::make_unique<std::ofstream>(audio_file_io::nativePath(target), std::ios::out | std::ios::trunc);
    if (!file->is_open())
        return "cannot write --log " + audio_file_io::quoted(target);
    stream = file.get();
    if (csv)
        *stream << csvHeader() << "\n" << std::flush;
    return {};
}

const char* LoudnessLog::csvHeader()
{
    // The order must match csvLine: three general columns, five for each side, then three gains.
    return "time,programme_s,measurement,"
           "in_momentary_lufs,in_short_term_lufs,in_integrated_lufs,in_lra_lu,in_true_peak_dbtp,"
           "out_momentary_lufs,out_short_term_lufs,out_integrated_lufs,out_lra_lu,out_true_peak_dbtp,"
           "leveler_db,transient_db,limiter_db";
}

std::string LoudnessLog::jsonLine(const std::string& time, const LoudnessLogLine& l)
{
    auto side = [](const LoudnessLogLine::Side& s)
    {
        return "{\"momentary_lufs\":" + lufs(s.momentaryLufs, "null") + ",\"short_term_lufs\":" +
               lufs(s.shortTermLufs, "null") + ",\"integrated_lufs\":" + lufs(s.integratedLufs, "null") +
               ",\"lra_lu\":" + plain(s.loudnessRangeLu) + ",\"true_peak_dbtp\":" + dbtp(s.truePeakDbtp, "null") + "}";
    };
    char programme[32];
    std::snprintf(programme, sizeof(programme), "%.3f", l.programmeSeconds);
    return "{\"time\":\"" + time + "\",\"programme_s\":" + programme + ",\"measurement\":" +
           std::to_string(l.measurement) + ",\"in\":" + side(l.in) + ",\"out\":" + side(l.out) +
           ",\"leveler_db\":" + plain(l.levelerDb) + ",\"transient_db\":" + plain(l.transientDb) +
           ",\"limiter_db\":" + plain(l.limiterDb) + "}";
}

std::string LoudnessLog::csvLine(const std::string& time, const LoudnessLogLine& l)
{
    auto side = [](const LoudnessLogLine::Side& s)
    {
        // Silent values leave their commas behind, so the columns never shift: a silent side with
        // no range gives ",,,0.00,".
        return lufs(s.momentaryLufs, "") + "," + lufs(s.shortTermLufs, "") + "," + lufs(s.integratedLufs, "") + "," +
               plain(s.loudnessRangeLu) + "," + dbtp(s.truePeakDbtp, "");
    };
    char programme[32];
    std::snprintf(programme, sizeof(programme), "%.3f", l.programmeSeconds);
    return time + "," + programme + "," + std::to_string(l.measurement) + "," + side(l.in) + "," + side(l.out) +
           "," + plain(l.levelerDb) + "," + plain(l.transientDb) + "," + plain(l.limiterDb);
}

bool LoudnessLog::write(const LoudnessLogLine& line)
{
    if (stream == nullptr)
        return true;
    const auto time = juce::Time::getCurrentTime().toISO8601(true).toStdString();
    *stream << (csv ? csvLine(time, line) : jsonLine(time, line)) << "\n" << std::flush;
    // A stream's error state persists, so after one failure later lines are not written and this
    // keeps returning false. The flush above makes a full disk show here, not some lines later.
    return static_cast<bool>(*stream);
}
