// The window's zoom: its sizes, the rule that picks a zoom that fits the screen, the ways the user sets
// it, and its memory across windows and instances.
#include "EditorTestSupport.h"
#include "HostWindow.h"
#include "UserSettings.h"
#include "WindowZoom.h"

#include <cmath>
#include <cstdio>
#include <map>

namespace
{
using editortest::deliverMessages;
using editortest::EditorFixture;
using editortest::HostWindow;
using juce::KeyPress;
using juce::ModifierKeys;

int roundedSize(int size, int percent)
{
    return (int)std::floor((double)size * percent / 100.0 + 0.5);
}

TEST(WindowZoomRule, PicksTheLargestZoomThatFitsTheWorkArea)
{
    struct Row
    {
        const char* screen;
        int workWidth, workHeight;
        double scale;
        bool detailed;
        int chosen, expected;
    };
    const Row rows[] = {
        // The common laptop screens: 1920 x 1080 with a taskbar, at Windows' 150 % and 125 %.
        {"1920x1040 @150% detailed", 1920, 1040, 1.5, true, 100, 75},
        {"1920x1040 @125% detailed", 1920, 1040, 1.25, true, 100, 85},
        {"1366x728 @100% detailed", 1366, 728, 1.0, true, 100, 85},
        {"3840x2120 @150% detailed", 3840, 2120, 1.5, true, 100, 100},
        {"1920x1040 @150% compact", 1920, 1040, 1.5, false, 100, 100},
        // A larger pick is kept while it fits, and shrunk as far as needed when it does not.
        {"3840x2120 @150% detailed, 150 picked", 3840, 2120, 1.5, true, 150, 150},
        {"3840x2120 @150% detailed, 200 picked", 3840, 2120, 1.5, true, 200, 150},
        {"1920x1040 @100% compact, 200 picked", 1920, 1040, 1.0, false, 200, 175},
        // Exactly the work area fits; one pixel less does not.
        {"1200x834 @100% detailed", 1200, 834, 1.0, true, 100, 100},
        {"1200x833 @100% detailed", 1200, 833, 1.0, true, 100, 85},
        // Nothing fits: the smallest zoom. No display known: the pick as it is.
        {"800x480 @100% detailed", 800, 480, 1.0, true, 100, 75},
        {"no display", 0, 0, 1.0, true, 125, 125},
    };
    for (const auto& row : rows)
    {
        const auto width = row.detailed ? HalcyraTidemarkEditor::detailedWidth : HalcyraTidemarkEditor::compactWidth;
        const auto height =
            row.detailed ? HalcyraTidemarkEditor::detailedHeight : HalcyraTidemarkEditor::compactHeight;
        EXPECT_EQ(windowzoom::fittingPercent(row.chosen, width, height, row.workWidth, row.workHeight, row.scale),
                  row.expected)
            << row.screen;
    }
}

TEST(WindowZoomRule, StepsThroughTheListHeldAtTheEnds)
{
    const int up[][2] = {{75, 85}, {85, 100}, {100, 125}, {150, 175}, {175, 200}, {200, 200}};
    for (const auto& s : up)
        EXPECT_EQ(windowzoom::step(s[0], 1), s[1]) << s[0];
    const int down[][2] = {{200, 175}, {125, 100}, {100, 85}, {85, 75}, {75, 75}};
    for (const auto& s : down)
        EXPECT_EQ(windowzoom::step(s[0], -1), s[1]) << s[0];
}

struct EditorZoom : EditorFixture
{
    // The window size the host sees: the editor's bounds in the window holding it.
    static juce::Rectangle<int> viewSize(HostWindow& window) { return window.getLocalBounds(); }

    bool press(HostWindow& window, int keyCode, ModifierKeys mods)
    {
        const auto used = window.press(keyCode, mods);
        deliverMessages();
        return used;
    }

    // The menu item's ticked state and its action, by text, inside the "Zoom" submenu.
    struct ZoomItems
    {
        juce::StringArray texts;
        juce::StringArray ticked;
        std::map<juce::String, std::function<void()>> actions;
    };
    ZoomItems zoomItems()
    {
        ZoomItems items;
        auto menu = editor->contextMenu();
        int submenus = 0;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            auto& item = it.getItem();
            if (item.subMenu == nullptr)
                continue;
            ++submenus;
            EXPECT_EQ(item.text, "Zoom");
            for (juce::PopupMenu::MenuItemIterator z(*item.subMenu); z.next();)
            {
                items.texts.add(z.getItem().text);
                if (z.getItem().isTicked)
                    items.ticked.add(z.getItem().text);
                items.actions[z.getItem().text] = z.getItem().action;
            }
        }
        EXPECT_EQ(submenus, 1);
        return items;
    }
};

TEST_F(EditorZoom, EveryZoomScalesBothFormsAndTheHostSeesTheSize)
{
    HostWindow window(*editor);
    for (const auto percent : windowzoom::percents)
    {
        for (const bool detailed : {false, true})
        {
            editor->setExpanded(detailed);
            editor->chooseZoom(percent);
            const auto width = detailed ? 1200 : 980;
            const auto height = detailed ? 834 : 384;
            const juce::Rectangle<int> expected(roundedSize(width, percent), roundedSize(height, percent));
            EXPECT_EQ(editor->getZoomPercent(), percent);
            EXPECT_EQ(editor->getLocalBounds(), expected) << percent << " % " << (detailed ? "detailed" : "compact");
            EXPECT_EQ(viewSize(window), expected) << percent << " % " << (detailed ? "detailed" : "compact");
            // The layout inside is the same at every zoom; the controls sit at their zoomed places.
            EXPECT_EQ(editor->canvas.getLocalBounds(), juce::Rectangle<int>(width, height));
            const auto reset = editor->getLocalArea(&editor->resetButton, editor->resetButton.getLocalBounds());
            const auto x = (double)editor->resetButton.getX() * percent / 100.0;
            EXPECT_NEAR(reset.getX(), x, 1.0) << percent;
        }
    }
}

TEST_F(EditorZoom, DrawsAtTheScreensResolutionNotStretched)
{
    // At 200 % the 1.5 px rule under the top bar covers 3 device pixels: a stretched 100 % picture
    // would show 2 or 4 and blurred edges; the drawing at 200 % has the rule's colour in full on 3 rows.
    editor->chooseZoom(200);
    const auto image = editortest::render(*editor);
    ASSERT_EQ(image.getHeight(), 768);
    const int x = 2 * 700; // between COPY and BYPASS, above the readouts
    int inkRows = 0;
    for (int y = 101; y < 2 * 57; ++y)
        inkRows += image.getPixelAt(x, y).getARGB() == hcui::ink.getARGB() ? 1 : 0;
    EXPECT_EQ(inkRows, 3);

    // At 100 % the canvas is not transformed: the window paints exactly as laid out.
    editor->chooseZoom(100);
    EXPECT_FALSE(editor->canvas.isTransformed());
}

TEST_F(EditorZoom, AControlClickedAtItsZoomedPlaceActs)
{
    editor->chooseZoom(150);
    HostWindow window(*editor);
    ASSERT_EQ(viewSize(window), juce::Rectangle<int>(1470, 576));
    auto& detail = editor->topBar.detailButton;
    const auto centre = window.getLocalArea(&detail, detail.getLocalBounds()).getCentre();
    // The zoomed place is not where the button sits at 100 %.
    EXPECT_FALSE(editor->canvas.getLocalArea(&detail, detail.getLocalBounds()).contains(centre));
    window.click(centre);
    deliverMessages();
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_TRUE(processor->uiExpanded);
    // The detailed form at 150 %, unless the display it is on is too small for that (then the switch
    // takes a smaller zoom that fits).
    const auto zoom = editor->getZoomPercent();
    EXPECT_EQ(viewSize(window), juce::Rectangle<int>(roundedSize(1200, zoom), roundedSize(834, zoom)));
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        EXPECT_LE(zoom, 150);
        EXPECT_LE(editor->getHeight(), display->userArea.getHeight());
    }
    else
    {
        EXPECT_EQ(zoom, 150);
        EXPECT_EQ(viewSize(window), juce::Rectangle<int>(1800, 1251));
    }
}

TEST_F(EditorZoom, ShortcutsStepTheZoomFromAnywhereInTheWindow)
{
    HostWindow window(*editor);
    editor->grabKeyboardFocus();
    deliverMessages();
    const ModifierKeys command(ModifierKeys::commandModifier);
    ASSERT_TRUE(press(window, '+', command));
    EXPECT_EQ(editor->getZoomPercent(), 125);
    ASSERT_TRUE(press(window, '=', command)); // the plus key without Shift
    EXPECT_EQ(editor->getZoomPercent(), 150);

    // With a control focused (the keyboard walked to it), the keys still reach the window.
    press(window, KeyPress::tabKey, {});
    ASSERT_TRUE(editor->isParentOf(juce::Component::getCurrentlyFocusedComponent()));
    ASSERT_TRUE(press(window, '-', command));
    EXPECT_EQ(editor->getZoomPercent(), 125);
    ASSERT_TRUE(press(window, KeyPress::numberPadSubtract, command));
    ASSERT_TRUE(press(window, '-', command));
    ASSERT_TRUE(press(window, '-', command));
    EXPECT_EQ(editor->getZoomPercent(), 75); // held at the smallest
    ASSERT_TRUE(press(window, '0', command));
    EXPECT_EQ(editor->getZoomPercent(), 100);
    EXPECT_EQ(viewSize(window), juce::Rectangle<int>(980, 384));

    // Without the modifier the keys are not the window's.
    EXPECT_FALSE(press(window, '0', {}));
    EXPECT_EQ(editor->getZoomPercent(), 100);
}

TEST_F(EditorZoom, ContextMenuListsTheZoomsWithTheShownOneTicked)
{
    auto items = zoomItems();
    EXPECT_EQ(items.texts, juce::StringArray({"75 %", "85 %", "100 %", "125 %", "150 %", "175 %", "200 %"}));
    EXPECT_EQ(items.ticked, juce::StringArray({"100 %"}));

    items.actions.at("175 %")();
    EXPECT_EQ(editor->getZoomPercent(), 175);
    EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(1715, 672));
    EXPECT_EQ(zoomItems().ticked, juce::StringArray({"175 %"}));
}

// Menus need a display (the Windows build under Wine, or a Linux run on a virtual display).
TEST_F(EditorZoom, RightClickOutsideTheControlsAndShiftF10OpenTheMenu)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no display";
    HostWindow window(*editor);
    editor->grabKeyboardFocus();
    deliverMessages();
    const auto rightClick = [&](juce::Point<int> at)
    {
        auto* peer = window.getPeer();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        const auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent(mouse, at.toFloat(), juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier),
                               juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent(mouse, at.toFloat(), {}, juce::MouseInputSource::defaultPressure,
                               juce::MouseInputSource::defaultOrientation, time + 10);
        deliverMessages();
    };
    // On the paper between the panels, and on a readout (a display, not a control).
    for (const auto at : {juce::Point<int>(600, 330), juce::Point<int>(300, 120)})
    {
        rightClick(at);
        EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << at.toString();
        deliverMessages();
    }
    // Not on a control: a right-click on a knob is the knob's.
    const auto knob = window.getLocalArea(&editor->ceilingKnob, editor->ceilingKnob.getLocalBounds()).getCentre();
    rightClick(knob);
    EXPECT_FALSE(juce::PopupMenu::dismissAllActiveMenus());
    deliverMessages();

    ASSERT_TRUE(press(window, KeyPress::F10Key, ModifierKeys(ModifierKeys::shiftModifier)));
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus());
    deliverMessages();
}

TEST_F(EditorZoom, RememberedForTheNextWindowAndOtherInstancesButNotInTheState)
{
    juce::MemoryBlock stateBefore;
    processor->getStateInformation(stateBefore);
    EXPECT_EQ(usersettings::chosenZoomPercent(), 0); // nothing picked yet

    editor->chooseZoom(125);
    EXPECT_TRUE(usersettings::file().existsAsFile());
    EXPECT_EQ(usersettings::chosenZoomPercent(), 125);
    juce::MemoryBlock stateAfter;
    processor->getStateInformation(stateAfter);
    EXPECT_EQ(stateAfter, stateBefore);

    // Closed and opened again.
    editor.reset();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
    EXPECT_EQ(editor->getZoomPercent(), 125);
    EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(1225, 480));

    // Another instance's window reads the same pick, and its pick is read by the next window here.
    HalcyraTidemarkProcessor second;
    auto secondEditor = std::make_unique<HalcyraTidemarkEditor>(second);
    EXPECT_EQ(secondEditor->getZoomPercent(), 125);
    secondEditor->chooseZoom(85);
    secondEditor.reset();
    editor.reset();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
    EXPECT_EQ(editor->getZoomPercent(), 85);
    EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(833, 326));
}

TEST_F(EditorZoom, ASettingsFileWithoutAListedZoomOpensAtTheDefault)
{
    const auto file = usersettings::file();
    for (const char* text : {"<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"zoomPercent\" val=\"130\"/></PROPERTIES>",
                             "not a settings file"})
    {
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithText(text));
        editor.reset();
        editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
        EXPECT_EQ(editor->getZoomPercent(), 100) << text;
    }
}

// Through the real display (the Windows build under Wine, or a Linux run on a virtual display): the
// window opens at the largest zoom not above the pick that fits the display's work area.
TEST_F(EditorZoom, OpensAtAZoomThatFitsItsDisplay)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    if (display == nullptr)
        GTEST_SKIP() << "no display";
    const auto work = display->userArea;
    std::printf("[ measured ] display work area %d x %d at scale %.2f\n", work.getWidth(), work.getHeight(),
                display->scale);

    usersettings::storeChosenZoomPercent(200);
    processor->uiExpanded = true;
    editor.reset();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
    const auto shown = editor->getZoomPercent();
    std::printf("[ measured ] detailed window opens at %d %%, %d x %d\n", shown, editor->getWidth(),
                editor->getHeight());
    // It fits, and the next larger zoom would not (or it is the pick itself).
    EXPECT_LE(editor->getWidth(), work.getWidth());
    EXPECT_LE(editor->getHeight(), work.getHeight());
    if (shown != 200)
    {
        const auto larger = windowzoom::step(shown, 1);
        EXPECT_TRUE(roundedSize(1200, larger) > work.getWidth() || roundedSize(834, larger) > work.getHeight());
    }
    // A known screen (the test's caller says which zoom it must give).
    const auto expected = juce::SystemStats::getEnvironmentVariable("TIDEMARK_EXPECT_ZOOM", {});
    if (expected.isNotEmpty())
    {
        EXPECT_EQ(shown, expected.getIntValue());
    }
    // The pick itself is kept for the next window that fits it.
    EXPECT_EQ(usersettings::chosenZoomPercent(), 200);
}
} // namespace
