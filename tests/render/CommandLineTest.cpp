// tidemark-render run as a separate program: files in, files out, exit codes and messages.
#include "ChannelMapping.h"
#include "DemoProgramme.h"
#include "HalcyraTidemarkProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
struct Run
{
    int exitCode = -1;
    std::string out, err;
};

// Runs the built tool with args; fileSizeLimit > 0 caps the size of files it may write (as a full disk
// would).
Run runTool(const std::vector<std::string>& args, const juce::File& workDir, rlim_t fileSizeLimit = 0)
{
    const auto outFile = workDir.getChildFile(".stdout"), errFile = workDir.getChildFile(".stderr");
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        const int o = ::open(outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        if (::chdir(workDir.getFullPathName().toRawUTF8()) != 0)
            ::_exit(126);
        if (fileSizeLimit > 0)
        {
            std::signal(SIGXFSZ, SIG_IGN); // writes then fail with EFBIG instead of killing the tool
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(TIDEMARK_RENDER_EXE)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(TIDEMARK_RENDER_EXE, argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = outFile.loadFileAsString().toStdString();
    r.err = errFile.loadFileAsString().toStdString();
    outFile.deleteFile();
    errFile.deleteFile();
    return r;
}

// Writes integer samples exactly (JUCE's own float path would round large positive samples down).
void writeFile(const juce::File& file, juce::AudioFormat& format, const juce::AudioBuffer<float>& audio,
               double fs, int bits, uint32_t waveMask = 0)
{
    file.deleteFile();
    const int channels = audio.getNumChannels();
    juce::AudioFormatWriter* w = nullptr;
    if (dynamic_cast<juce::WavAudioFormat*>(&format) != nullptr)
    {
        juce::AudioChannelSet layout = juce::AudioChannelSet::discreteChannels(channels);
        if (waveMask != 0)
        {
            layout = {};
            for (const int bit : channel_mapping::speakersOfMask(waveMask))
                layout.addChannel(static_cast<juce::AudioChannelSet::ChannelType>(bit + 1));
        }
        w = format.createWriterFor(new juce::FileOutputStream(file), fs, layout, bits, {}, 0);
    }
    else
    {
        w = format.createWriterFor(new juce::FileOutputStream(file), fs, static_cast<unsigned>(channels),
                                   bits, {}, 0);
    }
    std::unique_ptr<juce::AudioFormatWriter> writer(w);
    ASSERT_NE(writer, nullptr);
    if (writer->isFloatingPoint())
    {
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return;
    }
    std::vector<std::vector<int>> ints(static_cast<size_t>(channels));
    std::vector<const int*> ptrs;
    const double scale = std::ldexp(1.0, bits - 1);
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const auto q = static_cast<int64_t>(
                std::llrint(std::clamp(audio.getSample(c, i) * scale, -scale, scale - 1)));
            ints[static_cast<size_t>(c)].push_back(static_cast<int>(static_cast<uint32_t>(q) << (32 - bits)));
        }
        ptrs.push_back(ints[static_cast<size_t>(c)].data());
    }
    ptrs.push_back(nullptr);
    writer->write(ptrs.data(), audio.getNumSamples());
}

struct Loaded
{
    juce::AudioBuffer<float> audio;
    juce::String format;
    int bits = 0;
    bool isFloat = false;
    double fs = 0;
    uint32_t mask = 0;
};

Loaded load(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    Loaded l;
    std::unique_ptr<juce::AudioFormatReader> r(formats.createReaderFor(file));
    if (r == nullptr)
        return l;
    l.audio.setSize(static_cast<int>(r->numChannels), static_cast<int>(r->lengthInSamples));
    r->read(l.audio.getArrayOfWritePointers(), l.audio.getNumChannels(), 0, l.audio.getNumSamples());
    l.format = r->getFormatName();
    l.bits = static_cast<int>(r->bitsPerSample);
    l.isFloat = r->usesFloatingPointData;
    l.fs = r->sampleRate;
    l.mask = static_cast<uint32_t>(r->metadataValues["ChannelMask"].getLargeIntValue());
    return l;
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
        {{"in.wav", "no/such/folder/out.wav"}, "does not exist", false, 1},
        {{"in.wav", "folder.wav"}, "it is a folder", false, 1},
        {{"in.wav", "out.flac"}, "must be a WAV file like the input", false, 2},
        {{"in.wav", "out.wav", "--state", "bad.state"}, "not a state block", true, 1},
        {{"in.wav", "out.wav", "--state", "none.state"}, "no such file", true, 1},
        {{"in.wav", "out.wav", "--plot", "no/such/plot.png"}, "does not exist", true, 1},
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
        else if (out.getFileName() != "in.wav" && !out.isDirectory())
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
    writeFile(dir.getChildFile("in.wav"), format("wav"), demo_programme::make(48000.0, 2, 3.0), 48000.0, 24);
    const auto out = dir.getChildFile("out.wav");
    out.replaceWithText("previous OUT contents");

    const auto run = runTool({"in.wav", "out.wav", "--quiet"}, dir, 200 * 1024);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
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
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_EQ(contents, "previous OUT contents");
    EXPECT_FALSE(leftovers);
}
