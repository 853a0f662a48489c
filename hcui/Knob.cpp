#include "Knob.h"

#include "Fonts.h"
#include "Palette.h"

namespace hcui
{
namespace
{
constexpr int textBoxHeight = 22;
constexpr int nameStripHeight = 18;
} // namespace

Knob::Knob(juce::AudioProcessorValueTreeState& state, const juce::String& parameterId,
           const juce::String& nameText, const juce::String& suffix)
    : name(nameText)
{
    // 270 degrees clockwise from 7:30 to 4:30 through 12 o'clock.
    slider.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 96, textBoxHeight);
    slider.setTextBoxIsEditable(true);
    slider.setRotaryParameters(3.926991f, 8.63938f, true);
    slider.setMouseDragSensitivity(Slider::dragExtent);
    slider.setPopupDisplayEnabled(false, false, nullptr, 2000);
    slider.setScrollWheelEnabled(true);
    slider.setTitle(name);
    // Keyboard focus comes from Tab, not from clicks: a click leaves the host's keys with the host.
    slider.setWantsKeyboardFocus(true);
    slider.setMouseClickGrabsKeyboardFocus(false);
    addAndMakeVisible(slider);

    if (auto* parameter = state.getParameter(parameterId))
    {
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
            state, parameterId, slider);

        const auto& range = parameter->getNormalisableRange();
        const auto normalisedDefault = juce::jlimit(0.0f, 1.0f, parameter->getDefaultValue());
        slider.setDoubleClickReturnValue(true,
                                         range.snapToLegalValue(range.convertFrom0to1(normalisedDefault)));
        slider.setTooltip(parameter->getName(64) +
                          "  |  Shift+drag: fine   Click value: type   Double-click: default");
    }

    if (suffix.isNotEmpty())
        slider.setTextValueSuffix(" " + suffix);
}

Knob::~Knob()
{
    // The parameter must stop calling into the slider before it goes.
    attachment.reset();
}

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler(*this);
}

void Knob::paint(juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto m = juce::jmin(h, nameStripHeight);
    g.setColour(inkSoft);
    g.setFont(bodyFont(12.0f, false, 0.12f));
    g.drawFittedText(name, 0, h - m, w, m, juce::Justification::centred, 1, 0.82f);
}

void Knob::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, w, textBoxHeight);
    slider.setBounds(0, 0, w, h - juce::jmin(h, 19));
}
} // namespace hcui
