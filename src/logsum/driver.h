// The program's run from command line to reports: switches, banner, reading the log line by
// line and routing each line, then the reports. Returns the exit status instead of exiting.
#pragma once

#include <string_view>

#include "interpret/state.h"

namespace logsum {

// Runs the whole program on `argv` (which it reorders) with `state`'s streams; never exits.
// Finds out first whether each stream is a terminal. Checks that standard output was written
// completely.
int run(int argc, char** argv, State& state);

// Shows columns 2-13 of the line on the error stream when they changed (not with Quiet).
// On a terminal (State::err_terminal), bytes that would control it are shown as '?'.
void show_progress(State& state, std::string_view line);

// Counts a line that was not recognised and, with ShowUnprocessed, prints it. On a terminal
// (State::out_terminal), bytes that would control it are shown as '?'.
void print_unprocessed(State& state, std::string_view line);

// The switch parser's error procedure: ends the program with status 1.
[[noreturn]] void switch_error();

}  // namespace logsum
