// Two builds of tidemark-render on the same programme (ctest's windows_render_matches_linux: the Linux tool
// and the Windows one under Wine): the same report, the same JSON figures and the same samples to within
// 1e-6 (-120 dBFS).
#include "ChannelMapping.h"
#include "DemoProgramme.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
// Compared line by line, so that a difference names its line.
void expectSameLines(const juce::String& a, const juce::String& b, const char* what)
{
    juce::StringArray linesA, linesB;
    linesA.addLines(a);
    linesB.addLines(b);
    EXPECT_EQ(linesA.size(), linesB.size()) << what;
    for (int i = 0; i < std::min(linesA.size(), linesB.size()); ++i)
        EXPECT_EQ(linesA[i], linesB[i]) << what << ", line " << i + 1;
}
} // namespace

TEST(RenderAcrossPlatforms, SameReportFiguresAndSamplesAsTheOtherBuild)
{
    const auto other = tool_process::otherTool();
    if (other.exe.empty())
        GTEST_SKIP() << "no second tidemark-render to compare with: TIDEMARK_OTHER_RENDER_EXE (and "
                        "TIDEMARK_OTHER_RENDER_LAUNCHER) name one; ctest's windows_render_matches_linux "
                        "sets them when TIDEMARK_WINDOWS_DIR is configured";
    const auto tool = tool_process::toolUnderTest();

    // Each tool works in a folder of its own on the same file under the same relative names, so the
    // reports are the same text, their path lines included.
    const auto dir = tool_process::freshFolder("render-across");
    struct RemovedAtEnd
    {
        juce::File folder;
        ~RemovedAtEnd() { folder.deleteRecursively(); }
    } removed{dir};
    const auto mainDir = dir.getChildFile("main"), otherDir = dir.getChildFile("other");
    ASSERT_TRUE(mainDir.createDirectory());
    ASSERT_TRUE(otherDir.createDirectory());

    // 7.1.4 at 48 kHz: speech, music rising to near full scale (work for the limiter and the
    // de-clipper), quiet speech.
    const int channels = 12;
    const auto programme = demo_programme::make(
        48000.0, channels, 8.0, 7,
        {{2.5, true, -30.0, -30.0}, {3.0, false, -12.0, -5.0}, {2.5, true, -40.0, -32.0}});
    juce::WavAudioFormat wav;
    for (const auto& folder : {mainDir, otherDir})
        tool_process::writeFile(folder.getChildFile("programme.wav"), wav, programme, 48000.0, 24,
                                channel_mapping::defaultWaveMask(channels));

    struct Settings
    {
        const char* name;
        std::vector<std::string> args;
    };
    const Settings settings[] = {
        {"default settings", {}},
        {"Atmos -18, Speech, Punch, de-clipper and binaural guard on",
         {"--preset", "Atmos -18", "--profile", "Speech", "--limiter-mode", "Punch", "--de-clip", "on",
          "--binaural-guard", "on"}},
    };
    for (const auto& s : settings)
    {
        SCOPED_TRACE(s.name);
        // Float output, so that differences below a 24-bit step show.
        std::vector<std::string> args{"programme.wav", "out.wav", "--float", "--json", "report.json"};
        args.insert(args.end(), s.args.begin(), s.args.end());
        const auto mainRun = tool_process::run(tool, args, mainDir);
        const auto otherRun = tool_process::run(other, args, otherDir);
        ASSERT_EQ(mainRun.exitCode, 0) << mainRun.err;
        ASSERT_EQ(otherRun.exitCode, 0) << otherRun.err;

        expectSameLines(mainRun.out, otherRun.out, "report");
        expectSameLines(mainDir.getChildFile("report.json").loadFileAsString(),
                        otherDir.getChildFile("report.json").loadFileAsString(), "JSON");

        const auto a = tool_process::load(mainDir.getChildFile("out.wav"));
        const auto b = tool_process::load(otherDir.getChildFile("out.wav"));
        EXPECT_TRUE(b.isFloat);
        EXPECT_EQ(b.mask, a.mask);
        ASSERT_EQ(a.audio.getNumChannels(), channels);
        ASSERT_EQ(b.audio.getNumChannels(), channels);
        ASSERT_EQ(a.audio.getNumSamples(), programme.getNumSamples());
        ASSERT_EQ(b.audio.getNumSamples(), programme.getNumSamples());
        double largest = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < a.audio.getNumSamples(); ++i)
                largest = std::max(largest, std::abs(static_cast<double>(a.audio.getSample(c, i)) -
                                                     static_cast<double>(b.audio.getSample(c, i))));
        EXPECT_LE(largest, 1e-6);
        if (largest > 0.0)
            std::printf("[ figures  ] %s: largest sample difference %.1f dBFS\n", s.name,
                        20.0 * std::log10(largest));
        else
            std::printf("[ figures  ] %s: largest sample difference -inf dBFS (identical samples)\n", s.name);
    }
}
