// Runs the whole program in-process on a log given as bytes, capturing both streams.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/state.h"
#include "read/reader.h"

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

// A stream that collects what is written to it.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  FILE* file() { return file_; }
  // Everything written so far.
  std::string text();

 private:
  char* buf_ = nullptr;
  size_t len_ = 0;
  FILE* file_;
};

// Calls `print()` with `state.out` pointing at a fresh capture and returns what it wrote;
// `state.out` is put back afterwards.
template <typename Fn>
std::string printed(State& state, Fn&& print) {
  Capture capture;
  struct Restore {
    State& state;
    FILE* saved;
    ~Restore() { state.out = saved; }
  } restore{state, state.out};
  state.out = capture.file();
  print();
  return capture.text();
}

// Runs the program with `args` (argv[0] is added) on a fresh state; returns status and streams.
// The state after the run is left in `*state` when given.
RunResult run_program(const std::vector<std::string>& args, State* state = nullptr);

// Runs the program on `log` with `switches` in front of the log's path.
RunResult run_on_log(std::string_view log, const std::vector<std::string>& switches = {"-q"},
                     State* state = nullptr);

// A LogReader with buffers of its own, for tests that take its pieces one by one: a full buffer
// is followed by the other of two, so a piece stays valid until the next buffer is full.
class BufferedReader {
 public:
  bool open(const char* path);
  LogReader::Result next(std::string_view& text);  // never kFull
  bool shrank() const { return reader_.shrank(); }

 private:
  LogReader reader_;
  std::unique_ptr<char[]> buffers_[2] = {
      std::make_unique<char[]>(LogReader::kBufferSize + LogReader::kPadding),
      std::make_unique<char[]>(LogReader::kBufferSize + LogReader::kPadding)};
  int current_ = 0;
};

// Run totals made by hand, every figure different from the others (so that one in the wrong place
// shows): Lines 101, Unprocessed 3, Runs 4, RunSecs 250, LinkRuns 2, LinkSecs 31, Tosses 5,
// Resumes 1, Scans 6, Packs 7, Pkts 9, MemReadings 3, MemTotal 1500, MemMin 400, MemMax 600,
// FirstTime day + 10 h, LastTime day + 24 h + 30 s, TotalIn 77, TotalOut 12.
void set_distinct_totals(LogTotals& t, time_t day);

// One gzip member holding `bytes`; empty if zlib fails.
std::string gzip(std::string_view bytes, int level = Z_DEFAULT_COMPRESSION);

}  // namespace logsum::testing
