#include "DisplayText.h"
#include "EditorTestSupport.h"

#include <algorithm>
#include <functional>

namespace
{
using editortest::click;
using editortest::EditorFixture;

const juce::String dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
const juce::String dot = juce::String(juce::CharPointer_UTF8("  \xc2\xb7  "));

struct EditorRefresh : EditorFixture
{
    MeterReadings& meters() { return processor->meters; }
    void tick() { editor->timerCallback(); }

    void expectOut(const juce::String& value, const juce::String& sub, bool highlight)
    {
        expectReadout(editor->outReadout, "Out  Short-Term  LUFS", 42.0f, value, sub, highlight);
    }
    void expectGain(const juce::String& value, const juce::String& sub, bool highlight)
    {
        expectReadout(editor->gainReadout, "Leveler Gain  dB", 38.0f, value, sub, highlight);
    }
    void expectBinaural(const juce::String& value, const juce::String& sub, bool highlight)
    {
        expectReadout(editor->binauralReadout, "Binaural Integrated  LUFS", 24.0f, value, sub, highlight);
    }
};

TEST_F(EditorRefresh, InitialDisplayBeforeAnyAudio)
{
    tick();
    expectReadout(editor->inReadout, "In  Short-Term  LUFS", 42.0f, dash, "momentary", false);
    expectOut(dash, "integrated", false);
    expectGain("0.0", "TP " + dash, false);
    expectTag(editor->targetTag, "Target  LUFS", "-23.0");
    expectTag(editor->inputTag, "Input", dash + " dBFS");
    expectTag(editor->outputTag, "Output", dash + " dBFS");
    expectTag(editor->levelerTag, "Leveler dB", "0.0");
    EXPECT_EQ(editor->statusCaption(), "0 ch" + dot + "48.0 kHz" + dot + "0 smp (0.0 ms)");
    expectStatus({}, false);
    EXPECT_EQ(editor->badge.numberText(), dash);
    EXPECT_EQ(editor->inDisplay.truePeakDbtp, -240.0f);
}

TEST_F(EditorRefresh, ReadingsReachEveryDisplay)
{
    setParameter("preset", 4.0f); // Custom: the target follows "targetLufs"
    setParameter("targetLufs", -16.0f);
    meters().inMomentaryLufs = -20.04f;
    meters().inShortTermLufs = -21.26f;
    meters().outShortTermLufs = -16.3f;
    meters().outIntegratedLufs = -16.2f;
    meters().outTruePeakDbtp = -1.44f;
    meters().levelerGainDb = 4.96f;
    meters().transientGainDb = -1.5f;
    meters().limiterGainDb = -0.72f;
    meters().inPeakDbfs = -12.34f;
    meters().outPeakDbfs = -3.0f;
    meters().channelCount = 12;
    meters().sampleRate = 96000.0f;
    meters().latencySamples = 333;
    click(editor->topBar.detailButton);
    tick();

    expectReadout(editor->inReadout, "In  Short-Term  LUFS", 42.0f, "-21.3", "M -20.0", false);
    expectOut("-16.3", "I -16.2" + dot + "-0.2 vs T", false);
    expectGain("+5.0", "TP -1.4", false);
    expectTag(editor->targetTag, "Target  LUFS", "-16.0");
    expectTag(editor->inputTag, "Input", "-12.3 dBFS");
    expectTag(editor->outputTag, "Output", "-3.0 dBFS");
    expectTag(editor->levelerTag, "Leveler dB", "+5.0");
    const auto accentFill = juce::Colour(0x00000000);
    expectMeter(editor->inputPeakMeter, hcui::BarMeter::Mode::Level, -60.0f, 0.0f, accentFill, -12.34f);
    expectMeter(editor->outputPeakMeter, hcui::BarMeter::Mode::Level, -60.0f, 0.0f, accentFill, -3.0f);
    expectMeter(editor->levelerMeter, hcui::BarMeter::Mode::Bipolar, -12.0f, 12.0f, accentFill, 4.96f);
    expectMeter(editor->stageLevelerMeter, hcui::BarMeter::Mode::Bipolar, -12.0f, 12.0f, accentFill, 4.96f);
    expectMeter(editor->stageTransientMeter, hcui::BarMeter::Mode::Level, 0.0f, 12.0f, hcui::ink, 1.5f);
    expectMeter(editor->stageLimiterMeter, hcui::BarMeter::Mode::Level, 0.0f, 12.0f, hcui::ink, 0.72f);
    EXPECT_EQ(editor->statusCaption(), "7.1.4" + dot + "96.0 kHz" + dot + "333 smp (3.5 ms)");
    EXPECT_EQ(displaytext::stageGainText(editor->stageDisplay.transientGainDb), "-1.5 dB");
    EXPECT_EQ(displaytext::stageGainText(editor->stageDisplay.limiterGainDb), "-0.7 dB");
    EXPECT_EQ(editor->outDisplay.truePeakDbtp, -1.44f);
}

TEST_F(EditorRefresh, IntegratedHighlightNeedsMoreThanOneLu)
{
    ASSERT_EQ(processor->getEngineSettings().targetLufs, -23.0);
    struct Case
    {
        float integrated;
        const char* sub;
        bool highlight;
    };
    const Case cases[] = {
        {-22.0f, "I -22.0  \xc2\xb7  +1.0 vs T", false}, {-21.9f, "I -21.9  \xc2\xb7  +1.1 vs T", true},
        {-24.0f, "I -24.0  \xc2\xb7  -1.0 vs T", false}, {-24.1f, "I -24.1  \xc2\xb7  -1.1 vs T", true},
        {-23.03f, "I -23.0  \xc2\xb7  0.0 vs T", false}, {-99.0f, "integrated", false},
    };
    for (const auto& c : cases)
    {
        meters().outIntegratedLufs = c.integrated;
        tick();
        expectOut(dash, juce::String(juce::CharPointer_UTF8(c.sub)), c.highlight);
    }
}

TEST_F(EditorRefresh, TruePeakHighlightAboveCeilingPlusTolerance)
{
    const auto ceiling = parameter("ceiling");
    struct Case
    {
        float truePeak;
        bool highlight;
    };
    const Case cases[] = {
        {ceiling + 0.05f, false}, {ceiling + 0.06f, true}, {ceiling - 3.0f, false}, {-240.0f, false}};
    for (const auto& c : cases)
    {
        meters().outTruePeakDbtp = c.truePeak;
        tick();
        expectGain("0.0", "TP " + displaytext::truePeakText(c.truePeak), c.highlight);
    }
}

TEST_F(EditorRefresh, StatusLineBypassOverGuard)
{
    setParameter("binauralGuard", 1.0f);
    meters().binauralGuardActive = 1;
    meters().binauralGuardGainDb = -2.4f;
    setParameter("bypass", 1.0f);
    tick();
    expectStatus("BYPASSED", true);

    setParameter("bypass", 0.0f);
    tick();
    expectStatus("GUARD -2.4 dB", true);
    EXPECT_TRUE(editor->badge.isGuardActive());

    // The flag alone is not enough: the guard must be switched on.
    setParameter("binauralGuard", 0.0f);
    tick();
    expectStatus({}, false);
    EXPECT_FALSE(editor->badge.isGuardActive());
}

TEST_F(EditorRefresh, BinauralReadoutInTheDetailedForm)
{
    click(editor->topBar.detailButton);
    const auto limit = parameter("binauralLimitLufs");
    meters().binauralIntegratedLufs = limit + 2.0f;
    meters().binauralGapValid = 1;
    meters().binauralGapLu = 1.4f;
    meters().binauralGuardActive = 1;
    meters().binauralGuardGainDb = -3.0f;

    setParameter("binauralGuard", 1.0f);
    tick();
    expectBinaural(displaytext::oneDecimal(limit + 2.0f), "limit " + displaytext::oneDecimal(limit) + " LUFS",
                   true);
    expectMeter(editor->guardMeter, hcui::BarMeter::Mode::Level, 0.0f, 12.0f, hcui::ink, 3.0f);

    setParameter("binauralGuard", 0.0f);
    tick();
    expectBinaural(displaytext::oneDecimal(limit + 2.0f), "guard off", false);
    expectMeter(editor->guardMeter, hcui::BarMeter::Mode::Level, 0.0f, 12.0f, hcui::ink, 0.0f);

    // Right at limit + 0.05 there is no highlight.
    setParameter("binauralGuard", 1.0f);
    meters().binauralIntegratedLufs = limit + 0.05f;
    tick();
    expectBinaural(displaytext::oneDecimal(limit + 0.05f),
                   "limit " + displaytext::oneDecimal(limit) + " LUFS", false);
}

TEST_F(EditorRefresh, SmallLevelerGainInItsThreePlaces)
{
    meters().levelerGainDb = 0.03f;
    tick();
    expectGain("+0.0", "TP " + dash, false);
    expectTag(editor->levelerTag, "Leveler dB", "+0.0");
    EXPECT_EQ(editor->stageDisplay.levelerGainDb, 0.03f);
    EXPECT_EQ(displaytext::stageGainText(editor->stageDisplay.levelerGainDb), "0.0 dB");
}

TEST_F(EditorRefresh, ResetMetersClearsHoldsAtTheNextTick)
{
    meters().inMomentaryLufs = -21.0f;
    meters().inShortTermLufs = -22.0f;
    meters().outIntegratedLufs = -20.0f;
    meters().outLoudnessRangeLu = 5.0f;
    meters().outTruePeakDbtp = -1.2f;
    meters().inTruePeakDbtp = -4.0f;
    meters().binauralIntegratedLufs = -18.0f;
    meters().binauralGapLu = 2.0f;
    meters().binauralGapValid = 1;
    meters().levelerGainDb = -2.0f;
    tick();
    ASSERT_TRUE(editor->badge.isGapValid());
    expectOut(dash, "I -20.0" + dot + "+3.0 vs T", true);

    click(editor->resetButton);
    EXPECT_TRUE(processor->resetRequested.load());
    tick();
    expectReadout(editor->inReadout, "In  Short-Term  LUFS", 42.0f, "-22.0", "M -21.0", false);
    expectOut(dash, "integrated", false);
    expectGain("-2.0", "TP " + dash, false);
    EXPECT_FALSE(editor->badge.isGapValid());
    EXPECT_EQ(editor->badge.numberText(), dash);
    EXPECT_EQ(displaytext::loudnessRangeText(editor->outDisplay.loudnessRangeLu), "0.0");
    EXPECT_EQ(displaytext::truePeakText(editor->inDisplay.truePeakDbtp), dash);
    EXPECT_EQ(displaytext::loudnessText(editor->outDisplay.integratedLufs), dash);
}

// The pixels that differ between two pictures of the same size.
std::vector<juce::Point<int>> changedPixels(const juce::Image& a, const juce::Image& b)
{
    std::vector<juce::Point<int>> changed;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y).getARGB() != b.getPixelAt(x, y).getARGB())
                changed.push_back({x, y});
    return changed;
}

struct SteadyEditor : EditorRefresh
{
    // Readings that hold still, ticked until the brand panel's fader (30 % of the way per tick) rests.
    void settle(bool detailed, int zoomPercent = 100)
    {
        editor->setExpanded(detailed);
        editor->chooseZoom(zoomPercent);
        ASSERT_EQ(editor->getZoomPercent(), zoomPercent);
        meters().inShortTermLufs = -20.0f;
        meters().outIntegratedLufs = -23.4f;
        meters().levelerGainDb = 3.0f;
        meters().channelCount = 2;
        meters().sampleRate = 48000.0f;
        meters().binauralGapValid = 1;
        meters().binauralGapLu = 0.7f;
        for (int i = 0; i < 40; ++i)
            tick();
    }

    // The areas one tick asks to repaint.
    std::vector<juce::Rectangle<int>> repaintsOfOneTick()
    {
        auto& recorder = editortest::recordRepaints(*editor);
        tick();
        auto areas = recorder.areas;
        editor->setCachedComponentImage(nullptr); // paints normally again
        return areas;
    }
};

TEST_F(SteadyEditor, NothingIsRepaintedWhileTheReadingsHoldStill)
{
    for (const bool detailed : {false, true})
    {
        settle(detailed);
        EXPECT_TRUE(repaintsOfOneTick().empty()) << (detailed ? "detailed" : "compact");
    }
}

// A reading that changes repaints what shows it, and little else: every pixel that changed lies in an area
// the tick asked to repaint, and those areas are a small part of the window.
TEST_F(SteadyEditor, AChangedReadingRepaintsWhereItShows)
{
    struct Case
    {
        const char* what;
        std::function<void(MeterReadings&)> change;
    };
    const Case cases[] = {
        {"in momentary", [](MeterReadings& m) { m.inMomentaryLufs = -18.0f; }},
        {"in short-term", [](MeterReadings& m) { m.inShortTermLufs = -19.0f; }},
        {"out integrated", [](MeterReadings& m) { m.outIntegratedLufs = -23.1f; }},
        {"out loudness range", [](MeterReadings& m) { m.outLoudnessRangeLu = 6.2f; }},
        {"out true peak", [](MeterReadings& m) { m.outTruePeakDbtp = -1.7f; }},
        {"in true peak", [](MeterReadings& m) { m.inTruePeakDbtp = -0.4f; }},
        {"transient gain", [](MeterReadings& m) { m.transientGainDb = -2.5f; }},
        {"limiter gain", [](MeterReadings& m) { m.limiterGainDb = -0.8f; }},
        {"layout", [](MeterReadings& m) { m.channelCount = 12; }},
        {"latency", [](MeterReadings& m) { m.latencySamples = 480; }},
    };
    for (const int zoom : {100, 150})
        for (const bool detailed : {false, true})
            for (const auto& c : cases)
            {
                SCOPED_TRACE(juce::String(c.what) + (detailed ? ", detailed, " : ", compact, ") +
                             juce::String(zoom) + " %");
                settle(detailed, zoom);
                const auto before = editortest::render(*editor);
                c.change(meters());
                const auto areas = repaintsOfOneTick();
                const auto changed = changedPixels(before, editortest::render(*editor));
                if (changed.empty())
                {
                    EXPECT_TRUE(areas.empty());
                    continue;
                }
                ASSERT_FALSE(areas.empty());
                juce::RectangleList<int> repainted;
                int repaintedPixels = 0;
                for (const auto& area : areas)
                {
                    repainted.add(area);
                    repaintedPixels += area.getWidth() * area.getHeight();
                }
                const auto missed = std::count_if(changed.begin(), changed.end(),
                                                  [&](auto p) { return !repainted.containsPoint(p); });
                EXPECT_EQ(missed, 0) << "of " << changed.size() << " changed pixels";
                EXPECT_LT(repaintedPixels, editor->getWidth() * editor->getHeight() / 10);
            }
}
} // namespace
