#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace hcui
{
// The eight knob tones T0 ... T7 derived from an accent colour (cap light to pointer).
std::array<juce::Colour, 8> knobTones(juce::Colour accent);

// Flat paper-and-ink buttons and boxes, a skeuomorphic rotary knob, kit fonts everywhere.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel(juce::Colour accentColour, juce::Colour onAccentColour);

    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont(juce::Label&) override;

    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;

    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;

    const juce::Colour accent;
    const juce::Colour onAccent;

private:
    void drawKitButtonText(juce::Graphics&, juce::Button&);

    JUCE_DECLARE_NON_COPYABLE(LookAndFeel)
};

// The accent of the component's look-and-feel when it is the kit's, else fallback.
juce::Colour accentOf(juce::Component& component, juce::Colour fallback);
// The on-accent text colour of the component's look-and-feel when it is the kit's, else fallback.
juce::Colour onAccentOf(juce::Component& component, juce::Colour fallback);
} // namespace hcui
