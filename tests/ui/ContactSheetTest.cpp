// Renders every kit component in its states into one picture (ui-kit-contact-sheet.png in the working
// directory) for a look by eye; it also checks that the picture was written.
#include "UiTestSupport.h"

#include "Hcui.h"

namespace
{
struct Sheet : juce::Component
{
    explicit Sheet(juce::AudioProcessorValueTreeState& state)
        : laf(hcui::accent, hcui::paper), slotBar(), brand(hcui::tidemarkProduct()),
          compactBrand(hcui::tidemarkProduct()), bypass(state, "bypass", "BYPASS", "danger"),
          bypassOn(state, "levelerOn", "LEVELER", "ink"), profile(state, "profile", {}),
          limiterMode(state, "limiterMode", {}), detection(state, "detectionMode", {})
    {
        setLookAndFeel(&laf);
        setSize(1400, 980);

        // Buttons: a row per role, a column per state.
        const char* roles[] = {nullptr, "ink", "accent", "danger"};
        for (int r = 0; r < 4; ++r)
            for (int s = 0; s < 7; ++s)
            {
                auto* b = buttons.add(new juce::TextButton(s < 3 ? "OFF" : "ON"));
                if (roles[r] != nullptr)
                    b->getProperties().set("hcRole", roles[r]);
                b->setToggleState(s >= 3 && s != 5, juce::dontSendNotification);
                b->setEnabled(s < 5 ? true : false);
                if (s == 5)
                    b->setButtonText("OFF");
                b->setBounds(110 + s * 90, 40 + r * 36, 84, 28);
                addAndMakeVisible(b);
                // After it is shown: becoming visible resets the state from the (absent) mouse.
                b->setState(s == 1 || s == 4 ? juce::Button::buttonOver
                            : s == 2         ? juce::Button::buttonDown
                                             : juce::Button::buttonNormal);
            }

        bypass.setBounds(110, 200, 90, 28);
        bypassOn.setBounds(206, 200, 90, 28);
        addAndMakeVisible(bypass);
        addAndMakeVisible(bypassOn);
        dangerOn = std::make_unique<hcui::Toggle>(state, "none", "BYPASS", "danger");
        dangerOn->setToggleState(true, juce::dontSendNotification);
        dangerOn->setBounds(302, 200, 90, 28);
        addAndMakeVisible(*dangerOn);

        profile.setBounds(110, 244, 446, 28);
        limiterMode.setBounds(110, 282, 206, 28);
        detection.setBounds(330, 282, 140, 28);
        for (auto* c : std::initializer_list<juce::Component*>{&profile, &limiterMode, &detection})
            addAndMakeVisible(c);

        // Knobs at several values and sizes.
        const struct
        {
            const char* id;
            const char* name;
            const char* suffix;
            juce::Rectangle<int> bounds;
            bool enabled;
        } knobSpecs[] = {
            {"maxBoost", "Max Boost", "dB", {110, 340, 96, 110}, true},
            {"ceiling", "TP Ceiling", "dBTP", {216, 340, 96, 110}, true},
            {"targetLufs", "Custom Target", "LUFS", {322, 340, 96, 110}, true},
            {"levelerTime", "Leveler Time", "s", {428, 340, 96, 110}, true},
            {"offStep", "Disabled", "", {534, 340, 96, 110}, false},
            {"nothing", "Large", "dB", {640, 320, 140, 150}, true},
            {"nothing", "Small", "", {790, 380, 56, 70}, true},
            {"nothing", "Tiny", "", {856, 400, 40, 50}, true},
            {"nothing", "Unbound", "", {906, 340, 96, 110}, true},
        };
        for (const auto& k : knobSpecs)
        {
            auto* knob = knobs.add(new hcui::Knob(state, k.id, k.name, k.suffix));
            knob->setBounds(k.bounds);
            if (juce::String(k.id) == "nothing")
                knob->slider.setNumDecimalPlacesToDisplay(1);
            knob->setEnabled(k.enabled);
            addAndMakeVisible(knob);
        }

        // Meters.
        const struct
        {
            hcui::BarMeter::Mode mode;
            float lo, hi, value;
            bool inkFill;
        } meterSpecs[] = {
            {hcui::BarMeter::Mode::Level, -60, 0, -1000, false},
            {hcui::BarMeter::Mode::Level, -60, 0, -23, false},
            {hcui::BarMeter::Mode::Level, -60, 0, 3, false},
            {hcui::BarMeter::Mode::Level, 0, 12, 4, true},
            {hcui::BarMeter::Mode::Bipolar, -12, 12, 0, false},
            {hcui::BarMeter::Mode::Bipolar, -12, 12, -6, false},
            {hcui::BarMeter::Mode::Bipolar, -12, 12, 8, true},
            {hcui::BarMeter::Mode::Bipolar, -12, 12, -12, false},
        };
        for (int i = 0; i < 8; ++i)
        {
            const auto& m = meterSpecs[i];
            auto* meter = meters.add(new hcui::BarMeter(m.mode, m.lo, m.hi));
            meter->setValue(m.value);
            if (m.inkFill)
                meter->setFillColour(hcui::ink);
            meter->setBounds(110 + (i / 4) * 250, 500 + (i % 4) * 22, 230, 12);
            addAndMakeVisible(meter);
        }

        // Readouts and tags.
        auto* out = readouts.add(new hcui::Readout("OUTPUT SHORT-TERM", 42.0f));
        out->setValue("-23.1", "LUFS");
        out->setSubText(juce::String::fromUTF8("TARGET -23.0  \xc2\xb7  R128"));
        out->setHighlight(true);
        out->setBounds(620, 490, 260, 100);
        auto* in = readouts.add(new hcui::Readout("INPUT", 38.0f));
        in->setBounds(890, 490, 160, 80);
        auto* gain = readouts.add(new hcui::Readout("GAIN", 24.0f));
        gain->setValue("+4.2", "dB");
        gain->setBounds(1020, 490, 140, 62);
        auto* shortOne = readouts.add(new hcui::Readout("CAPTION ONLY", 24.0f));
        shortOne->setValue("-9.9", "LU");
        shortOne->setBounds(1020, 570, 140, 16);
        for (auto* r : readouts)
            addAndMakeVisible(r);
        const char* tagTexts[][2] = {{"LRA", "4.2 LU"}, {"TRUE PEAK", "-1.3 dBTP"}, {"LATENCY", "237 smp"}};
        for (int i = 0; i < 3; ++i)
        {
            auto* tag = tags.add(new hcui::ValueTag(tagTexts[i][0]));
            tag->setValue(juce::String::fromUTF8(tagTexts[i][1]));
            tag->setBounds(620 + i * 200, 610, 180, 20);
            addAndMakeVisible(tag);
        }

        // Top bars.
        preset.addItemList({"EBU R128 -23", "ATSC A/85 -24", "Streaming -14", "Atmos -18", "Custom"}, 1);
        preset.setSelectedId(1, juce::dontSendNotification);
        topBypass = std::make_unique<hcui::Toggle>(state, "none", "BYPASS", "danger");
        slotBar.setLeftComponent(&preset);
        slotBar.setRightComponent(topBypass.get());
        slotBar.setBounds(110, 660, 900, 30);
        slotBar.setActiveSlot(0);
        slotBar.setStatus(juce::String::fromUTF8("Stereo  \xc2\xb7  48 kHz"), false);
        addAndMakeVisible(slotBar);
        alertBar.setBounds(110, 700, 900, 30);
        alertBar.setActiveSlot(1);
        alertBar.setStatus("LAYOUT NOT SUPPORTED", true);
        addAndMakeVisible(alertBar);

        brand.setBounds(1170, 40, 220, 600);
        brand.setFaderGain(20.0f);
        addAndMakeVisible(brand);
        compactBrand.setCompact(true);
        compactBrand.setBounds(1170, 650, 220, 320);
        for (int i = 0; i < 5; ++i)
            compactBrand.setFaderGain(-5.0f);
        addAndMakeVisible(compactBrand);
    }

    ~Sheet() override { setLookAndFeel(nullptr); }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(hcui::paper);
        hcui::drawSectionHeader(g, "BUTTONS", {10.0f, 10.0f, 1000.0f, 20.0f});
        const char* rowNames[] = {"(none)", "ink", "accent", "danger"};
        for (int r = 0; r < 4; ++r)
            hcui::drawTrackedText(g, rowNames[r], {10.0f, 40.0f + (float)r * 36.0f, 90.0f, 28.0f},
                                  juce::Justification::centredLeft, hcui::inkSoft, 11.5f);
        const char* stateNames[] = {"OFF",      "OFF HOVER",    "OFF PRESSED", "ON",
                                    "ON HOVER", "DISABLED OFF", "DISABLED ON"};
        for (int s = 0; s < 7; ++s)
            hcui::drawTrackedText(g, stateNames[s], {110.0f + (float)s * 90.0f, 26.0f, 84.0f, 14.0f},
                                  juce::Justification::centred, hcui::inkSoft, 9.0f);
        hcui::drawSectionHeader(g, "TOGGLES AND SEGMENTS", {10.0f, 178.0f, 1000.0f, 20.0f});
        hcui::drawSectionHeader(g, "KNOBS", {10.0f, 318.0f, 1000.0f, 20.0f});
        hcui::drawSectionHeader(g, "METERS AND READOUTS", {10.0f, 470.0f, 1000.0f, 20.0f});
        hcui::drawSectionHeader(g, "TOP BAR", {10.0f, 640.0f, 1000.0f, 20.0f});
        hcui::drawSectionHeader(g, "TYPE", {10.0f, 750.0f, 1000.0f, 20.0f});
        const auto sample = juce::String::fromUTF8(
            "Loudness \xc2\xb7 BS.1770-4  \xe2\x80\x94  -23.0 LUFS  \xe2\x86\x91\xe2\x86\x93  \xe2\x88\x92"
            "1.0 dBTP  "
            "\xe2\x80\x9c"
            "A/B\xe2\x80\x9d \xe2\x80\xa6 \xe2\x82\xac \xe2\x84\xa2");
        const struct
        {
            juce::Font font;
            const char* name;
        } faces[] = {{hcui::bodyFont(15.0f), "Noto Sans JP 400"},
                     {hcui::bodyFont(15.0f, true), "Noto Sans JP 700"},
                     {hcui::displayFont(15.0f), "Space Grotesk 500"},
                     {hcui::displayFont(15.0f, true), "Space Grotesk 700"}};
        for (int i = 0; i < 4; ++i)
        {
            g.setColour(hcui::inkSoft);
            g.setFont(hcui::bodyFont(11.0f, false, 0.1f));
            g.drawText(faces[i].name, juce::Rectangle<float>(10.0f, 780.0f + (float)i * 26.0f, 140.0f, 22.0f),
                       juce::Justification::centredLeft, false);
            g.setColour(hcui::ink);
            g.setFont(faces[i].font);
            g.drawText(sample, juce::Rectangle<float>(150.0f, 780.0f + (float)i * 26.0f, 860.0f, 22.0f),
                       juce::Justification::centredLeft, false);
        }
        // The tooltip as the look-and-feel draws it.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(110, 900, 560, 30);
        g.setOrigin(110, 900);
        laf.drawTooltip(
            g, "True Peak Ceiling  |  Shift+drag: fine   Click value: type   Double-click: default", 560, 30);
    }

    hcui::LookAndFeel laf;
    juce::OwnedArray<juce::TextButton> buttons;
    hcui::TopBar slotBar, alertBar;
    hcui::BrandPanel brand, compactBrand;
    hcui::Toggle bypass, bypassOn;
    std::unique_ptr<hcui::Toggle> dangerOn, topBypass;
    hcui::ChoiceSegment profile, limiterMode, detection;
    juce::OwnedArray<hcui::Knob> knobs;
    juce::OwnedArray<hcui::BarMeter> meters;
    juce::OwnedArray<hcui::Readout> readouts;
    juce::OwnedArray<hcui::ValueTag> tags;
    juce::ComboBox preset;
};

TEST(ContactSheet, EveryComponentInItsStates)
{
    uitest::TreeProcessor processor;
    processor.set("levelerOn", 1.0f);
    processor.set("profile", 3.0f);
    processor.set("limiterMode", 1.0f);
    processor.set("maxBoost", 0.0f);
    processor.set("ceiling", -1.0f);
    processor.set("targetLufs", -14.0f);
    processor.set("levelerTime", 10.0f);
    Sheet sheet(processor.parameters);
    // Unbound knobs (0 ... 10) at three quarters, a quarter, full travel and half.
    sheet.knobs[5]->slider.setValue(7.5);
    sheet.knobs[6]->slider.setValue(2.5);
    sheet.knobs[7]->slider.setValue(10.0);
    sheet.knobs[8]->slider.setValue(5.0);

    const auto image = uitest::render(sheet);
    uitest::save(image, "ui-kit-contact-sheet");
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile("ui-kit-contact-sheet.png");
    ASSERT_TRUE(file.existsAsFile());
    const auto back = juce::ImageFileFormat::loadFrom(file);
    EXPECT_EQ(back.getWidth(), 1400);
    EXPECT_EQ(back.getHeight(), 980);
}
} // namespace
