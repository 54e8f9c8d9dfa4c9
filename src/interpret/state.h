// Everything one run of the program knows: switches, totals, tables, interpreter state and
// its two output streams. A test builds a fresh one for each run.
#pragma once

#include <cstdio>

#include "args/options.h"
#include "interpret/interpret.h"
#include "interpret/tables.h"
#include "interpret/totals.h"

namespace logsum {

struct State {
  Options options;
  LogTotals totals;
  Tables tables;
  InterpState interp;
  // The hour table is kept only when asked for: the classic reports do not show it.
  bool keep_hours = false;
  HourTable hours;
  char LastProgress[13] = {};    // what the progress display showed last
  bool threaded_reading = true;  // a large log is read on a second thread
  FILE* out = stdout;
  FILE* err = stderr;
  // Whether `out` and `err` are terminals, decided once when the run starts. Text from the
  // log that is echoed to a terminal has the bytes that would control it shown as '?'.
  bool out_terminal = false;
  bool err_terminal = false;
};

}  // namespace logsum
