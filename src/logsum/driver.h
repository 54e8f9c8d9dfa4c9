// The `logsum` program from command line to reports: switches, banner, the log read through
// the library's interface, then the reports. Returns the exit status instead of exiting.
#pragma once

#include "api/logsum.h"

namespace logsum {

// Runs the whole program on `argv` (which it reorders) with `state`'s streams; never exits.
// Finds out first whether each stream is a terminal. Checks that standard output was written
// completely.
int run(int argc, char** argv, State& state);

// The switch parser's error procedure: ends the program with status 1.
[[noreturn]] void switch_error();

}  // namespace logsum
