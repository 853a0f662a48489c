#pragma once

#include "BinauralBadge.h"
#include "HalcyraTidemarkProcessor.h"
#include "Hcui.h"
#include "WindowZoom.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// The plug-in window: the kit's controls at fixed positions in a compact (980 x 384) and a detailed
// (1200 x 834) form, bound to the parameters, with the A/B slots on the top bar and meters
// refreshed every 50 ms. Screen readers walk it in reading order and read every display's current
// text; Tab and Shift+Tab walk the shown form's controls, with a focus ring while the keyboard is
// in use. The whole window can be zoomed (75 to 200 %); the user's pick is remembered for every window
// (UserSettings), and a window opens at a zoom that fits its screen.
class HalcyraTidemarkEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit HalcyraTidemarkEditor(HalcyraTidemarkProcessor&);
    ~HalcyraTidemarkEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

    // Switches between the compact and the detailed form; the choice lives in the processor.
    void setExpanded(bool e);
    bool isExpanded() const noexcept { return expanded; }

    // One meter refresh; then what the window paints itself of the readings (the loudness rows, the
    // gain-stage rows, the status caption) is repainted where its text changed, and only there. The
    // kit components repaint themselves on a visible change.
    void timerCallback() override;

    // "Mono", "Stereo", "5.1", "7.1", "7.1.2", "7.1.4", otherwise "<n> ch".
    static juce::String layoutName(int channelCount);

    // The detailed form's status caption: layout, sample rate and latency.
    juce::String statusCaption() const;

    // The Tab order: the top bar left to right, then the panels top to bottom, left to right. Controls of
    // the form not shown are in the list but skipped.
    std::vector<juce::Component*> keyboardControls();
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    void focusOfChildComponentChanged(FocusChangeType) override;

    static constexpr int compactWidth = 980, compactHeight = 384;
    static constexpr int detailedWidth = 1200, detailedHeight = 834;

    // The zoom shown now, in percent (one of windowzoom::percents).
    int getZoomPercent() const noexcept { return zoomPercent; }
    // The user's pick: shown as it is, whatever the screen, and remembered for every window.
    void chooseZoom(int percent);
    // The window's context menu: "Zoom" with the listed zooms, the one shown ticked.
    juce::PopupMenu contextMenu();
    // Opens the context menu at a point of the window (a right-click outside the controls), or under
    // the focused control when there is none (Shift+F10).
    void showContextMenu(std::optional<juce::Point<int>> at = std::nullopt);
    // The zoom at which this window opens or switches form: the pick (100 % when none), made smaller
    // until the window fits the work area of its display.
    int fittingZoomPercent() const;

    // What the refresh last read; painted by the loudness rows and the gain-stage rows.
    struct LoudnessDisplay
    {
        float momentaryLufs = -120.0f;
        float shortTermLufs = -120.0f;
        float integratedLufs = -120.0f;
        float loudnessRangeLu = 0.0f;
        float truePeakDbtp = -240.0f;
    };
    struct StageDisplay
    {
        float levelerGainDb = 0.0f;
        float transientGainDb = 0.0f;
        float limiterGainDb = 0.0f;
    };

    // A loudness table row as a screen reader speaks it: each column's title, value and unit.
    static juce::String loudnessRowText(const LoudnessDisplay&);

private:
    HalcyraTidemarkProcessor& tidemarkProcessor;
    juce::AudioProcessorValueTreeState& parameters;

public:
    // Children in construction order; destroyed in reverse, the look-and-feel last.
    hcui::LookAndFeel lookAndFeel{hcui::accent, hcui::paper};

    // Everything the window shows, laid out and painted at 100 %; the zoom scales it as a whole, so it
    // is drawn at the screen's resolution rather than stretched. Screen readers see its children as
    // the window's own.
    struct Canvas : juce::Component
    {
        explicit Canvas(HalcyraTidemarkEditor& e) : editor(e) { setOpaque(true); }
        void paint(juce::Graphics& g) override { editor.paintCanvas(g); }
        // A click outside the controls (here or on a display) gives the window keyboard focus; a
        // right-click opens the context menu.
        void mouseDown(const juce::MouseEvent&) override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

        HalcyraTidemarkEditor& editor;
    };
    Canvas canvas{*this};
    hcui::BrandPanel brandPanel{hcui::tidemarkProduct()};
    hcui::TopBar topBar;
    hcui::ComboBox presetBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> presetAttachment;
    hcui::Toggle bypassToggle{parameters, "bypass", "BYPASS", "danger"};
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    hcui::Readout inReadout{"In  Short-Term  LUFS", 42.0f};
    hcui::Readout outReadout{"Out  Short-Term  LUFS", 42.0f};
    hcui::Readout gainReadout{"Leveler Gain  dB", 38.0f};
    hcui::ValueTag targetTag{"Target  LUFS"};
    hcui::ValueTag inputTag{"Input"};
    hcui::ValueTag outputTag{"Output"};
    hcui::ValueTag levelerTag{"Leveler dB"};
    hcui::BarMeter inputPeakMeter{hcui::BarMeter::Mode::Level, -60.0f, 0.0f};
    hcui::BarMeter outputPeakMeter{hcui::BarMeter::Mode::Level, -60.0f, 0.0f};
    hcui::BarMeter levelerMeter{hcui::BarMeter::Mode::Bipolar, -12.0f, 12.0f};
    juce::TextButton resetButton{"RESET METERS"};
    hcui::ChoiceSegment profileSegment{parameters, "profile", {}};
    hcui::Knob ceilingKnob{parameters, "ceiling", "TP Ceiling", "dBTP"};
    hcui::Toggle levelerToggle{parameters, "levelerOn", "LEVELER", "ink"};
    hcui::Toggle limiterToggle{parameters, "limiterOn", "LIMITER", "ink"};
    hcui::Toggle deClipToggle{parameters, "deClip", "DE-CLIP", "ink"};
    hcui::Toggle guardToggle{parameters, "binauralGuard", "BINAURAL GUARD", "ink"};
    BinauralBadge badge;
    hcui::BarMeter stageLevelerMeter{hcui::BarMeter::Mode::Bipolar, -12.0f, 12.0f};
    hcui::BarMeter stageTransientMeter{hcui::BarMeter::Mode::Level, 0.0f, 12.0f};
    hcui::BarMeter stageLimiterMeter{hcui::BarMeter::Mode::Level, 0.0f, 12.0f};
    hcui::Knob targetKnob{parameters, "targetLufs", "Custom Target", "LUFS"};
    hcui::Knob timeKnob{parameters, "levelerTime", "Leveler Time", "s"};
    hcui::Knob boostKnob{parameters, "maxBoost", "Max Boost", "dB"};
    hcui::Knob cutKnob{parameters, "maxCut", "Max Cut", "dB"};
    hcui::ChoiceSegment limiterModeSegment{parameters, "limiterMode", {}};
    hcui::ChoiceSegment detectionSegment{parameters, "detectionMode", {}};
    hcui::Readout binauralReadout{"Binaural Integrated  LUFS", 24.0f};
    hcui::Knob binauralLimitKnob{parameters, "binauralLimitLufs", "Binaural Limit", "LUFS"};
    hcui::BarMeter guardMeter{hcui::BarMeter::Mode::Level, 0.0f, 12.0f};

    // The twelve components shown only in the detailed form.
    std::array<juce::Component*, 12> detailOnlyComponents();

    LoudnessDisplay inDisplay;
    LoudnessDisplay outDisplay;
    StageDisplay stageDisplay;

    // What paint draws of the detailed form's live texts, for screen readers: the loudness table's rows
    // and the status caption.
    hcui::SpokenText inLoudnessRow{"In", [this] { return loudnessRowText(inDisplay); }};
    hcui::SpokenText outLoudnessRow{"Out", [this] { return loudnessRowText(outDisplay); }};
    hcui::SpokenText statusCaptionText{"Layout, sample rate and latency",
                                       [this] { return hcui::spokenText(statusCaption()); }};
    // Outlines the control with keyboard focus while the keyboard is in use; the last child, drawn on top.
    hcui::FocusRing focusRing{*this, [this] { return keyboardControls(); }};

private:
    void describeForScreenReaders();
    void paintCanvas(juce::Graphics&);
    // Shows the current form at a zoom: the canvas scaled, the window round(size * zoom).
    void showAtZoom(int percent);
    // The window of the app's own when the editor is not inside a host (the Standalone app): its title
    // and bars take room on the screen too.
    juce::ResizableWindow* ownWindow() const;
    void fitOwnWindow();
    // The detailed form's painted live texts as screen readers get them (shown with that form).
    std::array<hcui::SpokenText*, 3> spokenTexts();
    void refreshDisplays();
    int contentWidth() const;
    float rawParameter(const char* id, float fallback) const;
    void paintLoudnessRow(juce::Graphics&, const juce::String& label, float y, const LoudnessDisplay&) const;
    void paintStageRow(juce::Graphics&, const juce::String& name, float y, float value,
                       const juce::String& scale) const;

    // The texts the window paints from the readings, with the area each is drawn in.
    struct LiveText
    {
        juce::Rectangle<int> area;
        juce::String text;
    };
    static constexpr int liveTextCount = 2 * 5 + 3 + 1;
    std::array<LiveText, liveTextCount> liveTexts() const;
    void repaintChangedLiveTexts();

    // The live texts as last painted or asked to be painted.
    std::array<juce::String, liveTextCount> shownLiveTexts;
    // Repaints the whole live area every refresh, as earlier builds did (TIDEMARK_EDITOR_FULL_REPAINT=1),
    // so that the cost of the two can be compared side by side.
    const bool repaintWholeLiveArea;

    bool expanded = false;
    int chosenZoomPercent = windowzoom::defaultPercent;
    int zoomPercent = windowzoom::defaultPercent;
    bool fittedInOwnWindow = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HalcyraTidemarkEditor)
};
