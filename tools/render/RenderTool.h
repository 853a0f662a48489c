#pragma once

#include <ostream>
#include <string>
#include <vector>

// The whole tidemark-render command: parses args (without the program name), renders, reports. Errors
// are one line on err; returns the exit code (0 done, 1 failed, 2 bad command line).
int runRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool progressOnTerminal);
