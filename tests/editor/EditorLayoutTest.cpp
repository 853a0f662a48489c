#include "EditorTestSupport.h"

namespace
{
using editortest::click;
using editortest::EditorFixture;

struct Placement
{
    const char* name;
    juce::Component* component;
    juce::Rectangle<int> compact;  // empty: hidden in the compact form
    juce::Rectangle<int> detailed; // the rectangle in the detailed form
};

std::vector<Placement> placements(HalcyraTidemarkEditor& e)
{
    // Compact content width 692, detailed 912.
    return {
        {"brandPanel", &e.brandPanel, {0, 0, 236, 384}, {0, 0, 236, 834}},
        {"topBar", &e.topBar, {262, 10, 692, 40}, {262, 10, 912, 40}},
        {"inReadout", &e.inReadout, {262, 58, 172, 100}, {262, 58, 172, 100}},
        {"outReadout", &e.outReadout, {444, 58, 216, 100}, {444, 58, 216, 100}},
        {"gainReadout", &e.gainReadout, {670, 58, 150, 100}, {670, 58, 150, 100}},
        {"targetTag", &e.targetTag, {830, 62, 124, 24}, {1050, 62, 124, 24}},
        {"resetButton", &e.resetButton, {830, 92, 124, 30}, {1050, 92, 124, 30}},
        {"inputTag", &e.inputTag, {262, 162, 172, 18}, {262, 162, 172, 18}},
        {"inputPeakMeter", &e.inputPeakMeter, {262, 184, 172, 14}, {262, 184, 172, 14}},
        {"outputTag", &e.outputTag, {444, 162, 216, 18}, {444, 162, 216, 18}},
        {"outputPeakMeter", &e.outputPeakMeter, {444, 184, 216, 14}, {444, 184, 216, 14}},
        {"levelerTag", &e.levelerTag, {670, 162, 150, 18}, {670, 162, 150, 18}},
        {"levelerMeter", &e.levelerMeter, {670, 184, 150, 14}, {670, 184, 150, 14}},
        {"profileSegment", &e.profileSegment, {262, 226, 330, 32}, {262, 226, 330, 32}},
        {"levelerToggle", &e.levelerToggle, {600, 226, 72, 32}, {600, 226, 72, 32}},
        {"limiterToggle", &e.limiterToggle, {676, 226, 72, 32}, {676, 226, 72, 32}},
        {"deClipToggle", &e.deClipToggle, {752, 226, 76, 32}, {752, 226, 76, 32}},
        {"ceilingKnob", &e.ceilingKnob, {858, 194, 96, 106}, {1078, 194, 96, 106}},
        {"guardToggle", &e.guardToggle, {262, 270, 184, 30}, {262, 688, 184, 32}},
        {"badge", &e.badge, {458, 258, 340, 56}, {458, 668, 340, 62}},
        {"stageLevelerMeter", &e.stageLevelerMeter, {}, {892, 376, 202, 13}},
        {"stageTransientMeter", &e.stageTransientMeter, {}, {892, 410, 202, 13}},
        {"stageLimiterMeter", &e.stageLimiterMeter, {}, {892, 444, 202, 13}},
        {"targetKnob", &e.targetKnob, {}, {262, 506, 104, 120}},
        {"timeKnob", &e.timeKnob, {}, {378, 506, 104, 120}},
        {"boostKnob", &e.boostKnob, {}, {494, 506, 104, 120}},
        {"cutKnob", &e.cutKnob, {}, {610, 506, 104, 120}},
        {"limiterModeSegment", &e.limiterModeSegment, {}, {782, 532, 270, 32}},
        {"detectionSegment", &e.detectionSegment, {}, {782, 596, 190, 32}},
        {"binauralReadout", &e.binauralReadout, {}, {810, 668, 196, 62}},
        {"binauralLimitKnob", &e.binauralLimitKnob, {}, {1014, 656, 104, 104}},
        {"guardMeter", &e.guardMeter, {}, {458, 750, 340, 12}},
    };
}

void expectForm(HalcyraTidemarkEditor& e, bool detailed)
{
    EXPECT_EQ(e.isExpanded(), detailed);
    EXPECT_EQ(e.getWidth(), detailed ? 1200 : 980);
    EXPECT_EQ(e.getHeight(), detailed ? 834 : 384);
    EXPECT_EQ(e.topBar.detailButton.getButtonText(), detailed ? "COMPACT" : "DETAIL");
    int hidden = 0;
    for (const auto& p : placements(e))
    {
        EXPECT_EQ(p.component->getParentComponent(), &e.canvas) << p.name;
        const auto shown = detailed || !p.compact.isEmpty();
        EXPECT_EQ(p.component->isVisible(), shown) << p.name << (detailed ? " detailed" : " compact");
        hidden += shown ? 0 : 1;
        if (shown)
        {
            EXPECT_EQ(p.component->getBounds(), detailed ? p.detailed : p.compact)
                << p.name << (detailed ? " detailed" : " compact");
        }
    }
    EXPECT_EQ(hidden, detailed ? 0 : 12);
}

using EditorLayout = EditorFixture;

TEST_F(EditorLayout, BothFormsPlaceEveryComponent)
{
    expectForm(*editor, false);
    EXPECT_EQ(editor->presetBox.getParentComponent(), &editor->topBar);
    EXPECT_EQ(editor->bypassToggle.getParentComponent(), &editor->topBar);
    EXPECT_EQ(editor->presetBox.getBounds(), juce::Rectangle<int>(0, 0, 230, 40));

    click(editor->topBar.detailButton);
    expectForm(*editor, true);
    EXPECT_TRUE(processor->uiExpanded);

    // Back to compact: the detail-only set keeps its rectangles while hidden.
    click(editor->topBar.detailButton);
    expectForm(*editor, false);
    EXPECT_FALSE(processor->uiExpanded);
    EXPECT_EQ(editor->guardMeter.getBounds(), juce::Rectangle<int>(458, 750, 340, 12));
}

TEST_F(EditorLayout, WindowIsNotResizableAndOpaque)
{
    EXPECT_FALSE(editor->isResizable());
    EXPECT_TRUE(editor->isOpaque());
    for (auto* child : editor->getChildren())
        EXPECT_EQ(dynamic_cast<juce::ResizableCornerComponent*>(child), nullptr);
    EXPECT_TRUE(editor->isTimerRunning());
    EXPECT_EQ(editor->getTimerInterval(), 50);
}

TEST_F(EditorLayout, PresetBoxListsTheFivePresets)
{
    const char* names[] = {"EBU R128 -23", "ATSC A/85 -24", "Streaming -14", "Atmos -18", "Custom"};
    ASSERT_EQ(editor->presetBox.getNumItems(), 5);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(editor->presetBox.getItemText(i), juce::String(names[i]));
        EXPECT_EQ(editor->presetBox.getItemId(i), i + 1);
    }
    // The box follows the parameter and the parameter follows the box.
    setParameter("preset", 2.0f);
    EXPECT_EQ(editor->presetBox.getSelectedId(), 3);
    editor->presetBox.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(parameter("preset"), 4.0f);
}

TEST_F(EditorLayout, TooltipsAsWritten)
{
    const std::pair<juce::SettableTooltipClient*, const char*> cases[] = {
        {&editor->presetBox, "Standard preset: sets the target for the delivery format"},
        {&editor->inReadout, "Input loudness, short-term. The line under it is the momentary value."},
        {&editor->outReadout,
         "Output loudness, short-term; the line under it is the integrated value and how far "
         "it sits from the target."},
        {&editor->gainReadout, "Leveler boost / cut in dB. The line under it is the output true peak."},
        {&editor->targetTag, "Target loudness of the selected preset (or the Custom Target knob)."},
        {&editor->inputTag, "Input level, peak with a 300 ms fall."},
        {&editor->inputPeakMeter, "Input level, peak with a 300 ms fall."},
        {&editor->outputTag, "Output level, peak with a 300 ms fall."},
        {&editor->outputPeakMeter, "Output level, peak with a 300 ms fall."},
        {&editor->levelerTag, "Leveler gain: left of centre is cut, right is boost."},
        {&editor->levelerMeter, "Leveler gain: left of centre is cut, right is boost."},
        {&editor->levelerToggle, "Adaptive loudness leveler (loop 1)"},
        {&editor->limiterToggle, "Look-ahead true-peak limiter (loop 3)"},
        {&editor->deClipToggle,
         "Input de-clipper: rebuilds flat-topped (clipped) peaks before the leveler, the "
         "transient stage and the limiter see them. Off by default."},
        {&editor->guardToggle,
         "Hold the binaural (headphone) render under Binaural Limit by aiming the leveler "
         "lower and trimming after the limiter. Stereo programmes are untouched."},
        {&editor->resetButton, "Reset Integrated, LRA and True Peak hold. Processing is not affected."},
        {&editor->binauralLimitKnob.slider,
         "Binaural Limit  |  keeps the headphone fold-down at or under this value"},
    };
    for (const auto& [client, text] : cases)
        EXPECT_EQ(client->getTooltip(), juce::String(text));
}

TEST_F(EditorLayout, ModeFollowsStateSaveLoadAndReopen)
{
    click(editor->topBar.detailButton);
    ASSERT_TRUE(processor->uiExpanded);

    juce::MemoryBlock state;
    processor->getStateInformation(state);

    // Close and reopen: the detailed form straight away.
    editor.reset();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
    expectForm(*editor, true);

    // A new instance loading the state opens detailed too.
    HalcyraTidemarkProcessor other;
    EXPECT_FALSE(other.uiExpanded);
    other.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_TRUE(other.uiExpanded);
    {
        HalcyraTidemarkEditor otherEditor(other);
        expectForm(otherEditor, true);
        click(otherEditor.topBar.detailButton);
        expectForm(otherEditor, false);
        juce::MemoryBlock compactState;
        other.getStateInformation(compactState);
        processor->setStateInformation(compactState.getData(), (int)compactState.getSize());
    }
    EXPECT_FALSE(processor->uiExpanded);
    editor.reset();
    editor = std::make_unique<HalcyraTidemarkEditor>(*processor);
    expectForm(*editor, false);
}

TEST_F(EditorLayout, ProcessorCreatesThisEditor)
{
    std::unique_ptr<juce::AudioProcessorEditor> created(processor->createEditor());
    EXPECT_NE(dynamic_cast<HalcyraTidemarkEditor*>(created.get()), nullptr);
}
} // namespace
