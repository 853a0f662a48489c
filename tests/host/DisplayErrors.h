#pragma once

// Keeps errors of the window system from ending the test program (one implementation per platform).
void ignoreDisplayErrors();
