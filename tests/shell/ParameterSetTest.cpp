#include "HalcyraTidemarkProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    const char* defaultText;
    const char* label;
};

// The host-visible parameter list, in order.
const ParameterRow expectedParameters[] = {
    {"preset", "Standard Preset", "Custom", ""},
    {"profile", "Content Profile", "Universal", ""},
    {"levelerOn", "Leveler On", "On", ""},
    {"targetLufs", "Target LUFS", "-23.0", "LUFS"},
    {"levelerTime", "Leveler Time", "1.50", "s"},
    {"maxBoost", "Max Boost", "12.0", "dB"},
    {"maxCut", "Max Cut", "12.0", "dB"},
    {"limiterOn", "Limiter On", "On", ""},
    {"limiterMode", "Limiter Mode", "Transparent", ""},
    {"detectionMode", "Detection Mode", "Peak", ""},
    {"ceiling", "True Peak Ceiling", "-1.0", "dBTP"},
    {"bypass", "Bypass", "Off", ""},
    {"deClip", "De-Clipper", "Off", ""},
    {"binauralGuard", "Binaural Guard", "Off", ""},
    {"binauralLimitLufs", "Binaural Limit", "-18.0", "LUFS"},
};

class ParameterSet : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& param(const char* id) { return *processor.parameters.getParameter(id); }

    void setDenormalised(const char* id, float value)
    {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    float denormalised(const char* id)
    {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValue());
    }

    HalcyraTidemarkProcessor processor;
};
} // namespace

TEST_F(ParameterSet, FifteenParametersInOrderWithNamesDefaultsAndTexts)
{
    const auto& list = processor.getParameters();
    ASSERT_EQ(list.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        const auto& row = expectedParameters[i];
        SCOPED_TRACE(row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), row.id);
        EXPECT_EQ(p->getName(64), row.name);
        EXPECT_EQ(p->getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ(p->getLabel(), row.label);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->getVersionHint(), 1);
    }
}

TEST_F(ParameterSet, LevelerTimeIsSkewedTowardsShortTimes)
{
    auto& time = param("levelerTime");
    EXPECT_FLOAT_EQ(time.convertFrom0to1(0.5f), 1.55f);
    EXPECT_EQ(time.getText(0.5f, 16), "1.55");
    EXPECT_FLOAT_EQ(time.convertFrom0to1(0.0f), 0.2f);
    EXPECT_FLOAT_EQ(time.convertFrom0to1(1.0f), 10.0f);
}

TEST_F(ParameterSet, ChoiceBetweenIndicesMapsToNearest)
{
    auto& preset = param("preset");
    preset.setValueNotifyingHost(0.55f); // 4 * 0.55 = 2.2 -> "Streaming -14"
    EXPECT_EQ(preset.getCurrentValueAsText(), "Streaming -14");
    processor.syncPresetAndTarget();
    EXPECT_FLOAT_EQ(denormalised("targetLufs"), -14.0f);
}

TEST_F(ParameterSet, FreshInstanceIsCustomAtMinus23)
{
    processor.syncPresetAndTarget();
    EXPECT_EQ(param("preset").getCurrentValueAsText(), "Custom");
    EXPECT_FLOAT_EQ(denormalised("targetLufs"), -23.0f);
    EXPECT_DOUBLE_EQ(processor.getEngineSettings().targetLufs, -23.0);
}

TEST_F(ParameterSet, ChoosingAStandardMovesTheTargetAndTheEngineFollowsAtOnce)
{
    processor.syncPresetAndTarget();
    setDenormalised("preset", 2.0f); // "Streaming -14"
    // The engine uses the standard's target before the control has moved.
    EXPECT_DOUBLE_EQ(processor.getEngineSettings().targetLufs, -14.0);
    EXPECT_FLOAT_EQ(denormalised("targetLufs"), -23.0f);
    processor.syncPresetAndTarget();
    EXPECT_FLOAT_EQ(denormalised("targetLufs"), -14.0f);
    EXPECT_EQ(param("preset").getCurrentValueAsText(), "Streaming -14");
}

TEST_F(ParameterSet, TargetMovedAwayFromTheStandardTurnsThePresetIntoCustom)
{
    struct Case
    {
        float target;
        const char* presetAfter;
        double engineTarget;
    };
    const Case cases[] = {
        {-24.0f, "ATSC A/85 -24", -24.0}, // exactly on the standard
        {-23.9f, "Custom", -23.9},        // 0.1 LU away: more than 0.05
        {-24.1f, "Custom", -24.1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.target);
        HalcyraTidemarkProcessor p;
        auto& preset = *p.parameters.getParameter("preset");
        auto& target = *p.parameters.getParameter("targetLufs");
        preset.setValueNotifyingHost(preset.convertTo0to1(1.0f));
        p.syncPresetAndTarget();
        ASSERT_FLOAT_EQ(target.convertFrom0to1(target.getValue()), -24.0f);
        target.setValueNotifyingHost(target.convertTo0to1(c.target));
        p.syncPresetAndTarget();
        EXPECT_EQ(preset.getCurrentValueAsText(), c.presetAfter);
        EXPECT_NEAR(p.getEngineSettings().targetLufs, c.engineTarget, 1e-5);
        EXPECT_EQ(p.lastPresetIndex, c.presetAfter == std::string("Custom") ? 4 : 1);
    }
}

TEST_F(ParameterSet, FirstTickLetsAStandardPresetWinOverTheTarget)
{
    // A freshly loaded instance whose preset disagrees with its target: the preset wins on the first tick.
    setDenormalised("preset", 0.0f);
    setDenormalised("targetLufs", -14.0f);
    processor.syncPresetAndTarget();
    EXPECT_FLOAT_EQ(denormalised("targetLufs"), -23.0f);
    EXPECT_EQ(param("preset").getCurrentValueAsText(), "EBU R128 -23");
}

TEST_F(ParameterSet, CustomLeavesTheTargetFreeOverItsWholeRange)
{
    processor.syncPresetAndTarget();
    for (float t : {-36.0f, -6.0f, -14.0f, -23.95f})
    {
        setDenormalised("targetLufs", t);
        processor.syncPresetAndTarget();
        EXPECT_EQ(param("preset").getCurrentValueAsText(), "Custom");
        EXPECT_NEAR(processor.getEngineSettings().targetLufs, t, 0.051);
    }
}

TEST_F(ParameterSet, EngineSettingsFromParameters)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> values;
        std::function<void(const EngineSettings&)> check;
    };
    const Case cases[] = {
        {"defaults", {}, [](const EngineSettings& s) {
             EXPECT_FALSE(s.deClip);
             EXPECT_TRUE(s.levelerOn);
             EXPECT_DOUBLE_EQ(s.targetLufs, -23.0);
             EXPECT_NEAR(s.levelerTime, 1.5, 1e-6);
             EXPECT_DOUBLE_EQ(s.maxBoost, 12.0);
             EXPECT_DOUBLE_EQ(s.maxCut, 12.0);
             EXPECT_EQ(s.profile, 4);
             EXPECT_TRUE(s.limiterOn);
             EXPECT_EQ(s.limiterMode, LimiterMode::Transparent);
             EXPECT_EQ(s.detectionMode, DetectionMode::Peak);
             EXPECT_DOUBLE_EQ(s.ceiling, -1.0);
             EXPECT_FALSE(s.binauralGuard);
             EXPECT_DOUBLE_EQ(s.binauralLimitLufs, -18.0);
             EXPECT_FALSE(s.bypass);
         }},
        {"standard preset overrides targetLufs", {{"preset", 0.0f}, {"targetLufs", -14.0f}},
         [](const EngineSettings& s) { EXPECT_DOUBLE_EQ(s.targetLufs, -23.0); }},
        {"Atmos", {{"preset", 3.0f}}, [](const EngineSettings& s) { EXPECT_DOUBLE_EQ(s.targetLufs, -18.0); }},
        {"custom follows targetLufs", {{"preset", 4.0f}, {"targetLufs", -16.0f}},
         [](const EngineSettings& s) { EXPECT_NEAR(s.targetLufs, -16.0, 1e-6); }},
        {"punch and rms", {{"limiterMode", 1.0f}, {"detectionMode", 1.0f}}, [](const EngineSettings& s) {
             EXPECT_EQ(s.limiterMode, LimiterMode::Punch);
             EXPECT_EQ(s.detectionMode, DetectionMode::Rms);
         }},
        {"switches", {{"deClip", 1.0f}, {"levelerOn", 0.0f}, {"limiterOn", 0.0f}, {"bypass", 1.0f}, {"binauralGuard", 1.0f}},
         [](const EngineSettings& s) {
             EXPECT_TRUE(s.deClip);
             EXPECT_FALSE(s.levelerOn);
             EXPECT_FALSE(s.limiterOn);
             EXPECT_TRUE(s.bypass);
             EXPECT_TRUE(s.binauralGuard);
         }},
        {"profile and floats", {{"profile", 1.0f}, {"ceiling", -2.5f}, {"maxBoost", 3.0f}, {"binauralLimitLufs", -20.0f}},
         [](const EngineSettings& s) {
             EXPECT_EQ(s.profile, 1);
             EXPECT_NEAR(s.ceiling, -2.5, 1e-6);
             EXPECT_NEAR(s.maxBoost, 3.0, 1e-6);
             EXPECT_NEAR(s.binauralLimitLufs, -20.0, 1e-6);
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        HalcyraTidemarkProcessor p;
        for (const auto& [id, value] : c.values)
        {
            auto& parameter = *p.parameters.getParameter(id);
            parameter.setValueNotifyingHost(parameter.convertTo0to1(value));
        }
        c.check(p.getEngineSettings());
    }
}

// A host that sends a value that is not a number (once, then the default again) changes nothing: every
// parameter refuses it and keeps its value, and the output equals that of an instance that never got it.
TEST(ParameterSetHostValues, NotANumberFromTheHostNeverReachesTheEngine)
{
    constexpr int blockSize = 480;
    constexpr int blocks = 200; // 2 s at 48 kHz
    // Noise with loud bursts, so the leveler, the limiter and the de-clipper all work.
    juce::AudioBuffer<float> programme(2, blockSize * blocks);
    juce::Random random(2024);
    for (int i = 0; i < programme.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            programme.setSample(c, i, ((i / 24000) % 2 == 0 ? 0.05f : 1.5f) * (random.nextFloat() - 0.5f));

    bool keptItsValue = false;
    const auto run = [&](int poisoned) {
        HalcyraTidemarkProcessor p;
        p.setRateAndBufferSizeDetails(48000.0, blockSize);
        p.prepareToPlay(48000.0, blockSize);
        auto* parameter = poisoned >= 0 ? p.getParameters()[poisoned] : nullptr;
        juce::AudioBuffer<float> audio(programme);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            if (parameter != nullptr && b == 20)
            {
                const float before = parameter->getValue();
                parameter->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
                keptItsValue = parameter->getValue() == before;
                const auto s = p.getEngineSettings();
                for (const double v : {s.targetLufs, s.levelerTime, s.maxBoost, s.maxCut, s.ceiling, s.binauralLimitLufs})
                    EXPECT_TRUE(std::isfinite(v));
                EXPECT_TRUE(s.profile >= 0 && s.profile <= 4) << s.profile;
            }
            if (parameter != nullptr && b == 120)
                parameter->setValueNotifyingHost(parameter->getDefaultValue());
            juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), 2, b * blockSize, blockSize);
            p.processBlock(block, midi);
        }
        return audio;
    };

    const auto clean = run(-1);
    HalcyraTidemarkProcessor reference;
    const auto& parameters = reference.getParameters();
    ASSERT_EQ(parameters.size(), 15);
    for (int index = 0; index < parameters.size(); ++index)
    {
        SCOPED_TRACE(parameters[index]->getName(64));
        const auto poisoned = run(index);
        EXPECT_TRUE(keptItsValue);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < programme.getNumSamples(); ++i)
                ASSERT_EQ(poisoned.getSample(c, i), clean.getSample(c, i)) << "channel " << c << " sample " << i;
    }
}
