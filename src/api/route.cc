#include "api/route.h"

#include <cstdio>
#include <cstring>

#include "interpret/counter.h"
#include "messages/terminal.h"

namespace logsum {

void show_progress(State& state, std::string_view line) {
  if (state.options.Quiet) return;
  char text[13];
  line.substr(2, 12).copy(text, 12);
  text[12] = '\0';
  if (std::memcmp(text, state.LastProgress, sizeof text) == 0) return;
  write_log_text(text, state.err, state.err_terminal);
  std::fputc('\r', state.err);
  std::memcpy(state.LastProgress, text, sizeof text);
}

void print_unprocessed(State& state, std::string_view line) {
  add_sat(state.totals.Unprocessed, 1);
  if (!state.options.ShowUnprocessed) return;
  if (state.totals.Unprocessed == 1) {
    std::fputs("       U N P R O C E S S E D   L I N E S   R E P O R T\n\n", state.out);
  }
  if (line.size() < 15) return;
  write_log_text(line, state.out, state.out_terminal);
  std::fputc('\n', state.out);
}

}  // namespace logsum
