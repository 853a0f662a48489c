#include "DisplayErrors.h"

// Windows reports window-system failures through return values; nothing ends the process.
void ignoreDisplayErrors() {}
