#include "HalcyraTidemarkProcessor.h"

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

Set fivePointOneSide()
{
    Set s;
    for (auto t : {Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurroundSide, Set::rightSurroundSide})
        s.addChannel(t);
    return s;
}
} // namespace

TEST(ProcessorIdentity, AnswersTheHostsQuestions)
{
    HalcyraTidemarkProcessor p;
    EXPECT_EQ(p.getName(), "Halcyra Tidemark");
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 2.5);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getProgramName(0), "Default");
    EXPECT_EQ(p.getProgramName(1), "");
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getLatencySamples(), 0); // reported only after the first prepare
    EXPECT_EQ(p.getBusCount(true), 1);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getChannelLayoutOfBus(true, 0), Set::stereo());
}

TEST(ProcessorIdentity, LayoutRule)
{
    struct Case
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {"mono", Set::mono(), Set::mono(), true},
        {"stereo", Set::stereo(), Set::stereo(), true},
        {"5.1", Set::create5point1(), Set::create5point1(), true},
        {"7.1", Set::create7point1(), Set::create7point1(), true},
        {"7.1.2", Set::create7point1point2(), Set::create7point1point2(), true},
        {"7.1.4", Set::create7point1point4(), Set::create7point1point4(), true},
        {"mono in, stereo out", Set::mono(), Set::stereo(), false},
        {"stereo in, mono out", Set::stereo(), Set::mono(), false},
        {"input disabled", Set::disabled(), Set::stereo(), false},
        {"both disabled", Set::disabled(), Set::disabled(), false},
        {"5.0", Set::create5point0(), Set::create5point0(), false},
        {"quadraphonic", Set::quadraphonic(), Set::quadraphonic(), false},
        {"5.1 with side surrounds", fivePointOneSide(), fivePointOneSide(), false},
        {"7.0", Set::create7point0(), Set::create7point0(), false},
        {"9.1.6", Set::create9point1point6(), Set::create9point1point6(), false},
        {"LCR", Set::createLCR(), Set::createLCR(), false},
    };
    HalcyraTidemarkProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.checkBusesLayoutSupported(layoutOf(c.in, c.out)), c.accepted);
    }
    juce::AudioProcessor::BusesLayout noInputBus;
    noInputBus.outputBuses.add(Set::stereo());
    EXPECT_FALSE(p.checkBusesLayoutSupported(noInputBus));
}
