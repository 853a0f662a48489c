#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

// The whole tidemark-render command: parses args (without the program name), renders, reports. IN "-"
// reads a WAV stream from in, OUT "-" writes one to out (the report then goes to err). Errors are one
// line on err; returns the exit code (0 done, 1 failed, 2 bad command line, 3 a delivery check failed).
int runRenderTool(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
                  bool progressOnTerminal);
