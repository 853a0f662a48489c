/*
 * Checks describeSpeakers against a table of layouts, then checks when the processor takes its
 * result over. A table row gives the weight, azimuth, elevation and included flag expected for a
 * channel, and the first test compares both returned lists with the rows index by index. The last
 * test goes through the processor instead: a layout change alone leaves its lists as they were,
 * and the next prepareToPlay rebuilds them.
 */
#include "HalcyraTidemarkProcessor.h"
#include "SpeakerDescription.h"

#include <gtest/gtest.h>

namespace
{
// The rows compare with the shared constant itself and would follow a wrong value, so the decibel
// test below pins the number.
constexpr double S = surroundChannelWeight;

struct Expected
{
    double weight;
    // In degrees, negative to the left: the first stereo channel sits at -30.
    float azimuth;
    float elevation;
    // False only in the LFE rows, whose weight is 0 as well.
    bool included;
};

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet set;
    std::vector<Expected> channels;
};

std::vector<LayoutCase> layoutCases()
{
    using Set = juce::AudioChannelSet;
    // Channel order is JUCE's: ascending channel type.
    return {
        {"mono", Set::mono(), {{1.0, 0, 0, true}}},
        {"stereo", Set::stereo(), {{1.0, -30, 0, true}, {1.0, 30, 0, true}}},
        {"5.1",
         Set::create5point1(),
         {{1.0, -30, 0, true}, {1.0, 30, 0, true}, {1.0, 0, 0, true}, {0.0, 0, 0, false},
          {S, -110, 0, true}, {S, 110, 0, true}}},
        {"7.1",
         Set::create7point1(),
         {{1.0, -30, 0, true}, {1.0, 30, 0, true}, {1.0, 0, 0, true}, {0.0, 0, 0, false}, {S, -90, 0, true},
          {S, 90, 0, true}, {S, -150, 0, true}, {S, 150, 0, true}}},
        {"7.1.2",
         Set::create7point1point2(),
         {{1.0, -30, 0, true}, {1.0, 30, 0, true}, {1.0, 0, 0, true}, {0.0, 0, 0, false}, {S, -90, 0, true},
          {S, 90, 0, true}, {S, -150, 0, true}, {S, 150, 0, true}, {S, -90, 45, true}, {S, 90, 45, true}}},
        {"7.1.4",
         Set::create7point1point4(),
         {{1.0, -30, 0, true}, {1.0, 30, 0, true}, {1.0, 0, 0, true}, {0.0, 0, 0, false}, {S, -90, 0, true},
          {S, 90, 0, true}, {S, -45, 45, true}, {S, 45, 45, true}, {S, -135, 45, true}, {S, 135, 45, true},
          {S, -150, 0, true}, {S, 150, 0, true}}},
        // No output bus: one channel the set does not have, weighted like a surround.
        {"empty", Set(), {{S, 0, 0, true}}},
        // Discrete channels are neither fronts nor LFE.
        {"discrete 2", Set::discreteChannels(2), {{S, 0, 0, true}, {S, 0, 0, true}}},
    };
}
} // namespace

TEST(SpeakerDescription, WeightsAndPositionsPerLayout)
{
    for (const auto& c : layoutCases())
    {
        SCOPED_TRACE(c.name);
        const auto d = describeSpeakers(c.set);
        // Both size checks are fatal because the loop indexes the two lists by the expected count.
        ASSERT_EQ(d.weights.size(), c.channels.size());
        ASSERT_EQ(d.positions.size(), c.channels.size());
        for (size_t i = 0; i < c.channels.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(d.weights[i], c.channels[i].weight);
            EXPECT_FLOAT_EQ(d.positions[i].azimuth, c.channels[i].azimuth);
            EXPECT_FLOAT_EQ(d.positions[i].elevation, c.channels[i].elevation);
            EXPECT_EQ(d.positions[i].included, c.channels[i].included);
        }
    }
}

TEST(SpeakerDescription, SurroundWeightIsPlusOnePointFiveDb)
{
    // The weight scales power, not amplitude, hence 10 and not 20: 1.5 dB is 10^0.15, about
    // 1.4125.
    EXPECT_NEAR(10.0 * std::log10(surroundChannelWeight), 1.5, 1e-12);
}

TEST(SpeakerDescription, ALayoutChangeChangesBothListsAtTheNextPrepare)
{
    HalcyraTidemarkProcessor p;
    p.prepareToPlay(48000.0, 512);
    // The default bus is stereo here, two fronts of weight 1.
    EXPECT_EQ(p.speakerWeights, (std::vector<double>{1.0, 1.0}));
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::create5point1());
    layout.outputBuses.add(juce::AudioChannelSet::create5point1());
    ASSERT_TRUE(p.setBusesLayout(layout));
    EXPECT_EQ(p.speakerWeights.size(), 2u) << "only prepare rebuilds the lists";
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.speakerWeights, (std::vector<double>{1.0, 1.0, 1.0, 0.0, S, S}));
    ASSERT_EQ(p.speakerPositions.size(), 6u);
    // In JUCE's 5.1 order index 3 is the LFE and index 5 the right surround.
    EXPECT_FALSE(p.speakerPositions[3].included);
    EXPECT_FLOAT_EQ(p.speakerPositions[5].azimuth, 110.0f);
}
