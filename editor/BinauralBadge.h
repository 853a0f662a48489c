#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Read-only badge: how much louder the headphone fold-down is than the speaker render, whether
// that gap is measured yet, and what the binaural guard is doing. Screen readers read its three
// texts under its title.
class BinauralBadge : public juce::Component
{
public:
    // Band heights of one badge size: title, middle (number) and bottom line.
    struct Bands
    {
        bool tall = false;
        float titleHeight = 0.0f;
        float middleHeight = 0.0f;
        float bottomHeight = 0.0f;
        float numberHeight = 0.0f;
    };

    BinauralBadge();

    static const juce::String title;

    // Stores and repaints only when a value moves past its threshold (0.005 LU gap, 0.05 LU
    // binaural loudness, 0.005 dB guard gain) or a flag flips.
    void setReadings(float gap, float binauralLoudness, float guardGain, bool valid, bool active);

    void paint(juce::Graphics&) override;

    // The badge is tall above 56 px (the detailed editor's 62; the compact 56 is not).
    static Bands bandsFor(float height);

    juce::String numberText() const;
    juce::String sideText() const;
    juce::String bottomText() const;
    bool isGapValid() const noexcept { return gapValid; }
    bool isGuardActive() const noexcept { return guardActive; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    float gapLu = 0.0f;
    float binauralLufs = -120.0f;
    float guardGainDb = 0.0f;
    bool gapValid = false;
    bool guardActive = false;

    JUCE_DECLARE_NON_COPYABLE(BinauralBadge)
};
