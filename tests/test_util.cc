/*
 * Feeds log bytes to the program inside the test process and hands back its status and both output
 * streams. The bytes go into a temporary file, whose path becomes the last argument of a run that
 * writes to in-memory streams. Other helpers fix the clock, compress input and read a log through
 * two alternating buffers.
 */
#include "test_util.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "logsum/driver.h"

namespace logsum::testing {

void pin_clock(const char* tz, const char* epoch) {
  setenv("TZ", tz, 1);
  if (epoch != nullptr && *epoch != '\0') {
    setenv("SOURCE_DATE_EPOCH", epoch, 1);
  } else {
    unsetenv("SOURCE_DATE_EPOCH");
  }
  // localtime_r need not reread TZ by itself, so the new zone is loaded here.
  tzset();
}

Capture::Capture() : file_(open_memstream(&buf_, &len_)) {
  if (file_ == nullptr) throw std::runtime_error("open_memstream failed");
}

Capture::~Capture() {
  // Closing flushes and may still move the buffer, so it is freed only afterwards.
  std::fclose(file_);
  std::free(buf_);
}

std::string Capture::text() {
  // buf_ and len_ are only brought up to date by a flush or close.
  std::fflush(file_);
  return std::string(buf_, len_);
}

TempFile::TempFile(std::string_view bytes) {
  char name[] = "/tmp/logsum_test_XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write failed");
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = name;
}

TempFile::~TempFile() {
  unlink(path_.c_str());
}

RunResult run_program(const std::vector<std::string>& args, State* state) {
  std::vector<std::string> words = {"logsum"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers reach into `words`, which must not change until run() returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  State local;
  State& s = state ? *state : local;
  Capture out, err;
  s.out = out.file();
  s.err = err.file();
  RunResult r;
  r.status = run(static_cast<int>(words.size()), argv.data(), s);
  // Both captures die on return, and a caller's state would otherwise keep pointers to closed
  // streams.
  s.out = s.err = nullptr;
  r.out = out.text();
  r.err = err.text();
  return r;
}

RunResult run_on_log(std::string_view log, const std::vector<std::string>& switches, State* state) {
  TempFile file(log);
  std::vector<std::string> args = switches;
  args.push_back(file.path());
  return run_program(args, state);
}

std::string gzip(std::string_view bytes, int level) {
  // 15 is the largest window; adding 16 selects a gzip wrapper instead of a zlib one.
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
  // With room for the worst case, a single Z_FINISH call can complete the stream.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return done == Z_STREAM_END ? out : "";
}

void set_distinct_totals(LogTotals& t, time_t day) {
  t.Lines = 101;
  t.Unprocessed = 3;
  t.Runs = 4;
  t.RunSecs = 250;
  t.LinkRuns = 2;
  t.LinkSecs = 31;
  t.Tosses = 5;
  t.Resumes = 1;
  t.Scans = 6;
  t.Packs = 7;
  t.Pkts = 9;
  t.MemReadings = 3;
  t.MemTotal = 1500;
  t.MemMin = 400;
  t.MemMax = 600;
  t.FirstTime = day + 10 * 3600;
  // With `day` at midnight this is 00:00:30 the next day, 50430 seconds after FirstTime.
  t.LastTime = day + 86400 + 30;
  t.TotalIn = 77;
  t.TotalOut = 12;
}

bool BufferedReader::open(const char* path) {
  if (!reader_.open(path)) return false;
  current_ = 0;
  reader_.use_buffers(buffers_[0].get());
  return true;
}

LogReader::Result BufferedReader::next(std::string_view& text) {
  for (;;) {
    LogReader::Result r = reader_.next(text);
    if (r != LogReader::kFull) return r;
    // Flips between 0 and 1, leaving the buffer just filled untouched.
    current_ ^= 1;
    if (!reader_.move_to(buffers_[current_].get())) return LogReader::kError;
  }
}

}  // namespace logsum::testing
