// Runs the whole program in-process on a log given as bytes, capturing both streams.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "logsum/state.h"

namespace logsum::testing {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Pins TZ (and SOURCE_DATE_EPOCH unless `epoch` is empty) for the tests of one process.
void pin_clock(const char* tz = "UTC", const char* epoch = "1768910400");

// A temporary file holding `bytes`, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes);
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the program with `args` (argv[0] is added) on a fresh state; returns status and streams.
// The state after the run is left in `*state` when given.
RunResult run_program(const std::vector<std::string>& args, State* state = nullptr);

// Runs the program on `log` with `switches` in front of the log's path.
RunResult run_on_log(std::string_view log, const std::vector<std::string>& switches = {"-q"},
                     State* state = nullptr);

}  // namespace logsum::testing
