#pragma once

#include <juce_core/juce_core.h>

// Text rules shared by the editor's displays: numbers have one decimal, a missing or silent value
// is an em dash.
namespace displaytext
{
// "—" (U+2014).
juce::String dash();

// The separator of composed captions: two spaces, U+00B7, two spaces.
juce::String separator();

// Fixed notation with exactly one decimal: "-23.0", "0.0".
juce::String oneDecimal(double value);

// A dB or LU value: "+" only when x is above 0, magnitudes below 0.05 read as 0, no unit.
// 0.03 gives "+0.0", -0.03 gives "0.0", -1.26 gives "-1.3"; not finite gives the dash.
juce::String formatSignedDb(float x);

// Loudness in LUFS: the dash when not finite or at -99 and below (the meters' silence floor).
juce::String loudnessText(float lufs);

// True peak in dBTP: the dash when not finite or at -150 and below.
juce::String truePeakText(float dbtp);

// Loudness range in LU: always a number; the dash only for a non-finite value.
juce::String loudnessRangeText(float lu);

// A gain-stage value: magnitudes below 0.05 read as 0, "+" only above 0, then " dB".
juce::String stageGainText(float db);
} // namespace displaytext
