#include "DisplayErrors.h"

#include <X11/Xlib.h>

namespace
{
// Xvfb has no window manager; JUCE asks it for atoms it does not have. A DAW's window manager
// would answer; here the errors are harmless and must not end the process.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

void ignoreDisplayErrors() { XSetErrorHandler(ignoreXError); }
