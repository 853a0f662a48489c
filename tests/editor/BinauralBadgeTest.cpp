#include "BinauralBadge.h"
#include "EditorTestSupport.h"
#include "Hcui.h"

namespace
{
using editortest::render;

const juce::String dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));

TEST(BinauralBadge, BandSizesOfBothForms)
{
    struct Case
    {
        float height;
        bool tall;
        float title, middle, bottom, number;
    };
    const Case cases[] = {
        {56.0f, false, 15.0f, 25.0f, 16.0f, 23.0f}, // compact
        {62.0f, true, 17.0f, 27.0f, 18.0f, 25.0f},  // detailed
        {57.0f, true, 17.0f, 22.0f, 18.0f, 20.0f},  // tall starts above 56
        {20.0f, false, 15.0f, 0.0f, 5.0f, -2.0f},   // too small: the number has no room
    };
    for (const auto& c : cases)
    {
        const auto b = BinauralBadge::bandsFor(c.height);
        EXPECT_EQ(b.tall, c.tall) << c.height;
        EXPECT_FLOAT_EQ(b.titleHeight, c.title) << c.height;
        EXPECT_FLOAT_EQ(b.middleHeight, c.middle) << c.height;
        EXPECT_FLOAT_EQ(b.bottomHeight, c.bottom) << c.height;
        EXPECT_FLOAT_EQ(b.numberHeight, c.number) << c.height;
    }
}

TEST(BinauralBadge, ThreeStatesAndTheirTexts)
{
    struct Case
    {
        float gap, binaural, guardGain;
        bool valid, active;
        juce::String number, side, bottom;
    };
    const Case cases[] = {
        {0.0f, -120.0f, 0.0f, false, false, dash, "measuring", "waiting for programme"},
        {1.4f, -21.64f, 0.0f, true, false, "+1.4", "LU   BIN -21.6", "guard idle"},
        {3.2f, -17.0f, -2.0f, true, true, "+3.2", "LU   BIN -17.0", "guard -2.0 dB"},
        {0.03f, -20.0f, 0.0f, true, false, "+0.0", "LU   BIN -20.0", "guard idle"},
        {-0.03f, -20.0f, 0.0f, true, false, "0.0", "LU   BIN -20.0", "guard idle"},
        {-1.26f, -24.0f, 0.0f, true, false, "-1.3", "LU   BIN -24.0", "guard idle"},
        {2.0f, -18.0f, -1.0f, false, true, dash, "measuring", "waiting for programme"},
    };
    for (const auto& c : cases)
    {
        BinauralBadge badge;
        badge.setReadings(c.gap, c.binaural, c.guardGain, c.valid, c.active);
        EXPECT_EQ(badge.numberText(), c.number) << c.gap;
        EXPECT_EQ(badge.sideText(), c.side) << c.gap;
        EXPECT_EQ(badge.bottomText(), c.bottom) << c.gap;
    }
    BinauralBadge fresh;
    EXPECT_EQ(fresh.numberText(), dash);
    EXPECT_EQ(fresh.sideText(), "measuring");
    EXPECT_EQ(fresh.bottomText(), "waiting for programme");
}

TEST(BinauralBadge, RepaintsOnlyPastItsThresholds)
{
    BinauralBadge badge;
    badge.setSize(340, 56);
    badge.setReadings(1.0f, -20.0f, -1.0f, true, true);
    auto& recorder = editortest::recordRepaints(badge);

    struct Step
    {
        float gap, binaural, guardGain;
        bool valid, active;
        bool repaints;
    };
    const Step steps[] = {
        {1.0f, -20.04f, -1.0f, true, true, false}, // 0.04 LU of binaural loudness
        {1.0f, -20.06f, -1.0f, true, true, true},  // 0.06 LU
        {1.004f, -20.06f, -1.0f, true, true, false},     {1.006f, -20.06f, -1.0f, true, true, true},
        {1.006f, -20.06f, -1.004f, true, true, false},   {1.006f, -20.06f, -1.006f, true, true, true},
        {1.006f, -20.06f, -1.006f, false, true, true},   {1.006f, -20.06f, -1.006f, false, false, true},
        {1.006f, -20.06f, -1.006f, false, false, false},
    };
    for (const auto& s : steps)
    {
        recorder.areas.clear();
        badge.setReadings(s.gap, s.binaural, s.guardGain, s.valid, s.active);
        EXPECT_EQ(recorder.areas.size(), s.repaints ? 1u : 0u)
            << s.gap << " " << s.binaural << " " << s.guardGain << " " << s.valid << " " << s.active;
    }
    // A change below the threshold is not stored either: the next step compares with the old value.
    recorder.areas.clear();
    badge.setReadings(1.006f, -20.02f, -1.006f, false, false);
    badge.setReadings(1.006f, -20.10f, -1.006f, false, false);
    EXPECT_EQ(recorder.areas.size(), 0u);
}

TEST(BinauralBadge, AccentDotOnlyWhileTheGuardReduces)
{
    hcui::LookAndFeel lnf(hcui::accent, hcui::paper);
    struct Case
    {
        int height;
        juce::Point<int> dotCentre; // centre of the 7 x 7 square
    };
    const Case cases[] = {{56, {5, 48}}, {62, {5, 53}}};
    for (const auto& c : cases)
    {
        for (const bool active : {false, true})
        {
            BinauralBadge badge;
            badge.setLookAndFeel(&lnf);
            badge.setSize(340, c.height);
            badge.setReadings(1.0f, -20.0f, -2.0f, true, active);
            const auto image = render(badge);
            const auto centre = image.getPixelAt(c.dotCentre.x, c.dotCentre.y);
            if (active)
            {
                EXPECT_EQ(centre.getARGB(), hcui::accent.getARGB()) << c.height;
                // The square is 7 px: its corners are solid, one pixel further out is not.
                EXPECT_EQ(image.getPixelAt(c.dotCentre.x - 2, c.dotCentre.y - 2).getARGB(),
                          hcui::accent.getARGB());
                EXPECT_NE(image.getPixelAt(c.dotCentre.x + 5, c.dotCentre.y).getARGB(),
                          hcui::accent.getARGB());
            }
            else
                EXPECT_NE(centre.getARGB(), hcui::accent.getARGB()) << c.height;
            badge.setLookAndFeel(nullptr);
        }
    }
}
} // namespace
