#pragma once

#include "LoudnessLog.h"
#include "RenderOptions.h"

#include <memory>
#include <ostream>
#include <string>

class HalcyraTidemarkProcessor;
struct MeterReadings;

// tidemark-render --live: the processor over a stream as it arrives, in one pass and constant memory. Reads
// IN a block at a time, writes each processed block at once (a stalled reader holds the processor back),
// takes the plug-in's latency off the head and flushes the tail when the stream ends: at the end of the
// input, or on SIGINT or SIGTERM. The report and the messages go to err. Returns the exit status: 0 when the
// input ended, 128 + the signal's number when a signal stopped the stream, 1 when reading or writing failed
// (or the reader went away), 2 for a bad command line.
int runLiveStream(const RenderOptions& options, std::ostream& err);

// What a stream and a JACK client share: the processor set up from the command line's state and settings
// (nullptr with error and exitCode set when they do not apply), and a log line of the meters as they read.
std::unique_ptr<HalcyraTidemarkProcessor> makeStreamProcessor(const RenderOptions& options, std::string& error,
                                                              int& exitCode);
LoudnessLogLine meterLogLine(const MeterReadings& meters, double programmeSeconds, int measurement,
                             double inTruePeakDbtp, double outTruePeakDbtp);
