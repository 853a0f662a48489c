// Entry point of the host test: JUCE's GUI singletons exist for the whole run, as in a DAW.
#include <juce_gui_extra/juce_gui_extra.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
// Xvfb has no window manager; JUCE asks it for atoms it does not have. A DAW's window manager
// would answer; here the errors are harmless and must not end the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    XSetErrorHandler(ignoreXError);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
