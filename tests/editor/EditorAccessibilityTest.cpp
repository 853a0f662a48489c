// The window as screen readers meet it, through JUCE's accessibility handlers: every element of both forms
// in reading order with its role, title, value and state; the knobs' value interface; press actions; live
// readings.
#include "EditorTestSupport.h"
#include "HostWindow.h"

#include <iostream>
#include <map>
#include <set>

namespace
{
using editortest::deliverMessages;
using editortest::GestureCounter;
using editortest::HostWindow;
using Role = juce::AccessibilityRole;

juce::String roleName(Role role)
{
    static const std::map<Role, const char*> names{{Role::button, "button"},
                                                   {Role::toggleButton, "toggleButton"},
                                                   {Role::radioButton, "radioButton"},
                                                   {Role::comboBox, "comboBox"},
                                                   {Role::slider, "slider"},
                                                   {Role::staticText, "staticText"},
                                                   {Role::group, "group"},
                                                   {Role::progressBar, "progressBar"},
                                                   {Role::label, "label"},
                                                   {Role::unspecified, "unspecified"}};
    const auto it = names.find(role);
    return it != names.end() ? it->second : "other";
}

// One element as a screen reader gets it.
struct Element
{
    juce::AccessibilityHandler* handler;
    juce::String title, role, value, state;
};

juce::String valueOf(juce::AccessibilityHandler& h)
{
    auto* value = h.getValueInterface();
    return value != nullptr ? value->getCurrentValueAsString() : juce::String();
}

juce::String stateOf(juce::AccessibilityHandler& h)
{
    const auto state = h.getCurrentState();
    return state.isCheckable() ? (state.isChecked() ? "checked" : "unchecked") : "";
}

// The element tree below the window, depth first, in the order a screen reader walks it.
void walk(juce::AccessibilityHandler& parent, std::vector<Element>& elements)
{
    for (auto* child : parent.getChildren())
    {
        elements.push_back(
            {child, child->getTitle(), roleName(child->getRole()), valueOf(*child), stateOf(*child)});
        walk(*child, elements);
    }
}

struct EditorAccessibility : editortest::EditorFixture
{
    EditorAccessibility() { window = std::make_unique<HostWindow>(*editor); }
    ~EditorAccessibility() override { window.reset(); }

    MeterReadings& meters() { return processor->meters; }
    void tick() { editor->timerCallback(); }

    std::vector<Element> elements()
    {
        std::vector<Element> all;
        walk(*editor->getAccessibilityHandler(), all);
        return all;
    }

    juce::AccessibilityHandler& handlerOf(juce::Component& c)
    {
        auto* handler = c.getAccessibilityHandler();
        EXPECT_NE(handler, nullptr);
        return *handler;
    }

    juce::String valueOf(juce::Component& c) { return ::valueOf(handlerOf(c)); }

    juce::RangedAudioParameter& parameterObject(const juce::String& id)
    {
        return *processor->parameters.getParameter(id);
    }

    // Readings that give every display a number.
    void setReadings()
    {
        auto& m = meters();
        m.inMomentaryLufs = -25.1f;
        m.inShortTermLufs = -26.3f;
        m.inIntegratedLufs = -27.0f;
        m.inLoudnessRangeLu = 5.2f;
        m.inTruePeakDbtp = -4.4f;
        m.outMomentaryLufs = -23.9f;
        m.outShortTermLufs = -24.8f;
        m.outIntegratedLufs = -22.0f;
        m.outLoudnessRangeLu = 3.1f;
        m.outTruePeakDbtp = -1.2f;
        m.levelerGainDb = -3.3f;
        m.transientGainDb = -1.0f;
        m.limiterGainDb = -0.5f;
        m.inPeakDbfs = -12.0f;
        m.outPeakDbfs = -9.5f;
        m.binauralGapLu = 1.4f;
        m.binauralIntegratedLufs = -17.2f;
        m.binauralGapValid = 1;
        m.channelCount = 2;
        m.latencySamples = 237;
    }

    std::unique_ptr<HostWindow> window;
};

enum class Form
{
    both,
    compact,
    detailed
};

TEST_F(EditorAccessibility, EveryElementOfBothFormsInReadingOrder)
{
    const struct
    {
        Form form;
        const char* title;
        const char* role;
        const char* value;
        const char* state;
    } table[] = {
        {Form::both, "Standard Preset", "comboBox", "Custom", ""},
        {Form::both, "A", "button", "On", "checked"},
        {Form::both, "B", "button", "Off", "unchecked"},
        {Form::both, "COPY", "button", "", ""},
        {Form::both, "Status", "staticText", "", ""},
        {Form::both, "BYPASS", "toggleButton", "Off", "unchecked"},
        {Form::compact, "DETAIL", "button", "", ""},
        {Form::detailed, "COMPACT", "button", "", ""},
        {Form::both, "In Short-Term", "staticText", "-26.3 LUFS, M -25.1", ""},
        {Form::both, "Out Short-Term", "staticText", "-24.8 LUFS, I -22.0, +1.0 vs T", ""},
        {Form::both, "Leveler Gain", "staticText", "-3.3 dB, TP -1.2", ""},
        {Form::both, "Target LUFS", "staticText", "-23.0", ""},
        {Form::both, "RESET METERS", "button", "", ""},
        {Form::both, "Input", "staticText", "-12.0 dBFS", ""},
        {Form::both, "Input", "progressBar", "-12.0 dBFS", ""},
        {Form::both, "Output", "staticText", "-9.5 dBFS", ""},
        {Form::both, "Output", "progressBar", "-9.5 dBFS", ""},
        {Form::both, "Leveler dB", "staticText", "-3.3", ""},
        {Form::both, "Leveler dB", "progressBar", "-3.3", ""},
        {Form::both, "Content Profile", "group", "", ""},
        {Form::both, "Live", "radioButton", "", "unchecked"},
        {Form::both, "Speech", "radioButton", "", "unchecked"},
        {Form::both, "Broadcast", "radioButton", "", "unchecked"},
        {Form::both, "Music", "radioButton", "", "unchecked"},
        {Form::both, "Universal", "radioButton", "", "checked"},
        {Form::both, "LEVELER", "toggleButton", "On", "checked"},
        {Form::both, "LIMITER", "toggleButton", "On", "checked"},
        {Form::both, "DE-CLIP", "toggleButton", "Off", "unchecked"},
        {Form::both, "TP Ceiling", "slider", "-1.0 dBTP", ""},
        {Form::detailed, "In", "staticText",
         "Momentary -25.1 LUFS, Short-term -26.3 LUFS, Integrated -27.0 LUFS, LRA 5.2 LU, True Peak -4.4 "
         "dBTP",
         ""},
        {Form::detailed, "Out", "staticText",
         "Momentary -23.9 LUFS, Short-term -24.8 LUFS, Integrated -22.0 LUFS, LRA 3.1 LU, True Peak -1.2 "
         "dBTP",
         ""},
        {Form::detailed, "Leveler", "progressBar", "-3.3 dB", ""},
        {Form::detailed, "Transient", "progressBar", "-1.0 dB", ""},
        {Form::detailed, "Limiter", "progressBar", "-0.5 dB", ""},
        {Form::detailed, "Custom Target", "slider", "-23.0 LUFS", ""},
        {Form::detailed, "Leveler Time", "slider", "1.50 s", ""},
        {Form::detailed, "Max Boost", "slider", "12.0 dB", ""},
        {Form::detailed, "Max Cut", "slider", "12.0 dB", ""},
        {Form::detailed, "Mode", "group", "", ""},
        {Form::detailed, "Transparent", "radioButton", "", "checked"},
        {Form::detailed, "Punch", "radioButton", "", "unchecked"},
        {Form::detailed, "Detection", "group", "", ""},
        {Form::detailed, "Peak", "radioButton", "", "checked"},
        {Form::detailed, "RMS", "radioButton", "", "unchecked"},
        {Form::both, "BINAURAL GUARD", "toggleButton", "Off", "unchecked"},
        {Form::both, "Binaural - Speaker LU gap", "staticText", "+1.4 LU BIN -17.2, guard idle", ""},
        {Form::detailed, "Binaural Integrated", "staticText", "-17.2 LUFS, guard off", ""},
        {Form::detailed, "Binaural Limit", "slider", "-18.0 LUFS", ""},
        {Form::detailed, "Guard action", "progressBar", "0.0 dB", ""},
        {Form::detailed, "Layout, sample rate and latency", "staticText",
         "Stereo, 48.0 kHz, 237 smp (4.9 ms)", ""},
    };

    setReadings();
    for (const bool detailed : {false, true})
    {
        SCOPED_TRACE(detailed ? "detailed" : "compact");
        editor->setExpanded(detailed);
        tick();
        const auto shown = elements();

        size_t i = 0;
        std::cout << (detailed ? "Detailed" : "Compact") << " form: title | role | value | state\n";
        for (const auto& row : table)
        {
            if (row.form == (detailed ? Form::compact : Form::detailed))
                continue;
            ASSERT_LT(i, shown.size()) << "missing from " << row.title << " on";
            const auto& e = shown[i++];
            std::cout << "  " << e.title << " | " << e.role << " | " << e.value << " | " << e.state << "\n";
            EXPECT_EQ(e.title, row.title);
            EXPECT_EQ(e.role, row.role) << row.title;
            EXPECT_EQ(e.value, row.value) << row.title;
            EXPECT_EQ(e.state, row.state) << row.title;
        }
        EXPECT_EQ(i, shown.size()) << "elements beyond the table, the first: "
                                   << shown[juce::jmin(i, shown.size() - 1)].title;
    }
}

// Every control is described: by its tooltip where it has one (the readers' help text is the tooltip too),
// otherwise by what it sets.
TEST_F(EditorAccessibility, EveryControlIsDescribed)
{
    const std::set<juce::String> interactive{"button", "toggleButton", "comboBox", "slider", "group"};
    for (const bool detailed : {false, true})
    {
        editor->setExpanded(detailed);
        int controls = 0;
        for (const auto& e : elements())
        {
            if (interactive.count(e.role) == 0)
                continue;
            ++controls;
            const auto description = e.handler->getDescription();
            EXPECT_TRUE(description.isNotEmpty()) << e.title;
            if (auto* tip = dynamic_cast<juce::TooltipClient*>(&e.handler->getComponent()))
                if (tip->getTooltip().isNotEmpty())
                {
                    EXPECT_EQ(description, tip->getTooltip()) << e.title;
                    EXPECT_EQ(e.handler->getHelp(), tip->getTooltip()) << e.title;
                }
        }
        EXPECT_EQ(controls, detailed ? 20 : 13);
    }
    EXPECT_EQ(handlerOf(editor->boostKnob.slider).getDescription(),
              "Max Boost  |  Shift+drag: fine   Click value: type   Double-click: default");
    EXPECT_EQ(handlerOf(editor->bypassToggle).getDescription(), "Bypass");
    EXPECT_EQ(handlerOf(editor->limiterModeSegment).getDescription(), "Limiter Mode");
}

TEST_F(EditorAccessibility, KnobValueInterfaceSetsTheParameterInOneGesture)
{
    editor->setExpanded(true);
    const struct
    {
        juce::Component* slider;
        const char* id;
        const char* typed; // through setValueAsString; empty: set as a number
        double number;
        float expected;
        const char* shown;
    } cases[] = {
        {&editor->targetKnob.slider, "targetLufs", "-20.5 LUFS", 0.0, -20.5f, "-20.5 LUFS"},
        {&editor->targetKnob.slider, "targetLufs", "-30", 0.0, -30.0f, "-30.0 LUFS"},
        {&editor->targetKnob.slider, "targetLufs", "", -12.34, -12.3f, "-12.3 LUFS"},
        {&editor->timeKnob.slider, "levelerTime", "2.25 s", 0.0, 2.25f, "2.25 s"},
        {&editor->ceilingKnob.slider, "ceiling", "", -99.0, -6.0f, "-6.0 dBTP"},
        {&editor->binauralLimitKnob.slider, "binauralLimitLufs", "-21.0 LUFS", 0.0, -21.0f, "-21.0 LUFS"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        auto* value = handlerOf(*c.slider).getValueInterface();
        ASSERT_NE(value, nullptr);
        EXPECT_FALSE(value->isReadOnly());
        GestureCounter gestures(parameterObject(c.id));
        if (juce::String(c.typed).isNotEmpty())
            value->setValueAsString(c.typed);
        else
            value->setValue(c.number);
        EXPECT_NEAR(parameter(c.id), c.expected, 1e-4);
        EXPECT_EQ(value->getCurrentValueAsString(), c.shown);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
        EXPECT_GE(gestures.changes, 1);
    }

    // The range and the step the readers step by are the parameter's.
    const auto range = handlerOf(editor->timeKnob.slider).getValueInterface()->getRange();
    EXPECT_TRUE(range.isValid());
    EXPECT_NEAR(range.getMinimumValue(), 0.2, 1e-6); // the parameter's float range
    EXPECT_NEAR(range.getMaximumValue(), 10.0, 1e-6);
    EXPECT_NEAR(range.getInterval(), 0.01, 1e-6);
    EXPECT_NEAR(handlerOf(editor->targetKnob.slider).getValueInterface()->getRange().getInterval(), 0.1,
                1e-6);
}

TEST_F(EditorAccessibility, PressActionsDoWhatAClickDoes)
{
    using Action = juce::AccessibilityActionType;
    auto& top = editor->topBar;
    const auto invoke = [&](juce::Component& c, Action action)
    {
        ASSERT_TRUE(handlerOf(c).getActions().invoke(action));
        deliverMessages(); // a press is the button's own click, delivered like one
    };

    // COPY copies the live settings to B; A and B then switch between two settings.
    invoke(top.copyButton, Action::press);
    setParameter("maxBoost", 6.0f);
    invoke(top.slotB, Action::press);
    EXPECT_FLOAT_EQ(parameter("maxBoost"), 12.0f);
    EXPECT_TRUE(handlerOf(top.slotB).getCurrentState().isChecked());
    EXPECT_FALSE(handlerOf(top.slotA).getCurrentState().isChecked());
    invoke(top.slotA, Action::press);
    EXPECT_FLOAT_EQ(parameter("maxBoost"), 6.0f);
    EXPECT_TRUE(handlerOf(top.slotA).getCurrentState().isChecked());
    EXPECT_EQ(processor->slots.getActive(), 0);

    // BYPASS and the other toggles: press and toggle each send one gesture.
    for (const auto action : {Action::press, Action::toggle})
    {
        GestureCounter gestures(parameterObject("bypass"));
        const auto before = parameter("bypass");
        invoke(editor->bypassToggle, action);
        EXPECT_FLOAT_EQ(parameter("bypass"), 1.0f - before);
        EXPECT_EQ(gestures.begins, 1);
        EXPECT_EQ(gestures.ends, 1);
    }
    invoke(editor->deClipToggle, Action::press);
    EXPECT_FLOAT_EQ(parameter("deClip"), 1.0f);

    // DETAIL switches the form; RESET METERS clears the holds at once.
    invoke(top.detailButton, Action::press);
    EXPECT_TRUE(editor->isExpanded());
    EXPECT_EQ(handlerOf(top.detailButton).getTitle(), "COMPACT");
    meters().outIntegratedLufs = -22.0f;
    invoke(editor->resetButton, Action::press);
    EXPECT_FLOAT_EQ(meters().outIntegratedLufs.load(), -120.0f);

    // A segment is chosen by pressing it, in one gesture; the preset box opens its list.
    GestureCounter gestures(parameterObject("detectionMode"));
    auto& rms = *editor->detectionSegment.getChildComponent(1);
    invoke(rms, Action::press);
    EXPECT_FLOAT_EQ(parameter("detectionMode"), 1.0f);
    EXPECT_TRUE(handlerOf(rms).getCurrentState().isChecked());
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_TRUE(handlerOf(editor->presetBox).getActions().contains(Action::showMenu));
}

TEST_F(EditorAccessibility, DisplaysReadTheLatestRefreshAndHostChanges)
{
    editor->setExpanded(true);
    tick();
    const auto dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
    struct Reading
    {
        juce::Component* display;
        juce::String before, after;
    };
    const std::vector<Reading> readings{
        {&editor->outReadout, dash + ", integrated", "-24.8 LUFS, I -22.0, +1.0 vs T"},
        {&editor->gainReadout, "0.0 dB, TP " + dash, "-3.3 dB, TP -1.2"},
        {&editor->outputTag, dash + " dBFS", "-9.5 dBFS"},
        {&editor->outputPeakMeter, dash + " dBFS", "-9.5 dBFS"},
        {&editor->stageLimiterMeter, "0.0 dB", "-0.5 dB"},
        {&editor->badge, dash + " measuring, waiting for programme", "+1.4 LU BIN -17.2, guard idle"},
        {&editor->inLoudnessRow,
         "Momentary " + dash + ", Short-term " + dash + ", Integrated " + dash + ", LRA 0.0 LU, True Peak " +
             dash,
         "Momentary -25.1 LUFS, Short-term -26.3 LUFS, Integrated -27.0 LUFS, LRA 5.2 LU, True Peak -4.4 "
         "dBTP"},
    };
    for (const auto& r : readings)
        EXPECT_EQ(valueOf(*r.display), r.before) << handlerOf(*r.display).getTitle();

    // New readings are read once the refresh has shown them, not before.
    setReadings();
    for (const auto& r : readings)
        EXPECT_EQ(valueOf(*r.display), r.before) << handlerOf(*r.display).getTitle();
    tick();
    for (const auto& r : readings)
        EXPECT_EQ(valueOf(*r.display), r.after) << handlerOf(*r.display).getTitle();

    // The guard reducing and the host's bypass reach the badge and the status line.
    setParameter("binauralGuard", 1.0f);
    meters().binauralGuardActive = 1;
    meters().binauralGuardGainDb = -2.4f;
    tick();
    EXPECT_EQ(valueOf(editor->badge), "+1.4 LU BIN -17.2, guard -2.4 dB");
    EXPECT_EQ(valueOf(editor->guardMeter), "2.4 dB");
    const auto status = [&]
    {
        for (const auto& e : elements())
            if (e.title == "Status")
                return e.value;
        return juce::String("(none)");
    };
    EXPECT_EQ(status(), "GUARD -2.4 dB");
    setParameter("bypass", 1.0f);
    tick();
    EXPECT_EQ(status(), "BYPASSED");
    EXPECT_EQ(valueOf(editor->bypassToggle), "On");

    // Host automation relights a segment row for the readers too.
    setParameter("profile", 1.0f);
    EXPECT_TRUE(handlerOf(*editor->profileSegment.getChildComponent(1)).getCurrentState().isChecked());
    EXPECT_FALSE(handlerOf(*editor->profileSegment.getChildComponent(4)).getCurrentState().isChecked());
}
} // namespace
