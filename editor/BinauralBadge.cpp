/*
 * Draws the gap between binaural and speaker loudness with the guard's state, and offers the same
 * wording to screen readers. setReadings stores new values and requests a repaint; paint and the
 * accessibility handler then build their text through the same three functions, so what is spoken
 * matches what is drawn. Until the gap is valid, the number is a dash and both other texts say
 * that measuring is under way, whatever the guard does.
 */
#include "BinauralBadge.h"

#include "DisplayText.h"
#include "Hcui.h"

#include <cmath>

const juce::String BinauralBadge::title{"Binaural - Speaker  LU gap"};

BinauralBadge::BinauralBadge()
{
    setTitle(hcui::spokenText(title));
}

std::unique_ptr<juce::AccessibilityHandler> BinauralBadge::createAccessibilityHandler()
{
    return std::make_unique<hcui::DisplayAccessibility>(
        *this, juce::AccessibilityRole::staticText,
        [this] { return hcui::spokenText(numberText() + " " + sideText() + ", " + bottomText()); });
}

void BinauralBadge::setReadings(float gap, float binauralLoudness, float guardGain, bool valid, bool active)
{
    // Differences are taken from the stored values, not from the previous call, so slow drift
    // still shows: with gap steps of 0.002, the third reaches 0.006 and is stored.
    const auto changed =
        std::abs(gap - gapLu) > 0.005f || std::abs(binauralLoudness - binauralLufs) > 0.05f ||
        std::abs(guardGain - guardGainDb) > 0.005f || valid != gapValid || active != guardActive;
    if (!changed)
        return;

    gapLu = gap;
    binauralLufs = binauralLoudness;
    guardGainDb = guardGain;
    gapValid = valid;
    guardActive = active;
    repaint();
}

// Title and bottom line take their heights first and the middle gets the rest, so the bands add up
// to the height. At 62 they are 17, 27 and 18 with a 25 px number; at 56 they are 15, 25 and 16
// with a 23 px number.
BinauralBadge::Bands BinauralBadge::bandsFor(float height)
{
    Bands b;
    b.tall = height > 56.0f;
    b.titleHeight = juce::jmin(height, b.tall ? 17.0f : 15.0f);
    const auto rest = height - b.titleHeight;
    b.bottomHeight = juce::jmin(rest, b.tall ? 18.0f : 16.0f);
    b.middleHeight = rest - b.bottomHeight;
    b.numberHeight = juce::jmin(b.tall ? 32.0f : 24.0f, b.middleHeight - 2.0f);
    return b;
}

juce::String BinauralBadge::numberText() const
{
    return gapValid ? displaytext::formatSignedDb(gapLu) : displaytext::dash();
}

juce::String BinauralBadge::sideText() const
{
    return gapValid ? "LU   BIN " + displaytext::oneDecimal(binauralLufs) : juce::String("measuring");
}

juce::String BinauralBadge::bottomText() const
{
    if (!gapValid)
        return "waiting for programme";
    if (guardActive)
        return "guard " + displaytext::oneDecimal(guardGainDb) + " dB";
    return "guard idle";
}

void BinauralBadge::paint(juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto bands = bandsFor(h);
    const auto hT = bands.titleHeight;
    const auto hM = bands.middleHeight;
    const auto hB = bands.bottomHeight;
    const auto yB = hT + hM;

    hcui::drawTrackedText(g, title, {0.0f, 0.0f, w, hT}, juce::Justification::centredLeft, hcui::inkSoft,
                          bands.tall ? 11.5f : 11.0f);

    const auto number = numberText();
    const auto numberFont = hcui::displayFont(bands.numberHeight, true, 0.0f);
    const auto tw = hcui::textWidth(numberFont, number);
    g.setColour(hcui::ink);
    g.setFont(numberFont);
    g.drawText(number, juce::Rectangle<float>(0.0f, hT, w, hM), juce::Justification::bottomLeft, false);

    auto lineX = 0.0f;
    if (guardActive)
    {
        // The 7 px square sits centred in an 11 px slot, and the bottom text starts after that
        // slot.
        const auto d = juce::jmin(w, 11.0f);
        g.setColour(hcui::accent);
        g.fillRect(juce::Rectangle<float>((d - 7.0f) / 2.0f, yB + (hB - 7.0f) / 2.0f, 7.0f, 7.0f));
        lineX = d;
    }

    g.setColour(hcui::inkSoft);
    g.setFont(hcui::displayFont(bands.tall ? 14.0f : 13.0f, false, 0.0f));
    // Starts 9 px after the measured number; the clamps keep the rectangle from going negative
    // when the number fills the width.
    g.drawText(
        sideText(),
        juce::Rectangle<float>(tw + 9.0f, hT, juce::jmax(w - tw - 9.0f, 0.0f), juce::jmax(hM - 2.0f, 0.0f)),
        juce::Justification::bottomLeft, false);

    g.setColour(guardActive ? hcui::ink : hcui::inkSoft);
    g.setFont(hcui::displayFont(bands.tall ? 13.0f : 12.0f, false, 0.0f));
    g.drawText(bottomText(), juce::Rectangle<float>(lineX, yB, w - lineX, hB),
               juce::Justification::centredLeft, false);
}
