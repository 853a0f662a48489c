#include "BarMeter.h"

#include "Accessibility.h"
#include "LookAndFeel.h"
#include "Palette.h"

#include <cmath>

namespace hcui
{
BarMeter::BarMeter(Mode meterMode, float minimumValue, float maximumValue)
    : mode(meterMode), minimum(minimumValue), maximum(maximumValue),
      // Empty until the first value: a level bar at nothing, a bipolar one at its zero (at its minimum it
      // would draw half full).
      value(meterMode == Mode::Bipolar ? juce::jlimit(minimumValue, maximumValue, 0.0f) : -1000.0f)
{
}

void BarMeter::setValue(float v)
{
    if (std::abs(v - value) > 0.01f)
    {
        value = v;
        repaint();
    }
}

void BarMeter::setFillColour(juce::Colour c)
{
    fillColour = c;
    repaint();
}

void BarMeter::setSpokenText(std::function<juce::String()> text)
{
    spokenTextSource = std::move(text);
}

void BarMeter::setTooltip(const juce::String& newTooltip)
{
    juce::SettableTooltipClient::setTooltip(newTooltip);
    setDescription(newTooltip);
}

std::unique_ptr<juce::AccessibilityHandler> BarMeter::createAccessibilityHandler()
{
    return std::make_unique<DisplayAccessibility>(
        *this, juce::AccessibilityRole::progressBar,
        [this] { return spokenTextSource != nullptr ? spokenTextSource() : juce::String(); });
}

void BarMeter::paint(juce::Graphics& g)
{
    const auto W = juce::jmax((float)getWidth() - 1.4f, 0.0f);
    const auto H = juce::jmax((float)getHeight() - 1.4f, 0.0f);
    g.setColour(paper);
    g.fillRect(0.7f, 0.7f, W, H);

    // The inner area starts where the 1.4 px outline ends.
    const auto t = juce::jlimit(0.0f, 1.0f, (value - minimum) / (maximum - minimum));
    const auto Wi = juce::jmax(W - 2.8f, 0.0f);
    const auto Hi = juce::jmax(H - 2.8f, 0.0f);

    g.setColour(fillColour.isTransparent() ? accentOf(*this, ink) : fillColour);
    if (mode == Mode::Level)
    {
        g.fillRect(2.1f, 2.1f, juce::jmin(Wi, Wi * t), Hi);
    }
    else
    {
        const auto z = juce::jlimit(0.0f, 1.0f, (0.0f - minimum) / (maximum - minimum));
        const auto left = 2.1f + Wi * juce::jmin(t, z);
        const auto right = 2.1f + Wi * juce::jmax(t, z);
        g.fillRect(left, 2.1f, right - left, Hi);

        g.setColour(ink);
        g.fillRect(2.1f + Wi * z - 0.5f, -2.3f, 1.0f, H + 3.7f + 2.3f);
    }

    g.setColour(ink);
    g.drawRect(juce::Rectangle<float>(0.7f, 0.7f, W, H), 1.4f);
}
} // namespace hcui
