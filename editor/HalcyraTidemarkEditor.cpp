#include "HalcyraTidemarkEditor.h"

#include "DisplayText.h"
#include "ParameterLayout.h"
#include "SupportedLayouts.h"
#include "UserSettings.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float contentLeft = 262.0f;
constexpr float rightColumn = 782.0f; // X2: the detailed form's right column

// The loudness table's columns: title and unit.
constexpr const char* tableTitles[] = {"Momentary", "Short-term", "Integrated", "LRA", "True Peak"};
constexpr const char* tableUnits[] = {"LUFS", "LUFS", "LUFS", "LU", "dBTP"};

// The detailed form's live rows: the loudness table's (In, Out) and the gain stages' (Leveler,
// Transient, Limiter) top edges.
constexpr float loudnessRowTops[] = {372.0f, 408.0f};
constexpr float stageRowTops[] = {372.0f, 406.0f, 440.0f};

juce::Rectangle<float> loudnessValueArea(int column, float rowTop)
{
    return {316.0f + 85.0f * (float)column, rowTop, 85.0f, 24.0f};
}

juce::Rectangle<float> stageValueArea(float contentEdge, float rowTop)
{
    return {contentEdge - 74.0f, rowTop, 74.0f, 22.0f};
}

juce::Rectangle<float> statusCaptionArea(float contentWidth, float height)
{
    return {contentLeft, height - 58.0f, contentWidth - 364.0f, 20.0f};
}

std::array<juce::String, 5> loudnessValues(const HalcyraTidemarkEditor::LoudnessDisplay& d)
{
    using namespace displaytext;
    return {loudnessText(d.momentaryLufs), loudnessText(d.shortTermLufs), loudnessText(d.integratedLufs),
            loudnessRangeText(d.loudnessRangeLu), truePeakText(d.truePeakDbtp)};
}

void drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
              const juce::Font& font, juce::Colour colour, juce::Justification justification)
{
    g.setColour(colour);
    g.setFont(font);
    g.drawText(text, area, justification, false);
}

void drawCaption(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, float height,
                 juce::Colour colour = hcui::inkSoft,
                 juce::Justification justification = juce::Justification::centredLeft)
{
    drawText(g, text, area, hcui::bodyFont(height, false, 0.14f), colour, justification);
}
} // namespace

HalcyraTidemarkEditor::HalcyraTidemarkEditor(HalcyraTidemarkProcessor& p)
    : juce::AudioProcessorEditor(p), tidemarkProcessor(p), parameters(p.parameters),
      repaintWholeLiveArea(juce::SystemStats::getEnvironmentVariable("TIDEMARK_EDITOR_FULL_REPAINT", {}) == "1")
{
    setLookAndFeel(&lookAndFeel);
    addAndMakeVisible(canvas);

    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, 250);

    canvas.addAndMakeVisible(brandPanel);
    canvas.addAndMakeVisible(topBar);

    presetBox.addItemList(presetNames(), 1);
    presetBox.setTooltip("Standard preset: sets the target for the delivery format");
    if (auto* preset = parameters.getParameter("preset"))
    {
        presetAttachment = std::make_unique<juce::ComboBoxParameterAttachment>(*preset, presetBox);
        presetBox.setTitle(preset->getName(64)); // the box shows only the chosen preset
    }

    topBar.setLeftComponent(&presetBox);
    topBar.setRightComponent(&bypassToggle);

    topBar.slotA.onClick = [this]
    {
        tidemarkProcessor.slots.selectSlot(parameters, 0);
        topBar.slotA.setToggleState(true, juce::dontSendNotification);
        topBar.slotB.setToggleState(false, juce::dontSendNotification);
    };
    topBar.slotB.onClick = [this]
    {
        tidemarkProcessor.slots.selectSlot(parameters, 1);
        topBar.slotA.setToggleState(false, juce::dontSendNotification);
        topBar.slotB.setToggleState(true, juce::dontSendNotification);
    };
    topBar.copyButton.onClick = [this] { tidemarkProcessor.slots.copyActiveToOther(parameters); };
    topBar.detailButton.onClick = [this] { setExpanded(!expanded); };
    topBar.setActiveSlot(tidemarkProcessor.slots.getActive());

    for (auto* c : std::initializer_list<juce::Component*>{
             &inReadout, &outReadout, &gainReadout, &targetTag, &inputTag, &outputTag, &levelerTag,
             &inputPeakMeter, &outputPeakMeter, &levelerMeter, &resetButton, &profileSegment, &ceilingKnob,
             &levelerToggle, &limiterToggle, &deClipToggle, &guardToggle, &badge})
        canvas.addAndMakeVisible(c);

    inReadout.setTooltip("Input loudness, short-term. The line under it is the momentary value.");
    outReadout.setTooltip(
        "Output loudness, short-term; the line under it is the integrated value and how far it "
        "sits from the target.");
    gainReadout.setTooltip("Leveler boost / cut in dB. The line under it is the output true peak.");
    targetTag.setTooltip("Target loudness of the selected preset (or the Custom Target knob).");
    const juce::String inputTip = "Input level, peak with a 300 ms fall.";
    const juce::String outputTip = "Output level, peak with a 300 ms fall.";
    const juce::String levelerTip = "Leveler gain: left of centre is cut, right is boost.";
    inputTag.setTooltip(inputTip);
    inputPeakMeter.setTooltip(inputTip);
    outputTag.setTooltip(outputTip);
    outputPeakMeter.setTooltip(outputTip);
    levelerTag.setTooltip(levelerTip);
    levelerMeter.setTooltip(levelerTip);
    levelerToggle.setTooltip("Adaptive loudness leveler (loop 1)");
    limiterToggle.setTooltip("Look-ahead true-peak limiter (loop 3)");
    deClipToggle.setTooltip(
        "Input de-clipper: rebuilds flat-topped (clipped) peaks before the leveler, the transient "
        "stage and the limiter see them. Off by default.");
    guardToggle.setTooltip(
        "Hold the binaural (headphone) render under Binaural Limit by aiming the leveler lower and "
        "trimming after the limiter. Stereo programmes are untouched.");
    resetButton.setTooltip("Reset Integrated, LRA and True Peak hold. Processing is not affected.");
    if (auto* limit = parameters.getParameter("binauralLimitLufs"))
        binauralLimitKnob.slider.setTooltip(limit->getName(64) +
                                            "  |  keeps the headphone fold-down at or under this value");

    resetButton.onClick = [this] { tidemarkProcessor.resetMeters(); };
    resetButton.setDescription(resetButton.getTooltip());
    resetButton.setMouseClickGrabsKeyboardFocus(false);
    hcui::pressWithSpaceOrReturn(resetButton);

    for (auto* c : detailOnlyComponents())
        canvas.addChildComponent(c);

    stageTransientMeter.setFillColour(hcui::ink);
    stageLimiterMeter.setFillColour(hcui::ink);
    guardMeter.setFillColour(hcui::ink);

    for (auto* text : spokenTexts())
        canvas.addChildComponent(text);
    describeForScreenReaders();

    // A click on a display (not a control) counts as one on the window: focus, the window's menu.
    for (auto* display : std::initializer_list<juce::Component*>{
             &brandPanel, &topBar, &inReadout, &outReadout, &gainReadout, &targetTag, &inputTag, &outputTag, &levelerTag,
             &inputPeakMeter, &outputPeakMeter, &levelerMeter, &badge, &stageLevelerMeter, &stageTransientMeter,
             &stageLimiterMeter, &binauralReadout, &guardMeter})
        display->addMouseListener(&canvas, false);

    // Tab walks this window's controls (keyboardControls) from the window itself, which takes focus
    // when the host focuses the plug-in or the window is clicked; a click on a control leaves focus
    // where it is, so keys the plug-in does not use stay the host's.
    setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus(true);
    canvas.addChildComponent(focusRing);

    setResizable(false, false);
    if (const auto picked = usersettings::chosenZoomPercent(); picked != 0)
        chosenZoomPercent = picked;
    setExpanded(tidemarkProcessor.uiExpanded);
    setOpaque(true);
    startTimer(50);
}

HalcyraTidemarkEditor::~HalcyraTidemarkEditor()
{
    stopTimer();
    tooltipWindow.reset();
    setLookAndFeel(nullptr);
}

void HalcyraTidemarkEditor::describeForScreenReaders()
{
    using namespace displaytext;
    setTitle(tidemarkProcessor.getName());
    setDescription("Right-click outside the controls or press Shift+F10 for the window menu; "
                   "Ctrl plus, Ctrl minus and Ctrl 0 set the zoom.");

    // Titles are the visible captions; a readout's caption ends with the unit, which is spoken after
    // the number instead.
    inReadout.setTitle("In Short-Term");
    outReadout.setTitle("Out Short-Term");
    gainReadout.setTitle("Leveler Gain");
    binauralReadout.setTitle("Binaural Integrated");
    for (auto* readout : {&inReadout, &outReadout, &binauralReadout})
        readout->setSpokenUnit("LUFS");
    gainReadout.setSpokenUnit("dB");
    profileSegment.setTitle("Content Profile");
    limiterModeSegment.setTitle("Mode");
    detectionSegment.setTitle("Detection");

    // The three meters under the readouts speak as the tags above them; the stage meters as the rows
    // they belong to; the guard meter as its caption.
    inputPeakMeter.setTitle("Input");
    inputPeakMeter.setSpokenText([this] { return loudnessText(inputPeakMeter.getValue()) + " dBFS"; });
    outputPeakMeter.setTitle("Output");
    outputPeakMeter.setSpokenText([this] { return loudnessText(outputPeakMeter.getValue()) + " dBFS"; });
    levelerMeter.setTitle("Leveler dB");
    levelerMeter.setSpokenText([this] { return formatSignedDb(stageDisplay.levelerGainDb); });
    stageLevelerMeter.setTitle("Leveler");
    stageLevelerMeter.setSpokenText([this] { return stageGainText(stageDisplay.levelerGainDb); });
    stageTransientMeter.setTitle("Transient");
    stageTransientMeter.setSpokenText([this] { return stageGainText(stageDisplay.transientGainDb); });
    stageLimiterMeter.setTitle("Limiter");
    stageLimiterMeter.setSpokenText([this] { return stageGainText(stageDisplay.limiterGainDb); });
    guardMeter.setTitle("Guard action");
    guardMeter.setSpokenText([this] { return oneDecimal(juce::jmax(0.0f, guardMeter.getValue())) + " dB"; });

    // Screen readers walk the window in reading order: the top bar left to right, then the panels top
    // to bottom, left to right.
    int order = 0;
    for (auto* c : std::initializer_list<juce::Component*>{&topBar,
                                                           &inReadout,
                                                           &outReadout,
                                                           &gainReadout,
                                                           &targetTag,
                                                           &resetButton,
                                                           &inputTag,
                                                           &inputPeakMeter,
                                                           &outputTag,
                                                           &outputPeakMeter,
                                                           &levelerTag,
                                                           &levelerMeter,
                                                           &profileSegment,
                                                           &levelerToggle,
                                                           &limiterToggle,
                                                           &deClipToggle,
                                                           &ceilingKnob,
                                                           &inLoudnessRow,
                                                           &outLoudnessRow,
                                                           &stageLevelerMeter,
                                                           &stageTransientMeter,
                                                           &stageLimiterMeter,
                                                           &targetKnob,
                                                           &timeKnob,
                                                           &boostKnob,
                                                           &cutKnob,
                                                           &limiterModeSegment,
                                                           &detectionSegment,
                                                           &guardToggle,
                                                           &badge,
                                                           &binauralReadout,
                                                           &binauralLimitKnob,
                                                           &guardMeter,
                                                           &statusCaptionText})
        c->setExplicitFocusOrder(++order);
}

std::array<hcui::SpokenText*, 3> HalcyraTidemarkEditor::spokenTexts()
{
    return {&inLoudnessRow, &outLoudnessRow, &statusCaptionText};
}

std::vector<juce::Component*> HalcyraTidemarkEditor::keyboardControls()
{
    return std::vector<juce::Component*>{&presetBox,         &topBar.slotA,       &topBar.slotB,
                                         &topBar.copyButton, &bypassToggle,       &topBar.detailButton,
                                         &resetButton,       &profileSegment,     &levelerToggle,
                                         &limiterToggle,     &deClipToggle,       &ceilingKnob,
                                         &targetKnob,        &timeKnob,           &boostKnob,
                                         &cutKnob,           &limiterModeSegment, &detectionSegment,
                                         &guardToggle,       &binauralLimitKnob};
}

std::unique_ptr<juce::ComponentTraverser> HalcyraTidemarkEditor::createKeyboardFocusTraverser()
{
    return std::make_unique<hcui::ControlTraverser>(keyboardControls());
}

void HalcyraTidemarkEditor::focusOfChildComponentChanged(FocusChangeType)
{
    focusRing.update();
}

juce::String HalcyraTidemarkEditor::loudnessRowText(const LoudnessDisplay& d)
{
    using namespace displaytext;
    const juce::String values[] = {loudnessText(d.momentaryLufs), loudnessText(d.shortTermLufs),
                                   loudnessText(d.integratedLufs), loudnessRangeText(d.loudnessRangeLu),
                                   truePeakText(d.truePeakDbtp)};
    juce::StringArray columns;
    for (int i = 0; i < 5; ++i)
        columns.add(juce::String(tableTitles[i]) + " " + values[i] +
                    (values[i] == dash() ? juce::String() : " " + juce::String(tableUnits[i])));
    return columns.joinIntoString(", ");
}

std::array<juce::Component*, 12> HalcyraTidemarkEditor::detailOnlyComponents()
{
    return {&stageLevelerMeter, &stageTransientMeter, &stageLimiterMeter, &targetKnob,
            &timeKnob,          &boostKnob,           &cutKnob,           &limiterModeSegment,
            &detectionSegment,  &binauralReadout,     &binauralLimitKnob, &guardMeter};
}

int HalcyraTidemarkEditor::contentWidth() const
{
    return juce::jmax(canvas.getWidth() - 288, 0);
}

void HalcyraTidemarkEditor::setExpanded(bool e)
{
    expanded = e;
    tidemarkProcessor.uiExpanded = e;
    brandPanel.setCompact(!e);

    const juce::String detailText = e ? "COMPACT" : "DETAIL";
    if (topBar.detailButton.getButtonText() != detailText)
    {
        topBar.detailButton.setButtonText(detailText);
        topBar.detailButton.repaint();
    }

    for (auto* c : detailOnlyComponents())
        c->setVisible(e);
    for (auto* text : spokenTexts())
        text->setVisible(e);

    showAtZoom(fittingZoomPercent());
    if (fittedInOwnWindow)
        fitOwnWindow();
}

int HalcyraTidemarkEditor::fittingZoomPercent() const
{
    auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = isShowing() ? displays.getDisplayForRect(getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr)
        return chosenZoomPercent;
    auto area = display->userArea;
    if (const auto* window = ownWindow())
        area = area.withTrimmedRight(window->getWidth() - getWidth()).withTrimmedBottom(window->getHeight() - getHeight());
    const auto work = area.toDouble() * display->scale;
    return windowzoom::fittingPercent(chosenZoomPercent, expanded ? detailedWidth : compactWidth,
                                      expanded ? detailedHeight : compactHeight, juce::roundToInt(work.getWidth()),
                                      juce::roundToInt(work.getHeight()), display->scale);
}

juce::ResizableWindow* HalcyraTidemarkEditor::ownWindow() const
{
    auto* top = getTopLevelComponent();
    return top != this ? dynamic_cast<juce::ResizableWindow*>(top) : nullptr;
}

void HalcyraTidemarkEditor::parentHierarchyChanged()
{
    // The app's window gets its final size only after the editor is inside it: fit once that is done.
    if (!fittedInOwnWindow && ownWindow() != nullptr)
    {
        fittedInOwnWindow = true;
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer<HalcyraTidemarkEditor>(this)]
            {
                if (safe != nullptr)
                    safe->fitOwnWindow();
            });
    }
}

void HalcyraTidemarkEditor::fitOwnWindow()
{
    auto* window = ownWindow();
    if (window == nullptr)
        return;
    if (const auto percent = fittingZoomPercent(); percent < zoomPercent)
        showAtZoom(percent);
    // Moved, never resized, so that the whole window is on its display, title bar first.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds()))
    {
        const auto area = display->userArea;
        const auto bounds = window->getBounds();
        window->setTopLeftPosition(juce::jmax(area.getX(), juce::jmin(bounds.getX(), area.getRight() - bounds.getWidth())),
                                   juce::jmax(area.getY(), juce::jmin(bounds.getY(), area.getBottom() - bounds.getHeight())));
    }
}

void HalcyraTidemarkEditor::showAtZoom(int percent)
{
    zoomPercent = percent;
    const auto width = expanded ? detailedWidth : compactWidth;
    const auto height = expanded ? detailedHeight : compactHeight;
    // At 100 % the canvas is not transformed at all: the window draws exactly as laid out.
    canvas.setTransform(percent == 100 ? juce::AffineTransform()
                                       : juce::AffineTransform::scale((float)percent / 100.0f));
    canvas.setBounds(0, 0, width, height);
    setSize(windowzoom::zoomed(width, percent), windowzoom::zoomed(height, percent));
    resized();
    repaint();
}

void HalcyraTidemarkEditor::chooseZoom(int percent)
{
    if (!windowzoom::isListed(percent))
        return;
    chosenZoomPercent = percent;
    usersettings::storeChosenZoomPercent(percent);
    showAtZoom(percent);
    juce::AccessibilityHandler::postAnnouncement("Zoom " + juce::String(percent) + " %",
                                                 juce::AccessibilityHandler::AnnouncementPriority::medium);
}

juce::PopupMenu HalcyraTidemarkEditor::contextMenu()
{
    juce::PopupMenu zoom;
    for (const auto percent : windowzoom::percents)
        zoom.addItem(juce::String(percent) + " %", true, percent == zoomPercent,
                     [safe = juce::Component::SafePointer<HalcyraTidemarkEditor>(this), percent]
                     {
                         if (safe != nullptr)
                             safe->chooseZoom(percent);
                     });
    juce::PopupMenu menu;
    menu.setLookAndFeel(&lookAndFeel);
    menu.addSubMenu("Zoom", zoom);
    return menu;
}

void HalcyraTidemarkEditor::showContextMenu(std::optional<juce::Point<int>> at)
{
    // JUCE places menus on a display: with none (a headless run) there is nowhere to show one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;
    // Inside the window rather than a window of its own: hosts keep plug-in windows in front, and the
    // menu then goes with the window.
    auto options = juce::PopupMenu::Options().withParentComponent(this);
    if (at)
        options = options.withTargetScreenArea(juce::Rectangle<int>(1, 1) + localPointToGlobal(*at));
    else if (auto* focused = juce::Component::getCurrentlyFocusedComponent(); focused != nullptr && isParentOf(focused))
        options = options.withTargetComponent(focused);
    else
        options = options.withTargetComponent(this);
    contextMenu().showMenuAsync(options);
}

bool HalcyraTidemarkEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto code = key.getKeyCode();
    std::optional<int> zoom;
    if (mods.isCommandDown() && !mods.isAltDown())
    {
        if (code == '+' || code == '=' || code == juce::KeyPress::numberPadAdd)
            zoom = windowzoom::step(zoomPercent, 1);
        else if (code == '-' || code == juce::KeyPress::numberPadSubtract)
            zoom = windowzoom::step(zoomPercent, -1);
        else if (code == '0' || code == juce::KeyPress::numberPad0)
            zoom = windowzoom::defaultPercent;
    }
    if (zoom)
    {
        chooseZoom(*zoom);
        return true;
    }
    if (code == juce::KeyPress::F10Key && mods.isShiftDown() && !mods.isCommandDown())
    {
        showContextMenu();
        return true;
    }
    return false;
}

void HalcyraTidemarkEditor::Canvas::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        editor.showContextMenu(editor.getLocalPoint(e.eventComponent, e.getPosition()));
    else // outside the controls, as on the window itself: the window takes keyboard focus
        editor.grabKeyboardFocus();
}

std::unique_ptr<juce::AccessibilityHandler> HalcyraTidemarkEditor::Canvas::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

void HalcyraTidemarkEditor::resized()
{
    const auto h = canvas.getHeight();
    const auto cw = contentWidth();

    brandPanel.setBounds(0, 0, 236, h);
    topBar.setBounds(262, 10, cw, 40);
    inReadout.setBounds(262, 58, 172, 100);
    outReadout.setBounds(444, 58, 216, 100);
    gainReadout.setBounds(670, 58, 150, 100);
    targetTag.setBounds(cw + 138, 62, 124, 24);
    resetButton.setBounds(cw + 138, 92, 124, 30);
    inputTag.setBounds(262, 162, 172, 18);
    inputPeakMeter.setBounds(262, 184, 172, 14);
    outputTag.setBounds(444, 162, 216, 18);
    outputPeakMeter.setBounds(444, 184, 216, 14);
    levelerTag.setBounds(670, 162, 150, 18);
    levelerMeter.setBounds(670, 184, 150, 14);
    profileSegment.setBounds(262, 226, 330, 32);
    levelerToggle.setBounds(600, 226, 72, 32);
    limiterToggle.setBounds(676, 226, 72, 32);
    deClipToggle.setBounds(752, 226, 76, 32);
    ceilingKnob.setBounds(cw + 166, 194, 96, 106);

    if (!expanded)
    {
        guardToggle.setBounds(262, 270, 184, 30);
        badge.setBounds(458, 258, 340, 56);
        return;
    }

    stageLevelerMeter.setBounds(892, 376, cw - 710, 13);
    stageTransientMeter.setBounds(892, 410, cw - 710, 13);
    stageLimiterMeter.setBounds(892, 444, cw - 710, 13);
    targetKnob.setBounds(262, 506, 104, 120);
    timeKnob.setBounds(378, 506, 104, 120);
    boostKnob.setBounds(494, 506, 104, 120);
    cutKnob.setBounds(610, 506, 104, 120);
    limiterModeSegment.setBounds(782, 532, 270, 32);
    detectionSegment.setBounds(782, 596, 190, 32);
    guardToggle.setBounds(262, 688, 184, 32);
    badge.setBounds(458, 668, 340, 62);
    binauralReadout.setBounds(810, 668, 196, 62);
    binauralLimitKnob.setBounds(1014, 656, 104, 104);
    guardMeter.setBounds(458, 750, 340, 12);
    inLoudnessRow.setBounds(262, 372, 480, 24);
    outLoudnessRow.setBounds(262, 408, 480, 24);
    statusCaptionText.setBounds(262, h - 58, cw - 364, 20);
}

void HalcyraTidemarkEditor::paint(juce::Graphics& g)
{
    // Only seen where the zoomed canvas leaves a fraction of a pixel.
    g.fillAll(hcui::paper);
}

void HalcyraTidemarkEditor::paintCanvas(juce::Graphics& g)
{
    const auto h = (float)canvas.getHeight();
    const auto cw = (float)contentWidth();

    g.fillAll(hcui::paper);
    g.setColour(hcui::ink);
    g.fillRect(juce::Rectangle<float>(contentLeft, 52.0f, cw, 1.5f));
    drawCaption(g, "Content Profile", {262.0f, 206.0f, 220.0f, 16.0f}, 12.0f);
    drawCaption(g, "Stages", {584.0f, 206.0f, 200.0f, 16.0f}, 12.0f);

    if (!expanded)
        return;

    const auto x2 = rightColumn;
    const auto r = h - 58.0f;
    const auto edge = contentLeft + cw;

    hcui::drawSectionHeader(g, "Loudness  input / output", {262.0f, 322.0f, 480.0f, 18.0f});
    for (int i = 0; i < 5; ++i)
        drawCaption(g, tableTitles[i], {316.0f + 85.0f * (float)i, 350.0f, 85.0f, 16.0f}, 11.0f);
    paintLoudnessRow(g, "In", loudnessRowTops[0], inDisplay);
    paintLoudnessRow(g, "Out", loudnessRowTops[1], outDisplay);
    drawCaption(g, "LUFS  /  LU  /  dBTP", {262.0f, 444.0f, 480.0f, 16.0f}, 11.0f);

    hcui::drawSectionHeader(g, "Gain stages", {x2, 322.0f, cw - 520.0f, 18.0f});
    paintStageRow(g, "Leveler", stageRowTops[0], stageDisplay.levelerGainDb, "boost / cut   -12 .. +12 dB");
    paintStageRow(g, "Transient", stageRowTops[1], stageDisplay.transientGainDb, "attenuation   0 .. 12 dB");
    paintStageRow(g, "Limiter", stageRowTops[2], stageDisplay.limiterGainDb, "attenuation   0 .. 12 dB");

    hcui::drawSectionHeader(g, "Leveler", {262.0f, 478.0f, 480.0f, 18.0f});
    hcui::drawSectionHeader(g, "Limiter", {x2, 478.0f, cw - 520.0f, 18.0f});
    drawCaption(g, "Mode", {x2, 508.0f, 220.0f, 16.0f}, 11.5f);
    drawCaption(g, "Detection", {x2, 572.0f, 220.0f, 16.0f}, 11.5f);
    drawCaption(g, "Custom Target applies when the preset is Custom.", {262.0f, 636.0f, 480.0f, 16.0f},
                11.0f);

    hcui::drawSectionHeader(g, "Binaural guard", {262.0f, 646.0f, 720.0f, 18.0f});
    drawCaption(g, "Guard action   0 .. 12 dB", {458.0f, 734.0f, 340.0f, 14.0f}, 11.0f);

    g.setColour(hcui::ink);
    g.fillRect(juce::Rectangle<float>(contentLeft, r - 8.0f, cw, 1.0f));
    drawCaption(g, statusCaption(), statusCaptionArea(cw, h), 11.5f);
    hcui::drawTrackedText(g, "Shift+drag fine" + displaytext::separator() + "click to type",
                          {edge - 340.0f, r, 234.0f, 20.0f}, juce::Justification::centredRight, hcui::inkSoft,
                          11.0f);
    drawText(g, "HALCYRA", {edge - 100.0f, r, 100.0f, 20.0f}, hcui::displayFont(12.5f, true, 0.12f),
             hcui::ink, juce::Justification::centredRight);
}

void HalcyraTidemarkEditor::paintLoudnessRow(juce::Graphics& g, const juce::String& label, float y,
                                             const LoudnessDisplay& d) const
{
    hcui::drawTrackedText(g, label, {262.0f, y, 52.0f, 24.0f}, juce::Justification::centredLeft, hcui::ink,
                          12.5f);
    const auto values = loudnessValues(d);
    const auto font = hcui::displayFont(21.0f, false, 0.0f);
    for (int i = 0; i < 5; ++i)
        drawText(g, values[(size_t)i], loudnessValueArea(i, y), font, hcui::ink, juce::Justification::centredLeft);
    g.setColour(hcui::rule);
    g.fillRect(juce::Rectangle<float>(262.0f, y + 30.0f, 480.0f, 1.0f));
}

void HalcyraTidemarkEditor::paintStageRow(juce::Graphics& g, const juce::String& name, float y, float value,
                                          const juce::String& scale) const
{
    const auto edge = contentLeft + (float)contentWidth();
    drawCaption(g, name, {rightColumn, y, 100.0f, 22.0f}, 12.0f, hcui::ink);
    drawText(g, displaytext::stageGainText(value), stageValueArea(edge, y),
             hcui::displayFont(15.0f, false, 0.0f), hcui::ink, juce::Justification::centredRight);
    drawCaption(g, scale, {rightColumn + 110.0f, y + 18.0f, 300.0f, 15.0f}, 11.0f);
}

juce::String HalcyraTidemarkEditor::layoutName(int channelCount)
{
    return ::layoutName(channelCount);
}

juce::String HalcyraTidemarkEditor::statusCaption() const
{
    const auto& m = tidemarkProcessor.meters;
    const auto channels = m.channelCount.load();
    const auto rate = m.sampleRate.load();
    const auto latency = m.latencySamples.load();
    const auto latencyMs = rate > 0.0f ? (double)latency * 1000.0 / (double)rate : 0.0;
    const auto sep = displaytext::separator();
    return layoutName(channels) + sep + displaytext::oneDecimal(rate / 1000.0) + " kHz" + sep +
           juce::String(latency) + " smp (" + displaytext::oneDecimal(latencyMs) + " ms)";
}

float HalcyraTidemarkEditor::rawParameter(const char* id, float fallback) const
{
    if (auto* value = parameters.getRawParameterValue(id))
        return value->load();
    return fallback;
}

void HalcyraTidemarkEditor::timerCallback()
{
    refreshDisplays();
    if (repaintWholeLiveArea)
        canvas.repaint(262, 52, contentWidth(), canvas.getHeight() - 52);
    else
        repaintChangedLiveTexts();
}

std::array<HalcyraTidemarkEditor::LiveText, HalcyraTidemarkEditor::liveTextCount>
HalcyraTidemarkEditor::liveTexts() const
{
    const auto cw = (float)contentWidth();
    const auto edge = contentLeft + cw;
    // A glyph's anti-aliased edge can reach a pixel past the box it is laid out in.
    const auto around = [](juce::Rectangle<float> area) { return area.getSmallestIntegerContainer().expanded(1); };

    std::array<LiveText, liveTextCount> texts;
    size_t n = 0;
    const LoudnessDisplay* rows[] = {&inDisplay, &outDisplay};
    for (size_t row = 0; row < 2; ++row)
    {
        const auto values = loudnessValues(*rows[row]);
        for (int column = 0; column < 5; ++column)
            texts[n++] = {around(loudnessValueArea(column, loudnessRowTops[row])), values[(size_t)column]};
    }
    const float stages[] = {stageDisplay.levelerGainDb, stageDisplay.transientGainDb, stageDisplay.limiterGainDb};
    for (size_t stage = 0; stage < 3; ++stage)
        texts[n++] = {around(stageValueArea(edge, stageRowTops[stage])), displaytext::stageGainText(stages[stage])};
    texts[n++] = {around(statusCaptionArea(cw, (float)canvas.getHeight())), statusCaption()};
    return texts;
}

void HalcyraTidemarkEditor::repaintChangedLiveTexts()
{
    const auto texts = liveTexts();
    for (size_t i = 0; i < texts.size(); ++i)
    {
        if (texts[i].text == shownLiveTexts[i])
            continue;
        shownLiveTexts[i] = texts[i].text;
        // The compact form paints none of them; its switch to the detailed form repaints everything.
        if (expanded)
            canvas.repaint(texts[i].area);
    }
}

void HalcyraTidemarkEditor::refreshDisplays()
{
    using namespace displaytext;
    auto& m = tidemarkProcessor.meters;

    inDisplay = {m.inMomentaryLufs.load(), m.inShortTermLufs.load(), m.inIntegratedLufs.load(),
                 m.inLoudnessRangeLu.load(), m.inTruePeakDbtp.load()};
    outDisplay = {m.outMomentaryLufs.load(), m.outShortTermLufs.load(), m.outIntegratedLufs.load(),
                  m.outLoudnessRangeLu.load(), m.outTruePeakDbtp.load()};
    stageDisplay = {m.levelerGainDb.load(), m.transientGainDb.load(), m.limiterGainDb.load()};

    const auto target = (float)tidemarkProcessor.getEngineSettings().targetLufs;
    const auto levelerGain = stageDisplay.levelerGainDb;

    inReadout.setValue(loudnessText(inDisplay.shortTermLufs), {});
    inReadout.setSubText(inDisplay.momentaryLufs > -99.0f ? "M " + loudnessText(inDisplay.momentaryLufs)
                                                          : juce::String("momentary"));

    outReadout.setValue(loudnessText(outDisplay.shortTermLufs), {});
    const auto integrated = outDisplay.integratedLufs;
    if (integrated > -99.0f)
    {
        const auto difference = integrated - target;
        outReadout.setSubText("I " + loudnessText(integrated) + separator() + formatSignedDb(difference) +
                              " vs T");
        outReadout.setHighlight(std::abs(difference) > 1.0f);
    }
    else
    {
        outReadout.setSubText("integrated");
        outReadout.setHighlight(false);
    }

    const auto ceiling = rawParameter("ceiling", std::numeric_limits<float>::infinity());
    gainReadout.setValue(formatSignedDb(levelerGain), {});
    gainReadout.setSubText("TP " + truePeakText(outDisplay.truePeakDbtp));
    gainReadout.setHighlight(outDisplay.truePeakDbtp > ceiling + 0.05f);

    targetTag.setValue(oneDecimal(target));

    const auto inPeak = m.inPeakDbfs.load();
    const auto outPeak = m.outPeakDbfs.load();
    inputPeakMeter.setValue(inPeak);
    outputPeakMeter.setValue(outPeak);
    levelerMeter.setValue(levelerGain);
    inputTag.setValue(loudnessText(inPeak) + " dBFS");
    outputTag.setValue(loudnessText(outPeak) + " dBFS");
    levelerTag.setValue(formatSignedDb(levelerGain));

    brandPanel.setFaderGain(levelerGain);

    stageLevelerMeter.setValue(levelerGain);
    stageTransientMeter.setValue(std::abs(stageDisplay.transientGainDb));
    stageLimiterMeter.setValue(std::abs(stageDisplay.limiterGainDb));

    const auto guardOn = rawParameter("binauralGuard", 0.0f) > 0.5f;
    const auto guardActive = guardOn && m.binauralGuardActive.load() != 0;
    const auto binauralLufs = m.binauralIntegratedLufs.load();
    const auto gapValid = m.binauralGapValid.load() != 0;
    const auto guardGain = m.binauralGuardGainDb.load();
    badge.setReadings(m.binauralGapLu.load(), binauralLufs, guardGain, gapValid, guardActive);

    if (expanded)
    {
        const auto limit = rawParameter("binauralLimitLufs", std::numeric_limits<float>::quiet_NaN());
        binauralReadout.setValue(loudnessText(binauralLufs), {});
        binauralReadout.setSubText(guardOn ? "limit " + (std::isfinite(limit) ? oneDecimal(limit) : dash()) +
                                                 " LUFS"
                                           : juce::String("guard off"));
        binauralReadout.setHighlight(guardOn && gapValid && binauralLufs > limit + 0.05f);
        guardMeter.setValue(guardOn ? std::abs(guardGain) : 0.0f);
    }

    if (rawParameter("bypass", 0.0f) > 0.5f)
        topBar.setStatus("BYPASSED", true);
    else if (guardActive)
        topBar.setStatus("GUARD " + oneDecimal(guardGain) + " dB", true);
    else
        topBar.setStatus({}, false);

    topBar.setActiveSlot(tidemarkProcessor.slots.getActive());
}
