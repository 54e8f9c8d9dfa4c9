// Fuzz target: the first line of the input holds command-line words, the rest is the log. A
// word "@TEXT" sets SOURCE_DATE_EPOCH to TEXT for the run, so that "now" reaches the far ends of
// the clock. The whole program runs in-process on a fresh state; what must always hold is
// checked after it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpret/counter.h"
#include "logsum/driver.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Sums {
  uint64_t value = 0;
  bool saturated = false;
  void add(uint64_t v) {
    if (v == logsum::kCounterMax || v > logsum::kCounterMax - value) saturated = true;
    logsum::add_sat(value, v);
  }
};

void check_balances(const logsum::State& s) {
  Sums in_areas, in_nodes, in_days, dupes_areas, dupes_nodes, dupes_days, out_areas, out_days;
  for (const auto& a : s.tables.Areas) {
    in_areas.add(a.MsgsIn);
    dupes_areas.add(a.Dupes);
    out_areas.add(a.MsgsOut);
  }
  for (const auto& n : s.tables.Nodes) {
    in_nodes.add(n.MsgsIn);
    dupes_nodes.add(n.Dupes);
  }
  for (const auto& d : s.tables.Days) {
    in_days.add(d.MsgsIn);
    dupes_days.add(d.Dupes);
    out_days.add(d.MsgsOut);
  }
  if (!in_areas.saturated && !in_nodes.saturated && !in_days.saturated) {
    if (in_areas.value != in_nodes.value || in_areas.value != in_days.value) fail("messages in");
  }
  if (!dupes_areas.saturated && !dupes_nodes.saturated && !dupes_days.saturated) {
    if (dupes_areas.value != dupes_nodes.value || dupes_areas.value != dupes_days.value) {
      fail("duplicates");
    }
  }
  if (!out_areas.saturated && !out_days.saturated && out_areas.value != out_days.value) {
    fail("messages out");
  }
  if (s.totals.TotalIn != in_areas.value || s.totals.TotalOut != out_areas.value) fail("totals");
}

// The number of reads the program makes of a plain log: up to 254 bytes, or through a line feed.
uint64_t reads_of(const std::string& log) {
  uint64_t reads = 0;
  for (size_t pos = 0; pos < log.size(); ++reads) {
    size_t lf = log.find('\n', pos);
    size_t len = lf == std::string::npos ? log.size() - pos : lf - pos + 1;
    pos += len < 254 ? len : 254;
  }
  return reads;
}

constexpr char kEpoch[] = "1768910400";  // "now" unless the input chooses one

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  setenv("SOURCE_DATE_EPOCH", kEpoch, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string words_line = nl == std::string::npos ? input : input.substr(0, nl);
  std::string log = nl == std::string::npos ? std::string() : input.substr(nl + 1);

  std::vector<std::string> words = {"logsum"};
  std::string epoch = kEpoch;
  for (size_t p = 0; p < words_line.size() && words.size() < 8;) {
    size_t e = words_line.find(' ', p);
    if (e == std::string::npos) e = words_line.size();
    // Only switch words: a stray word would name a file of this machine as the log.
    if (e > p && words_line[p] == '-') words.push_back(words_line.substr(p, e - p));
    if (e > p && words_line[p] == '@') epoch = words_line.substr(p + 1, e - p - 1);
    p = e + 1;
  }
  setenv("SOURCE_DATE_EPOCH", epoch.c_str(), 1);
  int fd = memfd_create("log", 0);
  if (fd < 0) return 0;
  if (!log.empty() && write(fd, log.data(), log.size()) != static_cast<ssize_t>(log.size())) {
    close(fd);
    return 0;
  }
  words.push_back("/proc/self/fd/" + std::to_string(fd));
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  logsum::State state;
  state.out = std::fopen("/dev/null", "w");
  state.err = std::fopen("/dev/null", "w");
  int status = logsum::run(static_cast<int>(words.size()), argv.data(), state);
  std::fclose(state.out);
  std::fclose(state.err);
  close(fd);
  if (status != 0 && status != 1) fail("exit status");
  // Status 0 without reading the log (usage text) has nothing to balance.
  if (status == 0) check_balances(state);
  // A run that read the log (the clock was read when it was opened) counted every read.
  bool gzip = log.size() >= 2 && log[0] == '\x1f' && log[1] == '\x8b';
  if (status == 0 && state.totals.StartTime != 0 && !gzip && state.totals.Lines != reads_of(log)) {
    fail("lines");
  }
  return 0;
}
