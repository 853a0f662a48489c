/*
 * Turns meter values into display strings, sending non-finite input to the dash before any number
 * is formatted.
 */
#include "DisplayText.h"

#include <cmath>

namespace displaytext
{
juce::String dash()
{
    return juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
}

juce::String separator()
{
    return juce::String(juce::CharPointer_UTF8("  \xc2\xb7  "));
}

juce::String oneDecimal(double value)
{
    return juce::String(value, 1, false);
}

juce::String formatSignedDb(float x)
{
    if (!std::isfinite(x))
        return dash();
    // Zeroing small magnitudes prevents "-0.0". The sign below is still taken from the unrounded
    // x.
    const auto shown = std::abs(x) < 0.05f ? 0.0f : x;
    return (x > 0.0f ? "+" : "") + oneDecimal(shown);
}

juce::String loudnessText(float lufs)
{
    if (!std::isfinite(lufs) || lufs <= -99.0f)
        return dash();
    return oneDecimal(lufs);
}

juce::String truePeakText(float dbtp)
{
    if (!std::isfinite(dbtp) || dbtp <= -150.0f)
        return dash();
    return oneDecimal(dbtp);
}

juce::String loudnessRangeText(float lu)
{
    return std::isfinite(lu) ? oneDecimal(lu) : dash();
}

juce::String stageGainText(float db)
{
    if (!std::isfinite(db))
        return dash() + " dB";
    // Here the sign follows the zeroed value, so 0.03 reads "0.0 dB" without a plus, unlike in
    // formatSignedDb.
    const auto v = std::abs(db) < 0.05f ? 0.0f : db;
    return (v > 0.0f ? "+" : "") + oneDecimal(v) + " dB";
}
} // namespace displaytext
