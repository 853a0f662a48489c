// tidemark-render delivering what was ordered: output format and word length, dither, standard input and
// output as pipes, the true peak landed by --normalize, and the reasons a check failed.
#include "DemoProgramme.h"
#include "Ebur128Reference.h"
#include "FileLoudness.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>

namespace
{
using tool_process::load;
using tool_process::writeFile;

tool_process::Run runTool(const std::vector<std::string>& args, const juce::File& workDir)
{
    return tool_process::run(tool_process::toolUnderTest(), args, workDir);
}

juce::var parseJson(const std::string& text)
{
    return juce::JSON::parse(juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())));
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return std::string(static_cast<const char*>(block.getData()), block.getSize());
}

void putLe32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// A WAV file's bytes as an encoder writing to a pipe sends them: sizes it could not go back and fill in.
enum class StreamHeader
{
    exact,
    openSizes,  // RIFF and data sizes 0xFFFFFFFF
    zeroSizes,  // RIFF and data sizes 0
    rf64Open    // RF64 with a ds64 chunk whose sizes are all ones
};

std::string asStream(std::string wav, StreamHeader kind)
{
    const auto data = wav.find("data", 12);
    if (kind == StreamHeader::openSizes || kind == StreamHeader::zeroSizes)
    {
        const uint32_t size = kind == StreamHeader::openSizes ? 0xFFFFFFFFu : 0u;
        putLe32(wav, 4, size);
        putLe32(wav, data + 4, size);
    }
    else if (kind == StreamHeader::rf64Open)
    {
        putLe32(wav, data + 4, 0xFFFFFFFFu);
        wav.replace(0, 4, "RF64");
        putLe32(wav, 4, 0xFFFFFFFFu);
        std::string ds64 = "ds64";
        ds64 += std::string("\x1c\0\0\0", 4);
        ds64 += std::string(24, '\xff'); // RIFF size, data size, sample count
        ds64 += std::string(4, '\0');    // no table
        wav.insert(12, ds64);
    }
    return wav;
}

// The power of x at frequency f (Goertzel), |sum x[n] e^(-j 2 pi f n / fs)|^2.
double powerAt(const std::vector<double>& x, double f, double fs)
{
    const double w = 2.0 * M_PI * f / fs, c = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

class RenderDelivery : public ToolFixture
{
};
} // namespace

// Every format and word length the tool writes, chosen by OUT's extension or --format and by --bits, with
// the gain stages off: the samples come back within half an LSB of the output's depth, plus one LSB where
// TPDF dither is added (the default when the word length drops to 16 bits).
TEST_F(RenderDelivery, FormatsAndWordLengthsRoundTripTheSamples)
{
    const double fs = 48000.0;
    const auto programme = demo_programme::make(fs, 2, 1.5, 3);
    writeFile(dir.getChildFile("in24.wav"), format("wav"), programme, fs, 24);
    writeFile(dir.getChildFile("in32.wav"), format("wav"), programme, fs, 32);
    writeFile(dir.getChildFile("in24.flac"), format("flac"), programme, fs, 24);

    struct Case
    {
        const char* in;
        std::vector<std::string> args; // OUT first
        const char* formatName;
        int bits;
        bool isFloat;
        const char* dither;
        double toleranceLsb; // of the output's depth
    };
    const Case cases[] = {
        {"in24.wav", {"out.wav"}, "WAV file", 24, false, "none", 0.0},
        {"in24.wav", {"out.wav", "--bits", "16"}, "WAV file", 16, false, "tpdf", 1.5},
        {"in24.wav", {"out.wav", "--bits", "16", "--dither", "none"}, "WAV file", 16, false, "none", 0.5},
        {"in24.wav", {"out.wav", "--bits", "24", "--dither", "tpdf"}, "WAV file", 24, false, "tpdf", 1.5},
        {"in24.wav", {"out.wav", "--bits", "float"}, "WAV file", 32, true, "none", 0.0},
        {"in24.wav", {"out.bwf", "--bits", "24"}, "WAV file", 24, false, "none", 0.0},
        {"in24.wav", {"out.aif", "--bits", "16"}, "AIFF file", 16, false, "tpdf", 1.5},
        {"in24.wav", {"out.aiff"}, "AIFF file", 24, false, "none", 0.0},
        {"in24.wav", {"out.flac", "--bits", "16"}, "FLAC file", 16, false, "tpdf", 1.5},
        {"in24.wav", {"out.flac"}, "FLAC file", 24, false, "none", 0.0},
        {"in24.wav", {"out.audio", "--format", "flac"}, "FLAC file", 24, false, "none", 0.0},
        {"in32.wav", {"out.wav"}, "WAV file", 32, true, "none", 0.0},
        {"in32.wav", {"out.flac"}, "FLAC file", 24, false, "none", 0.5},
        {"in32.wav", {"out.wav", "--bits", "16"}, "WAV file", 16, false, "tpdf", 1.5},
        {"in24.flac", {"out.wav"}, "WAV file", 24, false, "none", 0.0},
    };
    for (const auto& c : cases)
    {
        const auto original = load(dir.getChildFile(c.in));
        std::vector<std::string> args{c.in};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const char* a : {"--quiet", "--set", "levelerOn=0", "--set", "limiterOn=0", "--json", "r.json"})
            args.push_back(a);
        SCOPED_TRACE(juce::String(c.in) + " -> " + juce::String(c.args[0]) + " " +
                     (c.args.size() > 1 ? juce::String(c.args[1]) + " " + juce::String(c.args[2]) : ""));
        const auto out = dir.getChildFile(juce::String(c.args[0]));
        out.deleteFile();
        const auto run = runTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
        EXPECT_EQ(report["dither"].toString(), juce::String(c.dither));

        const auto result = load(out);
        EXPECT_EQ(result.format, juce::String(c.formatName));
        EXPECT_EQ(result.bits, c.bits);
        EXPECT_EQ(result.isFloat, c.isFloat);
        ASSERT_EQ(result.audio.getNumSamples(), original.audio.getNumSamples());
        ASSERT_EQ(result.audio.getNumChannels(), 2);
        const double lsb = c.isFloat ? 1.0 / 8388608.0 : std::ldexp(1.0, 1 - c.bits);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < result.audio.getNumSamples(); ++i)
                worst = std::max(worst, std::abs(static_cast<double>(result.audio.getSample(ch, i)) -
                                                 original.audio.getSample(ch, i)));
        EXPECT_LE(worst / lsb, c.toleranceLsb + 1e-6);
        if (std::string(c.dither) == "tpdf")
            EXPECT_GT(worst / lsb, 0.5) << "dither adds noise beyond the rounding";
    }
}

// A quiet sine levelled up and written at 16 bits. With TPDF dither the error the word length adds is
// noise: independent of the tone (no harmonic above its floor) at the TPDF level (a quarter of an LSB
// squared: the dither's sixth plus the rounding's twelfth). Without it the output is the float result
// rounded to 16 bits, bit for bit, as before dither existed.
TEST_F(RenderDelivery, TpdfDitherLeavesNoiseWhereRoundingLeavesHarmonics)
{
    const double fs = 48000.0, f = 997.0, seconds = 10.0;
    const int n = static_cast<int>(seconds * fs);
    juce::AudioBuffer<float> sine(2, n);
    const double amplitude = std::pow(10.0, -45.0 / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const auto v = static_cast<float>(amplitude * std::sin(2.0 * M_PI * f * i / fs));
        sine.setSample(0, i, v);
        sine.setSample(1, i, v);
    }
    writeFile(dir.getChildFile("sine.wav"), format("wav"), sine, fs, 16);
    const std::vector<std::string> levelled{"--quiet", "--target", "-33.5"};
    auto render = [&](const char* out, std::vector<std::string> extra)
    {
        std::vector<std::string> args{"sine.wav", out, "--json", std::string(out) + ".json"};
        args.insert(args.end(), levelled.begin(), levelled.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const auto run = runTool(args, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return juce::JSON::parse(dir.getChildFile(juce::String(out) + ".json"))["dither"].toString();
    };
    EXPECT_EQ(render("float.wav", {"--bits", "float"}), "none");
    EXPECT_EQ(render("dithered.wav", {}), "tpdf"); // 16 bits in, 16 out, samples changed: dithered by default
    EXPECT_EQ(render("rounded.wav", {"--dither", "none"}), "none");
    const auto reference = load(dir.getChildFile("float.wav")), dithered = load(dir.getChildFile("dithered.wav")),
               rounded = load(dir.getChildFile("rounded.wav"));
    ASSERT_EQ(dithered.bits, 16);
    ASSERT_EQ(reference.audio.getNumSamples(), n);
    ASSERT_EQ(dithered.audio.getNumSamples(), n);
    ASSERT_EQ(rounded.audio.getNumSamples(), n);

    // The errors in LSB, after the first second (the leveler's rise).
    const int from = static_cast<int>(fs);
    int64_t notRounded = 0;
    double sum = 0.0, sumSquares = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<double> ditherError;
        for (int i = from; i < n; ++i)
        {
            const double exact = reference.audio.getSample(ch, i) * 32768.0;
            ditherError.push_back(dithered.audio.getSample(ch, i) * 32768.0 - exact);
            notRounded += rounded.audio.getSample(ch, i) * 32768.0 != std::nearbyint(exact) ? 1 : 0;
        }
        for (const double e : ditherError)
        {
            sum += e;
            sumSquares += e * e;
        }
        // A DFT bin of white noise of variance s2 averages N * s2 and exceeds ten times that with a
        // probability of e^-10.
        const double count = static_cast<double>(ditherError.size());
        for (const int harmonic : {2, 3, 5, 7})
            EXPECT_LT(powerAt(ditherError, harmonic * f, fs), 10.0 * count * 0.25) << "harmonic " << harmonic;
    }
    EXPECT_EQ(notRounded, 0) << "--dither none rounds the float result to the nearest 16-bit value";
    const double count = 2.0 * (n - from), mean = sum / count, variance = sumSquares / count - mean * mean;
    EXPECT_NEAR(mean, 0.0, 0.01);
    EXPECT_NEAR(variance, 0.25, 0.02) << "TPDF of +-1 LSB plus rounding: 1/6 + 1/12 LSB^2";
    std::printf("[ figures  ] dither error: mean %.4f LSB, variance %.4f LSB^2 (TPDF expects 0.25)\n", mean,
                variance);
}

// IN and OUT as "-": a WAV stream through real pipes, with the headers streaming encoders write, comes
// out byte for byte as the same render between files does.
TEST_F(RenderDelivery, StandardInputAndOutputCarryWaveStreams)
{
    const double fs = 48000.0;
    writeFile(dir.getChildFile("in.wav"), format("wav"), demo_programme::make(fs, 2, 3.0, 4), fs, 24);
    const std::vector<std::string> settings{"--quiet", "--bits", "16"};
    auto withSettings = [&](std::vector<std::string> args)
    {
        args.insert(args.end(), settings.begin(), settings.end());
        return args;
    };
    const auto fileRun = runTool(withSettings({"in.wav", "reference.wav"}), dir);
    ASSERT_EQ(fileRun.exitCode, 0) << fileRun.err;
    const auto reference = bytesOf(dir.getChildFile("reference.wav"));
    const auto wav = bytesOf(dir.getChildFile("in.wav"));

    const struct
    {
        const char* what;
        StreamHeader header;
    } cases[] = {{"exact sizes", StreamHeader::exact},
                 {"sizes 0xFFFFFFFF", StreamHeader::openSizes},
                 {"sizes 0", StreamHeader::zeroSizes},
                 {"RF64 with open sizes", StreamHeader::rf64Open}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto run = tool_process::runPiped(tool_process::toolUnderTest(), withSettings({"-", "-"}), dir,
                                                asStream(wav, c.header));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(run.out == reference) << "stdout has " << run.out.size() << " bytes, the file "
                                          << reference.size();
        EXPECT_NE(run.err.find("standard input"), std::string::npos) << "the report goes to standard error";
        EXPECT_NE(run.err.find("integrated"), std::string::npos);
    }
}

// --normalize reads standard input more than once (through a temporary copy, removed afterwards); a
// reader that closes early, an empty stream and a stream that is not WAV end with one line and exit 1.
TEST_F(RenderDelivery, PipesNormalizeAndFailCleanly)
{
    const double fs = 48000.0;
    auto programme = demo_programme::make(fs, 2, 20.0, 9);
    programme.applyGain(0.25f);
    writeFile(dir.getChildFile("in.wav"), format("wav"), programme, fs, 24);
    const auto wav = asStream(bytesOf(dir.getChildFile("in.wav")), StreamHeader::openSizes);
    // A temporary folder of its own, to see that nothing is left in it. A Windows program under Wine keeps
    // its temporary files in the Wine prefix's user folders (WINEPREFIX), which are searched instead.
    const auto temp = dir.getChildFile("temp");
    ASSERT_TRUE(temp.createDirectory());
    const std::vector<std::string> environment{"TMPDIR=" + temp.getFullPathName().toStdString()};
    // The prefix outlives this test (a copy another test's forced stop left there is not this test's):
    // only copies that appear while this test runs count.
    const char* winePrefix = std::getenv("WINEPREFIX");
    const bool underWine = tool_process::toolUnderTest().launched() && winePrefix != nullptr;
    auto wineCopies = [&]
    {
        std::set<juce::String> names;
        for (const auto& f : juce::File(winePrefix).getChildFile("drive_c/users")
                                 .findChildFiles(juce::File::findFiles, true, "tidemark-render-*",
                                                 juce::File::FollowSymlinks::no))
            names.insert(f.getFullPathName());
        return names;
    };
    const auto copiesBefore = underWine ? wineCopies() : std::set<juce::String>();
    auto tempIsEmpty = [&]
    {
        if (!underWine)
            return temp.getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0;
        return wineCopies() == copiesBefore;
    };

    const auto normalized = tool_process::runPiped(tool_process::toolUnderTest(),
                                                   {"-", "out.wav", "--spec", "ebu-r128", "--normalize", "--quiet",
                                                    "--json", "r.json"},
                                                   dir, wav, -1, environment);
    ASSERT_EQ(normalized.exitCode, 0) << normalized.err;
    const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
    EXPECT_TRUE(static_cast<bool>(report["normalize"]["landed"]));
    EXPECT_GE(static_cast<int>(report["normalize"]["passes"]), 2) << "the programme was 12 dB under the target";
    const auto result = load(dir.getChildFile("out.wav"));
    ASSERT_EQ(result.audio.getNumSamples(), programme.getNumSamples());
    EXPECT_NEAR(ebur128_reference::measure(file_loudness::planar(result.audio), fs, {}).integratedLufs, -23.0, 0.1);
    EXPECT_TRUE(tempIsEmpty());

    const struct
    {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        long long readLimit;
        const char* message;
    } failures[] = {
        {"a reader that closes early", {"in.wav", "-"}, "", 1000, "cannot write to standard output"},
        {"an empty stream", {"-", "out2.wav"}, "", -1, "standard input is empty"},
        {"not a WAV stream", {"-", "out2.wav"}, "this is not audio\n", -1, "standard input is not a WAV stream"},
        {"a stream cut inside its header", {"-", "-"}, wav.substr(0, 30), -1, "ends before"},
        {"a stream cut inside its audio", {"-", "out2.wav"},
         bytesOf(dir.getChildFile("in.wav")).substr(0, 100000), -1, "ended after"},
    };
    for (const auto& c : failures)
    {
        SCOPED_TRACE(c.what);
        const auto run = tool_process::runPiped(tool_process::toolUnderTest(), c.args, dir, c.input, c.readLimit,
                                                environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.rfind("tidemark-render: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(dir.getChildFile("out2.wav").exists());
        EXPECT_TRUE(tempIsEmpty());
    }
}

// Dense full-band material judged on a true-peak maximum under the ceiling the spec set: --normalize
// lowers the ceiling by the excess (plus a margin) and lands the true peak as well as the loudness.
TEST_F(RenderDelivery, NormalizeLandsTheTruePeakToo)
{
    const double fs = 48000.0;
    juce::AudioBuffer<float> noise(2, static_cast<int>(10 * fs));
    std::mt19937 random(7);
    std::normal_distribution<float> gauss(0.0f, 0.35f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(ch, i, std::clamp(gauss(random), -1.0f, 1.0f));
    writeFile(dir.getChildFile("noise.wav"), format("wav"), noise, fs, 24);

    const double maxPeak = -1.5;
    // Untrimmed (--trim 0): the automatic trim would take this noise 5 dB down, under the ceiling.
    const auto run = runTool({"noise.wav", "out.wav", "--spec", "streaming", "--max-true-peak", "-1.5", "--normalize",
                              "--trim", "0", "--quiet", "--json", "r.json"},
                             dir);
    const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
    const auto* history = report["normalize"]["history"].getArray();
    ASSERT_NE(history, nullptr);
    ASSERT_GE(history->size(), 1);
    const double firstPeak = (*history)[0]["outputTruePeakDbtp"];
    ASSERT_GT(firstPeak, maxPeak) << "the first pass must overshoot for this test to show the landing";
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    ASSERT_GE(history->size(), 2);
    const double firstCeiling = (*history)[0]["ceilingDbtp"], secondCeiling = (*history)[1]["ceilingDbtp"];
    // Lowered by at least the excess plus 0.05 dB, to the parameter's next 0.1 dB step.
    EXPECT_LE(secondCeiling, firstCeiling - (firstPeak - maxPeak) - 0.05 + 1e-6);
    EXPECT_GT(secondCeiling, firstCeiling - (firstPeak - maxPeak) - 0.05 - 0.1);
    EXPECT_LE(static_cast<double>(report["output"]["truePeakDbtp"]), maxPeak);
    EXPECT_TRUE(static_cast<bool>(report["verdict"]["pass"]));
    EXPECT_NE(run.out.find("pass 2"), std::string::npos) << run.out;
    std::printf("[ figures  ] noise: pass 1 true peak %.2f dBTP at ceiling %.2f; ceiling then %.2f; output %.2f dBTP, "
                "%.2f LUFS in %d passes\n",
                firstPeak, firstCeiling, secondCeiling, static_cast<double>(report["output"]["truePeakDbtp"]),
                static_cast<double>(report["output"]["integratedLufs"]), static_cast<int>(report["normalize"]["passes"]));
}

// A failed check names what held the render back: the leveler at its Max Cut with the value to raise it
// to, or a programme too short to gate; a batch summary's error column carries the first reason.
TEST_F(RenderDelivery, FailedChecksNameTheirReason)
{
    const double fs = 48000.0;
    // Steady music, hot: the leveler needs 12.7 dB of cut where its Max Cut allows 12.
    auto hot = demo_programme::make(fs, 6, 30.0, 13, {{30, false, -24, -24}});
    const auto map = file_loudness::ebur128Map(6);
    const double before = ebur128_reference::measure(file_loudness::planar(hot), fs, map).integratedLufs;
    hot.applyGain(static_cast<float>(std::pow(10.0, (-10.3 - before) / 20.0)));
    const auto batchIn = dir.getChildFile("in");
    ASSERT_TRUE(batchIn.createDirectory());
    writeFile(batchIn.getChildFile("hot.wav"), format("wav"), hot, fs, 24, 0x3F);
    writeFile(batchIn.getChildFile("short.wav"), format("wav"), demo_programme::make(fs, 2, 0.3, 1), fs, 24);
    const int neededCut = static_cast<int>(std::ceil(-10.3 - -23.0 + 0.5));

    const struct
    {
        const char* file;
        std::vector<std::string> extra;
        std::string reason;
    } cases[] = {
        // Untrimmed: the automatic trim would bring it within the leveler's range.
        {"hot.wav", {"--normalize", "--trim", "0"}, "raise --max-cut to " + std::to_string(neededCut)},
        {"short.wav", {}, "integrated loudness needs at least 0.4 s"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args{"in/" + std::string(c.file), "out.wav", "--spec", "ebu-r128", "--quiet",
                                      "--json", "r.json"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = runTool(args, dir);
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_NE(run.out.find("why: "), std::string::npos) << run.out;
        const auto reasons = juce::JSON::parse(dir.getChildFile("r.json"))["reasons"];
        ASSERT_TRUE(reasons.isArray());
        ASSERT_GE(reasons.size(), 1);
        EXPECT_TRUE(reasons[0].toString().contains(juce::String(c.reason))) << reasons[0].toString();
        if (std::string(c.file) == "hot.wav")
            EXPECT_TRUE(reasons[0].toString().contains("Max Cut of 12 dB")) << reasons[0].toString();
    }

    const auto batch = runTool({"--batch", "in", "out", "--spec", "ebu-r128", "--quiet", "--summary", "s.csv"}, dir);
    EXPECT_EQ(batch.exitCode, 3) << batch.err;
    juce::StringArray lines;
    lines.addLines(dir.getChildFile("s.csv").loadFileAsString());
    int withReason = 0;
    for (const auto& line : lines)
        withReason += (line.contains("hot.wav") && line.contains("Max Cut")) ||
                              (line.contains("short.wav") && line.contains("at least 0.4 s"))
                          ? 1
                          : 0;
    EXPECT_EQ(withReason, 2) << dir.getChildFile("s.csv").loadFileAsString();
}
