// tidemark-render run as a separate program: files in, files out, exit codes and messages.
#include "DemoProgramme.h"
#include "Ebur128Reference.h"
#include "FileLoudness.h"
#include "HalcyraTidemarkProcessor.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/metadata.h>
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sys/mount.h>

namespace
{
using tool_process::load;
using tool_process::writeFile;

// The tool under test runs here; TIDEMARK_RENDER_EXE and TIDEMARK_RENDER_LAUNCHER put another build in its
// place (ctest's windows_render_commandline_0 and _1: the Windows build under Wine). Rows that cannot hold for a
// Windows program under Wine say so where they differ.
tool_process::Run runTool(const std::vector<std::string>& args, const juce::File& workDir,
                          rlim_t fileSizeLimit = 0)
{
    return tool_process::run(tool_process::toolUnderTest(), args, workDir, fileSizeLimit);
}

bool leftoverTemporaryFiles(const juce::File& dir)
{
    for (const auto& f :
         dir.findChildFiles(juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
        if (f.getFileName().contains(".partial-"))
            return true;
    return false;
}

class RenderCommandLine : public ToolFixture
{
};
} // namespace

// Each format and layout comes back in its own format, depth, mask and length; with the gain stages off the
// samples are the input's exactly, through the file conversions and the channel mapping.
TEST_F(RenderCommandLine, FilesComeBackInTheirFormatLengthAndSamples)
{
    struct Case
    {
        const char* ext;
        int channels, bits;
        double fs;
        uint32_t mask;
        const char* extra;
    };
    const Case cases[] = {{"wav", 2, 16, 48000.0, 0, "--block 100"},
                          {"wav", 12, 24, 48000.0, 0x2D63F, ""},
                          {"wav", 8, 32, 96000.0, 0, "--block 4096"},
                          {"flac", 6, 24, 44100.0, 0, ""},
                          {"aiff", 1, 24, 32000.0, 0, ""}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.ext) + " " + std::to_string(c.channels) + " ch " + std::to_string(c.bits) +
                     " bit");
        const auto programme = demo_programme::make(c.fs, c.channels, 2.3, 5);
        const auto in = dir.getChildFile(juce::String("in.") + c.ext),
                   out = dir.getChildFile(juce::String("out.") + c.ext);
        writeFile(in, format(c.ext), programme, c.fs, c.bits, c.mask);
        const auto original = load(in);

        std::vector<std::string> args{in.getFileName().toStdString(),
                                      out.getFileName().toStdString(),
                                      "--quiet",
                                      "--set",
                                      "levelerOn=0",
                                      "--set",
                                      "limiterOn=0"};
        if (*c.extra != '\0')
        {
            juce::StringArray extra;
            extra.addTokens(c.extra, " ", "");
            for (const auto& e : extra)
                args.push_back(e.toStdString());
        }
        const auto run = runTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find("integrated"), std::string::npos);

        const auto result = load(out);
        EXPECT_EQ(result.format, original.format);
        EXPECT_EQ(result.bits, original.bits);
        EXPECT_EQ(result.isFloat, original.isFloat);
        EXPECT_EQ(result.fs, c.fs);
        EXPECT_EQ(result.mask, c.mask);
        ASSERT_EQ(result.audio.getNumChannels(), c.channels);
        ASSERT_EQ(result.audio.getNumSamples(), original.audio.getNumSamples());
        int64_t differing = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < result.audio.getNumSamples(); ++i)
                differing += result.audio.getSample(ch, i) != original.audio.getSample(ch, i) ? 1 : 0;
        EXPECT_EQ(differing, 0);
        EXPECT_FALSE(leftoverTemporaryFiles(dir));
    }
}

TEST_F(RenderCommandLine, FloatJsonPlotAndStateOutputs)
{
    const auto programme = demo_programme::make(48000.0, 2, 4.05, 2);
    writeFile(dir.getChildFile("in.wav"), format("wav"), programme, 48000.0, 16);

    const auto run = runTool({"in.wav", "out.wav", "--float", "--preset", "Streaming -14", "--ceiling", "-2",
                              "--json", "-", "--plot", "plot.png", "--save-state", "saved.state"},
                             dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto out = load(dir.getChildFile("out.wav"));
    EXPECT_TRUE(out.isFloat);
    EXPECT_EQ(out.bits, 32);
    EXPECT_EQ(out.audio.getNumSamples(), programme.getNumSamples());

    // JSON on stdout, the table on stderr.
    const auto json = juce::JSON::parse(juce::String(run.out));
    ASSERT_TRUE(json.isObject()) << run.out;
    EXPECT_EQ(static_cast<int>(json["latencySamples"]), 237);
    EXPECT_NEAR(static_cast<double>(json["durationSeconds"]), 4.05, 1e-6);
    ASSERT_NE(json["series"]["outShortTermLufs"].getArray(), nullptr);
    EXPECT_EQ(json["series"]["outShortTermLufs"].getArray()->size(), 40);
    EXPECT_NE(run.err.find("integrated"), std::string::npos);

    const auto image = juce::ImageFileFormat::loadFrom(dir.getChildFile("plot.png"));
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 1200);

    // The saved state loads into the plug-in with the settings used.
    juce::MemoryBlock state;
    ASSERT_TRUE(dir.getChildFile("saved.state").loadFileAsData(state));
    HalcyraTidemarkProcessor processor;
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_NEAR(processor.getEngineSettings().targetLufs, -14.0, 1e-4);
    EXPECT_NEAR(processor.getEngineSettings().ceiling, -2.0, 1e-4);

    // And a render from that state uses it.
    const auto again =
        runTool({"in.wav", "again.wav", "--state", "saved.state", "--json", "again.json"}, dir);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("targetLufs -14.0 LUFS"), std::string::npos) << again.out;
    EXPECT_NE(again.out.find("ceiling -2.0 dBTP"), std::string::npos) << again.out;
    EXPECT_TRUE(juce::JSON::parse(dir.getChildFile("again.json")).isObject());
}

// Names outside ASCII reach the files and the report as typed: a Windows program takes them from its wide
// command line, as its ANSI arguments lose them.
TEST_F(RenderCommandLine, FileNamesOutsideAsciiArePassedThrough)
{
    const std::string in = u8"Café — Mix.wav", out = u8"Ünïcode 出力.wav", json = u8"Überblick.json";
    auto file = [&](const std::string& name)
    { return dir.getChildFile(juce::String::fromUTF8(name.c_str())); };
    writeFile(file(in), format("wav"), demo_programme::make(48000.0, 2, 1.0), 48000.0, 16);

    const auto run = runTool({in, out, "--json", json}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  in         " + in + "\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  out        " + out + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(load(file(out)).audio.getNumSamples(), 48000);
    EXPECT_TRUE(juce::JSON::parse(file(json)).isObject());
}

// Every refusal: a non-zero exit, one line on stderr naming the problem, and OUT untouched or absent.
TEST_F(RenderCommandLine, BadInputIsRefusedWithoutTouchingOut)
{
    auto& wav = format("wav");
    writeFile(dir.getChildFile("in.wav"), wav, demo_programme::make(48000.0, 2, 0.5), 48000.0, 16);
    juce::AudioBuffer<float> three(3, 4800);
    three.clear();
    writeFile(dir.getChildFile("three.wav"), wav, three, 48000.0, 16);
    dir.getChildFile("text.wav").replaceWithText("this is not audio\n");
    dir.getChildFile("folder.wav").createDirectory();
    dir.getChildFile("bad.state").replaceWithText("<PARAMETERS/>");
    const auto in = std::filesystem::path(dir.getFullPathName().toStdString()) / "in.wav";
    std::filesystem::create_hard_link(in, in.parent_path() / "hard-link.wav");
    std::filesystem::create_symlink("in.wav", in.parent_path() / "soft-link.wav");
    const std::string previous = "previous OUT contents";

    struct Case
    {
        std::vector<std::string> args;
        const char* message;
        bool outExists; // OUT exists before the run (and must keep its contents); otherwise it must stay
                        // absent
        int exitCode;
    };
    const Case cases[] = {
        {{"missing.wav", "out.wav"}, "no such file", false, 1},
        {{"text.wav", "out.wav"}, "not a WAV, AIFF or FLAC audio file", true, 1},
        {{"folder.wav", "out.wav"}, "it is a folder", false, 1},
        {{"three.wav", "out.wav"}, "3 channels is not a supported layout", true, 1},
        {{"in.wav", "out.wav", "--preset", "EBU R128"}, "unknown preset \"EBU R128\"", true, 2},
        {{"in.wav", "out.wav", "--profile", "Podcast"}, "unknown profile \"Podcast\"", false, 2},
        {{"in.wav", "out.wav", "--set", "loudness=1"}, "unknown parameter ID \"loudness\"", true, 2},
        {{"in.wav", "out.wav", "--ceiling", "0.5"}, "outside the range of \"ceiling\"", true, 2},
        {{"in.wav", "out.wav", "--set", "preset=9"}, "outside the range of \"preset\"", false, 2},
        {{"in.wav", "in.wav"}, "is the input file", false, 2},
        {{"in.wav", "./in.wav"}, "is the input file", false, 2},
        {{"in.wav", "hard-link.wav"}, "is the input file", false, 2},
        {{"in.wav", "soft-link.wav"}, "is the input file", false, 2},
        {{"in.wav", "no/such/folder/out.wav"}, "does not exist", false, 1},
        {{"in.wav", "folder.wav"}, "it is a folder", false, 1},
        {{"in.wav", "out.mp3"}, "needs a .wav, .bwf, .aif, .aiff or .flac name", false, 2},
        {{"in.wav", "out.flac", "--bits", "float"}, "--bits float needs WAV output: FLAC cannot hold", false, 2},
        {{"in.wav", "out.aif", "--bits", "float"}, "--bits float needs WAV output: AIFF cannot hold", true, 2},
        {{"in.wav", "out.wav", "--bits", "32"}, "32-bit integer files are not written", true, 2},
        {{"in.wav", "out.wav", "--bits", "float", "--dither", "tpdf"}, "--dither tpdf needs integer output", false, 2},
        {{"in.wav", "out.wav", "--state", "bad.state"}, "not a state block", true, 1},
        {{"in.wav", "out.wav", "--state", "none.state"}, "no such file", true, 1},
        {{"in.wav", "out.wav", "--plot", "no/such/plot.png"}, "does not exist", true, 1},
        // No one may create files in /proc, root included (these tests may run as root, whom permission
        // bits do not stop). A Windows program under Wine reaches it as Z:\proc.
        {{"in.wav", "/proc/out.wav"}, "is not writable", false, 1},
        {{"in.wav", "out.wav", "--json", "/proc/report.json"}, "is not writable", true, 1},
        {{"in.wav"}, "needs an input file and an output file", false, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::StringArray(
                         [&]
                         {
                             juce::StringArray a;
                             for (const auto& s : c.args)
                                 a.add(s);
                             return a;
                         }())
                         .joinIntoString(" "));
        const auto out = dir.getChildFile(juce::String(c.args.size() > 1 ? c.args[1] : "out.wav"));
        const auto inBefore = dir.getChildFile("in.wav").loadFileAsString();
        std::error_code ec;
        const bool outIsIn = std::filesystem::equivalent(out.getFullPathName().toStdString(), in, ec);
        if (c.outExists)
            out.replaceWithText(previous);

        const auto run = runTool(c.args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.rfind("tidemark-render: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;

        if (c.outExists)
        {
            EXPECT_EQ(out.loadFileAsString().toStdString(), previous);
        }
        else if (!outIsIn && !out.isDirectory())
        {
            EXPECT_FALSE(out.exists());
        }
        EXPECT_EQ(dir.getChildFile("in.wav").loadFileAsString(), inBefore);
        EXPECT_FALSE(leftoverTemporaryFiles(dir));
        dir.getChildFile("out.wav").deleteFile();
    }
}

// A write that fails part-way (a file-size limit stands in for a full disk) leaves OUT as it was.
TEST_F(RenderCommandLine, FailedWriteLeavesOutAsItWas)
{
    // The limit reaches whatever a launcher starts too. Under tools/wine-run that is a wineserver, which
    // saves the Wine prefix's registry (about 2 MB) when it ends and says so on stderr when it cannot:
    // a launched tool gets a limit its launcher's files fit under, and a longer programme to exceed it.
    // Its first run, which may set the launcher up (wine-run creates its prefix), comes before.
    const bool launched = tool_process::toolUnderTest().launched();
    const double seconds = launched ? 60.0 : 3.0;
    const rlim_t limit = launched ? 8 << 20 : 200 * 1024;
    if (launched)
    {
        ASSERT_EQ(runTool({"--help"}, dir).exitCode, 0);
    }

    writeFile(dir.getChildFile("in.wav"), format("wav"), demo_programme::make(48000.0, 2, seconds), 48000.0,
              24);
    const auto out = dir.getChildFile("out.wav");
    out.replaceWithText("previous OUT contents");
    const auto run = runTool({"in.wav", "out.wav", "--quiet"}, dir, limit);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    // The reason is in the words of the tool's C runtime. Wine's reports any refused write as EINVAL
    // ("Invalid argument"): for a launched tool only the tool's own words are checked.
    const char* reason = launched ? "write failed: " : "File too large";
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(out.loadFileAsString(), "previous OUT contents");
    EXPECT_FALSE(leftoverTemporaryFiles(dir));
}

// Stopped by a signal while it copies its standard input, the tool says so in one line, removes the copy
// and ends by that signal. Under Wine, SIGTERM and SIGHUP end Wine's process before the program can
// answer (its copy stays, as after any forced end of a Windows program, and is removed here), and the
// launcher says so. SIGINT is left out there: Wine turns it into Ctrl+C, which the program answers only
// once its handler is in place; one that arrives earlier, during Wine's start, ends the process with
// status 0 (Wine's own default handler, unlike Windows').
TEST_F(RenderCommandLine, AStopBySignalIsSaidInOneLine)
{
    const auto tool = tool_process::toolUnderTest();
    if (tool.launched())
    {
        ASSERT_EQ(runTool({"--help"}, dir).exitCode, 0); // the launcher's first run may set it up
    }
    const auto temp = dir.getChildFile("temp");
    ASSERT_TRUE(temp.createDirectory());
    const char* winePrefix = std::getenv("WINEPREFIX");
    const auto copiesLeft = [&]
    {
        return tool.launched() && winePrefix != nullptr
                   ? juce::File(winePrefix)
                         .getChildFile("drive_c/users")
                         .findChildFiles(juce::File::findFiles, true, "tidemark-render-*",
                                         juce::File::FollowSymlinks::no)
                   : temp.findChildFiles(juce::File::findFilesAndDirectories, false);
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
    {
        if (tool.launched() && signal == SIGINT)
            continue;
        SCOPED_TRACE(signal);
        const auto run = tool_process::runStopped(tool, {"-", "out.wav"}, dir, signal, std::chrono::milliseconds(300),
                                                  {"TMPDIR=" + temp.getFullPathName().toStdString()});
        const auto name = std::string("SIG") + (signal == SIGTERM ? "TERM" : signal == SIGINT ? "INT" : "HUP");
        if (tool.launched())
        {
            EXPECT_EQ(run.exitCode, 125);
            EXPECT_NE(run.launcherErr.find("ended by signal " + name), std::string::npos) << run.launcherErr;
            EXPECT_EQ(std::count(run.launcherErr.begin(), run.launcherErr.end(), '\n'), 1) << run.launcherErr;
            for (const auto& copy : copiesLeft())
                copy.deleteFile();
        }
        else
        {
            EXPECT_EQ(run.exitCode, 128 + signal);
            EXPECT_EQ(run.err.rfind("tidemark-render: stopped by " + name, 0), 0u) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_TRUE(copiesLeft().isEmpty()) << "the copy of standard input is left behind";
        }
        EXPECT_FALSE(dir.getChildFile("out.wav").exists());
    }
}

// The same on a really full file system: a 256 kB tmpfs (needs the right to mount; skipped without it).
TEST_F(RenderCommandLine, FullDiskLeavesOutAsItWas)
{
    const auto small = dir.getChildFile("small");
    ASSERT_TRUE(small.createDirectory());
    if (::mount("tidemark-test", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";

    writeFile(dir.getChildFile("in.wav"), format("wav"), demo_programme::make(48000.0, 2, 3.0), 48000.0, 24);
    const auto out = small.getChildFile("out.wav");
    out.replaceWithText("previous OUT contents");
    const auto run = runTool({"in.wav", "small/out.wav", "--quiet"}, dir);
    const auto contents = out.loadFileAsString();
    const bool leftovers = leftoverTemporaryFiles(small);
    ::umount(small.getFullPathName().toRawUTF8());

    EXPECT_EQ(run.exitCode, 1);
    // As above: Wine's C runtime says EINVAL for a full disk too.
    const char* reason =
        tool_process::toolUnderTest().launched() ? "write failed: " : "No space left on device";
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_EQ(contents, "previous OUT contents");
    EXPECT_FALSE(leftovers);
}

namespace
{
constexpr double sineFrequency = 997.0;

// A 997 Hz sine at an RMS level (dBFS) where on is true; BS.1770 reads such a sine at its RMS level.
juce::AudioBuffer<float> sineBursts(double fs, double seconds, double rmsDb,
                                    const std::function<bool(double)>& on = [](double) { return true; })
{
    const int n = static_cast<int>(std::llround(seconds * fs));
    juce::AudioBuffer<float> b(1, n);
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        b.setSample(0, i, on(t) ? static_cast<float>(amplitude * std::sin(2.0 * M_PI * sineFrequency * t)) : 0.0f);
    }
    return b;
}

juce::var parseJson(const std::string& text)
{
    return juce::JSON::parse(juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size())));
}
} // namespace

// --measure: a steady sine reads its level everywhere, and two 50 ms bursts whose span is exactly one
// momentary window reach their analytic maximum on the 10 ms grid, which the meters' 100 ms steps miss.
TEST_F(RenderCommandLine, MeasureReadsKnownAnswersOnATenMillisecondGrid)
{
    writeFile(dir.getChildFile("sine.wav"), format("wav"), sineBursts(48000.0, 10.0, -20.0), 48000.0, 24);
    auto run = runTool({"--measure", "sine.wav", "--json", "-"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto v = parseJson(run.out);
    ASSERT_TRUE(v.isObject()) << run.out;
    EXPECT_EQ(v["mode"].toString(), "measure");
    EXPECT_TRUE(v["output"].isVoid());
    EXPECT_NEAR(static_cast<double>(v["input"]["integratedLufs"]), -20.0, 0.05);
    EXPECT_NEAR(static_cast<double>(v["input"]["loudnessRangeLu"]), 0.0, 0.1);
    EXPECT_NEAR(static_cast<double>(v["input"]["truePeakDbtp"]), -20.0 + 10.0 * std::log10(2.0), 0.05);
    EXPECT_NEAR(static_cast<double>(v["qc"]["input"]["integratedLufs"]), -20.0, 0.05);
    EXPECT_NEAR(static_cast<double>(v["qc"]["input"]["maxMomentaryLufs"]), -20.0, 0.05);
    EXPECT_NEAR(static_cast<double>(v["qc"]["input"]["maxShortTermLufs"]), -20.0, 0.05);
    EXPECT_FALSE(dir.getChildFile("sine.wav").getSiblingFile("out.wav").exists());
    EXPECT_NE(run.err.find("every gain stage off, nothing written"), std::string::npos) << run.err;

    // Bursts over 1.13-1.18 s and 1.48-1.53 s: only a window ending at 1.53 s holds both whole, so the
    // maximum momentary loudness is the burst level plus 10 log10(100 ms / 400 ms). (After the first
    // 400 ms, so that no meter reads a window it has not filled yet.)
    const double burstDb = -10.0;
    const auto bursts = sineBursts(48000.0, 3.0, burstDb, [](double t)
                                   { return (t >= 1.13 && t < 1.18) || (t >= 1.48 && t < 1.53); });
    writeFile(dir.getChildFile("bursts.wav"), format("wav"), bursts, 48000.0, 24);
    run = runTool({"--measure", "bursts.wav", "--json", "-"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    v = parseJson(run.out);
    const double analytic = burstDb + 10.0 * std::log10(0.1 / 0.4);
    EXPECT_NEAR(static_cast<double>(v["qc"]["input"]["maxMomentaryLufs"]), analytic, 0.1);
    EXPECT_LT(static_cast<double>(v["input"]["maxMomentaryLufs"]), analytic - 0.5)
        << "the meters' 100 ms steps were expected to miss this maximum";
}

// Each spec and each criterion, with a file just inside and just outside its limit: exit 0 or 3, and the
// failing criterion named in the verdict.
TEST_F(RenderCommandLine, VerdictsJudgeEveryLimitAndExitThreeOnFailure)
{
    const double sinePeakOverRms = 10.0 * std::log10(2.0);
    struct Case
    {
        std::vector<std::string> args;
        double rmsDb;
        const char* failing; // nullptr: everything passes
    };
    const Case cases[] = {
        {{"--spec", "ebu-r128"}, -23.4, nullptr},
        {{"--spec", "ebu-r128"}, -23.6, "integrated loudness"},
        {{"--spec", "ebu-r128-live"}, -22.1, nullptr},
        {{"--spec", "ebu-r128-live"}, -21.9, "integrated loudness"},
        {{"--spec", "atsc-a85"}, -25.9, nullptr},
        {{"--spec", "atsc-a85"}, -26.1, "integrated loudness"},
        {{"--spec", "streaming"}, -14.9, nullptr},
        {{"--spec", "streaming"}, -15.1, "integrated loudness"},
        {{"--spec", "atmos"}, -17.1, nullptr},
        {{"--spec", "atmos"}, -16.9, "integrated loudness"},
        {{"--spec", "ebu-r128", "--tolerance", "0.2"}, -23.15, nullptr},
        {{"--spec", "ebu-r128", "--tolerance", "0.2"}, -23.25, "integrated loudness"},
        {{"--spec", "ebu-r128", "--max-true-peak", "-19.9"}, -23.0, nullptr},
        {{"--spec", "ebu-r128", "--max-true-peak", "-20.1"}, -23.0, "true peak"},
        {{"--max-short-term", "-20"}, -20.05, nullptr},
        {{"--max-short-term", "-20"}, -19.95, "max short-term loudness"},
        {{"--max-lra", "0.5"}, -20.0, nullptr},
        {{"--tolerance", "1"}, -22.1, nullptr}, // no spec: the render's target, -23 by default
        {{"--tolerance", "1"}, -21.9, "integrated loudness"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line + "at " + std::to_string(c.rmsDb) + " dB RMS");
        const std::string name = "level" + std::to_string(index++) + ".wav";
        writeFile(dir.getChildFile(name), format("wav"), sineBursts(48000.0, 6.0, c.rmsDb), 48000.0, 24);
        std::vector<std::string> args{"--measure", name, "--json", "-"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = runTool(args, dir);
        EXPECT_EQ(run.exitCode, c.failing == nullptr ? 0 : 3) << run.err;
        const auto v = parseJson(run.out);
        ASSERT_TRUE(v["verdict"].isObject()) << run.out;
        EXPECT_EQ(static_cast<bool>(v["verdict"]["pass"]), c.failing == nullptr);
        const auto* criteria = v["verdict"]["criteria"].getArray();
        ASSERT_NE(criteria, nullptr);
        ASSERT_FALSE(criteria->isEmpty());
        for (const auto& criterion : *criteria)
        {
            const bool shouldFail = c.failing != nullptr && criterion["name"].toString() == c.failing;
            EXPECT_EQ(static_cast<bool>(criterion["pass"]), !shouldFail) << criterion["name"].toString();
            if (criterion["name"].toString() == "true peak")
            {
                EXPECT_NEAR(static_cast<double>(criterion["measured"]), c.rmsDb + sinePeakOverRms, 0.05);
            }
        }
        EXPECT_NE(run.err.find(c.failing == nullptr ? "PASS" : "FAIL"), std::string::npos) << run.err;
    }

    // A loudness range over its limit: ten seconds at -20, then ten at -30.
    auto steps = sineBursts(48000.0, 20.0, -20.0);
    steps.applyGain(0, 10 * 48000, 10 * 48000, static_cast<float>(std::pow(10.0, -10.0 / 20.0)));
    writeFile(dir.getChildFile("steps.wav"), format("wav"), steps, 48000.0, 24);
    const auto run = runTool({"--measure", "steps.wav", "--max-lra", "3"}, dir);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("loudness range"), std::string::npos);
    EXPECT_NE(run.out.find("FAIL"), std::string::npos) << run.out;
}

namespace
{
using file_loudness::ebur128Map;
using file_loudness::planar;
} // namespace

// --normalize lands speech-like and music-like programmes, 6 LU under and 8 LU over the target, in stereo
// and 5.1, within 0.1 LU of the target as libebur128 measures the file, with the true peak under the
// ceiling (libebur128's own interpolator: 0.1 dB allowed).
TEST_F(RenderCommandLine, NormalizeLandsWithinATenthOfTheTarget)
{
    const std::vector<demo_programme::Passage> speech = {{6, true, -24, -24}, {5, true, -28, -28}, {7, true, -25, -25}};
    const std::vector<demo_programme::Passage> music = {{8, false, -22, -22}, {6, false, -26, -20}, {6, false, -24, -24}};
    struct Case
    {
        const char* what;
        const std::vector<demo_programme::Passage>* plan;
        int channels;
        double offsetLu;
    };
    const Case cases[] = {{"speech", &speech, 2, -6.0}, {"speech", &speech, 2, 8.0},
                          {"music", &music, 2, -6.0},   {"music", &music, 2, 8.0},
                          {"speech", &speech, 6, -6.0}, {"speech", &speech, 6, 8.0},
                          {"music", &music, 6, -6.0},   {"music", &music, 6, 8.0}};
    const double fs = 48000.0, target = -23.0, ceiling = -1.0;
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.offsetLu) + " LU from the target");
        auto programme = demo_programme::make(fs, c.channels, 40.0, 11, *c.plan);
        const auto map = ebur128Map(c.channels);
        const auto before = ebur128_reference::measure(planar(programme), fs, map);
        programme.applyGain(static_cast<float>(std::pow(10.0, (target + c.offsetLu - before.integratedLufs) / 20.0)));
        const std::string in = "programme" + std::to_string(index) + ".wav",
                          out = "normalized" + std::to_string(index) + ".wav";
        ++index;
        writeFile(dir.getChildFile(in), format("wav"), programme, fs, 24);

        const auto run = runTool({in, out, "--spec", "ebu-r128", "--normalize", "--json", "-"}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto v = parseJson(run.out);
        const int passes = static_cast<int>(v["normalize"]["passes"]);
        EXPECT_GE(passes, 1);
        EXPECT_LE(passes, 4);
        EXPECT_TRUE(static_cast<bool>(v["normalize"]["landed"]));

        const auto result = load(dir.getChildFile(out));
        ASSERT_EQ(result.audio.getNumSamples(), programme.getNumSamples());
        const auto measured = ebur128_reference::measure(planar(result.audio), fs, map);
        EXPECT_NEAR(measured.integratedLufs, target, 0.1);
        EXPECT_LT(20.0 * std::log10(measured.truePeak), ceiling + 0.1);
        std::printf("[ figures  ] %s %d ch %+.0f LU: %d passes, last target %.1f, output %.3f LUFS, "
                    "true peak %.2f dBTP\n",
                    c.what, c.channels, c.offsetLu, passes, static_cast<double>(v["normalize"]["lastPassTargetLufs"]),
                    measured.integratedLufs, 20.0 * std::log10(measured.truePeak));
        EXPECT_FALSE(leftoverTemporaryFiles(dir));
    }
}

// --normalize needs the leveler; when the target's range or the leveler's limits keep it from landing, it
// keeps the closest pass and fails the check.
TEST_F(RenderCommandLine, NormalizeRefusesWithoutLevelerAndFailsWhenItCannotLand)
{
    auto programme = demo_programme::make(48000.0, 2, 20.0, 3);
    const auto before = ebur128_reference::measure(planar(programme), 48000.0, {});
    programme.applyGain(static_cast<float>(std::pow(10.0, (-12.0 - before.integratedLufs) / 20.0)));
    writeFile(dir.getChildFile("loud.wav"), format("wav"), programme, 48000.0, 24);

    auto run = runTool({"loud.wav", "out.wav", "--normalize", "--set", "levelerOn=0"}, dir);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("--normalize needs the leveler on"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.getChildFile("out.wav").exists());

    // -36 LUFS is the bottom of the target's range and 6 dB of cut cannot reach it from -12.
    run = runTool({"loud.wav", "out.wav", "--normalize", "--target", "-36", "--max-cut", "6", "--json", "r.json"}, dir);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("did not land within 0.1 LU of the target"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("normalize landing"), std::string::npos) << run.out;
    const auto v = juce::JSON::parse(dir.getChildFile("r.json"));
    EXPECT_FALSE(static_cast<bool>(v["normalize"]["landed"]));
    EXPECT_FALSE(static_cast<bool>(v["verdict"]["pass"]));
    EXPECT_EQ(static_cast<double>(v["normalize"]["lastPassTargetLufs"]), -36.0);
    EXPECT_TRUE(dir.getChildFile("out.wav").existsAsFile()) << "the closest pass is kept";
    EXPECT_FALSE(leftoverTemporaryFiles(dir));
}

namespace
{
// The rows of an RFC 4180 CSV text (quoted fields may hold commas, quotes and line ends).
std::vector<std::vector<std::string>> parseCsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (quoted)
        {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                rows.back().back() += text[++i];
            else if (c == '"')
                quoted = false;
            else
                rows.back().back() += c;
        }
        else if (c == '"')
            quoted = true;
        else if (c == ',')
            rows.back().emplace_back();
        else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        {
            ++i;
            rows.emplace_back(1);
        }
        else
            rows.back().back() += c;
    }
    if (rows.back().size() == 1 && rows.back()[0].empty())
        rows.pop_back();
    return rows;
}

// Column name -> value, for every data row of a summary.
std::map<std::string, std::map<std::string, std::string>> summaryByInput(const std::string& csv)
{
    const auto rows = parseCsv(csv);
    std::map<std::string, std::map<std::string, std::string>> byInput;
    for (size_t r = 1; r < rows.size(); ++r)
    {
        std::map<std::string, std::string> fields;
        for (size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c)
            fields[rows[0][c]] = rows[r][c];
        byInput[fields["input"]] = fields;
    }
    return byInput;
}
} // namespace

// A folder with a damaged file and a 3-channel file among good ones: the good ones are rendered to the same
// relative paths, both bad ones are reported, the exit status is non-zero; a second run skips what is
// complete and renders what an interrupted run left unfinished.
TEST_F(RenderCommandLine, BatchRendersEveryFileReportsFailuresAndResumes)
{
    const auto in = dir.getChildFile("library"), out = dir.getChildFile("delivered");
    const auto programme = demo_programme::make(48000.0, 2, 3.0, 4);
    const char* good[] = {"a/one.wav", "a/two.flac", "c/four.aiff", u8"c/Fünf, 'live'.wav"};
    for (const char* name : good)
    {
        const auto f = in.getChildFile(juce::String::fromUTF8(name));
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        writeFile(f, *formats.findFormatForFileExtension(f.getFileExtension()), programme, 48000.0, 24);
    }
    ASSERT_TRUE(in.getChildFile("b").createDirectory());
    ASSERT_TRUE(in.getChildFile("b/damaged.wav").replaceWithText("RIFF, but not really a WAVE file at all"));
    juce::AudioBuffer<float> threeChannels(3, 4800);
    threeChannels.clear();
    writeFile(in.getChildFile("b/three.wav"), format("wav"), threeChannels, 48000.0, 16);
    ASSERT_TRUE(in.getChildFile("notes.txt").replaceWithText("not audio"));

    auto run = runTool({"--batch", "library", "delivered", "--jobs", "2", "--summary", "summary.csv"}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const char* name : good)
    {
        SCOPED_TRACE(name);
        const auto f = out.getChildFile(juce::String::fromUTF8(name));
        ASSERT_TRUE(f.existsAsFile());
        EXPECT_EQ(load(f).audio.getNumSamples(), programme.getNumSamples());
    }
    EXPECT_FALSE(out.getChildFile("b/damaged.wav").exists());
    EXPECT_FALSE(out.getChildFile("b/three.wav").exists());
    auto summary = summaryByInput(dir.getChildFile("summary.csv").loadFileAsString().toStdString());
    ASSERT_EQ(summary.size(), 6u) << "every audio file, and only those";
    EXPECT_EQ(summary["b/damaged.wav"]["status"], "error");
    EXPECT_NE(summary["b/damaged.wav"]["error"].find("not a WAV, AIFF or FLAC audio file"), std::string::npos);
    EXPECT_EQ(summary["b/three.wav"]["status"], "error");
    EXPECT_NE(summary["b/three.wav"]["error"].find("3 channels"), std::string::npos);
    EXPECT_EQ(summary[u8"c/Fünf, 'live'.wav"]["status"], "rendered");
    EXPECT_FALSE(summary["a/one.wav"]["output_lufs"].empty());
    EXPECT_NE(run.out.find("4 rendered"), std::string::npos) << run.out;

    // An interrupted run: one output missing, with the temporary file a killed render leaves behind.
    ASSERT_TRUE(out.getChildFile("a/two.flac").deleteFile());
    ASSERT_TRUE(out.getChildFile("a/.two.flac.partial-99999").replaceWithText("half a file"));
    const auto untouched = out.getChildFile("a/one.wav").getLastModificationTime();
    run = runTool({"--batch", "library", "delivered", "--summary", "summary.json"}, dir);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const auto json = juce::JSON::parse(dir.getChildFile("summary.json"));
    ASSERT_TRUE(json.isArray());
    std::map<juce::String, juce::String> status;
    for (const auto& row : *json.getArray())
        status[row["input"].toString()] = row["status"].toString();
    EXPECT_EQ(status["a/two.flac"], "rendered");
    EXPECT_EQ(status["a/one.wav"], "skipped");
    EXPECT_EQ(status["c/four.aiff"], "skipped");
    EXPECT_EQ(status["b/three.wav"], "error");
    EXPECT_EQ(out.getChildFile("a/one.wav").getLastModificationTime(), untouched);
    EXPECT_EQ(load(out.getChildFile("a/two.flac")).audio.getNumSamples(), programme.getNumSamples());

    // A failed check is its own exit status when nothing else failed.
    ASSERT_TRUE(in.getChildFile("b").deleteRecursively());
    run = runTool({"--batch", "library", "checked", "--spec", "streaming", "--max-true-peak", "-40"}, dir);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.out.find("4 failed a check"), std::string::npos) << run.out;
}

// Workers that start at the same moment create the same nested output folders at once (so do shards
// on machines sharing the output folder): a folder another worker made first is no failure.
TEST_F(RenderCommandLine, WorkersCreatingTheSameFoldersTogetherAllSucceed)
{
    const auto programme = demo_programme::make(48000.0, 1, 0.1, 2);
    const auto in = dir.getChildFile("in");
    for (int i = 0; i < 16; ++i)
    {
        const auto f =
            in.getChildFile("show/season/episode" + juce::String(i % 8) + "/take" + juce::String(i) + ".wav");
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        writeFile(f, format("wav"), programme, 48000.0, 16);
    }
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        SCOPED_TRACE(attempt);
        const auto out = "out" + std::to_string(attempt) + "/deliveries";
        const auto run = runTool({"--batch", "in", out, "--jobs", "8"}, dir);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("16 rendered"), std::string::npos) << run.out;
    }
}

// --shard K/N: the N slices of the sorted list cover every file exactly once, and their CSV summaries
// concatenate into one.
TEST_F(RenderCommandLine, ShardsCoverEveryFileExactlyOnce)
{
    const auto programme = demo_programme::make(48000.0, 1, 1.0, 2);
    const auto in = dir.getChildFile("in");
    for (int i = 0; i < 7; ++i)
    {
        const auto f = in.getChildFile("set" + juce::String(i % 2) + "/take" + juce::String(i) + ".wav");
        ASSERT_TRUE(f.getParentDirectory().createDirectory());
        writeFile(f, format("wav"), programme, 48000.0, 16);
    }
    std::string concatenated;
    for (int k = 1; k <= 3; ++k)
    {
        const auto summary = "shard" + std::to_string(k) + ".csv";
        const auto run = runTool({"--batch", "in", "out", "--shard", std::to_string(k) + "/3", "--summary", summary,
                                  "--set", "levelerOn=0"},
                                 dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        concatenated += dir.getChildFile(summary).loadFileAsString().toStdString();
    }
    const auto rows = parseCsv(concatenated);
    ASSERT_EQ(rows.size(), 8u) << concatenated;
    EXPECT_EQ(rows[0][0], "input");
    std::set<std::string> seen;
    for (size_t r = 1; r < rows.size(); ++r)
    {
        EXPECT_EQ(rows[r][2], "rendered") << rows[r][0];
        EXPECT_TRUE(seen.insert(rows[r][0]).second) << rows[r][0] << " in two shards";
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_EQ(in.findChildFiles(juce::File::findFiles, true, "*.wav").size(),
              dir.getChildFile("out").findChildFiles(juce::File::findFiles, true, "*.wav").size());
}

namespace
{
// The payload of the first chunk with this id in an IFF-style file (RIFF: little-endian sizes; AIFF: big).
std::string chunkPayload(const juce::File& file, const char* id, bool bigEndian)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData(data) || data.getSize() < 12)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data.getData());
    for (size_t at = 12; at + 8 <= data.getSize();)
    {
        const uint32_t size = bigEndian ? (uint32_t{bytes[at + 4]} << 24 | uint32_t{bytes[at + 5]} << 16 |
                                           uint32_t{bytes[at + 6]} << 8 | bytes[at + 7])
                                        : (uint32_t{bytes[at + 7]} << 24 | uint32_t{bytes[at + 6]} << 16 |
                                           uint32_t{bytes[at + 5]} << 8 | bytes[at + 4]);
        if (std::memcmp(bytes + at, id, 4) == 0)
            return at + 8 + size <= data.getSize() ? std::string(reinterpret_cast<const char*>(bytes + at + 8), size)
                                                   : std::string();
        at += 8 + size + (size & 1u);
    }
    return {};
}

// Adds a chunk at the end of a finished file and grows its FORM or RIFF size to match.
void appendChunk(const juce::File& file, const char* id, const std::string& payload, bool bigEndian)
{
    juce::MemoryBlock data;
    ASSERT_TRUE(file.loadFileAsData(data));
    auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto size = static_cast<uint32_t>(payload.size());
    std::string chunk = std::string(id, 4) + (bigEndian ? be32(size) : le32(size)) + payload;
    if (size & 1u)
        chunk += '\0';
    data.append(chunk.data(), chunk.size());
    const auto total = static_cast<uint32_t>(data.getSize() - 8);
    const auto header = bigEndian ? be32(total) : le32(total);
    data.copyFrom(header.data(), 4, 4);
    ASSERT_TRUE(file.replaceWithData(data.getData(), data.getSize()));
}

juce::StringPairArray metadataOf(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
}
} // namespace

// What a facility put in its files comes back out: BWF bext (with the coding history extended by this
// render), a production iXML, markers with labels and LIST/INFO in WAV; markers and text chunks in AIFF;
// Vorbis comments in FLAC.
TEST_F(RenderCommandLine, MetadataSurvivesARender)
{
    const auto programme = demo_programme::make(48000.0, 2, 3.0, 9);
    const std::string history = "A=PCM,F=48000,W=24,M=stereo,T=field recorder\r\n";

    // WAV: bext, markers with labels and LIST/INFO through JUCE's writer; iXML appended as recorders write it.
    auto wavMetadata = juce::WavAudioFormat::createBWAVMetadata(
        "Scene 12, take 3", "Halcyra QA", "HQA-0001", juce::Time(2026, 11, 14, 9, 30), 172800000, history);
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"NumCuePoints", "2"}, {"Cue0Identifier", "1"}, {"Cue0Offset", "48000"}, {"Cue1Identifier", "2"},
             {"Cue1Offset", "96000"}, {"NumCueLabels", "2"}, {"CueLabel0Identifier", "1"}, {"CueLabel0Text", "Verse"},
             {"CueLabel1Identifier", "2"}, {"CueLabel1Text", "Chorus"}, {"INAM", "Episode 12"}, {"IART", "Halcyra"}})
        wavMetadata.set(key, value);
    {
        auto* wav = &format("wav");
        const auto f = dir.getChildFile("tagged.wav");
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav->createWriterFor(new juce::FileOutputStream(f), 48000.0, 2, 24, wavMetadata, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(programme, 0, programme.getNumSamples());
    }
    const std::string ixml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><IXML_VERSION>2.10</IXML_VERSION>"
                             "<PROJECT>Tidemark</PROJECT><SCENE>12</SCENE><TAKE>3</TAKE><SPEED><TIMECODE_RATE>25/1"
                             "</TIMECODE_RATE></SPEED></BWFXML>";
    appendChunk(dir.getChildFile("tagged.wav"), "iXML", ixml, false);

    auto run = runTool({"tagged.wav", "tagged-out.wav", "--quiet"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto wavOut = metadataOf(dir.getChildFile("tagged-out.wav"));
    EXPECT_EQ(wavOut[juce::WavAudioFormat::bwavDescription], "Scene 12, take 3");
    EXPECT_EQ(wavOut[juce::WavAudioFormat::bwavOriginator], "Halcyra QA");
    EXPECT_EQ(wavOut[juce::WavAudioFormat::bwavOriginatorRef], "HQA-0001");
    EXPECT_EQ(wavOut[juce::WavAudioFormat::bwavTimeReference], "172800000");
    const auto codingHistory = wavOut[juce::WavAudioFormat::bwavCodingHistory];
    EXPECT_TRUE(codingHistory.startsWith(history)) << codingHistory;
    EXPECT_TRUE(codingHistory.fromFirstOccurrenceOf(history, false, false)
                    .startsWith("A=PCM,F=48000,W=24,M=stereo,T=Halcyra Tidemark "))
        << codingHistory;
    EXPECT_TRUE(codingHistory.endsWith("target -23.0 LUFS; ceiling -1.0 dBTP\r\n")) << codingHistory;
    EXPECT_EQ(wavOut["Cue0Offset"], "48000");
    EXPECT_EQ(wavOut["Cue1Offset"], "96000");
    EXPECT_EQ(wavOut["CueLabel0Text"], "Verse");
    EXPECT_EQ(wavOut["CueLabel1Text"], "Chorus");
    EXPECT_EQ(wavOut["INAM"], "Episode 12");
    EXPECT_EQ(wavOut["IART"], "Halcyra");
    EXPECT_EQ(chunkPayload(dir.getChildFile("tagged-out.wav"), "iXML", false), ixml);
    EXPECT_EQ(load(dir.getChildFile("tagged-out.wav")).audio.getNumSamples(), programme.getNumSamples());

    // AIFF: markers through JUCE's writer, the text chunks appended.
    juce::StringPairArray aiffMetadata;
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, const char*>>{
             {"MetaDataSource", "AIFF"}, {"NumCuePoints", "1"}, {"Cue0Identifier", "1"}, {"Cue0Offset", "24000"},
             {"NumCueLabels", "1"}, {"CueLabel0Identifier", "1"}, {"CueLabel0Text", "Intro"}})
        aiffMetadata.set(key, value);
    {
        const auto f = dir.getChildFile("tagged.aiff");
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format("aiff").createWriterFor(new juce::FileOutputStream(f), 48000.0, 2, 24, aiffMetadata, 0));
        ASSERT_NE(writer, nullptr);
        writer->writeFromAudioSampleBuffer(programme, 0, programme.getNumSamples());
    }
    const std::pair<const char*, std::string> textChunks[] = {
        {"NAME", "Episode 12"}, {"AUTH", "Halcyra Audio"}, {"ANNO", "Mixed for broadcast, odd length"}};
    for (const auto& [id, text] : textChunks)
        appendChunk(dir.getChildFile("tagged.aiff"), id, text, true);
    run = runTool({"tagged.aiff", "tagged-out.aiff", "--quiet"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const auto& [id, text] : textChunks)
        EXPECT_EQ(chunkPayload(dir.getChildFile("tagged-out.aiff"), id, true), text) << id;
    const auto aiffOut = metadataOf(dir.getChildFile("tagged-out.aiff"));
    EXPECT_EQ(aiffOut["Cue0Offset"], "24000");
    EXPECT_EQ(aiffOut["CueLabel0Text"], "Intro");
    EXPECT_EQ(load(dir.getChildFile("tagged-out.aiff")).audio.getNumSamples(), programme.getNumSamples());

    // FLAC: Vorbis comments written with libFLAC, read back with it.
    writeFile(dir.getChildFile("tagged.flac"), format("flac"), programme, 48000.0, 24);
    {
        FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
        ASSERT_TRUE(FLAC__metadata_chain_read(chain, dir.getChildFile("tagged.flac").getFullPathName().toRawUTF8()));
        FLAC__Metadata_Iterator* it = FLAC__metadata_iterator_new();
        FLAC__metadata_iterator_init(it, chain);
        auto* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const char* text : {"TITLE=Episode 12", u8"ARTIST=Halcyra Ünïcode", "ISRC=XXHAL2600012"})
        {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text));
            entry.length = static_cast<FLAC__uint32>(std::strlen(text));
            ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, true));
        }
        ASSERT_TRUE(FLAC__metadata_iterator_insert_block_after(it, comments));
        FLAC__metadata_iterator_delete(it);
        ASSERT_TRUE(FLAC__metadata_chain_write(chain, true, false));
        FLAC__metadata_chain_delete(chain);
    }
    run = runTool({"tagged.flac", "tagged-out.flac", "--quiet"}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    FLAC__StreamMetadata* tags = nullptr;
    ASSERT_TRUE(FLAC__metadata_get_tags(dir.getChildFile("tagged-out.flac").getFullPathName().toRawUTF8(), &tags));
    std::vector<std::string> found;
    for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
        found.emplace_back(reinterpret_cast<const char*>(tags->data.vorbis_comment.comments[i].entry),
                           tags->data.vorbis_comment.comments[i].length);
    FLAC__metadata_object_delete(tags);
    EXPECT_EQ(found, (std::vector<std::string>{"TITLE=Episode 12", u8"ARTIST=Halcyra Ünïcode", "ISRC=XXHAL2600012"}));
    EXPECT_EQ(load(dir.getChildFile("tagged-out.flac")).audio.getNumSamples(), programme.getNumSamples());
}
