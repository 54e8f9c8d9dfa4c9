// The console texts around the reports: banner, usage text and fatal error report, and the
// single way the program ends early (an exception that the driver turns into an exit status).
#pragma once

#include <cstddef>
#include <cstdio>

#include "args/options.h"

namespace logsum {

// Thrown to end the run; only the driver's top level catches it.
struct ProgramExit {
  int status;
};

[[noreturn]] void end_program(int status);

extern const char kProgramName[];  // "LOGSUM"
extern const char kRelease[];      // "1.0b"
extern const char kNotice[];       // ownership notice, without indentation or line feed

// Banner on `err` unless Quiet; with Help it goes on to usage(), which does not return.
void banner(const Options& options, FILE* out, FILE* err);

// Usage text on `out`, then ends the program with status 0.
[[noreturn]] void usage(FILE* out);

// Error report on `err`, then ends the program with status 1. `detail` may be null.
[[noreturn]] void fatal_error(const Options& options, FILE* err, int code, unsigned line,
                              const char* file, const char* detail);

// "Problem getting <bytes> bytes for <what>" on `out`: the message of a table (or a text an
// entry owns) that could not grow.
void out_of_memory(FILE* out, size_t bytes, const char* what);

}  // namespace logsum
