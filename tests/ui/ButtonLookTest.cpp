// Flat kit buttons and toggles in every role and state, and the other boxes the look-and-feel draws.
#include "UiTestSupport.h"

#include "Hcui.h"

namespace
{
using uitest::argb;

const juce::Colour onAccent{0xFFFFFFFF}; // distinct from paper, so the text colour tells the role apart
// The expected overlays are composited here from the palette: accent at 12 % over paper for the
// mouse over, 22 % for a press.
const juce::Colour hover = hcui::paper.overlaidWith(hcui::accent.withAlpha(0.12f));
const juce::Colour pressed = hcui::paper.overlaidWith(hcui::accent.withAlpha(0.22f));

// The mouse states a case can ask for; setUp translates them to JUCE's button states.
enum class State
{
    normal,
    over,
    down
};

// One row of the table: the role, toggle, enablement and mouse state to put a button in, then the
// fill, outline, text colour and weight it must show.
struct ButtonCase
{
    const char* role; // nullptr: no property
    bool on, enabled;
    State state;
    juce::Colour fill, outline, text;
    bool bold;
};

// GoogleTest's PrintToString picks this up, so a failing case is named in the trace, for example
// "accent on over". A null role is replaced first, because streaming a null character pointer is
// undefined.
std::ostream& operator<<(std::ostream& os, const ButtonCase& c)
{
    return os << (c.role ? c.role : "(none)") << (c.on ? " on" : " off") << (c.enabled ? "" : " disabled")
              << (c.state == State::over   ? " over"
                  : c.state == State::down ? " down"
                                           : "");
}

// No role, "ink" and the unknown "other" must look alike when on. Only "danger" turns bold, and
// only while on, even when disabled. A disabled button keeps its on/off difference in the fill
// alone: rule when on, paper when off.
const ButtonCase buttonCases[] = {
    // role, on, enabled, state, fill, outline, text, bold
    {nullptr, false, true, State::normal, hcui::paper, hcui::ink, hcui::ink, false},
    {nullptr, true, true, State::normal, hcui::ink, hcui::ink, hcui::paper, false},
    {"ink", true, true, State::normal, hcui::ink, hcui::ink, hcui::paper, false},
    {"other", true, true, State::normal, hcui::ink, hcui::ink, hcui::paper, false},
    {"accent", false, true, State::normal, hcui::paper, hcui::ink, hcui::ink, false},
    {"accent", true, true, State::normal, hcui::accent, hcui::accent, onAccent, false},
    {"danger", false, true, State::normal, hcui::paper, hcui::ink, hcui::ink, false},
    {"danger", true, true, State::normal, hcui::accent, hcui::accent, onAccent, true},
    // overlays only while off
    {"ink", false, true, State::over, hover, hcui::ink, hcui::ink, false},
    {"accent", false, true, State::over, hover, hcui::ink, hcui::ink, false},
    {"danger", false, true, State::down, pressed, hcui::ink, hcui::ink, false},
    {"ink", true, true, State::down, hcui::ink, hcui::ink, hcui::paper, false},
    {"accent", true, true, State::over, hcui::accent, hcui::accent, onAccent, false},
    {"danger", true, true, State::down, hcui::accent, hcui::accent, onAccent, true},
    // disabled
    {"ink", false, false, State::normal, hcui::paper, hcui::rule, hcui::inkFaint, false},
    {"ink", true, false, State::normal, hcui::rule, hcui::rule, hcui::inkFaint, false},
    {"accent", true, false, State::normal, hcui::rule, hcui::rule, hcui::inkFaint, false},
    {"danger", true, false, State::normal, hcui::rule, hcui::rule, hcui::inkFaint, true},
    {"danger", false, false, State::normal, hcui::paper, hcui::rule, hcui::inkFaint, false},
};

// Takes the base class so that text and toggle buttons go through identical steps and their images
// can be compared. The look-and-feel is not owned by the button and must outlive it; the tests
// declare it first for that reason.
void setUp(juce::Button& button, const ButtonCase& c, juce::LookAndFeel& laf)
{
    button.setLookAndFeel(&laf);
    button.setBounds(0, 0, 84, 26);
    if (c.role != nullptr)
        button.getProperties().set("hcRole", c.role);
    else
        button.getProperties().remove("hcRole");
    // A juce::ToggleButton toggles on clicks by default and a TextButton does not, so both are
    // brought to the same setting.
    button.setClickingTogglesState(false);
    button.setToggleState(c.on, juce::dontSendNotification);
    button.setEnabled(c.enabled);
    // Set last, because a change of enablement makes JUCE work out the button state again from the
    // real mouse.
    button.setState(c.state == State::over   ? juce::Button::buttonOver
                    : c.state == State::down ? juce::Button::buttonDown
                                             : juce::Button::buttonNormal);
}

// The button as the case expects it: its background, then its text in the expected colour and face.
juce::Image expectedText(juce::Button& button, const ButtonCase& c, bool bold)
{
    // Starts from the real rendering, so the outline and edge pixels are equal by construction and
    // a comparison with this image judges only the text area.
    auto image = uitest::render(button);
    // Using the case's own colour here could make the exact image comparison fail over a single
    // rounding step in an overlay.
    const auto fill = image.getPixelAt(3, 3); // checked against the case on its own, within rounding
    juce::Graphics g(image);
    g.reduceClipRegion(3, 3, 78, 20); // the pixels no outline touches
    g.setColour(fill);
    g.fillRect(3, 3, 78, 20);
    g.setColour(c.text);
    g.setFont(hcui::displayFont(13.5f, bold, 0.06f));
    // Laid out over the full button height with 4 px free at each side, so the centring matches
    // the button's; the clip above only limits which pixels change.
    g.drawFittedText(button.getButtonText(), juce::Rectangle<int>(4, 0, 76, 26), juce::Justification::centred,
                     1);
    return image;
}

// Checks each case from the outside in: fill at two opposite corners of the inner area, outline on
// its fully covered pixels, partly covered edges, then the text pixel by pixel. A toggle button
// put in the same state must give the identical image.
TEST(Buttons, FillOutlineAndTextForEveryRoleAndState)
{
    hcui::LookAndFeel laf(hcui::accent, onAccent);
    for (const auto& c : buttonCases)
    {
        SCOPED_TRACE(::testing::PrintToString(c));
        juce::TextButton button("BYPASS");
        setUp(button, c, laf);
        const auto image = uitest::render(button);

        EXPECT_TRUE(uitest::near(image.getPixelAt(3, 3), c.fill, 1))
            << image.getPixelAt(3, 3).toDisplayString(true);
        // The last pixel of the inner area: 3 + 78 - 1 = 80 and 3 + 20 - 1 = 22.
        EXPECT_TRUE(uitest::near(image.getPixelAt(80, 22), c.fill, 1));
        // 1.4 px outline from 0.7 px to 2.1 px: pixel 1 is all outline, pixel 0 only partly painted.
        EXPECT_EQ(argb(image, 1, 13), c.outline.getARGB());
        // The far sides mirror the near ones: with a height of 26 the stroke runs from 23.9 to
        // 25.3, so row 24 is fully covered, and with a width of 84 so is column 82.
        EXPECT_EQ(argb(image, 42, 24), c.outline.getARGB());
        EXPECT_EQ(argb(image, 82, 13), c.outline.getARGB());
        for (auto edge : {juce::Point<int>(0, 13), juce::Point<int>(83, 13), juce::Point<int>(42, 0),
                          juce::Point<int>(42, 25)})
        {
            // The stroke covers 0.3 of an edge pixel, an alpha of about 77 of 255. The limit of
            // 160 leaves room for antialiasing but still catches an outline drawn right up to the
            // edge.
            const auto alpha = image.getPixelAt(edge.x, edge.y).getAlpha();
            EXPECT_GT(alpha, 0);
            EXPECT_LT(alpha, 160) << "edge pixel " << edge.toString();
        }

        // Text: exactly the expected colour and face; the other weight would differ.
        EXPECT_TRUE(uitest::sameImages(image, expectedText(button, c, c.bold)));
        // Without this check, the one above could pass even if the weight made no visible
        // difference.
        EXPECT_FALSE(uitest::sameImages(image, expectedText(button, c, !c.bold)));

        // A toggle button looks exactly like the text button: no tick box.
        juce::ToggleButton toggle("BYPASS");
        setUp(toggle, c, laf);
        EXPECT_TRUE(uitest::sameImages(image, uitest::render(toggle)));
    }
}

TEST(Buttons, TextButtonFontIgnoresHeight)
{
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);
    juce::TextButton button("A");
    for (int h : {12, 26, 60})
    {
        // A font scaled to the button would change between heights 12 and 60; the height must stay
        // 13.5 for each.
        const auto font = laf.getTextButtonFont(button, h);
        EXPECT_FLOAT_EQ(font.getHeight(), 13.5f);
        EXPECT_EQ(uitest::faceName(font), "Space Grotesk Medium");
    }
}

TEST(Boxes, ComboBoxPopupAndTooltip)
{
    hcui::LookAndFeel laf(hcui::accent, hcui::paper);

    juce::ComboBox box;
    box.setLookAndFeel(&laf);
    box.setBounds(0, 0, 200, 28);
    box.addItem("EBU R128 -23", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    const auto image = uitest::render(box);
    EXPECT_EQ(argb(image, 1, 14), hcui::ink.getARGB()); // outline while unfocused
    EXPECT_EQ(argb(image, 198, 14), hcui::ink.getARGB());
    EXPECT_EQ(argb(image, 4, 4), hcui::paper.getARGB());
    EXPECT_EQ(argb(image, 182, 12), hcui::ink.getARGB());   // inside the arrow (177.5 ... 186.5 at y 11.5)
    EXPECT_EQ(argb(image, 182, 18), hcui::paper.getARGB()); // below its tip at y 17
    // Partly covered like the edge pixels of the buttons, so the box outline is inset in the same
    // way.
    EXPECT_LT(image.getPixelAt(0, 14).getAlpha(), 160);

    // The box shows its text in a child label. The assertion stops the test here if the cast
    // fails, since the lines below dereference the pointer.
    auto* label = dynamic_cast<juce::Label*>(box.getChildComponent(0));
    ASSERT_NE(label, nullptr);
    // The label ends at x = 8 + 166 = 174, clear of the arrow that starts at 177.5.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(8, 1, 166, 26));
    EXPECT_EQ(uitest::faceName(label->getFont()), "Noto Sans JP Regular");
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 14.5f);
    EXPECT_FLOAT_EQ(laf.getPopupMenuFont().getHeight(), 14.5f);

    // Drawn straight into a software image, as no menu window is opened. The inner scope ends the
    // Graphics before the pixels are read.
    juce::Image popup(juce::Image::ARGB, 120, 80, true, juce::SoftwareImageType());
    {
        juce::Graphics g(popup);
        laf.drawPopupMenuBackground(g, 120, 80);
    }
    // Unlike the box, the popup has its outline on the outermost pixel, fully opaque, with paper
    // from pixel 1 on.
    EXPECT_EQ(argb(popup, 0, 40), hcui::ink.getARGB());
    EXPECT_EQ(argb(popup, 119, 40), hcui::ink.getARGB());
    EXPECT_EQ(argb(popup, 1, 40), hcui::paper.getARGB());

    juce::Image tip(juce::Image::ARGB, 200, 30, true, juce::SoftwareImageType());
    {
        juce::Graphics g(tip);
        laf.drawTooltip(g, "Max Boost", 200, 30);
    }
    // Two opposite corners are solid ink, so the background fills the whole rectangle with no
    // rounding or border of another colour.
    EXPECT_EQ(argb(tip, 0, 0), hcui::ink.getARGB());
    EXPECT_EQ(argb(tip, 199, 29), hcui::ink.getARGB());
    EXPECT_GT(uitest::countDiffering(tip, {8, 4, 60, 22}, hcui::ink, 40), 10); // paper text at the left
    // Nothing but background from x = 120 on: the short text must be left-aligned, not centred or
    // stretched.
    EXPECT_EQ(uitest::countDiffering(tip, {120, 0, 80, 30}, hcui::ink), 0);
}

// Follows the binding both ways: a toggle writes the parameter, and a parameter change moves the
// toggle. The processor is declared first so that it outlives the toggles attached to its tree.
TEST(Toggles, BoundToTheParameterWithItsRole)
{
    uitest::TreeProcessor processor;
    hcui::Toggle bypass(processor.parameters, "bypass", "BYPASS", "danger");
    EXPECT_EQ(hcui::roleOf(bypass), "danger");
    EXPECT_FALSE(bypass.getToggleState());

    uitest::GestureCounter gestures(processor.parameter("bypass"));
    bypass.setToggleState(true, juce::sendNotificationSync); // what a click does
    EXPECT_EQ(processor.value("bypass"), 1.0f);
    // One click must be exactly one gesture, with its begin and end paired, so that a host sees a
    // single complete edit.
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);

    processor.set("bypass", 0.0f); // automation
    EXPECT_FALSE(bypass.getToggleState());

    // An unknown ID still toggles, and changes nothing.
    hcui::Toggle loose(processor.parameters, "nothing", "X", "ink");
    // With no parameter behind it, the button keeps its own state, and bypass must still be at the
    // 0 set above.
    loose.setToggleState(true, juce::sendNotificationSync);
    EXPECT_TRUE(loose.getToggleState());
    EXPECT_EQ(processor.value("bypass"), 0.0f);
}
} // namespace
