#pragma once

#include "RenderOptions.h"

#include <ostream>

// tidemark-render --live: the processor over a stream as it arrives, in one pass and constant memory. Reads
// IN a block at a time, writes each processed block at once (a stalled reader holds the processor back),
// takes the plug-in's latency off the head and flushes the tail when the stream ends: at the end of the
// input, or on SIGINT or SIGTERM. The report and the messages go to err. Returns the exit status: 0 when the
// input ended, 128 + the signal's number when a signal stopped the stream, 1 when reading or writing failed
// (or the reader went away), 2 for a bad command line.
int runLiveStream(const RenderOptions& options, std::ostream& err);
