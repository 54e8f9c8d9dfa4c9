// What the tests of logsum-export share: the program run in-process on a command line, logs
// from the project's generator, and files read back.
#pragma once

#include <string>
#include <vector>

namespace logsum::testing {

struct ExportRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs logsum-export with `args` (argv[0] is added), capturing both streams.
ExportRun run_export_with(std::vector<std::string> args);

// The log logsum-gen-log writes with `options` (a shell word list).
std::string generate(const std::string& options);

// The whole of a file; empty when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace logsum::testing
