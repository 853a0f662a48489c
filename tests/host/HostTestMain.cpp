// Entry point of the host test: JUCE's GUI singletons exist for the whole run, as in a DAW.
#include "DisplayErrors.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    ignoreDisplayErrors();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
