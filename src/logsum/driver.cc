#include "logsum/driver.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "args/switches.h"
#include "interpret/clock.h"
#include "interpret/counter.h"
#include "interpret/interpret.h"
#include "interpret/lookahead.h"
#include "interpret/table_memory.h"
#include "messages/messages.h"
#include "read/line_source.h"
#include "report/report.h"

namespace logsum {

void switch_error() {
  end_program(1);
}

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

namespace {

// Where a line goes: the progress display, then a tosser line to the interpreter and any
// other line to the unprocessed list; a line of three bytes or fewer goes nowhere.
void route_line(State& state, const Block& block, const Piece& piece) {
  std::string_view line = block.piece_text(piece);
  if (line.size() > 20) {
    show_progress(state, line);
    if (piece.kind == kNotTosser) {
      print_unprocessed(state, line);
    } else {
      std::string_view cut = cut_line_end(line);
      Recognition r{static_cast<LineKind>(piece.kind), piece.at};
      if (!apply_line(state, cut, piece.time, r)) print_unprocessed(state, cut);
    }
  } else if (line.size() >= 4) {
    print_unprocessed(state, line);
  }
}

void read_log(State& state, const char* path) {
  LineSource log;
  if (!log.open(path)) fatal_error(state.options, state.err, 99, 1796, "logsum", path);
  state.totals.StartTime = clock_now();
  log.start(state.totals.StartTime, state.threaded_reading && log.worth_a_thread());
  Lookahead ahead;
  for (;;) {
    const Block& block = log.next();
    add_sat(state.totals.Lines, block.count);
    if (ahead.start_block(state.tables)) log.want_keys();
    for (size_t i = 0; i < block.count; ++i) {
      ahead.before_line(state.tables, block.pieces.get(), block.count, i);
      route_line(state, block, block.pieces[i]);
    }
    if (block.failed) fatal_error(state.options, state.err, 99, 1796, "logsum", path);
    if (block.last) {
      // The end came early (a rotation that copies and truncates the log): the report is
      // still good for what was read, but the user should know it is not the whole log.
      if (block.shrank) {
        std::fprintf(state.err,
                     "LOGSUM: warning: %s shrank while it was read; the report covers the lines "
                     "read\n",
                     path);
      }
      return;
    }
  }
}

int run_program(int argc, char** argv, State& state) {
  SwitchDef switches[kSwitchRows];
  make_switches(state.options, switches);
  int words = parse_switches(argc, argv, switches, kSwitchRows, switch_error, state.err);
  banner(state.options, state.out, state.err);
  if (words < 2) usage(state.out);
  read_log(state, argv[1]);
  std::fputs("\n", state.err);
  roll_day(state.tables, kFinalDay);
  report_all(state);
  return 0;
}

}  // namespace

int run(int argc, char** argv, State& state) {
  state.out_terminal = isatty(fileno(state.out)) == 1;
  state.err_terminal = isatty(fileno(state.err)) == 1;
  int status;
  try {
    status = run_program(argc, argv, state);
  } catch (const ProgramExit& e) {
    status = e.status;
  } catch (const TableMemoryError& e) {
    out_of_memory(state.out, e.bytes, e.what);
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fputs("LOGSUM: *** Out of memory ***\n", state.err);
    status = 1;
  }
  // A report that did not reach its file must not look like success.
  if (std::fflush(state.out) != 0 || std::ferror(state.out)) {
    std::fputs("LOGSUM: *** Error writing to standard output ***\n", state.err);
    status = 1;
  }
  std::fflush(state.err);
  return status;
}

}  // namespace logsum
