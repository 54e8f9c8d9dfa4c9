// Where each line of the log goes once it is read, in log order: the progress display, the
// interpreter for a tosser line, the unprocessed list for any other line.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "interpret/apply_inline.h"
#include "interpret/interpret.h"
#include "interpret/state.h"
#include "read/line_source.h"

namespace logsum {

// Shows columns 2-13 of the line on the error stream when they changed (not with Quiet).
// On a terminal (State::err_terminal), bytes that would control it are shown as '?'.
void show_progress(State& state, std::string_view line);

// Counts a line that was not recognised and, with ShowUnprocessed, prints it. On a terminal
// (State::out_terminal), bytes that would control it are shown as '?'.
void print_unprocessed(State& state, std::string_view line);

// Routes one line (line end included) as the line source prepared it: `kind` is kNotTosser
// or the LineKind of a tosser line, `at` where its marker was found, `time` its stamp's time.
// A line of three bytes or fewer goes nowhere. Inline: it is called once per line of the log.
// kQuiet must be state.options.Quiet: a loop over many lines tests it once, not per line.
// `key`: the line's Lookahead::key_of, or 0.
template <bool kQuiet>
inline void route_line_as(State& state, std::string_view line, uint8_t kind, uint8_t at,
                          time_t time, uint64_t key) {
  if (line.size() > 20) {
    if constexpr (!kQuiet) show_progress(state, line);
    if (kind == kNotTosser) {
      print_unprocessed(state, line);
    } else {
      std::string_view cut = cut_line_end(line);
      Recognition r{static_cast<LineKind>(kind), at};
      if (!apply_line_inline(state, cut, time, r, key)) print_unprocessed(state, cut);
    }
  } else if (line.size() >= 4) {
    print_unprocessed(state, line);
  }
}

inline void route_line(State& state, std::string_view line, uint8_t kind, uint8_t at, time_t time) {
  if (state.options.Quiet) {
    route_line_as<true>(state, line, kind, at, time, 0);
  } else {
    route_line_as<false>(state, line, kind, at, time, 0);
  }
}

}  // namespace logsum
