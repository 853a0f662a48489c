#pragma once

#include "RenderOptions.h"

#include <ostream>

// tidemark-render --live --jack NAME: a JACK client with input and output ports for the layout of
// --channels (in_L, in_R ... out_L, out_R ...), the processor running in JACK's process callback at the
// server's rate and period, reporting its latency on the ports. Runs until SIGINT or SIGTERM (or the server
// goes away), writes the --log lines meanwhile, and the report to err at the end. Returns the exit status as
// runLiveStream does. Built with libjack where the build finds it; elsewhere it says JACK is not available.
int runJackStream(const RenderOptions& options, std::ostream& err);
