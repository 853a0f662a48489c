// GoogleTest entry point for tests that run inside JUCE: a message manager and the GUI
// singletons exist for the whole run, as they do inside a host.
#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
