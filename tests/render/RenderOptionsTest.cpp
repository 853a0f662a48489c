#include "HalcyraTidemarkProcessor.h"
#include "ProcessorSettings.h"
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    juce::StringArray tokens;
    tokens.addTokens(juce::String(line), " ", "\"");
    for (auto t : tokens)
        if (t.isNotEmpty())
            out.push_back(t.unquoted().toStdString());
    return out;
}

float valueOf(HalcyraTidemarkProcessor& p, const char* id)
{
    auto& parameter = *p.parameters.getParameter(id);
    return parameter.convertFrom0to1(parameter.getValue());
}
} // namespace

TEST(RenderOptions, ParsesNamedOptionsIntoParameterValues)
{
    struct Case
    {
        const char* line;
        const char* id;
        double value;
    };
    const Case cases[] = {
        {"in.wav out.wav --preset \"Streaming -14\"", "preset", 2},
        {"in.wav out.wav --preset Custom", "preset", 4},
        {"in.wav out.wav --profile Speech", "profile", 1},
        {"in.wav out.wav --limiter-mode Punch", "limiterMode", 1},
        {"in.wav out.wav --detection RMS", "detectionMode", 1},
        {"in.wav out.wav --target -16.5", "targetLufs", -16.5},
        {"in.wav out.wav --ceiling -2", "ceiling", -2},
        {"in.wav out.wav --leveler-time 3", "levelerTime", 3},
        {"in.wav out.wav --max-boost 6", "maxBoost", 6},
        {"in.wav out.wav --max-cut 9", "maxCut", 9},
        {"in.wav out.wav --de-clip on", "deClip", 1},
        {"in.wav out.wav --binaural-guard off", "binauralGuard", 0},
        {"in.wav out.wav --binaural-limit -20", "binauralLimitLufs", -20},
        {"in.wav out.wav --set limiterOn=0", "limiterOn", 0},
        {"--set maxCut=3 in.wav out.wav", "maxCut", 3},
    };
    for (const auto& c : cases)
    {
        const auto r = parseArguments(split(c.line));
        ASSERT_TRUE(r.ok()) << c.line << ": " << r.error;
        ASSERT_EQ(r.options.settings.size(), 1u) << c.line;
        EXPECT_EQ(r.options.settings[0].id, c.id) << c.line;
        EXPECT_DOUBLE_EQ(r.options.settings[0].value, c.value) << c.line;
        EXPECT_EQ(r.options.inputPath, "in.wav");
        EXPECT_EQ(r.options.outputPath, "out.wav");
    }

    const auto r =
        parseArguments(split("a.flac b.flac --block 100 --float --quiet --json - --plot p.png --state s "
                             "--save-state t"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.blockSize, 100);
    EXPECT_EQ(r.options.outputBits, RenderOptions::outputFloatBits);
    EXPECT_TRUE(r.options.quiet);
    EXPECT_EQ(r.options.jsonFile, "-");
    EXPECT_EQ(r.options.plotFile, "p.png");
    EXPECT_EQ(r.options.stateFile, "s");
    EXPECT_EQ(r.options.saveStateFile, "t");
    EXPECT_EQ(parseArguments(split("a.wav b.wav")).options.blockSize, 512);
}

// Output format, word length and dither; "-" stands for the standard streams.
TEST(RenderOptions, OutputFormatWordLengthDitherAndPipes)
{
    struct Case
    {
        const char* line;
        const char* format;
        int bits;
        RenderOptions::Dither dither;
    };
    using D = RenderOptions::Dither;
    const Case cases[] = {
        {"a.wav b.wav", "", 0, D::automatic},
        {"a.wav b.flac --format FLAC --bits 16", "flac", 16, D::automatic},
        {"a.wav b.aif --format aiff --bits 24 --dither tpdf", "aiff", 24, D::tpdf},
        {"a.wav b.wav --bits float --dither none", "", RenderOptions::outputFloatBits, D::none},
        {"a.wav b.wav --bits 32", "", 32, D::automatic},
        {"- - --bits 16", "", 16, D::automatic},
    };
    for (const auto& c : cases)
    {
        const auto r = parseArguments(split(c.line));
        ASSERT_TRUE(r.ok()) << c.line << ": " << r.error;
        EXPECT_EQ(r.options.outputFormat, c.format) << c.line;
        EXPECT_EQ(r.options.outputBits, c.bits) << c.line;
        EXPECT_EQ(r.options.dither, c.dither) << c.line;
    }
    const auto piped = parseArguments(split("- - --bits 16")).options;
    EXPECT_TRUE(piped.inputIsStdin());
    EXPECT_TRUE(piped.outputIsStdout());
    EXPECT_TRUE(parseArguments(split("--measure -")).options.inputIsStdin());
}

// A spec sets target and ceiling where it stands on the command line: options after it override them.
TEST(RenderOptions, SpecsSetTargetAndCeilingAndCriteriaAreKept)
{
    auto r = parseArguments(split("in.wav out.wav --spec atsc-a85 --max-lra 8 --max-short-term -18 --normalize"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.specName, "atsc-a85");
    EXPECT_TRUE(r.options.normalize);
    EXPECT_EQ(r.options.maxLoudnessRange, 8.0);
    EXPECT_EQ(r.options.maxShortTerm, -18.0);
    EXPECT_FALSE(r.options.tolerance.has_value());
    HalcyraTidemarkProcessor processor;
    ASSERT_EQ(processor_settings::applySettings(processor, r.options.settings), "");
    EXPECT_NEAR(valueOf(processor, "targetLufs"), -24.0f, 1e-4f);
    EXPECT_NEAR(valueOf(processor, "ceiling"), -2.0f, 1e-4f);

    r = parseArguments(split("in.wav out.wav --spec streaming --ceiling -1.5"));
    ASSERT_TRUE(r.ok()) << r.error;
    HalcyraTidemarkProcessor overridden;
    ASSERT_EQ(processor_settings::applySettings(overridden, r.options.settings), "");
    EXPECT_NEAR(valueOf(overridden, "targetLufs"), -14.0f, 1e-4f);
    EXPECT_NEAR(valueOf(overridden, "ceiling"), -1.5f, 1e-4f);

    r = parseArguments(split("--measure in.flac --spec ebu-r128 --json -"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.options.measure);
    EXPECT_EQ(r.options.inputPath, "in.flac");
    EXPECT_NE(usageText().find("ebu-r128-live  -23 LUFS \u00b11.0 LU, true peak \u2264 -1 dBTP"), std::string::npos)
        << usageText();
}

TEST(RenderOptions, RejectsBadCommandLinesWithOneLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", "needs an input file and an output file"},
        {"in.wav", "needs an input file and an output file"},
        {"a.wav b.wav c.wav", "too many files"},
        {"a.wav b.wav --preset \"EBU R128\"", "unknown preset \"EBU R128\""},
        {"a.wav b.wav --profile Podcast", "unknown profile \"Podcast\""},
        {"a.wav b.wav --limiter-mode Hard", "unknown limiter mode"},
        {"a.wav b.wav --detection LUFS", "unknown detection mode"},
        {"a.wav b.wav --set loudness=3", "unknown parameter ID \"loudness\""},
        {"a.wav b.wav --set ceiling", "--set needs ID=VALUE"},
        {"a.wav b.wav --set ceiling=low", "needs a number"},
        {"a.wav b.wav --target loud", "--target needs a number"},
        {"a.wav b.wav --de-clip yes", "--de-clip needs on or off"},
        {"a.wav b.wav --block 0", "--block needs a whole number"},
        {"a.wav b.wav --block 12.5", "--block needs a whole number"},
        {"a.wav b.wav --ceiling", "--ceiling needs a value"},
        {"a.wav b.wav --louder", "unknown option \"--louder\""},
        {"a.wav b.wav --spec r128", "unknown spec \"r128\" (choose one of ebu-r128, ebu-r128-live, atsc-a85"},
        {"a.wav b.wav --tolerance -0.5", "--tolerance needs a value of 0 or more"},
        {"a.wav b.wav --max-lra wide", "--max-lra needs a number"},
        {"--measure", "--measure needs an input file"},
        {"--measure a.wav b.wav", "--measure takes only IN, got \"b.wav\""},
        {"--measure a.wav --normalize", "cannot be combined with --normalize"},
        {"--measure a.wav --trim 3", "--trim is for renders"},
        {"a.wav b.wav --trim loud", "--trim needs auto or a gain in dB from -60 to 60, got \"loud\""},
        {"a.wav b.wav --trim 61", "--trim needs auto or a gain in dB from -60 to 60"},
        {"--batch in", "--batch needs an input folder and an output folder"},
        {"--batch in out --json r.json", "a batch writes --summary"},
        {"--batch in out --jobs 0", "--jobs needs a whole number of workers"},
        {"--batch in out --shard 3/2", "--shard needs K/N with 1 <= K <= N"},
        {"--batch in out --shard 1", "--shard needs K/N"},
        {"--batch in out --summary s.txt", "--summary writes a .csv or a .json file"},
        {"a.wav b.wav --jobs 2", "--jobs, --overwrite, --shard and --summary need --batch"},
        {"a.wav b.wav --bits 20", "--bits needs 16, 24, 32 or float, got \"20\""},
        {"a.wav b.wav --format mp3", "--format needs wav, aiff or flac, got \"mp3\""},
        {"a.wav b.wav --dither shaped", "--dither needs tpdf or none, got \"shaped\""},
        {"a.wav - --json -", "OUT - and --json - both write to standard output"},
        {"a.wav - --format flac", "OUT - writes a WAV stream: --format flac needs a file"},
        {"--batch - out", "- (standard input or output) is for one file"},
    };
    for (const auto& [line, message] : cases)
    {
        const auto r = parseArguments(split(line));
        EXPECT_FALSE(r.ok()) << line;
        EXPECT_NE(r.error.find(message), std::string::npos) << line << " gave: " << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << line;
    }
}

TEST(RenderOptions, ChecksValuesAgainstTheParameterRanges)
{
    const std::pair<const char*, const char*> cases[] = {
        {"--ceiling 2", "outside the range of \"ceiling\" (-6 to -0.1 dBTP)"},
        {"--target -40", "outside the range of \"targetLufs\" (-36 to -6 LUFS)"},
        {"--leveler-time 0.1", "outside the range of \"levelerTime\""},
        {"--max-boost 25", "outside the range of \"maxBoost\""},
        {"--set levelerOn=2", "outside the range of \"levelerOn\" (0 or 1)"},
        {"--set preset=5", "outside the range of \"preset\" (an index from 0 to 4)"},
        {"--set profile=1.5", "outside the range of \"profile\""},
        {"--preset \"Streaming -14\" --target -16", "contradicts the preset \"Streaming -14\""},
    };
    for (const auto& [line, message] : cases)
    {
        const auto r = parseArguments(split(std::string("a.wav b.wav ") + line));
        ASSERT_TRUE(r.ok()) << line;
        HalcyraTidemarkProcessor processor;
        const auto error = processor_settings::applySettings(processor, r.options.settings);
        EXPECT_NE(error.find(message), std::string::npos) << line << " gave: " << error;
    }
}

TEST(RenderOptions, PresetAndTargetEndConsistentAsInThePlugin)
{
    struct Case
    {
        const char* line;
        float preset, target, effective;
    };
    const Case cases[] = {
        {"", 4, -23, -23},
        {"--preset \"Streaming -14\"", 2, -14, -14}, // the preset pulls the target, as the timer does
        {"--target -16", 4, -16, -16},               // a target alone means Custom
        {"--preset \"ATSC A/85 -24\" --target -24", 1, -24, -24},
        {"--preset Custom --target -30", 4, -30, -30},
    };
    for (const auto& c : cases)
    {
        HalcyraTidemarkProcessor processor;
        const auto r = parseArguments(split(std::string("a.wav b.wav ") + c.line));
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(processor_settings::applySettings(processor, r.options.settings), "") << c.line;
        EXPECT_FLOAT_EQ(valueOf(processor, "preset"), c.preset) << c.line;
        EXPECT_NEAR(valueOf(processor, "targetLufs"), c.target, 1e-4) << c.line;
        EXPECT_NEAR(processor.getEngineSettings().targetLufs, c.effective, 1e-4) << c.line;
    }
}

TEST(RenderOptions, StateBlocksLoadAndForeignBlocksAreRefused)
{
    HalcyraTidemarkProcessor source;
    auto& ceiling = *source.parameters.getParameter("ceiling");
    ceiling.setValueNotifyingHost(ceiling.convertTo0to1(-2.5f));
    juce::MemoryBlock saved;
    source.getStateInformation(saved);

    HalcyraTidemarkProcessor target;
    EXPECT_EQ(processor_settings::loadState(target, saved), "");
    EXPECT_NEAR(valueOf(target, "ceiling"), -2.5f, 1e-4);

    juce::MemoryBlock text("not a state", 11);
    juce::MemoryBlock otherXml;
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("OTHER"), otherXml);
    for (const auto* block : {&text, &otherXml})
        EXPECT_NE(processor_settings::loadState(target, *block).find("not a state block"), std::string::npos);
    EXPECT_NEAR(valueOf(target, "ceiling"), -2.5f, 1e-4);
}
