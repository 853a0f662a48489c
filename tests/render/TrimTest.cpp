// The input trim: a static gain before the plug-in, set by hand or chosen from the input's loudness.
#include "DemoProgramme.h"
#include "Ebur128Reference.h"
#include "FileLoudness.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tool_process::load;
using tool_process::writeFile;

tool_process::Run runTool(const std::vector<std::string>& args, const juce::File& workDir)
{
    return tool_process::run(tool_process::toolUnderTest(), args, workDir);
}

double integratedOf(const juce::AudioBuffer<float>& audio, double fs)
{
    return ebur128_reference::measure(file_loudness::planar(audio), fs, {}).integratedLufs;
}

class RenderTrim : public ToolFixture
{
};
} // namespace

// With every gain stage off the output is the trimmed input: --trim DB scales every sample by exactly that
// gain, --trim auto brings the input's integrated loudness (as libebur128 measures it too) to the target,
// and --trim 0 leaves the samples alone. The report's input figures stay the file's own; the JSON, the
// readable report and a batch summary give the trim.
TEST_F(RenderTrim, ScalesTheInputBeforeThePlugIn)
{
    const double fs = 48000.0;
    auto programme = demo_programme::make(fs, 2, 6.0, 21);
    programme.applyGain(static_cast<float>(std::pow(10.0, -18.0 / 20.0))); // about -39 LUFS
    const auto batchIn = dir.getChildFile("in");
    ASSERT_TRUE(batchIn.createDirectory());
    writeFile(batchIn.getChildFile("quiet.wav"), format("wav"), programme, fs, 32);
    const double inputLufs = integratedOf(programme, fs);
    const std::vector<std::string> stagesOff{"--quiet",     "--set", "levelerOn=0", "--set", "limiterOn=0",
                                             "--target",    "-23",   "--json",      "r.json"};

    const struct
    {
        const char* trim;
        double expectedDb; // NAN: the target less the input's loudness
        bool automatic;
    } cases[] = {{"-6", -6.0, false}, {"7.25", 7.25, false}, {"0", 0.0, false}, {"auto", NAN, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("--trim ") + c.trim);
        std::vector<std::string> args{"in/quiet.wav", "out.wav", "--trim", c.trim};
        args.insert(args.end(), stagesOff.begin(), stagesOff.end());
        const auto run = runTool(args, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
        const double trim = report["trim"]["gainDb"];
        EXPECT_EQ(static_cast<bool>(report["trim"]["auto"]), c.automatic);
        if (c.automatic)
        {
            EXPECT_NEAR(trim, -23.0 - inputLufs, 0.05) << "the QC meter and libebur128 agree on the input";
        }
        else
        {
            EXPECT_EQ(trim, c.expectedDb);
        }
        EXPECT_NEAR(static_cast<double>(report["input"]["integratedLufs"]), inputLufs, 0.1)
            << "the input column is the file's, not the trimmed signal's";
        EXPECT_EQ(run.out.find("  trim ") != std::string::npos, c.automatic || c.expectedDb != 0.0) << run.out;

        const auto out = load(dir.getChildFile("out.wav"));
        ASSERT_TRUE(out.isFloat);
        ASSERT_EQ(out.audio.getNumSamples(), programme.getNumSamples());
        const float gain = static_cast<float>(std::pow(10.0, trim / 20.0));
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < programme.getNumSamples(); ++i)
                worst = std::max(worst, static_cast<double>(std::abs(out.audio.getSample(ch, i) -
                                                                     programme.getSample(ch, i) * gain)));
        EXPECT_LE(worst, 1e-7) << "one static gain on every sample";
        if (c.automatic)
        {
            EXPECT_NEAR(integratedOf(out.audio, fs), -23.0, 0.05);
        }
    }

    const auto batch = runTool({"--batch", "in", "outdir", "--trim", "-6", "--quiet", "--summary", "s.csv"}, dir);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    juce::StringArray lines;
    lines.addLines(dir.getChildFile("s.csv").loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(",trim_db")) << lines[0];
    EXPECT_TRUE(lines[1].endsWith(",-6")) << lines[1];
    EXPECT_NE(batch.out.find("trim dB"), std::string::npos) << batch.out;
}
