// The editor's frame pieces: hcui::TopBar, hcui::BrandPanel and the product descriptor.
#include "UiTestSupport.h"

#include "Hcui.h"

namespace
{
using R = juce::Rectangle<int>;

TEST(TopBar, Layout)
{
    const struct
    {
        const char* name;
        int w;
        bool left, right;
        R a, b, copy, detail, leftBounds, rightBounds, status;
    } cases[] = {
        {"full width",
         980,
         true,
         true,
         {240, 0, 34, 30},
         {273, 0, 34, 30},
         {314, 0, 58, 30},
         {888, 0, 92, 30},
         {0, 0, 230, 30},
         {794, 0, 86, 30},
         {384, 0, 398, 30}},
        {"nothing lent",
         600,
         false,
         false,
         {10, 0, 34, 30},
         {43, 0, 34, 30},
         {84, 0, 58, 30},
         {508, 0, 92, 30},
         {},
         {},
         {154, 0, 334, 30}},
        {"narrower than the left component",
         200,
         true,
         true,
         {200, 0, 0, 30},
         {199, 0, 0, 30},
         {200, 0, 0, 30},
         {200, 0, 0, 30},
         {0, 0, 200, 30},
         {192, 0, 0, 30},
         {212, 0, 0, 30}},
        {"room for the slots only",
         300,
         true,
         true,
         {240, 0, 34, 30},
         {273, 0, 26, 30},
         {300, 0, 0, 30},
         {300, 0, 0, 30},
         {0, 0, 230, 30},
         {292, 0, 0, 30},
         {312, 0, 0, 30}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        hcui::TopBar bar;
        juce::Component left, right;
        bar.setBounds(0, 0, c.w, 30);
        if (c.left)
            bar.setLeftComponent(&left);
        if (c.right)
            bar.setRightComponent(&right);
        EXPECT_EQ(bar.slotA.getBounds(), c.a);
        EXPECT_EQ(bar.slotB.getBounds(), c.b);
        EXPECT_EQ(bar.copyButton.getBounds(), c.copy);
        EXPECT_EQ(bar.detailButton.getBounds(), c.detail);
        if (c.left)
        {
            EXPECT_EQ(left.getBounds(), c.leftBounds);
            EXPECT_EQ(left.getParentComponent(), &bar);
            EXPECT_TRUE(left.isVisible());
        }
        if (c.right)
        {
            EXPECT_EQ(right.getBounds(), c.rightBounds);
        }
        EXPECT_EQ(bar.getStatusArea(), c.status);
        bar.removeAllChildren();
    }
}

TEST(TopBar, ButtonsAndSlots)
{
    hcui::TopBar bar;
    EXPECT_EQ(bar.slotA.getButtonText(), "A");
    EXPECT_EQ(bar.slotB.getButtonText(), "B");
    EXPECT_EQ(bar.copyButton.getButtonText(), "COPY");
    EXPECT_EQ(bar.detailButton.getButtonText(), "DETAIL");
    EXPECT_EQ(bar.copyButton.getTooltip(), "Copy the selected setting to the other slot");
    EXPECT_EQ(bar.detailButton.getTooltip(), "Show or hide the detailed controls");
    EXPECT_EQ(hcui::roleOf(bar.slotA), "ink");
    EXPECT_FALSE(bar.slotA.getClickingTogglesState());
    EXPECT_FALSE(bar.copyButton.getProperties().contains("hcRole"));

    const struct
    {
        int slot;
        bool a, b;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, false}, {0, true, false}};
    for (const auto& c : cases)
    {
        bar.setActiveSlot(c.slot);
        EXPECT_EQ(bar.slotA.getToggleState(), c.a) << c.slot;
        EXPECT_EQ(bar.slotB.getToggleState(), c.b) << c.slot;
    }
}

TEST(TopBar, StatusRepaintsOnlyOnChange)
{
    hcui::TopBar bar;
    const struct
    {
        const char* text;
        bool alert;
        int repaints;
    } steps[] = {{"", false, 0},
                 {"Stereo 48 kHz", false, 1},
                 {"Stereo 48 kHz", false, 0},
                 {"Stereo 48 kHz", true, 1},
                 {"Mono 48 kHz", true, 1}};
    for (const auto& step : steps)
    {
        uitest::RepaintCounter counter(bar);
        bar.setStatus(step.text, step.alert);
        EXPECT_EQ(counter.count(), step.repaints) << step.text << (step.alert ? " alert" : "");
    }
}

TEST(TopBar, StatusTextAndAlertBadge)
{
    const juce::Colour kitAccent(0xFF2060A0), kitOnAccent(0xFFFFFFFF);
    hcui::LookAndFeel laf(kitAccent, kitOnAccent);
    hcui::TopBar bar;
    bar.setLookAndFeel(&laf);
    bar.setBounds(0, 0, 600, 30); // status area x 154 ... 488
    const auto area = bar.getStatusArea();

    // Normal: inkSoft, right-aligned in the area.
    bar.setStatus("Stereo 48 kHz", false);
    auto image = uitest::render(bar);
    int rightmost = -1, leftmost = 10000;
    for (int y = 0; y < 30; ++y)
        for (int x = area.getX(); x < area.getRight() + 20; ++x)
            if (image.getPixelAt(x, y).getAlpha() > 160 &&
                uitest::near(image.getPixelAt(x, y).withAlpha(1.0f), hcui::inkSoft, 6))
            {
                rightmost = juce::jmax(rightmost, x);
                leftmost = juce::jmin(leftmost, x);
            }
    EXPECT_GE(rightmost, area.getRight() - 4);
    EXPECT_LT(rightmost, area.getRight());
    EXPECT_GT(leftmost, area.getX() + 150);

    // Alert: an accent badge tw + 20 wide ending at the area's right edge, growing leftwards beyond the area.
    for (const auto& text : {juce::String("CLIPPING"),
                             juce::String("THE HOST OFFERS A CHANNEL LAYOUT THIS PLUG-IN CANNOT PROCESS")})
    {
        SCOPED_TRACE(text);
        bar.setStatus(text, true);
        image = uitest::render(bar);
        const auto tw = hcui::textWidth(hcui::bodyFont(12.0f, true, 0.08f), text);
        const auto badgeLeft = (float)area.getRight() - tw - 20.0f;
        EXPECT_EQ(uitest::argb(image, area.getRight() - 2, 2), kitAccent.getARGB());
        // The buttons paint over a badge that reaches them: probe where it is not covered (COPY ends at 142).
        const auto copyRight = bar.copyButton.getRight();
        EXPECT_EQ(uitest::argb(image, juce::jmax((int)std::ceil(badgeLeft) + 1, copyRight + 1), 2),
                  kitAccent.getARGB());
        EXPECT_NE(uitest::argb(image, area.getRight() + 1, 2), kitAccent.getARGB());
        if (badgeLeft > (float)copyRight + 2.0f)
        {
            EXPECT_NE(uitest::argb(image, (int)std::floor(badgeLeft) - 1, 2), kitAccent.getARGB());
        }
        // Text in the on-accent colour, inside the badge.
        EXPECT_GT(uitest::countDiffering(image, {(int)std::ceil(badgeLeft), 8, (int)tw, 14}, kitAccent, 60),
                  20);
    }
    EXPECT_LT(area.getRight() -
                  hcui::textWidth(hcui::bodyFont(12.0f, true, 0.08f),
                                  "THE HOST OFFERS A CHANNEL LAYOUT THIS PLUG-IN CANNOT PROCESS") -
                  20.0f,
              (float)area.getX());
    bar.setLookAndFeel(nullptr);
}

TEST(Product, Tidemark)
{
    const auto product = hcui::tidemarkProduct();
    EXPECT_EQ(product.panelColour.getARGB(), 0xFF9D4F39u);
    EXPECT_EQ(product.inkColour.getARGB(), 0xFFF2EEE2u);
    EXPECT_EQ(product.nameLine1, "Tidemark");
    EXPECT_TRUE(product.nameLine2.isEmpty());
    EXPECT_EQ(product.tagline, juce::String::fromUTF8("Loudness \xc2\xb7 BS.1770-4"));
    ASSERT_TRUE(product.drawMark != nullptr);

    juce::Image image(juce::Image::ARGB, 64, 64, true, juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        product.drawMark(g, {0.0f, 0.0f, 64.0f, 64.0f}, juce::Colours::black);
    }
    EXPECT_EQ(uitest::argb(image, 20, 22), 0xFF000000u); // upper line at 0.35 h, to 0.82 w
    EXPECT_EQ(image.getPixelAt(60, 22).getAlpha(), 0);
    EXPECT_EQ(uitest::argb(image, 62, 43), 0xFF000000u); // lower line at 0.68 h, full width
    EXPECT_EQ(uitest::argb(image, 32, 48), 0xFF000000u); // the 12 px dot on it, centred at (32, 43.5)
    EXPECT_EQ(image.getPixelAt(32, 51).getAlpha(), 0);
}

juce::Colour onPanel(int alpha)
{
    return hcui::accent.overlaidWith(hcui::paper.withAlpha((juce::uint8)alpha));
}

// Pixels of the area that differ from the panel colour.
int marks(const juce::Image& image, R area)
{
    return uitest::countDiffering(image, area, hcui::accent, 2);
}

TEST(BrandPanel, FaderAndMarkOnlyAbove330Pixels)
{
    for (int height : {200, 330, 331, 600})
    {
        SCOPED_TRACE(height);
        hcui::BrandPanel panel(hcui::tidemarkProduct());
        panel.setBounds(0, 0, 220, height);
        const auto image = uitest::render(panel);
        const auto tall = height > 330;
        EXPECT_EQ(marks(image, {114, 182, 74, 140}) > 100, tall); // fader
        EXPECT_EQ(marks(image, {22, 208, 64, 64}) > 100, tall);   // mark
        EXPECT_GT(marks(image, {22, height - 34, 120, 16}), 30);  // the maker line, always
        EXPECT_GT(marks(image, {197, 22, 14, 120}), 100);         // the vertical label along the spine
        EXPECT_TRUE(uitest::near(image.getPixelAt(190, height / 2), onPanel(0xD9), 1)); // spine at W - 30
        EXPECT_EQ(uitest::argb(image, 30, 86), hcui::paper.getARGB()); // rule under the family line
    }
    hcui::BrandPanel panel(hcui::tidemarkProduct());
    bool self = true, children = true;
    panel.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self);
    EXPECT_FALSE(children);
}

// The gain text area left of the spine, as the panel should draw it for this text.
juce::Image expectedGainText(const juce::String& text)
{
    juce::Image image(juce::Image::ARGB, 220, 400, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    g.fillAll(hcui::accent);
    g.setColour(hcui::paper.withAlpha((juce::uint8)0xE6));
    g.setFont(hcui::displayFont(12.5f, true, 0.0f));
    g.drawText(text, juce::Rectangle<float>(114.0f, 306.0f, 88.0f, 16.0f), juce::Justification::centredLeft,
               false);
    return image;
}

bool gainTextIs(const juce::Image& panel, const juce::String& text)
{
    const auto expected = expectedGainText(text);
    for (int y = 310; y < 324; ++y)     // below the handle at its lowest (292 + 16 + shadow)
        for (int x = 110; x < 188; ++x) // left of the spine
            if (panel.getPixelAt(x, y) != expected.getPixelAt(x, y))
                return false;
    return true;
}

TEST(BrandPanel, FaderGlidesAndShowsItsSmoothedGain)
{
    const struct
    {
        const char* name;
        std::vector<float> targets;
        const char* text;
        float handleTop;
    } cases[] = {
        {"rest", {}, "0.0 dB", 240.0f},
        {"first call with 20 closes 30 % of the way to +12",
         {20.0f},
         "+3.6 dB",
         188.0f + 104.0f * (8.4f / 24.0f)},
        {"0.048 dB shows no sign", {0.16f}, "0.0 dB", 240.0f},
        {"0.051 dB shows one", {0.17f}, "+0.1 dB", 240.0f},
        {"negative values carry their own sign", {-1.0f}, "-0.3 dB", 240.0f + 104.0f * 0.3f / 24.0f},
        {"settles at the top", std::vector<float>(60, 20.0f), "+12.0 dB", 188.0f},
        {"settles at the bottom", std::vector<float>(60, -30.0f), "-12.0 dB", 292.0f},
    };
    const auto handleBody = onPanel(0xEB);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        hcui::BrandPanel panel(hcui::tidemarkProduct());
        panel.setBounds(0, 0, 220, 400);
        for (auto t : c.targets)
            panel.setFaderGain(t);
        const auto image = uitest::render(panel);
        EXPECT_TRUE(gainTextIs(image, c.text));

        // Handle body rows: from the first row of the handle colour in column 138 (left of the grip).
        int top = -1;
        for (int y = 180; y < 320 && top < 0; ++y)
            if (uitest::near(image.getPixelAt(138, y), handleBody, 6))
                top = y;
        EXPECT_NEAR((float)top, c.handleTop, 1.5f);
    }
}

TEST(BrandPanel, RepaintsOnlyWhenTheFaderMoves)
{
    hcui::BrandPanel panel(hcui::tidemarkProduct());
    panel.setBounds(0, 0, 236, 834);
    const struct
    {
        const char* name;
        std::function<void()> call;
        int repaints;
    } steps[] = {
        {"same target at rest", [&] { panel.setFaderGain(0.0f); }, 0},
        {"a step of 0.003 and a target 0.01 away", [&] { panel.setFaderGain(0.01f); }, 0},
        {"target 0.02 away", [&] { panel.setFaderGain(0.02f); }, 1},
        {"a big move", [&] { panel.setFaderGain(6.0f); }, 1},
        {"compact", [&] { panel.setCompact(true); }, 1},
    };
    for (const auto& step : steps)
    {
        uitest::RepaintCounter counter(panel);
        step.call();
        EXPECT_EQ(counter.count(), step.repaints) << step.name;
    }
}

// A fader move repaints every pixel it changes, over the whole travel, and not the rest of the panel.
TEST(BrandPanel, AFaderMoveRepaintsWhatItChangesOnly)
{
    hcui::BrandPanel panel(hcui::tidemarkProduct());
    panel.setBounds(0, 0, 236, 834);
    for (const float target : {12.0f, -12.0f, 0.3f, 30.0f, -30.0f})
    {
        SCOPED_TRACE(target);
        const auto before = uitest::render(panel);
        std::vector<juce::Rectangle<int>> areas;
        {
            uitest::RepaintCounter counter(panel);
            panel.setFaderGain(target);
            areas = counter.repaintedAreas();
        }
        const auto after = uitest::render(panel);
        juce::RectangleList<int> repainted;
        for (const auto& area : areas)
            repainted.add(area);
        int changed = 0, missed = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                if (before.getPixelAt(x, y).getARGB() != after.getPixelAt(x, y).getARGB())
                {
                    ++changed;
                    missed += repainted.containsPoint({x, y}) ? 0 : 1;
                }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(missed, 0) << "of " << changed << " changed pixels";
        EXPECT_LT(repainted.getBounds().getHeight(), panel.getHeight() / 4);
    }
}

TEST(BrandPanel, CompactNameBlockAndTwoLineNames)
{
    const struct
    {
        bool compact;
        const char* line2;
        int ruleY;
        float taglineTop;
    } cases[] = {
        {false, "", 86, 112.0f + 34.0f * 1.12f + 8.0f},
        {true, "", 74, 92.0f + 27.0f * 1.12f + 8.0f},
        {false, "Pro", 86, 112.0f + 34.0f * 1.12f * 2.0f + 8.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.compact ? "compact" : "full") << " '" << c.line2 << "'");
        auto product = hcui::tidemarkProduct();
        product.nameLine2 = c.line2;
        hcui::BrandPanel panel(std::move(product));
        panel.setBounds(0, 0, 220, 320);
        panel.setCompact(c.compact);
        const auto image = uitest::render(panel);
        EXPECT_EQ(uitest::argb(image, 30, c.ruleY), hcui::paper.getARGB());
        EXPECT_EQ(uitest::argb(image, 30, c.ruleY == 86 ? 74 : 86), hcui::accent.getARGB());
        // The tagline (11.5 px, in a 16 px strip) and nothing in the 14 px above it, below the name.
        const auto top = (int)std::ceil(c.taglineTop);
        EXPECT_GT(marks(image, {22, top, 150, 16}), 40);
        EXPECT_EQ(marks(image, {22, top - 6, 150, 4}), 0);
    }
}
} // namespace
