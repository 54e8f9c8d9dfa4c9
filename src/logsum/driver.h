// The program's run from command line to reports: switches, banner, reading the log line by
// line and routing each line, then the reports. Returns the exit status instead of exiting.
#pragma once

#include <string_view>

#include "logsum/state.h"

namespace logsum {

// Runs the whole program on `argv` (which it reorders) with `state`'s streams; never exits.
// Checks that standard output was written completely.
int run(int argc, char** argv, State& state);

// Shows columns 2-13 of the line on the error stream when they changed (not with Quiet).
void show_progress(State& state, std::string_view line);

// Counts a line that was not recognised and, with ShowUnprocessed, prints it.
void print_unprocessed(State& state, std::string_view line);

// The switch parser's error procedure: ends the program with status 1.
[[noreturn]] void switch_error();

}  // namespace logsum
