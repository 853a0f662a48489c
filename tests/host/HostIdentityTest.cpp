#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
using Set = juce::AudioChannelSet;

juce::AudioProcessor::BusesLayout layoutOf(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}
} // namespace

TEST(Host, DescribesThePlugin)
{
    ASSERT_TRUE(HostedPlugin::bundle().exists()) << HostedPlugin::bundle().getFullPathName();
    auto d = HostedPlugin::describe();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, "Halcyra Tidemark");
    EXPECT_EQ(d->manufacturerName, "HALCYRA");
    EXPECT_EQ(d->version, "0.1.0");
    EXPECT_EQ(d->category, "Fx");
    EXPECT_EQ(d->pluginFormatName, "VST3");
    EXPECT_FALSE(d->isInstrument);
    EXPECT_EQ(d->numInputChannels, 2);
    EXPECT_EQ(d->numOutputChannels, 2);
}

TEST(Host, InstanceIdentityProgramsAndParameters)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Halcyra Tidemark");
    EXPECT_NEAR(plugin->getTailLengthSeconds(), 2.5, 1e-9);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_TRUE(plugin->hasEditor());

    struct Row
    {
        const char* name;
        const char* text;
    };
    const Row rows[] = {{"Standard Preset", "Custom"},  {"Content Profile", "Universal"},
                        {"Leveler On", "On"},           {"Target LUFS", "-23.0"},
                        {"Leveler Time", "1.50"},       {"Max Boost", "12.0"},
                        {"Max Cut", "12.0"},            {"Limiter On", "On"},
                        {"Limiter Mode", "Transparent"}, {"Detection Mode", "Peak"},
                        {"True Peak Ceiling", "-1.0"},  {"Bypass", "Off"},
                        {"De-Clipper", "Off"},          {"Binaural Guard", "Off"},
                        {"Binaural Limit", "-18.0"}};
    const auto& params = plugin->getParameters();
    // The VST3 wrapper adds its own host-bypass parameter after ours.
    ASSERT_GE(params.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(params[i]->getName(64), rows[i].name);
        EXPECT_EQ(params[i]->getCurrentValueAsText(), rows[i].text);
    }
    // Displayed texts away from the defaults: one decimal for the target, two for the leveler time.
    EXPECT_EQ(params[3]->getText(0.5f, 32), "-21.0");
    EXPECT_EQ(params[4]->getText(0.5f, 32), "1.55");
}

TEST(Host, LayoutRule)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE(plugin, nullptr);
    struct Case
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    Set fivePointOneSide;
    for (auto t : {Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide})
        fivePointOneSide.addChannel(t);
    const Case cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"5.1", Set::create5point1(), Set::create5point1(), true},
        {"7.1", Set::create7point1(), Set::create7point1(), true},
        {"7.1.2", Set::create7point1point2(), Set::create7point1point2(), true},
        {"7.1.4", Set::create7point1point4(), Set::create7point1point4(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), false},
        {"input disabled", Set::disabled(), Set::stereo(), false},
        {"5.0", Set::create5point0(), Set::create5point0(), false},
        {"quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false},
        {"5.1 with side surrounds", fivePointOneSide, fivePointOneSide, false},
        {"7.0", Set::create7point0(), Set::create7point0(), false},
        {"9.1.6", Set::create9point1point6(), Set::create9point1point6(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool accepted = plugin->setBusesLayout(layoutOf(c.in, c.out));
        EXPECT_EQ(accepted, c.accepted);
        if (c.accepted)
            EXPECT_EQ(plugin->getChannelLayoutOfBus(false, 0), c.out);
    }
}
