// tidemark-render run as a separate program: files in, files out, exit codes and messages.
#include "DemoProgramme.h"
#include "HalcyraTidemarkProcessor.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/mount.h>

namespace
{
using tool_process::load;
using tool_process::writeFile;

// The tool under test runs here; TIDEMARK_RENDER_EXE and TIDEMARK_RENDER_LAUNCHER put another build in its
// place (ctest's windows_render_commandline: the Windows build under Wine). Rows that cannot hold for a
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

class RenderCommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile("render-cli");
        ASSERT_TRUE(dir.createDirectory());
        formats.registerBasicFormats();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::AudioFormat& format(const char* ext) { return *formats.findFormatForFileExtension(ext); }

    juce::File dir;
    juce::AudioFormatManager formats;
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
        {{"in.wav", "out.flac"}, "must be a WAV file like the input", false, 2},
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
