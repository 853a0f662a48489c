// Passive displays: hcui::BarMeter, hcui::Readout and hcui::ValueTag.
#include "UiTestSupport.h"

#include "Hcui.h"

namespace
{
const juce::Colour kitAccent{0xFF2060A0}; // not the palette accent, to see the look-and-feel's own used

// Columns of row y whose pixel is exactly colour.
std::vector<int> columnsOf(const juce::Image& image, int y, juce::Colour colour)
{
    std::vector<int> xs;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt(x, y) == colour)
            xs.push_back(x);
    return xs;
}

TEST(BarMeter, FillFollowsTheValueInBothModes)
{
    hcui::LookAndFeel laf(kitAccent, hcui::paper);
    using Mode = hcui::BarMeter::Mode;
    // 201 px wide: inner area from 2.1 over 196.8 px, so a Bipolar zero line covers column 100 exactly.
    const float Wi = 196.8f;
    const struct
    {
        Mode mode;
        float minimum, maximum;
        std::optional<float> value; // empty: the initial value
        float fillFrom, fillTo;     // as fractions of the inner width
    } cases[] = {
        {Mode::Level, -60.0f, 0.0f, {}, 0.0f, 0.0f}, // a new meter starts empty
        {Mode::Level, -60.0f, 0.0f, -61.0f, 0.0f, 0.0f},   {Mode::Level, -60.0f, 0.0f, -30.0f, 0.0f, 0.5f},
        {Mode::Level, -60.0f, 0.0f, 3.0f, 0.0f, 1.0f},     {Mode::Level, 0.0f, 12.0f, 3.0f, 0.0f, 0.25f},
        {Mode::Bipolar, -12.0f, 12.0f, {}, 0.5f, 0.5f}, // a new meter starts empty: at zero, not at its minimum
        {Mode::Bipolar, -12.0f, 12.0f, 0.0f, 0.5f, 0.5f},  {Mode::Bipolar, -12.0f, 12.0f, -12.0f, 0.0f, 0.5f},
        {Mode::Bipolar, -12.0f, 12.0f, 6.0f, 0.5f, 0.75f}, {Mode::Bipolar, -12.0f, 12.0f, 40.0f, 0.5f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.mode == Mode::Level ? "Level " : "Bipolar ") << c.minimum
                                          << ".." << c.maximum << " at " << c.value.value_or(-1000.0f));
        hcui::BarMeter meter(c.mode, c.minimum, c.maximum);
        meter.setLookAndFeel(&laf);
        meter.setBounds(0, 0, 201, 12);
        if (c.value)
            meter.setValue(*c.value);
        const auto image = uitest::render(meter);

        auto filled = columnsOf(image, 5, kitAccent);
        const auto expectedWidth = Wi * (c.fillTo - c.fillFrom);
        if (c.mode == Mode::Bipolar) // the zero line hides one column of a fill that touches it
            filled.erase(std::remove(filled.begin(), filled.end(), 100), filled.end());
        EXPECT_NEAR((float)filled.size(), expectedWidth, 2.0f);
        if (!filled.empty())
        {
            EXPECT_NEAR((float)filled.front(), 2.1f + Wi * c.fillFrom, 1.0f);
            EXPECT_NEAR((float)filled.back() + 1.0f, 2.1f + Wi * c.fillTo, 1.0f);
        }
        // Paper around the fill, an ink outline from 0.7 px to 2.1 px, the outer 0.7 px unpainted.
        EXPECT_EQ(uitest::argb(image, 1, 5), hcui::ink.getARGB());
        EXPECT_LT(image.getPixelAt(0, 5).getAlpha(), 160);
        if (c.fillTo < 0.9f)
        {
            EXPECT_EQ(uitest::argb(image, 196, 5), hcui::paper.getARGB());
        }

        // Bipolar: a 1 px ink zero line across the whole height, the outer edge included.
        if (c.mode == Mode::Bipolar)
        {
            for (int y : {0, 5, 11}) // the outline's partial edge blends over it by a rounding step
                EXPECT_TRUE(uitest::near(image.getPixelAt(100, y), hcui::ink, 1)) << "row " << y;
        }
        else
        {
            EXPECT_NE(uitest::argb(image, 100, 5), hcui::ink.getARGB());
        }
        meter.setLookAndFeel(nullptr);
    }
}

TEST(BarMeter, FillColourChoice)
{
    hcui::LookAndFeel kit(kitAccent, hcui::paper);
    juce::LookAndFeel_V4 plain;
    const juce::Colour own = juce::Colour(0x80107050);
    const struct
    {
        juce::LookAndFeel* laf;
        std::optional<juce::Colour> fill;
        juce::Colour expected;
    } cases[] = {
        {&kit, {}, kitAccent},                       // the kit's accent
        {&plain, {}, hcui::ink},                     // no kit look-and-feel: ink
        {&kit, own, hcui::paper.overlaidWith(own)},  // a colour of its own wins, at its alpha
        {&kit, juce::Colour(0x00FF0000), kitAccent}, // fully transparent means the accent
    };
    for (const auto& c : cases)
    {
        hcui::BarMeter meter(hcui::BarMeter::Mode::Level, 0.0f, 1.0f);
        meter.setLookAndFeel(c.laf);
        meter.setBounds(0, 0, 100, 12);
        meter.setValue(1.0f);
        if (c.fill)
            meter.setFillColour(*c.fill);
        EXPECT_TRUE(uitest::near(uitest::render(meter).getPixelAt(50, 5), c.expected, 1));
        meter.setLookAndFeel(nullptr);
    }
}

TEST(Displays, RepaintOnlyOnVisibleChange)
{
    hcui::BarMeter meter(hcui::BarMeter::Mode::Level, -60.0f, 0.0f);
    hcui::Readout readout("OUTPUT", 42.0f);
    hcui::ValueTag tag("LRA");
    const struct
    {
        const char* name;
        juce::Component& component;
        std::function<void()> change;
        int repaints;
    } steps[] = {
        {"meter first value", meter, [&] { meter.setValue(-30.0f); }, 1},
        {"meter 0.005 change", meter, [&] { meter.setValue(-30.005f); }, 0},
        {"meter 0.01 change", meter, [&] { meter.setValue(-29.995f); }, 0},
        {"meter 0.02 change", meter, [&] { meter.setValue(-29.98f); }, 1},
        {"meter colour", meter, [&] { meter.setFillColour(hcui::ink); }, 1},
        {"readout initial text again", readout, [&] { readout.setValue("-", ""); }, 0},
        {"readout value", readout, [&] { readout.setValue("-23.0", "LUFS"); }, 1},
        {"readout same", readout, [&] { readout.setValue("-23.0", "LUFS"); }, 0},
        {"readout other unit", readout, [&] { readout.setValue("-23.0", "LU"); }, 1},
        {"readout sub-line", readout, [&] { readout.setSubText("TARGET -23.0"); }, 1},
        {"readout same sub-line", readout, [&] { readout.setSubText("TARGET -23.0"); }, 0},
        {"readout highlight", readout, [&] { readout.setHighlight(true); }, 1},
        {"readout same highlight", readout, [&] { readout.setHighlight(true); }, 0},
        {"tag value", tag, [&] { tag.setValue("4.2 LU"); }, 1},
        {"tag same", tag, [&] { tag.setValue("4.2 LU"); }, 0},
    };
    for (const auto& step : steps)
    {
        uitest::RepaintCounter counter(step.component);
        step.change();
        EXPECT_EQ(counter.count(), step.repaints) << step.name;
    }
}

// Pixels of a readout, split by colour: ink for the number, inkSoft for caption, unit and sub-line.
struct InkMap
{
    juce::Rectangle<int> ink, soft;
    int inkCount = 0, softCount = 0;
};

InkMap classify(const juce::Image& image, juce::Rectangle<int> area)
{
    InkMap map;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt(x, y);
            if (p.getAlpha() < 160)
                continue;
            const auto isInk = uitest::near(p.withAlpha(1.0f), hcui::ink, 6);
            const auto isSoft = uitest::near(p.withAlpha(1.0f), hcui::inkSoft, 6);
            auto& box = isInk ? map.ink : map.soft;
            auto& count = isInk ? map.inkCount : map.softCount;
            if (!isInk && !isSoft)
                continue;
            box = count == 0 ? juce::Rectangle<int>(x, y, 1, 1) : box.getUnion({x, y, 1, 1});
            ++count;
        }
    return map;
}

TEST(Readout, NumberUnitAndHighlightPlacement)
{
    hcui::LookAndFeel laf(kitAccent, hcui::paper);
    hcui::Readout readout("OUTPUT", 42.0f);
    readout.setLookAndFeel(&laf);
    readout.setBounds(0, 0, 300, 100); // caption 18, number area 62, sub-line 20
    readout.setValue("-23.0", "LUFS");
    readout.setHighlight(true);
    const auto image = uitest::render(readout);

    const auto tw = hcui::textWidth(hcui::displayFont(42.0f, true), "-23.0");
    const auto number = classify(image, {0, 18, 300, 62});
    ASSERT_GT(number.inkCount, 100);
    ASSERT_GT(number.softCount, 20);
    EXPECT_LE(number.ink.getRight(), (int)std::ceil(tw) + 1);
    // The unit starts 6 px right of the number's laid-out width (plus its own side bearing).
    EXPECT_GE(number.soft.getX(), (int)tw + 6);
    EXPECT_LE(number.soft.getX(), (int)tw + 10);
    // Both are bottom-justified, the unit's box ending 12 % of the number height higher: the baselines
    // differ by that less the difference of the two fonts' descents (neither text has descenders).
    const auto expectedRaise =
        0.12f * 42.0f - (hcui::displayFont(42.0f, true).getDescent() - hcui::displayFont(14.5f).getDescent());
    EXPECT_NEAR((float)(number.ink.getBottom() - number.soft.getBottom()), expectedRaise, 1.5f);

    // The accent bar: 3 px under the number area (y 81), as wide as the laid-out number.
    const auto bar = columnsOf(image, 82, kitAccent);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar.front(), 0);
    EXPECT_NEAR((float)bar.back() + 1.0f, tw, 1.0f);
    EXPECT_GE(bar.back() + 2, number.ink.getRight());
    for (int y : {81, 83})
        EXPECT_EQ(uitest::argb(image, 5, y), kitAccent.getARGB());
    EXPECT_NE(uitest::argb(image, 5, 80), kitAccent.getARGB());
    EXPECT_NE(uitest::argb(image, 5, 84), kitAccent.getARGB());
    readout.setLookAndFeel(nullptr);
}

TEST(Readout, ShortReadoutsShowCaptionFirst)
{
    hcui::LookAndFeel laf(kitAccent, hcui::paper);
    const struct
    {
        int height;
        bool sub, numberShown, subShown;
    } cases[] = {
        {15, true, false, false}, // caption only
        {30, true, false, true},  // 12 px below the caption: the sub-line takes it, the number has no height
        {70, false, true, false},
        {70, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.height << (c.sub ? " with sub-line" : ""));
        hcui::Readout readout("SHORT-TERM", 24.0f);
        readout.setLookAndFeel(&laf);
        readout.setBounds(0, 0, 240, c.height);
        readout.setValue("-18.2", "");
        if (c.sub)
            readout.setSubText("MAX -12.0");
        const auto image = uitest::render(readout);
        const auto caption = classify(image, {0, 0, 240, juce::jmin(c.height, 18)});
        EXPECT_GT(caption.softCount, 10);
        const auto below = classify(image, {0, 18, 240, juce::jmax(c.height - 18, 0)});
        EXPECT_EQ(below.inkCount > 20, c.numberShown);
        EXPECT_EQ(below.softCount > 10, c.subShown);
        readout.setLookAndFeel(nullptr);
    }
}

TEST(Readout, NewReadoutShowsADashAndNoUnit)
{
    hcui::Readout fresh("INPUT", 38.0f);
    fresh.setBounds(0, 0, 200, 80);
    hcui::Readout dashed("INPUT", 38.0f);
    dashed.setBounds(0, 0, 200, 80);
    dashed.setValue("-", "");
    hcui::Readout unit("INPUT", 38.0f);
    unit.setBounds(0, 0, 200, 80);
    unit.setValue("-", "LU");
    const auto image = uitest::render(fresh);
    EXPECT_TRUE(uitest::sameImages(image, uitest::render(dashed)));
    EXPECT_FALSE(uitest::sameImages(image, uitest::render(unit)));
    EXPECT_GT(classify(image, {0, 18, 200, 42}).inkCount, 10);
}

TEST(ValueTag, CaptionLeftValueRight)
{
    hcui::ValueTag tag("LRA");
    tag.setBounds(0, 0, 200, 20);
    tag.setValue("4.2 LU");
    const auto map = classify(uitest::render(tag), {0, 0, 200, 20});
    ASSERT_GT(map.softCount, 10);
    ASSERT_GT(map.inkCount, 10);
    EXPECT_LE(map.soft.getX(), 2);
    EXPECT_LT(map.soft.getRight(), 60);
    EXPECT_GE(map.ink.getRight(), 196);
    EXPECT_GT(map.ink.getX(), 120);
}
} // namespace
