#include "LookAndFeel.h"

#include "Fonts.h"
#include "Palette.h"

namespace hcui
{
namespace
{
const juce::Colour transparent{0x00000000};

// Buttons and boxes leave their outer 0.7 px unpainted; a 1.4 px outline lies inside this rectangle.
juce::Rectangle<float> inset(float w, float h)
{
    return {0.7f, 0.7f, juce::jmax(w - 1.4f, 0.0f), juce::jmax(h - 1.4f, 0.0f)};
}

bool isAccentRole(const juce::String& role)
{
    return role == "accent" || role == "danger";
}

void addArc(juce::Path& path, float cx, float cy, float radius, float from, float to)
{
    path.addCentredArc(cx, cy, radius, radius, 0.0f, from, to, true);
}

void strokeArc(juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness,
               juce::Colour colour)
{
    juce::Path arc;
    addArc(arc, cx, cy, radius, from, to);
    g.setColour(colour);
    g.strokePath(arc,
                 juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

juce::Rectangle<float> disc(float cx, float cy, float radius)
{
    return {cx - radius, cy - radius, 2.0f * radius, 2.0f * radius};
}
} // namespace

std::array<juce::Colour, 8> knobTones(juce::Colour accentColour)
{
    struct ToneSpec
    {
        float low, lightness;
    };
    static constexpr ToneSpec specs[8] = {{0.15f, 0.963f},  {0.15f, 0.857f}, {0.16f, 0.804f},
                                          {0.125f, 0.700f}, {0.12f, 0.649f}, {0.11f, 0.290f},
                                          {0.12f, 0.549f},  {0.125f, 0.735f}};
    const auto sigma = 0.4f * accentColour.getSaturation();
    std::array<juce::Colour, 8> tones;
    for (size_t k = 0; k < tones.size(); ++k)
        tones[k] = tone(accentColour, juce::jlimit(specs[k].low, 0.24f, sigma), specs[k].lightness);
    return tones;
}

juce::Colour accentOf(juce::Component& component, juce::Colour fallback)
{
    if (auto* kit = dynamic_cast<LookAndFeel*>(&component.getLookAndFeel()))
        return kit->accent;
    return fallback;
}

juce::Colour onAccentOf(juce::Component& component, juce::Colour fallback)
{
    if (auto* kit = dynamic_cast<LookAndFeel*>(&component.getLookAndFeel()))
        return kit->onAccent;
    return fallback;
}

LookAndFeel::LookAndFeel(juce::Colour accentColour, juce::Colour onAccentColour)
    : accent(accentColour), onAccent(onAccentColour)
{
    const auto highlight = accent.withAlpha((juce::uint8)0x59);

    setColour(juce::ResizableWindow::backgroundColourId, paper);
    setColour(juce::Label::textColourId, ink);
    setColour(juce::Slider::textBoxTextColourId, ink);
    setColour(juce::Slider::textBoxOutlineColourId, transparent);
    setColour(juce::Slider::textBoxBackgroundColourId, transparent);
    setColour(juce::Slider::textBoxHighlightColourId, highlight);
    setColour(juce::TextEditor::backgroundColourId, paper);
    setColour(juce::TextEditor::textColourId, ink);
    setColour(juce::TextEditor::highlightColourId, highlight);
    setColour(juce::TextEditor::highlightedTextColourId, ink);
    setColour(juce::TextEditor::outlineColourId, ink);
    setColour(juce::TextEditor::focusedOutlineColourId, accent);
    setColour(juce::CaretComponent::caretColourId, ink);
    setColour(juce::ComboBox::backgroundColourId, paper);
    setColour(juce::ComboBox::textColourId, ink);
    setColour(juce::ComboBox::outlineColourId, ink);
    setColour(juce::ComboBox::arrowColourId, ink);
    setColour(juce::PopupMenu::backgroundColourId, paper);
    setColour(juce::PopupMenu::textColourId, ink);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour(juce::PopupMenu::highlightedTextColourId, onAccent);
    setColour(juce::TooltipWindow::backgroundColourId, ink);
    setColour(juce::TooltipWindow::textColourId, paper);
    setColour(juce::TooltipWindow::outlineColourId, ink);
}

void LookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto r = inset((float)button.getWidth(), (float)button.getHeight());
    const auto on = button.getToggleState();
    const auto accentRole = isAccentRole(roleOf(button));
    const auto enabled = button.isEnabled();

    auto fill = on ? (accentRole ? accent : ink) : paper;
    if (!enabled)
        fill = on ? rule : paper;
    g.setColour(fill);
    g.fillRect(r);

    if (!on && (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown))
    {
        g.setColour(accent.withAlpha(shouldDrawButtonAsDown ? 0.22f : 0.12f));
        g.fillRect(r);
    }

    auto outline = on && accentRole ? accent : ink;
    if (!enabled)
        outline = rule;
    g.setColour(outline);
    g.drawRect(r, 1.4f);
}

juce::Font LookAndFeel::getTextButtonFont(juce::TextButton&, int)
{
    return displayFont(13.5f, false, 0.06f);
}

void LookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    drawKitButtonText(g, button);
}

void LookAndFeel::drawKitButtonText(juce::Graphics& g, juce::Button& button)
{
    const auto on = button.getToggleState();
    const auto role = roleOf(button);
    const auto accentRole = isAccentRole(role);

    auto colour = on ? (accentRole ? onAccent : paper) : ink;
    if (!button.isEnabled())
        colour = inkFaint;
    g.setColour(colour);
    g.setFont(displayFont(13.5f, role == "danger" && on, 0.06f));

    const auto w = button.getWidth();
    const auto h = button.getHeight();
    g.drawFittedText(button.getButtonText(),
                     juce::Rectangle<int>(4, 0, juce::jmax(w - 8, 0), juce::jmax(h, 0)),
                     juce::Justification::centred, 1);
}

void LookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button,
                                   bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    drawButtonBackground(g, button, button.findColour(juce::TextButton::buttonColourId),
                         shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    drawKitButtonText(g, button);
}

void LookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(paper);
    g.setColour(ink);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, (float)width, (float)height), 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return bodyFont(14.5f, false, 0.0f);
}

void LookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                               juce::ComboBox& box)
{
    const auto w = (float)width;
    const auto h = (float)height;
    const auto r = inset(w, h);
    g.setColour(paper);
    g.fillRect(r);

    // Focus anywhere inside the box counts, so the outline stays lit while its label is edited.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    const auto hasFocus = focused != nullptr && (focused == &box || box.isParentOf(focused));
    g.setColour(hasFocus ? accent : ink);
    g.drawRect(r, 1.4f);

    juce::Path arrow;
    arrow.addTriangle(w - 22.5f, h / 2.0f - 2.5f, w - 13.5f, h / 2.0f - 2.5f, w - 18.0f, h / 2.0f + 3.0f);
    g.setColour(ink);
    g.fillPath(arrow);
}

juce::Font LookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return bodyFont(14.5f, false, 0.0f);
}

void LookAndFeel::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    label.setBounds(8, 1, box.getWidth() - 34, box.getHeight() - 2);
    label.setFont(getComboBoxFont(box));
}

juce::Font LookAndFeel::getLabelFont(juce::Label& label)
{
    return label.getFont();
}

void LookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                   float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                   juce::Slider& slider)
{
    // Designed at 55 px, scaled down (never up) to the area.
    const auto wp = (float)juce::jmax(width - 4, 0);
    const auto hp = (float)juce::jmax(height - 4, 0);
    const auto cx = (float)x + 2.0f + wp / 2.0f;
    const auto cy = (float)y + 2.0f + hp / 2.0f;
    const auto s = juce::jlimit(0.4f, 1.0f, juce::jmin(wp, hp) / 2.0f / 27.5f);
    const auto bodyR = 17.9f * s;
    const auto capR = 13.9f * s;
    const auto a0 = rotaryStartAngle;
    const auto theta = a0 + sliderPosProportional * (rotaryEndAngle - a0);
    const auto enabled = slider.isEnabled();
    const auto tones = knobTones(accent);

    // 1. hover glow
    if (enabled && slider.isMouseOverOrDragging())
    {
        g.setColour(accent.withAlpha((juce::uint8)0x12));
        g.fillEllipse((float)x + 2.0f, (float)y + 2.0f, wp, hp);
    }

    // 2. drop shadow from six overlapping discs
    g.setColour(juce::Colour(0x0417140F));
    for (int n = 6; n >= 1; --n)
        g.fillEllipse(disc(cx, cy + 1.7f * s, bodyR + 0.22f * s * (float)n));

    // 3. body
    juce::ColourGradient body(juce::Colour(0xFFE5E2DA), cx - 0.72f * bodyR, cy - 0.72f * bodyR,
                              juce::Colour(0xFFB5B1A7), cx + 0.85f * bodyR, cy + 0.85f * bodyR, false);
    body.addColour(0.55, juce::Colour(0xFFCCC8BE));
    g.setGradientFill(body);
    g.fillEllipse(disc(cx, cy, bodyR));

    // 4. knurling: 56 radial ticks, tick 0 at 3 o'clock, clockwise
    for (int i = 0; i < 56; ++i)
    {
        const auto angle = juce::MathConstants<float>::twoPi * (float)i / 56.0f;
        const auto dx = std::cos(angle);
        const auto dy = std::sin(angle);
        g.setColour(juce::Colour(i % 2 == 0 ? 0x24B0ACA2u : 0x2EEDEAE1u));
        g.drawLine(cx + 0.98f * capR * dx, cy + 0.98f * capR * dy, cx + 0.99f * bodyR * dx,
                   cy + 0.99f * bodyR * dy, 0.9f * s);
    }

    // 5. rim light, 6. cap groove, 7. rim shade
    strokeArc(g, cx, cy, 0.955f * bodyR, 3.25f, 5.95f, s, juce::Colour(0x66F7F4EB));
    g.setColour(juce::Colour(0x1F8E897E));
    g.drawEllipse(disc(cx, cy, 1.05f * capR), 1.3f * s);
    strokeArc(g, cx, cy, 1.08f * capR, 0.1f, 3.04f, 1.6f * s, juce::Colour(0x1F9A958A));

    // 8. cap
    const auto lx = cx - 0.4f * capR;
    const auto ly = cy - 0.48f * capR;
    juce::ColourGradient cap(tones[0], lx, ly, tones[4], lx + 1.62f * capR, ly + 1.62f * capR, true);
    cap.addColour(0.34, tones[1]);
    cap.addColour(0.66, tones[2]);
    cap.addColour(0.90, tones[3]);
    g.setGradientFill(cap);
    g.fillEllipse(disc(cx, cy, capR));

    // 9. specular spot
    juce::ColourGradient spot(tones[0].withAlpha((juce::uint8)0x2E), lx, ly,
                              tones[0].withAlpha((juce::uint8)0x00), lx + 0.46f * capR, ly + 0.46f * capR,
                              true);
    g.setGradientFill(spot);
    g.fillEllipse(disc(cx, cy, capR));

    // 10. cap light, 11. cap rim
    strokeArc(g, cx, cy, 0.92f * capR, 3.25f, 5.95f, s, tones[0].withAlpha((juce::uint8)0x42));
    g.setColour(tones[4].withAlpha((juce::uint8)0x59));
    g.drawEllipse(disc(cx, cy, capR), 0.8f * s);

    // 12. value arc
    if (theta > a0 + 0.001f)
    {
        juce::Path arc;
        addArc(arc, cx, cy, 21.0f * s, a0, theta);
        g.setColour(enabled ? tones[6] : tones[7]);
        g.strokePath(
            arc, juce::PathStrokeType(2.7f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // 13. pointer, along theta in the arc's angle convention (0 at 12 o'clock, clockwise)
    const auto px = std::sin(theta);
    const auto py = -std::cos(theta);
    g.setColour(enabled ? tones[5] : juce::Colour(0xFF8F8A7E));
    g.drawLine(cx + 2.2f * s * px, cy + 2.2f * s * py, cx + 11.4f * s * px, cy + 11.4f * s * py, 2.6f * s);

    // 14. body outline
    g.setColour(juce::Colour(0x549F9A8D));
    g.drawEllipse(disc(cx, cy, bodyR), 0.7f * s);
}

juce::Label* LookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox(slider);
    label->setFont(displayFont(15.5f, false, 0.0f));
    label->setJustificationType(juce::Justification::centred);
    label->setColour(juce::Label::textColourId, ink);
    label->setColour(juce::Label::backgroundColourId, transparent);
    label->setColour(juce::Label::outlineColourId, transparent);
    label->setColour(juce::Label::backgroundWhenEditingColourId, paper);
    label->setColour(juce::Label::outlineWhenEditingColourId, accent);
    label->setColour(juce::Label::textWhenEditingColourId, ink);
    return label;
}

void LookAndFeel::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll(ink);
    g.setColour(paper);
    g.setFont(bodyFont(13.5f, false, 0.0f));
    g.drawFittedText(text, juce::Rectangle<int>(8, 4, width - 16, height - 8),
                     juce::Justification::centredLeft, 3);
}
} // namespace hcui
