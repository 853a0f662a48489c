#pragma once

#include "Product.h"

namespace hcui
{
// The coloured side panel: wordmark, product name, tagline, mark and an automatic-fader illustration.
class BrandPanel : public juce::Component
{
public:
    explicit BrandPanel(Product product);

    void setCompact(bool shouldBeCompact);
    // Glides the fader 30 % of the way towards targetDb (limited to +-12 dB) per call; a move repaints
    // faderArea only.
    void setFaderGain(float targetDb);
    static const juce::Rectangle<int> faderArea;

    void paint(juce::Graphics&) override;

    static const juce::String makerLine;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    const Product product;
    bool compact = false;
    float faderGainDb = 0.0f;
    float faderTargetDb = 0.0f;
};
} // namespace hcui
