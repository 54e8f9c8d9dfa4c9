#include "logsum/driver.h"

#include <unistd.h>

#include <cstdio>
#include <new>

#include "args/switches.h"
#include "messages/messages.h"

namespace logsum {

void switch_error() {
  end_program(1);
}

namespace {

int run_program(int argc, char** argv, State& state) {
  SwitchDef switches[kSwitchRows];
  make_switches(state.options, switches);
  int words = parse_switches(argc, argv, switches, kSwitchRows, switch_error, state.err);
  banner(state.options, state.out, state.err);
  if (words < 2) usage(state.out);
  // The log is a file of that name, whatever the name ("-" included).
  const LogInput log{argv[1], false};
  ReadOptions read;
  read.threaded = state.threaded_reading;
  ReadResult result = read_logs(state, {&log, 1}, read);
  if (!result.ok()) fatal_error(state.options, state.err, 99, 1796, "logsum", argv[1]);
  // The end came early (a rotation that copies and truncates the log): the report is still
  // good for what was read, but the user should know it is not the whole log.
  if (!result.shrank.empty()) {
    std::fprintf(state.err,
                 "LOGSUM: warning: %s shrank while it was read; the report covers the lines "
                 "read\n",
                 argv[1]);
  }
  std::fputs("\n", state.err);
  finish(state);
  print_reports(state);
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
