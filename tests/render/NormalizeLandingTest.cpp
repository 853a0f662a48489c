// --normalize on quiet and hot programmes: the automatic trim lands them for every spec, the search never
// keeps a pass worse than its first, and a delivery that cannot land says what held it back.
#include "DemoProgramme.h"
#include "Ebur128Reference.h"
#include "FileLoudness.h"
#include "ToolFixture.h"
#include "ToolProcess.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
using tool_process::load;
using tool_process::writeFile;

constexpr double fs = 48000.0;

tool_process::Run runTool(const std::vector<std::string>& args, const juce::File& workDir)
{
    return tool_process::run(tool_process::toolUnderTest(), args, workDir);
}

double integratedOf(const juce::AudioBuffer<float>& audio)
{
    return ebur128_reference::measure(file_loudness::planar(audio), fs, {}).integratedLufs;
}

// libebur128's (4x); bench/render/normalize-grid measures with the 16x reference.
double truePeakDbtpOf(const juce::AudioBuffer<float>& audio)
{
    return 20.0 * std::log10(std::max(1e-12, ebur128_reference::measure(file_loudness::planar(audio), fs, {}).truePeak));
}

// Stereo music-like or speech-like programme at a loudness; where its peaks would pass full scale it is
// driven into a soft clipper (0.99 tanh) until it gets there, as a hot master is.
juce::AudioBuffer<float> programmeAt(double lufs, bool speech, double seconds)
{
    const std::vector<demo_programme::Passage> music{{4, false, -20, -20}, {3, false, -27, -18}, {3, false, -16, -16}};
    const std::vector<demo_programme::Passage> talk{{4, true, -22, -22}, {3, true, -27, -27}, {3, true, -20, -20}};
    auto audio = demo_programme::make(fs, 2, seconds, speech ? 31u : 32u, speech ? talk : music);
    const double gainDb = lufs - integratedOf(audio);
    if (20.0 * std::log10(audio.getMagnitude(0, audio.getNumSamples())) + gainDb < -0.1)
    {
        audio.applyGain(static_cast<float>(std::pow(10.0, gainDb / 20.0)));
        return audio;
    }
    auto driven = [&](double driveDb)
    {
        juce::AudioBuffer<float> out(audio);
        const double g = std::pow(10.0, driveDb / 20.0);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                out.setSample(c, i, static_cast<float>(0.99 * std::tanh(g * out.getSample(c, i) / 0.99)));
        return out;
    };
    double low = gainDb - 3.0, high = gainDb + 20.0;
    for (int i = 0; i < 12; ++i)
        (integratedOf(driven(0.5 * (low + high))) < lufs ? low : high) = 0.5 * (low + high);
    return driven(high);
}

struct SpecFigures
{
    const char* name;
    double targetLufs, maxTruePeakDbtp;
};
const SpecFigures specs[] = {
    {"ebu-r128", -23.0, -1.0}, {"atsc-a85", -24.0, -2.0}, {"streaming", -14.0, -1.0}, {"atmos", -18.0, -1.0}};

class RenderNormalize : public ToolFixture
{
};
} // namespace

// Raw and hot programmes delivered to every spec with --normalize alone: the input is trimmed to the target
// first, the leveler and the re-aiming do the rest. Measured from outside (libebur128): within
// 0.1 LU of the target, the true peak at most 0.1 dB over the maximum, and the tool says it passed.
TEST_F(RenderNormalize, QuietAndHotProgrammesLandForEverySpec)
{
    const struct
    {
        const char* file;
        double lufs;
        bool speech;
    } programmes[] = {{"music-50.wav", -50.0, false}, {"speech-40.wav", -40.0, true}, {"music-10.wav", -10.0, false}};
    for (const auto& p : programmes)
    {
        const auto audio = programmeAt(p.lufs, p.speech, 10.0);
        ASSERT_NEAR(integratedOf(audio), p.lufs, 0.05) << p.file;
        writeFile(dir.getChildFile(p.file), format("wav"), audio, fs, 32);
        for (const auto& spec : specs)
        {
            SCOPED_TRACE(std::string(p.file) + " to " + spec.name);
            const auto run = runTool({p.file, "out.wav", "--spec", spec.name, "--normalize", "--quiet", "--json", "r.json"},
                                     dir);
            EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
            const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
            EXPECT_TRUE(static_cast<bool>(report["trim"]["auto"]));
            EXPECT_NEAR(static_cast<double>(report["trim"]["gainDb"]), spec.targetLufs - p.lufs, 0.1);
            const auto out = load(dir.getChildFile("out.wav"));
            const double lufs = integratedOf(out.audio), peak = truePeakDbtpOf(out.audio);
            EXPECT_NEAR(lufs, spec.targetLufs, 0.1);
            EXPECT_LE(peak, spec.maxTruePeakDbtp + 0.1);
            std::printf("[ figures  ] %-13s %-9s trim %+6.2f dB, %d passes: %.2f LUFS, %.2f dBTP\n", p.file, spec.name,
                        static_cast<double>(report["trim"]["gainDb"]), static_cast<int>(report["normalize"]["passes"]),
                        lufs, peak);
        }
    }
}

// Untrimmed (--trim 0), the leveler alone cannot reach the target from far away: a programme under the
// leveler's gate, one that needs more boost or cut than the leveler has. The search still never keeps a pass
// worse than its first, each pass it ran after the first came closer than the one before it (but the one
// that ended the search), OUT is the kept pass, and the reasons say what held it back. The advice they give
// works when followed.
TEST_F(RenderNormalize, ReAimingNeverKeepsAPassWorseThanTheFirst)
{
    const struct
    {
        const char* file;
        double lufs;
        bool speech;
        const char* spec;
        const char* reason; // in the first reason
    } cases[] = {
        {"music-50.wav", -50.0, false, "ebu-r128", "under the leveler's gate at -47.0 LUFS"},
        {"speech-40.wav", -40.0, true, "streaming", "under the leveler's gate"},
        {"music-40.wav", -40.0, false, "ebu-r128", "Max Boost of 12 dB"},
        {"speech-10.wav", -10.0, true, "atsc-a85", "Max Cut of 12 dB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + " to " + c.spec);
        if (!dir.getChildFile(c.file).existsAsFile())
            writeFile(dir.getChildFile(c.file), format("wav"), programmeAt(c.lufs, c.speech, 10.0), fs, 32);
        const auto run = runTool({c.file, "out.wav", "--spec", c.spec, "--normalize", "--trim", "0", "--quiet",
                                  "--json", "r.json"},
                                 dir);
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
        const double target = report["verdict"]["criteria"][0]["limit"].toString().getDoubleValue();
        const auto* history = report["normalize"]["history"].getArray();
        ASSERT_NE(history, nullptr);
        const int kept = report["normalize"]["keptPass"];
        ASSERT_GE(kept, 1);
        ASSERT_LE(kept, history->size());
        const double maxPeak = std::find_if(std::begin(specs), std::end(specs), [&](const SpecFigures& s) {
                                   return std::string(s.name) == c.spec;
                               })->maxTruePeakDbtp;
        // As the search weighs a pass: the loudness miss plus the true peak's excess over the maximum.
        auto missOf = [&](int pass)
        {
            const auto& p = (*history)[pass - 1];
            return std::abs(static_cast<double>(p["outputLufs"]) - target) +
                   std::max(0.0, static_cast<double>(p["outputTruePeakDbtp"]) - maxPeak);
        };
        EXPECT_LE(missOf(kept), missOf(1) + 1e-9);
        for (int pass = 2; pass < history->size(); ++pass)
            EXPECT_LT(missOf(pass), missOf(pass - 1)) << "pass " << pass << " went on from a pass that did not come closer";
        EXPECT_NEAR(integratedOf(load(dir.getChildFile("out.wav")).audio),
                    static_cast<double>((*history)[kept - 1]["outputLufs"]), 0.1)
            << "OUT is the kept pass";

        const auto reasons = report["reasons"];
        ASSERT_GE(reasons.size(), 1);
        EXPECT_TRUE(reasons[0].toString().contains(c.reason)) << juce::JSON::toString(reasons);
        EXPECT_FALSE(reasons[0].toString().contains("end of its range")) << reasons[0].toString();
        // Advice is given only when a render with it was seen to land: follow it.
        for (int i = 0; i < reasons.size(); ++i)
        {
            const auto reason = reasons[i].toString();
            if (!reason.contains("(checked:"))
                continue;
            juce::StringArray advice;
            advice.addTokens(reason.upToFirstOccurrenceOf(" (checked:", false, false)
                                 .fromLastOccurrenceOf(": ", false, false)
                                 .replace("raise ", "")
                                 .replace("lower ", "")
                                 .replace(" to ", " "),
                             " ", "");
            std::vector<std::string> args{c.file, "advised.wav", "--spec", c.spec, "--normalize", "--quiet", "--trim", "0"};
            for (const auto& a : advice)
                args.push_back(a.toStdString());
            const auto followed = runTool(args, dir);
            EXPECT_EQ(followed.exitCode, 0) << reason << "\n" << followed.out;
        }
    }
}

// What cannot land fails with its true reason and no advice: a quarter of a second (too short to gate) and
// digital silence (nothing above the absolute gate).
TEST_F(RenderNormalize, ProgrammesThatCannotLandSayWhy)
{
    juce::AudioBuffer<float> silence(2, static_cast<int>(5 * fs));
    silence.clear();
    writeFile(dir.getChildFile("silence.wav"), format("wav"), silence, fs, 24);
    writeFile(dir.getChildFile("quarter.wav"), format("wav"), programmeAt(-20.0, false, 0.25), fs, 24);
    const struct
    {
        const char* file;
        const char* reason;
    } cases[] = {{"quarter.wav", "the programme is 0.25 s long: integrated loudness needs at least 0.4 s"},
                 {"silence.wav", "the programme is silent: nothing reaches the -70 LUFS gate"}};
    for (const auto& c : cases)
        for (const auto& spec : {"ebu-r128", "streaming"})
        {
            SCOPED_TRACE(std::string(c.file) + " to " + spec);
            const auto run = runTool({c.file, "out.wav", "--spec", spec, "--normalize", "--quiet", "--json", "r.json"}, dir);
            EXPECT_EQ(run.exitCode, 3) << run.err;
            const auto report = juce::JSON::parse(dir.getChildFile("r.json"));
            const auto reasons = report["reasons"];
            ASSERT_EQ(reasons.size(), 1) << juce::JSON::toString(reasons);
            EXPECT_TRUE(reasons[0].toString().startsWith(c.reason)) << reasons[0].toString();
            EXPECT_EQ(static_cast<int>(report["normalize"]["passes"]), 1) << "nothing to re-aim from";
            EXPECT_NE(run.out.find("why: " + std::string(c.reason)), std::string::npos) << run.out;
        }
}
