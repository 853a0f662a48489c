#include "DisplayText.h"
#include "HalcyraTidemarkEditor.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const auto nan = std::numeric_limits<float>::quiet_NaN();
const auto inf = std::numeric_limits<float>::infinity();
const juce::String dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));

struct TextCase
{
    juce::String (*rule)(float);
    const char* ruleName;
    float value;
    juce::String expected;
};

TEST(DisplayText, RulesGiveTheShownTexts)
{
    using namespace displaytext;
    const TextCase cases[] = {
        {formatSignedDb, "formatSignedDb", 0.03f, "+0.0"},
        {formatSignedDb, "formatSignedDb", -0.03f, "0.0"},
        {formatSignedDb, "formatSignedDb", -1.26f, "-1.3"},
        {formatSignedDb, "formatSignedDb", 0.0f, "0.0"},
        {formatSignedDb, "formatSignedDb", 0.05f, "+0.1"},
        {formatSignedDb, "formatSignedDb", 6.04f, "+6.0"},
        {formatSignedDb, "formatSignedDb", -12.0f, "-12.0"},
        {formatSignedDb, "formatSignedDb", nan, dash},
        {formatSignedDb, "formatSignedDb", inf, dash},
        {formatSignedDb, "formatSignedDb", -inf, dash},
        {loudnessText, "loudnessText", -23.04f, "-23.0"},
        {loudnessText, "loudnessText", -98.9f, "-98.9"},
        {loudnessText, "loudnessText", -99.0f, dash},
        {loudnessText, "loudnessText", -120.0f, dash},
        {loudnessText, "loudnessText", nan, dash},
        {loudnessText, "loudnessText", inf, dash},
        {truePeakText, "truePeakText", -1.04f, "-1.0"},
        {truePeakText, "truePeakText", 0.3f, "0.3"},
        {truePeakText, "truePeakText", -149.9f, "-149.9"},
        {truePeakText, "truePeakText", -150.0f, dash},
        {truePeakText, "truePeakText", -240.0f, dash},
        {truePeakText, "truePeakText", nan, dash},
        {loudnessRangeText, "loudnessRangeText", 0.0f, "0.0"},
        {loudnessRangeText, "loudnessRangeText", 7.25f, "7.2"},
        {loudnessRangeText, "loudnessRangeText", nan, dash},
        {stageGainText, "stageGainText", 0.03f, "0.0 dB"},
        {stageGainText, "stageGainText", -0.04f, "0.0 dB"},
        {stageGainText, "stageGainText", 2.5f, "+2.5 dB"},
        {stageGainText, "stageGainText", -3.17f, "-3.2 dB"},
        {stageGainText, "stageGainText", nan, dash + " dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rule(c.value), c.expected) << c.ruleName << "(" << c.value << ")";
}

TEST(DisplayText, LayoutNames)
{
    const std::pair<int, const char*> cases[] = {{1, "Mono"}, {2, "Stereo"}, {6, "5.1"},
                                                 {8, "7.1"},  {10, "7.1.2"}, {12, "7.1.4"},
                                                 {0, "0 ch"}, {3, "3 ch"},   {16, "16 ch"}};
    for (const auto& [channels, name] : cases)
        EXPECT_EQ(HalcyraTidemarkEditor::layoutName(channels), juce::String(name)) << channels;
}
} // namespace
