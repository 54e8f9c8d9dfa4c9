// The `logsum-export` command: options, inputs and period, the statistics read through the
// library's interface, then one rendering of them, to standard output or to a file that
// appears only when everything succeeded.
#pragma once

#include <cstdio>

namespace logsum {

// Exit statuses: 0 done, 1 an input or the output failed, 2 the command line was wrong.
constexpr int kExportOk = 0;
constexpr int kExportFailed = 1;
constexpr int kExportUsage = 2;

// Runs the command on `argv` with `out` as standard output and `err` for messages; never
// exits. Standard input is the process's.
int run_export(int argc, char** argv, FILE* out, FILE* err);

}  // namespace logsum
