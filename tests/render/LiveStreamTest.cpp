// tidemark-render --live as a station runs it: ffmpeg pacing a programme in real time into it and ffmpeg
// taking its output, raw PCM both ways, damaged headers, a reader that goes away, and the stop signals.
// Each stream is compared with the same programme rendered from a file, sample by sample.
#include "DemoProgramme.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
using tool_process::load;
using tool_process::writeFile;

class RenderLive : public ToolFixture
{
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        ASSERT_EQ(std::system("command -v ffmpeg > /dev/null"), 0) << "ffmpeg is missing: scripts/setup installs it";
    }

    tool_process::Run runTool(const std::vector<std::string>& args)
    {
        return tool_process::run(tool_process::toolUnderTest(), args, dir);
    }

    // A shell pipeline in the test folder; TOOL in it stands for the tidemark-render under test.
    tool_process::Run runShell(std::string script)
    {
        const std::string exe = "'" + tool_process::toolUnderTest().exe + "'";
        for (auto at = script.find("TOOL"); at != std::string::npos; at = script.find("TOOL", at + exe.size()))
            script.replace(at, 4, exe);
        return tool_process::run({"/bin/sh", {}}, {"-c", script}, dir);
    }

    std::string text(const char* name) { return dir.getChildFile(name).loadFileAsString().toStdString(); }

    // The programme as 16-bit WAV, and the file renderer's output of it (16-bit, dithered).
    void makeProgramme(double seconds, uint32_t seed)
    {
        auto programme = demo_programme::make(fs, 2, seconds, seed);
        programme.applyGain(0.5f);
        writeFile(dir.getChildFile("src.wav"), format("wav"), programme, fs, 16);
        const auto run = runTool({"src.wav", "reference.wav", "--quiet"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        reference = load(dir.getChildFile("reference.wav")).audio;
    }

    // The largest difference between a stream's output and the file render's first samples, in LSB of 16 bits.
    double largestDifference(const juce::AudioBuffer<float>& live)
    {
        double largest = 0.0;
        for (int c = 0; c < live.getNumChannels(); ++c)
            for (int i = 0; i < live.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(static_cast<double>(live.getSample(c, i)) -
                                                     reference.getSample(c, i)) * 32768.0);
        return largest;
    }

    // JUCE's reader takes a streaming header's open sizes literally: close them, as a recorder would when
    // the stream stops (a 44-byte header).
    void closeOpenSizes(const char* name)
    {
        juce::MemoryBlock bytes;
        const auto file = dir.getChildFile(name);
        file.loadFileAsData(bytes);
        auto* header = static_cast<unsigned char*>(bytes.getData());
        for (const auto& [at, value] : {std::pair<size_t, size_t>{4, bytes.getSize() - 8}, {40, bytes.getSize() - 44}})
            for (size_t i = 0; i < 4; ++i)
                header[at + i] = static_cast<unsigned char>(value >> (8 * i));
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    std::vector<juce::var> logLines(const char* name)
    {
        juce::StringArray lines;
        lines.addLines(dir.getChildFile(name).loadFileAsString());
        lines.removeEmptyStrings();
        std::vector<juce::var> parsed;
        for (const auto& line : lines)
            parsed.push_back(juce::JSON::parse(line));
        return parsed;
    }

    const double fs = 48000.0;
    juce::AudioBuffer<float> reference;
};

// Two dithered roundings of the same value are at most 2 LSB apart (each adds less than ±1 LSB of TPDF).
constexpr double ditherLsb = 2.0;

// A real-time stream from ffmpeg through the tool into ffmpeg: every sample arrives, in order, as the file
// render makes it; the log has a line per half second, written while the stream plays.
TEST_F(RenderLive, FfmpegPipelineKeepsEverySampleAndLogsEachInterval)
{
    makeProgramme(3.0, 11);
    const auto run = runShell("ffmpeg -v error -re -i src.wav -c:a pcm_s16le -f wav - | "
                              "TOOL --live - - --log live.jsonl --log-interval 0.5 2> report.txt | "
                              "ffmpeg -v error -f wav -i - -c:a pcm_s16le -y out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err << text("report.txt");
    const auto report = text("report.txt");
    EXPECT_NE(report.find("the input ended after 3.0 s (144000 samples in, 144000 out)"), std::string::npos) << report;
    EXPECT_NE(report.find("integrated"), std::string::npos);

    const auto out = load(dir.getChildFile("out.wav"));
    ASSERT_EQ(out.audio.getNumSamples(), reference.getNumSamples());
    ASSERT_EQ(out.audio.getNumChannels(), 2);
    EXPECT_LE(largestDifference(out.audio), ditherLsb);

    const auto lines = logLines("live.jsonl");
    ASSERT_EQ(lines.size(), 6u) << text("live.jsonl");
    for (size_t k = 0; k < lines.size(); ++k)
    {
        SCOPED_TRACE(k);
        const auto& line = lines[k];
        EXPECT_NEAR(static_cast<double>(line["programme_s"]), 0.5 * static_cast<double>(k + 1), 1e-9);
        EXPECT_EQ(static_cast<int>(line["measurement"]), 1);
        for (const char* side : {"in", "out"})
        {
            const auto momentary = static_cast<double>(line[side]["momentary_lufs"]);
            EXPECT_TRUE(momentary > -40.0 && momentary < 0.0) << side << " momentary " << momentary;
            const auto peak = static_cast<double>(line[side]["true_peak_dbtp"]);
            EXPECT_TRUE(peak > -40.0 && peak < 0.5) << side << " true peak " << peak;
        }
        EXPECT_LE(static_cast<double>(line["limiter_db"]), 0.0);
    }
    // Written as the paced programme played, not all at the end.
    const auto first = juce::Time::fromISO8601(lines.front()["time"].toString());
    const auto last = juce::Time::fromISO8601(lines.back()["time"].toString());
    EXPECT_GT((last - first).inSeconds(), 1.5);
}

// SIGHUP and then SIGTERM in the middle of a paced stream: SIGHUP starts a new measurement in the log
// without touching the audio; SIGTERM ends the stream with whole samples as the file render has them, the
// tail flushed and the WAV readable; the log and the report close it; the status says it was stopped.
TEST_F(RenderLive, SighupStartsAMeasurementAndSigtermEndsTheStreamCleanly)
{
    makeProgramme(8.0, 12);
    const auto run = runShell(
        "ffmpeg -v error -re -i src.wav -c:a pcm_s16le -f wav - 2>/dev/null | "
        // (A background job's standard input is /dev/null unless it comes through another descriptor.)
        "{ exec 3<&0; TOOL --live - - --log live.csv 2> report.txt <&3 & tool=$!; "
        "  lines() { n=0; while [ \"$( (wc -l < live.csv) 2>/dev/null || echo 0)\" -lt $1 ] && [ $n -lt 200 ]; do sleep 0.02; n=$((n+1)); done; }; "
        "  lines 2; kill -HUP $tool; lines 3; kill -TERM $tool; wait $tool; echo $? > status.txt; } | "
        "ffmpeg -v error -f wav -i - -c:a pcm_s16le -y out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(text("status.txt"), "143\n") << text("report.txt");
    const auto report = text("report.txt");
    EXPECT_NE(report.find("stopped by SIGTERM"), std::string::npos) << report;

    const auto out = load(dir.getChildFile("out.wav"));
    const int n = out.audio.getNumSamples();
    EXPECT_GT(n, 96000); // past the two log lines before the signal
    EXPECT_LT(n, reference.getNumSamples());
    EXPECT_NE(report.find("(" + std::to_string(n) + " samples in, " + std::to_string(n) + " out)"), std::string::npos)
        << report;
    EXPECT_LE(largestDifference(out.audio), ditherLsb);

    juce::StringArray csv;
    csv.addLines(dir.getChildFile("live.csv").loadFileAsString());
    csv.removeEmptyStrings();
    ASSERT_GE(csv.size(), 4) << "header, two whole seconds and the part before SIGTERM";
    EXPECT_TRUE(csv[0].startsWith("time,programme_s,measurement,in_momentary_lufs"));
    auto fields = [&](int line)
    {
        juce::StringArray f;
        f.addTokens(csv[line], ",", "");
        return f;
    };
    EXPECT_NEAR(fields(csv.size() - 1)[1].getDoubleValue(), n / fs, 1e-3) << "the last line ends where the stream ended";
    // SIGHUP came after the first line: from the second on, measurement 2.
    EXPECT_EQ(fields(1)[2], "1");
    EXPECT_EQ(fields(2)[2], "2");
    EXPECT_EQ(fields(csv.size() - 1)[2], "2");
}

// Named pipes as IN and OUT: the stream is read and written through them as through standard input and
// output, with the streaming header on the way out (a pipe cannot be rewound for the sizes).
TEST_F(RenderLive, NamedPipesBothWays)
{
    makeProgramme(1.0, 16);
    const auto run = runShell("mkfifo in.fifo out.fifo && "
                              "{ TOOL --live in.fifo out.fifo 2> report.txt & tool=$!; "
                              "  cat out.fifo > out.wav & reader=$!; cat src.wav > in.fifo; wait $tool; echo $? > status.txt; wait $reader; }");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(text("status.txt"), "0\n") << text("report.txt");
    juce::MemoryBlock bytes;
    dir.getChildFile("out.wav").loadFileAsData(bytes);
    ASSERT_GT(bytes.getSize(), 44u);
    auto* header = static_cast<unsigned char*>(bytes.getData());
    EXPECT_EQ(std::memcmp(header + 4, "\xff\xff\xff\xff", 4), 0);
    EXPECT_EQ(std::memcmp(header + 36, "data\xff\xff\xff\xff", 8), 0);
    closeOpenSizes("out.wav");
    const auto out = load(dir.getChildFile("out.wav"));
    ASSERT_EQ(out.audio.getNumSamples(), reference.getNumSamples());
    EXPECT_LE(largestDifference(out.audio), ditherLsb);
}

// A reader that stalls (here for a second, with far more audio waiting than a pipe holds) holds the
// stream back: when it reads again every sample comes, once and in order.
TEST_F(RenderLive, AStalledReaderLosesNothing)
{
    makeProgramme(6.0, 18);
    const auto run = runShell("TOOL --live src.wav - 2> report.txt | { sleep 1; cat; } > out.wav");
    ASSERT_EQ(run.exitCode, 0) << run.err << text("report.txt");
    juce::MemoryBlock bytes;
    dir.getChildFile("out.wav").loadFileAsData(bytes);
    ASSERT_EQ(bytes.getSize(), 44u + 6u * 48000u * 4u);
    closeOpenSizes("out.wav");
    EXPECT_LE(largestDifference(load(dir.getChildFile("out.wav")).audio), ditherLsb);
}

// Little-endian raw PCM, decoded here independently of the tool.
juce::AudioBuffer<float> decodeRaw(const std::string& bytes, const char* format, int channels)
{
    const int width = format[1] == '1' ? 2 : format[1] == '2' ? 3 : 4;
    const int frames = static_cast<int>(bytes.size() / static_cast<size_t>(width * channels));
    juce::AudioBuffer<float> audio(channels, frames);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c, p += width)
        {
            uint32_t word = 0;
            for (int b = 0; b < width; ++b)
                word |= static_cast<uint32_t>(p[b]) << (8 * (b + 4 - width));
            float value;
            if (format[0] == 'f')
                std::memcpy(&value, &word, 4);
            else
                value = static_cast<float>(static_cast<double>(static_cast<int32_t>(word)) / 2147483648.0);
            audio.setSample(c, i, value);
        }
    return audio;
}

std::string encodeRaw(const juce::AudioBuffer<float>& audio, const char* format)
{
    const int width = format[1] == '1' ? 2 : format[1] == '2' ? 3 : 4;
    std::string bytes;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const float v = audio.getSample(c, i);
            uint32_t word;
            if (format[0] == 'f')
                std::memcpy(&word, &v, 4);
            else
                word = static_cast<uint32_t>(static_cast<int32_t>(std::llround(
                    std::clamp(static_cast<double>(v) * std::ldexp(1.0, width * 8 - 1), -std::ldexp(1.0, width * 8 - 1),
                               std::ldexp(1.0, width * 8 - 1) - 1.0))));
            for (int b = 0; b < width; ++b)
                bytes.push_back(static_cast<char>(word >> (8 * b)));
        }
    return bytes;
}

// Raw PCM in each sample format, out raw in the same form, gives the file render's samples (exactly where
// no dither is added); raw in to a .wav file gives a WAV with its true sizes; a WAV stream out as raw.
TEST_F(RenderLive, RawPcmInAndOut)
{
    auto programme = demo_programme::make(fs, 2, 2.0, 13);
    programme.applyGain(0.5f);
    const struct
    {
        const char* format;
        int bits; // of the reference file (32: float, the one 32-bit WAV the tool writes)
        double toleranceLsb;
    } cases[] = {{"s16le", 16, ditherLsb},
                 {"s24le", 24, 0.0},
                 {"s32le", 32, 2048.0}, // the reference went through float: 2^-20, within its precision
                 {"f32le", 32, 0.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.format);
        // The same samples as a file, and the file render of it.
        const std::string raw = encodeRaw(programme, c.format);
        const auto samples = decodeRaw(raw, c.format, 2);
        writeFile(dir.getChildFile("src.wav"), format("wav"), samples, fs, c.bits);
        const auto fileRun = runTool({"src.wav", "reference.wav", "--quiet"});
        ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
        const auto ref = load(dir.getChildFile("reference.wav")).audio;
        const std::string spec = std::string(c.format) + ":48000:2";

        const auto run = tool_process::runPiped(tool_process::toolUnderTest(), {"--live", "-", "-", "--raw", spec},
                                                dir, raw);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(run.out.size(), raw.size()) << "raw out, the input's length and format";
        const auto out = decodeRaw(run.out, c.format, 2);
        const double lsb = std::ldexp(1.0, -(c.format[1] == '1' ? 15 : c.format[1] == '2' ? 23 : 31));
        double largest = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(static_cast<double>(out.getSample(ch, i)) - ref.getSample(ch, i)));
        EXPECT_LE(largest, c.toleranceLsb * lsb) << largest / lsb << " LSB";
    }

    // Raw in, a WAV file out: its header has the true sizes.
    const std::string raw = encodeRaw(programme, "s24le");
    const auto toFile = tool_process::runPiped(tool_process::toolUnderTest(),
                                               {"--live", "-", "live.wav", "--raw", "s24le:48000:2"}, dir, raw);
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const auto wav = dir.getChildFile("live.wav");
    juce::MemoryBlock bytes;
    wav.loadFileAsData(bytes);
    const auto* h = static_cast<const unsigned char*>(bytes.getData());
    ASSERT_GT(bytes.getSize(), 44u);
    EXPECT_EQ(h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint32_t>(h[7]) << 24, bytes.getSize() - 8);
    EXPECT_EQ(h[40] | h[41] << 8 | h[42] << 16 | static_cast<uint32_t>(h[43]) << 24, raw.size());
    const auto loaded = load(wav);
    EXPECT_EQ(loaded.bits, 24);
    EXPECT_EQ(loaded.audio.getNumSamples(), programme.getNumSamples());

    // A WAV stream in, raw float out.
    const auto toRaw = tool_process::runPiped(tool_process::toolUnderTest(), {"--live", "live.wav", "-", "--raw-out", "f32le"},
                                              dir, {});
    ASSERT_EQ(toRaw.exitCode, 0) << toRaw.err;
    EXPECT_EQ(toRaw.out.size(), static_cast<size_t>(programme.getNumSamples()) * 8u);
}

// --log - writes JSON Lines to standard error beside the report; --log-reset starts a new integrated
// measurement every so many seconds of programme, right after the line that closes the last one.
TEST_F(RenderLive, LogResetStartsAMeasurementOnTheProgrammeClock)
{
    auto programme = demo_programme::make(fs, 2, 2.0, 17);
    const auto raw = encodeRaw(programme, "s16le");
    const auto run = tool_process::runPiped(tool_process::toolUnderTest(),
                                            {"--live", "-", "-", "--raw", "s16le:48000:2", "--log", "-",
                                             "--log-interval", "0.5", "--log-reset", "1"},
                                            dir, raw);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<juce::var> lines;
    juce::StringArray errLines;
    errLines.addLines(juce::String(run.err));
    for (const auto& line : errLines)
        if (line.startsWith("{"))
            lines.push_back(juce::JSON::parse(line));
    ASSERT_EQ(lines.size(), 4u) << run.err;
    const int expected[] = {1, 1, 2, 2};
    for (size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(static_cast<int>(lines[k]["measurement"]), expected[k]) << k;
    EXPECT_NE(run.err.find("Halcyra Tidemark render"), std::string::npos) << "the report follows the log";
    // The second measurement's integrated loudness covers its own half second only.
    EXPECT_NE(static_cast<double>(lines[2]["in"]["integrated_lufs"]), static_cast<double>(lines[1]["in"]["integrated_lufs"]));
}

std::string le(uint32_t value, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s.push_back(static_cast<char>(value >> (8 * i)));
    return s;
}

// A WAV header as a pipe writer sends it (sizes open), with the format chunk's fields as given.
std::string header(int tag, int channels, int bits, int blockAlign)
{
    return "RIFF" + le(0xFFFFFFFFu, 4) + "WAVEfmt " + le(16, 4) + le(static_cast<uint32_t>(tag), 2) +
           le(static_cast<uint32_t>(channels), 2) + le(48000, 4) +
           le(48000u * static_cast<uint32_t>(blockAlign), 4) + le(static_cast<uint32_t>(blockAlign), 2) +
           le(static_cast<uint32_t>(bits), 2) + "data" + le(0xFFFFFFFFu, 4);
}

// Streams the tool cannot take end with one line, exit 1 and nothing on standard output.
TEST_F(RenderLive, DamagedAndTruncatedHeadersAreRefused)
{
    const std::string audio(4800, '\0');
    const struct
    {
        const char* what;
        std::string stream;
        const char* message;
    } cases[] = {
        {"empty", "", "standard input is empty"},
        {"not WAV", "this is not audio at all", "not a WAV stream"},
        {"truncated header", header(1, 2, 16, 4).substr(0, 30), "ends inside its WAV header"},
        {"no format chunk", "RIFF" + le(0, 4) + "WAVEdata" + le(0, 4) + audio, "no format chunk"},
        {"block align does not fit", header(1, 2, 16, 6) + audio, "format chunk is damaged"},
        {"8-bit", header(1, 2, 8, 2) + audio, "16, 24 or 32-bit integer or 32-bit float"},
        {"three channels", header(1, 3, 16, 6) + audio, "cannot process standard input"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto run = tool_process::runPiped(tool_process::toolUnderTest(), {"--live", "-", "-"}, dir, c.stream);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

// A reader that closes the pipe ends the run with one line; the stream's samples up to there were whole.
TEST_F(RenderLive, AReaderThatGoesAwayEndsTheRunWithOneLine)
{
    makeProgramme(4.0, 14);
    juce::MemoryBlock wav;
    dir.getChildFile("src.wav").loadFileAsData(wav);
    const auto run = tool_process::runPiped(tool_process::toolUnderTest(), {"--live", "-", "-"}, dir,
                                            std::string(static_cast<const char*>(wav.getData()), wav.getSize()), 100000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out.size(), 100000u);
    EXPECT_NE(run.err.find("the reader of standard output went away"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The command line of a stream: what cannot work live is refused before anything is read or written.
TEST_F(RenderLive, CommandLineRefusesWhatAStreamCannotDo)
{
    writeFile(dir.getChildFile("src.wav"), format("wav"), demo_programme::make(fs, 2, 0.5, 15), fs, 16);
    const struct
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--live", "src.wav", "out.wav", "--normalize"}, "--normalize needs the whole programme"},
        {{"--live", "src.wav", "out.wav", "--raw", "s20le:48000:2"}, "--raw needs FORMAT:RATE:CHANNELS"},
        {{"--live", "src.wav", "out.wav", "--log", "loudness.txt"}, "--log writes JSON Lines (.jsonl) or CSV"},
        {{"--live", "src.wav", "out.wav", "--log-interval", "0.05"}, "--log-interval needs seconds from 0.1"},
        {{"--live", "src.wav"}, "--live needs IN and OUT"},
        {{"src.wav", "out.wav", "--log", "-"}, "need --live"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        const auto run = runTool(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(dir.getChildFile("out.wav").exists());
    }
    const auto version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(juce::String(version.out).matchesWildcard("tidemark-render *.*.*\n", false)) << version.out;
}
} // namespace
