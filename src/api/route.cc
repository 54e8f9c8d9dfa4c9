#include "api/route.h"

#include <cstdio>
#include <cstring>

#include "interpret/counter.h"

namespace logsum {

namespace {

// C0 control bytes but TAB, LF and CR (ESC among them), DEL, and the 8-bit control sequence
// introducer: a log line holding them could retitle, clear or reprogram the user's terminal.
bool controls_terminal(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f || c == 0x9b;
}

// Writes `text` to a terminal with the bytes that would control it shown as '?'.
void write_to_terminal(std::string_view text, FILE* f) {
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!controls_terminal(static_cast<unsigned char>(text[i]))) continue;
    std::fwrite(text.data() + from, 1, i - from, f);
    std::fputc('?', f);
    from = i + 1;
  }
  std::fwrite(text.data() + from, 1, text.size() - from, f);
}

}  // namespace

void show_progress(State& state, std::string_view line) {
  if (state.options.Quiet) return;
  char text[13];
  line.substr(2, 12).copy(text, 12);
  text[12] = '\0';
  if (std::memcmp(text, state.LastProgress, sizeof text) == 0) return;
  if (state.err_terminal) {
    write_to_terminal(text, state.err);
    std::fputc('\r', state.err);
  } else {
    std::fprintf(state.err, "%s\r", text);
  }
  std::memcpy(state.LastProgress, text, sizeof text);
}

void print_unprocessed(State& state, std::string_view line) {
  add_sat(state.totals.Unprocessed, 1);
  if (!state.options.ShowUnprocessed) return;
  if (state.totals.Unprocessed == 1) {
    std::fputs("       U N P R O C E S S E D   L I N E S   R E P O R T\n\n", state.out);
  }
  if (line.size() < 15) return;
  if (state.out_terminal) {
    write_to_terminal(line, state.out);
  } else {
    std::fwrite(line.data(), 1, line.size(), state.out);
  }
  std::fputc('\n', state.out);
}

}  // namespace logsum
