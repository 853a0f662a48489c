#pragma once

#include <juce_core/juce_core.h>

// What the user chose for the window once, for every instance in every host: one small file in the
// user's application-data folder, read when a window opens and written when the choice changes. The
// plug-in's saved state never holds it, so sessions load the same everywhere.
namespace usersettings
{
// <user application data>/HALCYRA/Tidemark.settings: %APPDATA%\HALCYRA on Windows, ~/.config/HALCYRA
// on Linux.
juce::File defaultFile();

// The file every window of this process reads and writes: defaultFile() unless set (tests keep away
// from the real user's folder this way).
juce::File file();
void setFile(const juce::File&);

// The zoom the user picked, in percent; 0 when none was picked or the file holds no listed zoom.
int chosenZoomPercent();

// Stores a listed zoom as the user's pick; false when it is not listed or cannot be written.
bool storeChosenZoomPercent(int percent);
} // namespace usersettings
