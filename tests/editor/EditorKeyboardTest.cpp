// The window without a mouse: Tab order of each form, keys on knobs, buttons and segment rows (each change
// one gesture for the host), and a focus ring that shows only while the keyboard is in use.
#include "EditorTestSupport.h"
#include "HostWindow.h"

namespace
{
using editortest::deliverMessages;
using editortest::GestureCounter;
using editortest::HostWindow;
using juce::KeyPress;
using juce::ModifierKeys;

const ModifierKeys shift(ModifierKeys::shiftModifier);

struct EditorKeyboard : editortest::EditorFixture
{
    EditorKeyboard()
    {
        window = std::make_unique<HostWindow>(*editor);
        // The host gives the plug-in's window focus: the editor takes it.
        editor->grabKeyboardFocus();
        deliverMessages();
    }
    ~EditorKeyboard() override { window.reset(); }

    bool press(int keyCode, ModifierKeys mods = {})
    {
        const auto used = window->press(keyCode, mods);
        deliverMessages();
        return used;
    }

    // The title of the control with keyboard focus; a segment row's title for its segments.
    juce::String focusedTitle()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "(nothing)";
        auto* handler = focused->getAccessibilityHandler();
        if (handler == nullptr)
            return "(no handler)";
        if (handler->getRole() == juce::AccessibilityRole::radioButton)
            return handler->getParent()->getTitle() + " " + handler->getTitle();
        return handler->getTitle();
    }

    void tabTo(const juce::String& title)
    {
        for (int i = 0; i < 30 && focusedTitle() != title; ++i)
            press(KeyPress::tabKey);
        ASSERT_EQ(focusedTitle(), title);
    }

    juce::RangedAudioParameter& parameterObject(const juce::String& id)
    {
        return *processor->parameters.getParameter(id);
    }

    std::unique_ptr<HostWindow> window;
};

TEST_F(EditorKeyboard, TabOrderOfEachForm)
{
    const juce::StringArray compact{"Standard Preset",
                                    "A",
                                    "B",
                                    "COPY",
                                    "BYPASS",
                                    "DETAIL",
                                    "RESET METERS",
                                    "Content Profile Universal",
                                    "LEVELER",
                                    "LIMITER",
                                    "DE-CLIP",
                                    "TP Ceiling",
                                    "BINAURAL GUARD"};
    const juce::StringArray detailed{"Standard Preset",
                                     "A",
                                     "B",
                                     "COPY",
                                     "BYPASS",
                                     "COMPACT",
                                     "RESET METERS",
                                     "Content Profile Universal",
                                     "LEVELER",
                                     "LIMITER",
                                     "DE-CLIP",
                                     "TP Ceiling",
                                     "Custom Target",
                                     "Leveler Time",
                                     "Max Boost",
                                     "Max Cut",
                                     "Mode Transparent",
                                     "Detection Peak",
                                     "BINAURAL GUARD",
                                     "Binaural Limit"};
    for (const auto* order : {&compact, &detailed})
    {
        editor->setExpanded(order == &detailed);
        editor->grabKeyboardFocus();
        juce::StringArray forwards, backwards;
        for (int i = 0; i < order->size(); ++i)
        {
            press(KeyPress::tabKey);
            forwards.add(focusedTitle());
        }
        EXPECT_EQ(forwards, *order);
        std::cout << (order == &detailed ? "Detailed" : "Compact")
                  << " Tab order: " << forwards.joinIntoString(", ") << "\n";

        // Both ends wrap; Shift+Tab walks the same order backwards.
        press(KeyPress::tabKey);
        EXPECT_EQ(focusedTitle(), order->getReference(0));
        for (int i = 0; i < order->size(); ++i)
        {
            press(KeyPress::tabKey, shift);
            backwards.insert(0, focusedTitle());
        }
        EXPECT_EQ(backwards, *order);
    }
}

TEST_F(EditorKeyboard, KeysStepAKnobOneGestureEach)
{
    editor->setExpanded(true);
    tabTo("Custom Target");
    const struct
    {
        const char* id;
        int key;
        ModifierKeys mods;
        float expected;
        int gestures;
    } steps[] = {
        {"targetLufs", KeyPress::upKey, {}, -22.0f, 1},    // a step: ten of the parameter's 0.1
        {"targetLufs", KeyPress::upKey, shift, -21.9f, 1}, // the fine step: the parameter's own
        {"targetLufs", KeyPress::rightKey, {}, -20.9f, 1},
        {"targetLufs", KeyPress::downKey, shift, -21.0f, 1},
        {"targetLufs", KeyPress::leftKey, {}, -22.0f, 1},
        {"targetLufs", KeyPress::pageUpKey, {}, -12.0f, 1}, // ten steps
        {"targetLufs", KeyPress::pageDownKey, {}, -22.0f, 1},
        {"targetLufs", KeyPress::endKey, {}, -6.0f, 1},
        {"targetLufs", KeyPress::upKey, {}, -6.0f, 0},      // the end holds, with no gesture
        {"targetLufs", KeyPress::deleteKey, {}, -23.0f, 1}, // the default
        {"targetLufs", KeyPress::homeKey, {}, -36.0f, 1},
        {"targetLufs", KeyPress::backspaceKey, {}, -23.0f, 1},
        {"levelerTime", KeyPress::tabKey, {}, 1.5f, 0}, // on to Leveler Time (skewed, 0.01 s)
        {"levelerTime", KeyPress::upKey, {}, 1.6f, 1},
        {"levelerTime", KeyPress::upKey, shift, 1.61f, 1},
        {"levelerTime", KeyPress::pageDownKey, {}, 0.61f, 1},
        {"levelerTime", KeyPress::downKey, {}, 0.51f, 1},
        {"levelerTime", KeyPress::homeKey, {}, 0.2f, 1},
        {"levelerTime", KeyPress::endKey, {}, 10.0f, 1},
        {"levelerTime", KeyPress::deleteKey, {}, 1.5f, 1},
    };
    for (const auto& s : steps)
    {
        GestureCounter gestures(parameterObject(s.id));
        EXPECT_TRUE(press(s.key, s.mods));
        EXPECT_NEAR(parameter(s.id), s.expected, 1e-4) << s.id << " key " << s.key;
        EXPECT_EQ(gestures.begins, s.gestures) << s.id << " key " << s.key;
        EXPECT_EQ(gestures.ends, s.gestures) << s.id << " key " << s.key;
    }
    EXPECT_EQ(
        editor->timeKnob.slider.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(),
        "1.50 s");

    // Keys with Ctrl or Alt are left to the host.
    for (const auto mods :
         {ModifierKeys(ModifierKeys::ctrlModifier), ModifierKeys(ModifierKeys::altModifier)})
    {
        EXPECT_FALSE(press(KeyPress::upKey, mods));
        EXPECT_FLOAT_EQ(parameter("levelerTime"), 1.5f);
    }
}

TEST_F(EditorKeyboard, SpaceAndReturnPressTheFocusedButton)
{
    tabTo("LEVELER");
    for (const auto& [key, expected] :
         {std::pair{(int)KeyPress::spaceKey, 0.0f}, {(int)KeyPress::returnKey, 1.0f}})
    {
        GestureCounter gestures(parameterObject("levelerOn"));
        EXPECT_TRUE(press(key));
        EXPECT_FLOAT_EQ(parameter("levelerOn"), expected);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }

    // Shift+Space is not a press.
    EXPECT_FALSE(press(KeyPress::spaceKey, shift));
    EXPECT_FLOAT_EQ(parameter("levelerOn"), 1.0f);

    tabTo("B");
    press(KeyPress::spaceKey);
    EXPECT_EQ(processor->slots.getActive(), 1);
    EXPECT_TRUE(editor->topBar.slotB.getToggleState());
    tabTo("DETAIL");
    press(KeyPress::returnKey);
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_EQ(focusedTitle(), "COMPACT"); // focus stays on the button, which now reads COMPACT
}

TEST_F(EditorKeyboard, ArrowsMoveWithinAChoiceSegment)
{
    tabTo("Content Profile Universal");
    const struct
    {
        int key;
        float profile;
        const char* focused;
        int gestures;
    } steps[] = {
        {KeyPress::leftKey, 3.0f, "Content Profile Music", 1},
        {KeyPress::upKey, 2.0f, "Content Profile Broadcast", 1},
        {KeyPress::homeKey, 0.0f, "Content Profile Live", 1},
        {KeyPress::leftKey, 0.0f, "Content Profile Live", 0}, // the first end holds
        {KeyPress::downKey, 1.0f, "Content Profile Speech", 1},
        {KeyPress::endKey, 4.0f, "Content Profile Universal", 1},
        {KeyPress::rightKey, 4.0f, "Content Profile Universal", 0},
    };
    for (const auto& s : steps)
    {
        GestureCounter gestures(parameterObject("profile"));
        EXPECT_TRUE(press(s.key));
        EXPECT_FLOAT_EQ(parameter("profile"), s.profile) << s.focused;
        EXPECT_EQ(focusedTitle(), s.focused);
        EXPECT_EQ(gestures.begins, s.gestures) << s.focused;
        EXPECT_EQ(gestures.ends, s.gestures) << s.focused;
    }

    // The row is one stop: Tab leaves it for the next control, Shift+Tab comes back to the lit segment.
    press(KeyPress::tabKey);
    EXPECT_EQ(focusedTitle(), "LEVELER");
    setParameter("profile", 1.0f); // the host moves it meanwhile
    press(KeyPress::tabKey, shift);
    EXPECT_EQ(focusedTitle(), "Content Profile Speech");
}

TEST_F(EditorKeyboard, FocusRingOnlyWhileTheKeyboardIsInUse)
{
    editor->timerCallback();
    const auto untouched = editortest::render(*editor);
    auto& ring = editor->focusRing;
    EXPECT_FALSE(ring.isVisible()); // focus on the window itself, no key yet

    // unchangedFrom: a picture of the window whose control area must look the same under the ring.
    const auto expectRingAround = [&](juce::Component& control, const juce::Image* unchangedFrom)
    {
        ASSERT_TRUE(ring.isVisible());
        const auto area = editor->getLocalArea(&control, control.getLocalBounds());
        EXPECT_EQ(ring.getBounds(), area.expanded(2));
        const auto image = editortest::render(*editor);
        // The accent band starts 2 px outside the control, on every side; the control is untouched.
        const auto middle = area.getCentre();
        EXPECT_EQ(image.getPixelAt(area.getX() - 2, middle.y).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(area.getRight() + 1, middle.y).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(middle.x, area.getY() - 2).getARGB(), hcui::accent.getARGB());
        EXPECT_EQ(image.getPixelAt(middle.x, area.getBottom() + 1).getARGB(), hcui::accent.getARGB());
        if (unchangedFrom != nullptr)
        {
            EXPECT_TRUE(editortest::sameImages(editortest::crop(image, area),
                                               editortest::crop(*unchangedFrom, area)));
        }
    };

    press(KeyPress::tabKey);
    expectRingAround(editor->presetBox, nullptr); // the box outlines itself in the accent while focused
    tabTo("TP Ceiling");
    expectRingAround(editor->ceilingKnob, &untouched); // the whole knob: face, value and name

    // A click on the window's background takes focus back to the window, and the ring goes: the window
    // looks as it did before any key.
    window->click({600, 340});
    EXPECT_FALSE(ring.isVisible());
    EXPECT_EQ(focusedTitle(), "Halcyra Tidemark");
    EXPECT_TRUE(editortest::sameImages(editortest::render(*editor), untouched));

    // A click on a control does its job without taking focus, and hides the ring; the next key shows it.
    tabTo("TP Ceiling");
    ASSERT_TRUE(ring.isVisible());
    window->click(editor->limiterToggle.getBounds().getCentre());
    EXPECT_FLOAT_EQ(parameter("limiterOn"), 0.0f);
    EXPECT_EQ(focusedTitle(), "TP Ceiling");
    EXPECT_FALSE(ring.isVisible());
    press(KeyPress::upKey, shift);
    EXPECT_FLOAT_EQ(parameter("ceiling"), -0.9f);
    expectRingAround(editor->ceilingKnob, nullptr);

    // The ring follows its control when the form changes under it.
    tabTo("DETAIL");
    press(KeyPress::returnKey);
    ASSERT_TRUE(editor->isExpanded());
    expectRingAround(editor->topBar.detailButton, nullptr);
}
} // namespace
