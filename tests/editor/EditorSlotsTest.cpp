#include "EditorTestSupport.h"

namespace
{
using editortest::click;
using editortest::EditorFixture;

struct EditorSlots : EditorFixture
{
    void expectLit(int slot)
    {
        EXPECT_EQ(editor->topBar.slotA.getToggleState(), slot == 0);
        EXPECT_EQ(editor->topBar.slotB.getToggleState(), slot == 1);
        EXPECT_EQ(processor->slots.getActive(), slot);
    }
};

TEST_F(EditorSlots, SwitchingSlotsLightsTheChosenButton)
{
    expectLit(0);
    setParameter("targetLufs", -20.0f);
    click(editor->topBar.slotB); // first visit: B starts as a copy of A, nothing audible changes
    expectLit(1);
    EXPECT_EQ(parameter("targetLufs"), -20.0f);

    const auto maxCutA = parameter("maxCut");
    setParameter("maxCut", maxCutA + 3.0f);
    click(editor->topBar.slotA);
    expectLit(0);
    EXPECT_EQ(parameter("maxCut"), maxCutA);
    EXPECT_EQ(parameter("targetLufs"), -20.0f);

    // A again: nothing changes, A stays lit.
    setParameter("maxCut", maxCutA + 1.0f);
    click(editor->topBar.slotA);
    expectLit(0);
    EXPECT_EQ(parameter("maxCut"), maxCutA + 1.0f);

    click(editor->topBar.slotB);
    expectLit(1);
    EXPECT_EQ(parameter("maxCut"), maxCutA + 3.0f);
}

TEST_F(EditorSlots, CopyThenSwitchAppliesTheCopiedSetting)
{
    click(editor->topBar.slotB);
    click(editor->topBar.slotA);
    setParameter("levelerTime", 7.0f);
    setParameter("ceiling", -2.0f);
    click(editor->topBar.copyButton);
    expectLit(0);
    ASSERT_TRUE(processor->slots.isValid(1));

    setParameter("levelerTime", 2.0f);
    click(editor->topBar.slotB);
    expectLit(1);
    EXPECT_NEAR(parameter("levelerTime"), 7.0f, 1e-3);
    EXPECT_NEAR(parameter("ceiling"), -2.0f, 1e-3);
}

TEST_F(EditorSlots, StateLoadRelightsAtTheNextTick)
{
    click(editor->topBar.slotB);
    juce::MemoryBlock stateWithB;
    processor->getStateInformation(stateWithB);
    click(editor->topBar.slotA);
    expectLit(0);

    processor->setStateInformation(stateWithB.getData(), (int)stateWithB.getSize());
    EXPECT_EQ(processor->slots.getActive(), 1);
    EXPECT_TRUE(editor->topBar.slotA.getToggleState()); // the lights wait for the timer
    editor->timerCallback();
    expectLit(1);
}

TEST_F(EditorSlots, BypassStaysOutOfTheSlots)
{
    setParameter("bypass", 1.0f);
    click(editor->topBar.slotB);
    setParameter("bypass", 0.0f);
    click(editor->topBar.slotA);
    EXPECT_EQ(parameter("bypass"), 0.0f);
    EXPECT_FALSE(editor->bypassToggle.getToggleState());
}
} // namespace
