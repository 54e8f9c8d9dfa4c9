#include "testing/line_interpreter.h"

#include "api/route.h"
#include "interpret/interpret.h"
#include "interpret/recognize.h"
#include "logsum/driver.h"

namespace logsum::testing {

void LineInterpreter::interpret_line(std::string_view line) {
  line = cut_line_end(line);
  // Reused, so that a benchmark's lines cost no allocation once the longest has been seen.
  padded_.assign(line);
  padded_.append(kLinePadding, '\0');
  line = std::string_view(padded_).substr(0, line.size());
  time_t t = clock_.time_of(line, state_.totals.StartTime);
  if (!apply_line(state_, line, t, recognize_padded(line))) print_unprocessed(state_, line);
}

}  // namespace logsum::testing
