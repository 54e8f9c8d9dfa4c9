// Feeds tosser lines one at a time through the code the program runs on each line it reads,
// without the reader: the line end cut (cut_line_end), the stamp dated by a StampClock, the
// marker found by recognize_padded, then apply_line; an unrecognised line is listed by
// print_unprocessed, as the driver lists it. For tests and benchmarks that hold a line, not a log.
#pragma once

#include <string>
#include <string_view>

#include "interpret/state.h"
#include "interpret/timestamp.h"

namespace logsum::testing {

class LineInterpreter {
 public:
  // Interprets into `state`, which must outlive this object; lines are dated against
  // state.totals.StartTime as it is when each line comes.
  explicit LineInterpreter(State& state) : state_(state) {}

  // `line` as the reader hands out a tosser line: line end included, tag in columns 18-21.
  // Nothing of the line is kept: it need not outlive the call.
  void interpret_line(std::string_view line);

 private:
  State& state_;
  StampClock clock_;    // dates this object's lines, as the reader's clock dates the log's
  std::string padded_;  // the line with the padding recognize_padded reads past its end
};

}  // namespace logsum::testing
