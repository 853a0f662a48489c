// The rotary knob face, the fine drag and the parameter binding of hcui::Knob.
#include "UiTestSupport.h"

#include "Hcui.h"

#include <cmath>

namespace
{
// The travel is 270 degrees: 3.926991 is 1.25 pi (225 degrees clockwise from 12 o'clock) and
// 8.63938 is 2.75 pi (495 degrees). The end angle stays above 2 pi instead of wrapping, so an
// angle along the travel is a plain linear blend of the two. The face tests pass these angles in,
// and the binding test checks that the knob sets the same ones.
constexpr float startAngle = 3.926991f;
constexpr float endAngle = 8.63938f;
const juce::Colour disabledPointer{0xFF8F8A7E};

// The knob face alone, drawn at area into a square transparent image.
juce::Image drawFace(hcui::LookAndFeel& laf, juce::Slider& slider, juce::Rectangle<int> area, int imageSize,
                     float p)
{
    // The image starts cleared, so whatever the face leaves uncovered stays transparent and can be
    // told apart from the drawing. The software image type uses JUCE's own renderer instead of the
    // platform's, which makes exact colour comparisons possible.
    juce::Image image(juce::Image::ARGB, imageSize, imageSize, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    laf.drawRotarySlider(g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), p, startAngle,
                         endAngle, slider);
    return image;
}

// True when a pixel of exactly this colour lies within one pixel of (x, y).
bool colourNear(const juce::Image& image, float x, float y, juce::Colour colour)
{
    // The 3 x 3 search absorbs rounding of the computed point. The colour itself must match
    // exactly, so blended edge pixels don't count; the feature has to be wide enough to own at
    // least one fully covered pixel.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getPixelAt((int)std::floor(x) + dx, (int)std::floor(y) + dy) == colour)
                return true;
    return false;
}

TEST(KnobFace, ScaleFloorCapAndCentre)
{
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    juce::Slider slider;
    // The opaque body disc has radius 17.9 s, with s = min(w - 4, h - 4) / 55 held within [0.4, 1].
    const struct
    {
        // The areas start away from the image corner because the floor-size disc outgrows the
        // smallest of them: at scale 0.4 its radius is 7.16, so around (42, 42) it reaches from
        // about 35 to 49, well outside a 4 px area.
        juce::Rectangle<int> area;
        float scale, cx, cy;
    } cases[] = {
        {{40, 40, 4, 4}, 0.4f, 42.0f, 42.0f}, // no room at all: floor size around (x + 2, y + 2)
        {{40, 40, 0, 0}, 0.4f, 42.0f, 42.0f},
        {{20, 30, 25, 60}, 0.4f, 32.5f, 60.0f}, // narrower than 26 px
        {{10, 10, 40, 40}, 36.0f / 55.0f, 30.0f, 30.0f},
        {{10, 10, 59, 59}, 1.0f, 39.5f, 39.5f}, // the design size
        {{0, 0, 100, 80}, 1.0f, 50.0f, 40.0f},  // never scaled up
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.area.toString());
        // The value 0 keeps the value arc out of the picture. The expected diameters run from 14.3
        // px at the floor, through 23.4 px for the 40 px area (36 / 55), to 35.8 px at full scale.
        const auto body = uitest::opaqueBounds(drawFace(laf, slider, c.area, 110, 0.0f), 128).toFloat();
        EXPECT_NEAR(body.getWidth(), 2.0f * 17.9f * c.scale, 1.6f);
        EXPECT_NEAR(body.getHeight(), 2.0f * 17.9f * c.scale, 1.6f);
        EXPECT_NEAR(body.getCentreX(), c.cx, 0.8f);
        EXPECT_NEAR(body.getCentreY(), c.cy, 0.8f);
    }
}

TEST(KnobFace, PointerFollowsTheValueAndTheArcStartsAtTheMinimum)
{
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    const auto tones = hcui::knobTones(hcui::accent);
    // A 59 px area gives (59 - 4) / 55 = 1, so the radii below are in plain pixels with no
    // scaling.
    const float c = 29.5f; // centre of a 59 px area at full scale

    for (bool enabled : {true, false})
    {
        juce::Slider slider;
        slider.setEnabled(enabled);
        // Disabling the slider changes both colours: the pointer leaves the accent's tones for a
        // fixed grey, while the arc moves from tone 6 to tone 7.
        const auto pointer = enabled ? tones[5] : disabledPointer;
        const auto arc = enabled ? tones[6] : tones[7];
        for (float p : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        {
            SCOPED_TRACE(::testing::Message() << "p " << p << (enabled ? "" : " disabled"));
            const auto image = drawFace(laf, slider, {0, 0, 59, 59}, 59, p);
            // JUCE angles: 0 at 12 o'clock, clockwise; the pointer runs from radius 2.2 to 11.4.
            const auto theta = startAngle + p * (endAngle - startAngle);
            // Sine goes to x and minus cosine to y because angle 0 points up and y grows
            // downwards. At p = 0.5 theta is 2 pi, so radius 7 lands on (29.5, 22.5), straight
            // above the centre.
            const auto at = [&](float radius, float angle)
            { return juce::Point<float>(c + radius * std::sin(angle), c - radius * std::cos(angle)); };
            const auto onPointer = at(7.0f, theta);
            const auto opposite = at(7.0f, theta + juce::MathConstants<float>::pi);
            EXPECT_TRUE(colourNear(image, onPointer.x, onPointer.y, pointer));
            // The opposite point shows that the pointer is a one-sided hand and not a line through
            // the centre, and that its angle is not half a turn out.
            EXPECT_FALSE(colourNear(image, opposite.x, opposite.y, pointer));

            // The value arc (radius 21) covers the travel up to the value, and nothing at p = 0.
            int arcPixels = 0;
            for (int y = 0; y < 59; ++y)
                for (int x = 0; x < 59; ++x)
                    arcPixels += image.getPixelAt(x, y) == arc ? 1 : 0;
            if (p == 0.0f)
            {
                // An exact zero also shows that no other part of the face uses the arc's colour,
                // which the pixel counts for the other values rely on.
                EXPECT_EQ(arcPixels, 0);
            }
            else
            {
                // The full arc is about 21 x 4.71 = 99 px long, so a bound of 40 p leaves room for
                // edge pixels blended to other colours while still growing with the value.
                EXPECT_GT(arcPixels, (int)(40 * p));
            }
            // 9 o'clock lies at 1/6 of the travel, 3 o'clock at 5/6.
            EXPECT_EQ(image.getPixelAt(8, 29) == arc, p > 0.17f);
            EXPECT_EQ(image.getPixelAt(50, 29) == arc, p > 0.84f);
        }
    }
}

TEST(Knob, BindsToTheParameter)
{
    uitest::TreeProcessor processor;
    hcui::Knob knob(processor.parameters, "ceiling", "TP Ceiling", "dBTP");
    auto& s = knob.slider;
    EXPECT_EQ(knob.name, "TP Ceiling");
    EXPECT_EQ(s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_DOUBLE_EQ(s.getMinimum(), -6.0);
    // The parameter holds floats, and -0.1 has no exact float form, so this needs a tolerance; -6
    // and -1 are exact and can be compared directly.
    EXPECT_NEAR(s.getMaximum(), -0.1, 1e-6);
    EXPECT_DOUBLE_EQ(s.getValue(), -1.0);
    EXPECT_EQ(s.getTextFromValue(s.getValue()), "-1.0 dBTP");
    // The tooltip opens with a longer name than the caption given to the constructor, so the two
    // texts are separate.
    EXPECT_EQ(s.getTooltip(),
              "True Peak Ceiling  |  Shift+drag: fine   Click value: type   Double-click: default");
    EXPECT_FLOAT_EQ(s.getRotaryParameters().startAngleRadians, startAngle);
    EXPECT_FLOAT_EQ(s.getRotaryParameters().endAngleRadians, endAngle);
    EXPECT_TRUE(s.getRotaryParameters().stopAtEnd);
    // This is the drag distance in pixels for the whole travel; the drag tests below depend on it,
    // since 22 px must be a tenth of the range.
    EXPECT_EQ(s.getMouseDragSensitivity(), 220);
    EXPECT_TRUE(s.isTextBoxEditable());
    EXPECT_TRUE(s.isScrollWheelEnabled());

    // Typed text is read with or without the unit.
    EXPECT_DOUBLE_EQ(s.getValueFromText("-2.5 dBTP"), -2.5);
    EXPECT_DOUBLE_EQ(s.getValueFromText("-3"), -3.0);

    processor.set("ceiling", -4.2f); // automation reaches the slider
    EXPECT_NEAR(s.getValue(), -4.2, 1e-6);

    // With an empty unit the text ends at the number, with no trailing space.
    hcui::Knob plain(processor.parameters, "maxBoost", "Max Boost", "");
    EXPECT_EQ(plain.slider.getTextFromValue(plain.slider.getValue()), "12.0");
}

TEST(Knob, DoubleClickSetsTheDefaultSnappedToTheStep)
{
    uitest::TreeProcessor processor;
    const struct
    {
        const char* id;
        float moved;
        // For offStep, 3.3 / 0.5 = 6.6 rounds to 7 steps, hence 3.5.
        double expected;
    } cases[] = {
        {"maxBoost", 3.0f, 12.0},
        {"levelerTime", 7.0f, 1.5}, // skewed: the default survives the round trip through its normalised form
        {"offStep", 8.0f, 3.5},     // default 3.3 off its 0.5 step
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        hcui::Knob knob(processor.parameters, c.id, "K", "");
        knob.setBounds(0, 0, 96, 110);
        EXPECT_TRUE(knob.slider.isDoubleClickReturnEnabled());
        // The comparison is exact on purpose: a default that came back from its normalised form as
        // something like 1.4999999 would fail here.
        EXPECT_EQ(knob.slider.getDoubleClickReturnValue(), c.expected);

        // The parameter is first moved off its default so that the double-click has something to
        // change. The counter is created after that, so it sees only the double-click's own
        // gesture.
        processor.set(c.id, c.moved);
        uitest::GestureCounter gestures(processor.parameter(c.id));
        knob.slider.mouseDoubleClick(uitest::mouseEvent(knob.slider, {40, 40}, {40, 40}, {}, 2));
        EXPECT_NEAR(processor.value(c.id), c.expected, 1e-5);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }
}

// Drags the knob's slider from (40, 40) by (dx, dy), with Shift held at the press and at the drag as asked.
void drag(hcui::Slider& slider, float dx, float dy, bool shiftAtPress,
          std::initializer_list<bool> shiftPerDrag)
{
    const juce::Point<float> press(40, 40);
    const auto mods = [](bool shift)
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier |
                                  (shift ? juce::ModifierKeys::shiftModifier : 0));
    };
    slider.mouseDown(uitest::mouseEvent(slider, press, press, mods(shiftAtPress)));
    // Each event goes to the same end point and only the Shift state differs. A second event
    // therefore adds no distance, and any change it makes comes from Shift alone.
    for (bool shift : shiftPerDrag)
        slider.mouseDrag(uitest::mouseEvent(slider, press + juce::Point<float>(dx, dy), press, mods(shift)));
    // Shift is up at the release in every case, so a fine drag must keep its value when the button
    // is let go.
    slider.mouseUp(uitest::mouseEvent(slider, press + juce::Point<float>(dx, dy), press, mods(false)));
}

TEST(Knob, ShiftDragMovesOneSixthAsFar)
{
    uitest::TreeProcessor processor;
    hcui::Knob knob(processor.parameters, "maxBoost", "Max Boost", "dB");
    // The bounds put the press point (40, 40) inside the slider, above its text box.
    knob.setBounds(0, 0, 96, 110);
    // 0 ... 24 dB, from 12: a 22 px drag is 0.1 of the travel (2.4 dB), with Shift 1/60 (0.4 dB).
    const struct
    {
        const char* name;
        float dx, dy;
        bool shiftAtPress;
        std::initializer_list<bool> shiftPerDrag;
        // Rightward and upward movement add up: (-11, 11) counts as -22 px, giving 12 - 2.4 = 9.6.
        // In the mid-drag cases the whole distance from the press is worth what the latest Shift
        // state says: releasing Shift gives the full 14.4, and pressing it pulls the value back to
        // 12.4.
        float expected;
    } cases[] = {
        {"right", 22.0f, 0.0f, false, {false}, 14.4f},
        {"up", 0.0f, -22.0f, false, {false}, 14.4f},
        {"left and down", -11.0f, 11.0f, false, {false}, 9.6f},
        {"shift right", 22.0f, 0.0f, true, {true}, 12.4f},
        {"shift up", 0.0f, -22.0f, true, {true, true}, 12.4f},
        {"shift released mid-drag", 22.0f, 0.0f, true, {true, false}, 14.4f},
        {"shift pressed mid-drag", 22.0f, 0.0f, false, {false, true}, 12.4f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The knob and processor are shared by the cases, so each one has to start again from 12.
        processor.set("maxBoost", 12.0f);
        uitest::GestureCounter gestures(processor.parameter("maxBoost"));
        drag(knob.slider, c.dx, c.dy, c.shiftAtPress, c.shiftPerDrag);
        // The tolerance is small against the 2 dB between the normal and the fine result, so the
        // two cannot be confused.
        EXPECT_NEAR(processor.value("maxBoost"), c.expected, 0.051f);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }
}

TEST(Knob, MissingParameterGivesAFreeKnobThatStillDrawsAndDrags)
{
    uitest::TreeProcessor processor;
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    hcui::Knob knob(processor.parameters, "noSuchParameter", "Loose", "dB");
    knob.setLookAndFeel(&laf);
    knob.setBounds(0, 0, 96, 110);
    auto& s = knob.slider;
    EXPECT_DOUBLE_EQ(s.getMinimum(), 0.0);
    EXPECT_DOUBLE_EQ(s.getMaximum(), 10.0);
    EXPECT_TRUE(s.getTooltip().isEmpty());
    EXPECT_FALSE(s.isDoubleClickReturnEnabled());

    drag(s, 22.0f, 0.0f, false, {false});
    // The free range is 0 to 10 and the value starts at 0, so a tenth of the travel gives 1.0.
    EXPECT_NEAR(s.getValue(), 1.0, 1e-6);

    const auto image = uitest::render(knob);
    // The 69 rows are the slider's 91 less its 22 px text box. The full-size body disc alone
    // covers about 1000 pixels, so 500 cannot be reached by a stray line.
    EXPECT_GT(uitest::countDiffering(image, {0, 0, 96, 69}, juce::Colour(0x00000000)), 500); // the face
    // A component doesn't own its look-and-feel, so the knob is detached before the locals are
    // destroyed.
    knob.setLookAndFeel(nullptr);
}

TEST(Knob, LayoutLeavesTheNameStripBelowTheSlider)
{
    uitest::TreeProcessor processor;
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    const struct
    {
        // The slider gets the height less 19 px, and never less than zero: 110 gives 91, 40 gives
        // 21, and both 19 and 12 give 0.
        int w, h, sliderHeight;
    } cases[] = {{96, 110, 91}, {80, 40, 21}, {60, 19, 0}, {60, 12, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        hcui::Knob knob(processor.parameters, "targetLufs", "Custom Target", "LUFS");
        knob.setLookAndFeel(&laf);
        knob.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(knob.slider.getBounds(), juce::Rectangle<int>(0, 0, c.w, c.sliderHeight));
        EXPECT_EQ(knob.slider.getTextBoxWidth(), c.w);
        EXPECT_EQ(knob.slider.getTextBoxHeight(), 22);

        // The name is drawn in inkSoft in the bottom strip.
        const auto image = uitest::render(knob);
        // At height 110 the strip is rows 92 to 109, one row below the slider's last. A knob
        // shorter than 18 px gives the whole of its height to the name.
        const auto m = juce::jmin(c.h, 18);
        int namePixels = 0;
        for (int y = c.h - m; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                const auto pixel = image.getPixelAt(x, y);
                // Edges of the letters are partly transparent, so a pixel counts by its colour
                // with the alpha taken out, provided it is opaque enough for that colour to be
                // reliable.
                namePixels +=
                    pixel.getAlpha() > 100 && uitest::near(pixel.withAlpha(1.0f), hcui::inkSoft, 6) ? 1 : 0;
            }
        EXPECT_GT(namePixels, 5);
        knob.setLookAndFeel(nullptr);
    }
}
} // namespace

namespace
{
TEST(Knob, ValueTextTakesTheKitLookWhicheverIsSetFirst)
{
    uitest::TreeProcessor processor;
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    for (bool lookFirst : {true, false})
    {
        SCOPED_TRACE(lookFirst ? "look-and-feel set before the knob is added" : "set after");
        juce::Component parent;
        hcui::Knob knob(processor.parameters, "maxBoost", "Max Boost", "dB");
        knob.setBounds(0, 0, 96, 110);
        if (lookFirst)
            parent.setLookAndFeel(&laf);
        parent.addAndMakeVisible(knob);
        if (!lookFirst)
            parent.setLookAndFeel(&laf);

        // The slider rebuilds its text box when its look-and-feel changes, so the label is looked
        // up only after both steps are done. A pointer taken earlier could dangle.
        juce::Label* label = nullptr;
        for (auto* child : knob.slider.getChildren())
            if (auto* l = dynamic_cast<juce::Label*>(child))
                label = l;
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), "12.0 dB");
        EXPECT_EQ(uitest::faceName(label->getFont()), "Space Grotesk Medium");
        EXPECT_FLOAT_EQ(label->getFont().getHeight(), 15.5f);
        EXPECT_EQ(label->getJustificationType(), juce::Justification::centred);
        const struct
        {
            int id;
            juce::uint32 argb;
        } colours[] = {{juce::Label::textColourId, hcui::ink.getARGB()},
                       {juce::Label::backgroundColourId, 0},
                       {juce::Label::outlineColourId, 0},
                       {juce::Label::backgroundWhenEditingColourId, hcui::paper.getARGB()},
                       {juce::Label::outlineWhenEditingColourId, hcui::accent.getARGB()},
                       {juce::Label::textWhenEditingColourId, hcui::ink.getARGB()}};
        // An expected value of 0 is fully transparent: at rest the label shows neither box nor
        // outline, and both appear only while it is being edited.
        for (const auto& c : colours)
            EXPECT_EQ(label->findColour(c.id).getARGB(), c.argb) << "colour id 0x" << std::hex << c.id;
        // This is what makes the tooltip's "Click value: type" hold.
        EXPECT_TRUE(label->isEditableOnSingleClick());
        // The look-and-feel outlives each pass's parent, and is detached before that parent goes.
        parent.setLookAndFeel(nullptr);
    }
}
} // namespace
