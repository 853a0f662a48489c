#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>

// The live stream's loudness log: one line per interval, JSON Lines (.jsonl, .json, or - for standard error)
// or CSV (.csv, with a header line), each line flushed as it is written so `tail -f` follows it.
struct LoudnessLogLine
{
    double programmeSeconds = 0.0;
    int measurement = 1; // counts the integrated measurements: a reset starts the next
    struct Side
    {
        double momentaryLufs = -120.0, shortTermLufs = -120.0, integratedLufs = -120.0, loudnessRangeLu = 0.0;
        double truePeakDbtp = -240.0; // since the previous line
    } in, out;
    double levelerDb = 0.0, transientDb = 0.0, limiterDb = 0.0;
};

class LoudnessLog
{
public:
    // path "-" writes to err. Returns an error message or "".
    std::string open(const std::string& path, std::ostream& err);
    bool isOpen() const { return stream != nullptr; }
    // Writes one line with the wall-clock time now; false once a write failed.
    bool write(const LoudnessLogLine& line);

private:
    static std::string jsonLine(const std::string& time, const LoudnessLogLine& line);
    static std::string csvLine(const std::string& time, const LoudnessLogLine& line);
    static const char* csvHeader();

    std::unique_ptr<std::ofstream> file;
    std::ostream* stream = nullptr;
    bool csv = false;
};
