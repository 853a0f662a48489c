// hcui::ChoiceSegment: proportional layout, parameter binding and gestures.
#include "UiTestSupport.h"

#include "Hcui.h"

namespace
{
juce::Button& segment(hcui::ChoiceSegment& row, int i)
{
    return *dynamic_cast<juce::Button*>(row.getChildComponent(i));
}

TEST(ChoiceSegment, LimiterModeRowAt206Pixels)
{
    uitest::TreeProcessor processor;
    hcui::ChoiceSegment row(processor.parameters, "limiterMode", {});
    row.setBounds(0, 0, 206, 30);
    ASSERT_EQ(row.getNumChildComponents(), 2);
    EXPECT_EQ(segment(row, 0).getButtonText(), "Transparent");
    EXPECT_EQ(segment(row, 1).getButtonText(), "Punch");
    EXPECT_EQ(segment(row, 0).getBounds(), juce::Rectangle<int>(0, 0, 133, 30));
    EXPECT_EQ(segment(row, 1).getBounds(), juce::Rectangle<int>(132, 0, 74, 30));
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(hcui::roleOf(segment(row, i)), "accent");
        EXPECT_FALSE(segment(row, i).getClickingTogglesState());
        EXPECT_TRUE(segment(row, i).isVisible());
    }
    EXPECT_TRUE(segment(row, 0).getToggleState()); // the default "Transparent" is lit at once
    EXPECT_FALSE(segment(row, 1).getToggleState());
}

TEST(ChoiceSegment, SegmentsShrinkAndStretchInProportion)
{
    uitest::TreeProcessor processor;
    // Natural widths 9.6 per character + 26: Live 64.4, Speech 83.6, Broadcast 112.4, Music 74, Universal
    // 112.4.
    const double natural[] = {64.4, 83.6, 112.4, 74.0, 112.4};
    const double total = 446.8;
    for (int width : {200, 446, 447, 900})
    {
        SCOPED_TRACE(width);
        hcui::ChoiceSegment row(processor.parameters, "profile", {});
        row.setBounds(0, 0, width, 28);
        ASSERT_EQ(row.getNumChildComponents(), 5);
        double p = 0.0;
        for (int i = 0; i < 5; ++i)
        {
            const auto b = segment(row, i).getBounds();
            const auto x0 = p;
            p += natural[i] * width / total;
            EXPECT_NEAR(b.getX(), x0, 0.5);
            EXPECT_NEAR(b.getRight() - (i < 4 ? 1 : 0), p, 0.5); // each overlaps the next by 1 px
            EXPECT_EQ(b.getHeight(), 28);
        }
        EXPECT_EQ(segment(row, 4).getRight(), width);
        EXPECT_EQ(segment(row, 1).getX(), segment(row, 0).getRight() - 1);
    }
}

TEST(ChoiceSegment, ClicksSendOneGestureUnlessAlreadyLit)
{
    uitest::TreeProcessor processor;
    hcui::ChoiceSegment row(processor.parameters, "profile", {});
    row.setBounds(0, 0, 450, 28);
    uitest::GestureCounter gestures(processor.parameter("profile"));

    segment(row, 4).onClick(); // "Universal" is the default and already lit
    EXPECT_EQ(gestures.begins + gestures.ends + gestures.changes, 0);

    segment(row, 1).onClick();
    EXPECT_EQ(processor.value("profile"), 1.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(segment(row, i).getToggleState(), i == 1) << i;
}

TEST(ChoiceSegment, OutsideChangesRelightTheRow)
{
    uitest::TreeProcessor processor;
    hcui::ChoiceSegment row(processor.parameters, "profile", {});
    processor.set("profile", 2.0f); // automation or an A/B switch
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(segment(row, i).getToggleState(), i == 2) << i;
}

TEST(ChoiceSegment, OwnLabelsReplaceTheChoiceTexts)
{
    uitest::TreeProcessor processor;
    hcui::ChoiceSegment row(processor.parameters, "detectionMode", {"PK", "RMS"});
    ASSERT_EQ(row.getNumChildComponents(), 2);
    EXPECT_EQ(segment(row, 0).getButtonText(), "PK");
    segment(row, 1).onClick();
    EXPECT_EQ(processor.value("detectionMode"), 1.0f);
    EXPECT_TRUE(segment(row, 1).getToggleState());
}

TEST(ChoiceSegment, LitSegmentIsAccentAndNeverBold)
{
    uitest::TreeProcessor processor;
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    hcui::ChoiceSegment row(processor.parameters, "limiterMode", {});
    row.setLookAndFeel(&laf);
    row.setBounds(0, 0, 206, 30);
    const auto image = uitest::render(row);
    EXPECT_EQ(uitest::argb(image, 5, 5), hcui::accent.getARGB());
    EXPECT_EQ(uitest::argb(image, 140, 5), hcui::paper.getARGB());
    // The lit label is drawn in the regular face: a row whose segment were "danger" would differ.
    segment(row, 0).getProperties().set("hcRole", "danger");
    EXPECT_FALSE(uitest::sameImages(image, uitest::render(row)));
    row.setLookAndFeel(nullptr);
}
} // namespace
