// The per-line work: recognising a tosser line and acting on it, on representative lines one
// at a time and on a realistic mix. Every benchmark handles one line per iteration, so the
// time column is the time per line; `per_line` states it too, `items_per_second` is lines/s.
//
//   build/bench/logsum_bench [--benchmark_filter=mixed] [--benchmark_min_time=0.5]
//
// interpret_line feeds each line through the steps the program runs on a line it has read
// (testing::LineInterpreter); it copies the line in front of the padding that recognition reads
// past, a few nanoseconds the program does not spend.
//
// The mix is 2,000 lines of the default mix of the project's log generator (logsum-gen-log,
// built with this benchmark); should it fail to run, the short log written out below, and the
// label of the mixed benchmarks says which.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/interpret.h"
#include "interpret/state.h"
#include "testing/line_interpreter.h"
#include "testing/recognize_in_order.h"

namespace {

using logsum::LineKind;

constexpr time_t kStartTime = 1768910400;  // 2026-01-20 12:00:00 UTC

struct Sample {
  const char* name;
  LineKind kind;
  std::string_view line;  // as the reader hands it out, line end included
};

const Sample kSamples[] = {
    {"begin", logsum::kBegin,
     "+ 01 Jan 02:41:22 SQSH Begin, Squish/2 v1.11 (mem=7224K - main=256D:0810)\r\n"},
    {"packet_by", logsum::kBy,
     "* 01 Jan 02:41:25 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02\r\n"},
    {"orig", logsum::kOrig,
     "- 01 Jan 02:41:25 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"},
    {"toss", logsum::kToss, ": 01 Jan 02:41:26 SQSH    SQUISH         (Toss=0014)\r\n"},
    {"toss_sent_dupe", logsum::kToss,
     ": 01 Jan 02:41:29 SQSH    UNIX           (Toss=0007  Sent=0000  Dupe=0004)\r\n"},
    {"mail_for", logsum::kMailFor,
     "  01 Jan 02:43:02 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n"},
    {"unrecognised", logsum::kUnrecognised,
     "! 03 Jan 21:26:54 SQSH Insecure packet from 1:4475/599.0\r\n"},
};

// Two runs of the tosser, used when the generator cannot be run.
constexpr std::string_view kShortLog =
    "\r\n"
    "+ 01 Jan 02:41:22 SQSH Begin, Squish/2 v1.11 (mem=7224K - main=256D:0810)\r\n"
    "* 01 Jan 02:41:22 SQSH UnZIPing D:\\BINK\\IN\\FFB70061.MO0\r\n"
    "# 01 Jan 02:41:25 SQSH Tossing msgs from . (secure)\r\n"
    "* 01 Jan 02:41:25 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02\r\n"
    "- 01 Jan 02:41:25 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"
    ": 01 Jan 02:41:26 SQSH    SQUISH         (Toss=0014)\r\n"
    "* 01 Jan 02:41:26 SQSH UnZIPing D:\\BINK\\IN\\FFC90061.MO0\r\n"
    "# 01 Jan 02:41:28 SQSH Tossing msgs from . (secure)\r\n"
    "* 01 Jan 02:41:28 SQSH  48b75541.Pkt, 01/01/96, 00:43:01, by GEcho 1.11\r\n"
    "- 01 Jan 02:41:28 SQSH  Orig=2:1874/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"
    ": 01 Jan 02:41:29 SQSH    ASM            (Toss=0002)\r\n"
    ": 01 Jan 02:41:29 SQSH    DUPES          (Toss=0004)\r\n"
    ": 01 Jan 02:41:29 SQSH    NETMAIL        (Toss=0003)\r\n"
    ": 01 Jan 02:41:29 SQSH    UNIX           (Toss=0007  Sent=0000  Dupe=0004)\r\n"
    "# 01 Jan 02:41:31 SQSH Linking messages\r\n"
    "+ 01 Jan 02:41:48 SQSH End.  Toss=47 (1/s), sent=0 (0/s), mem=7191K\r\n"
    "\r\n"
    "+ 01 Jan 02:42:46 SQSH Begin, Squish/2 v1.11 (mem=6794K - main=256D:0810)\r\n"
    "# 01 Jan 02:42:47 SQSH Scanning messages from echo tosslog\r\n"
    ": 01 Jan 02:42:56 SQSH    ASM            (Toss=0000  Sent=0008)\r\n"
    ": 01 Jan 02:42:56 SQSH    R24.GENERAL    (Toss=0000  Sent=0012)\r\n"
    ": 01 Jan 02:42:56 SQSH    UNIX           (Toss=0000  Sent=0014)\r\n"
    "# 01 Jan 02:42:57 SQSH Packing from D:\\FIDO\\NETMAIL (272 msgs)\r\n"
    ": 01 Jan 02:42:58 SQSH   Sent/killed #153 (dest=2:4072/832)\r\n"
    ": 01 Jan 02:42:58 SQSH   Packed=5\r\n"
    "  01 Jan 02:42:59 SQSH LH113ing mail for 2:1819/0 (8473 bytes)\r\n"
    "  01 Jan 02:43:02 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n"
    "  01 Jan 02:43:05 SQSH LH113ing mail for 2:1819/640 (2605 bytes), via 2:1819/0\r\n"
    "  01 Jan 02:43:12 SQSH ARJing mail for 2:1819/97.85 (1724 bytes)\r\n"
    ": 01 Jan 02:43:13 SQSH 2:2528/123 busy - packet queued\r\n"
    "! 01 Jan 02:43:14 SQSH Insecure packet from 1:4475/599.0\r\n"
    "+ 01 Jan 02:43:16 SQSH End.  Toss=0 (0/s), sent=81 (2/s), mem=6780K\r\n";

FILE* dev_null() {
  static FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// A fresh program state writing nowhere, with the clock pinned.
void init_state(logsum::State& state) {
  state.out = dev_null();
  state.err = dev_null();
  state.totals.StartTime = kStartTime;
}

std::string generated_log() {
  std::string command = std::string("'") + LOGSUM_GENERATOR + "' --seed 1 --lines 2000";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  if (pclose(pipe) != 0) return {};
  return text;
}

// The lines of the mix that the driver hands to the interpreter (long enough, tagged SQSH),
// line ends included, cut as the reader cuts them.
struct Mix {
  std::string text;
  std::vector<std::string_view> lines;
  std::vector<std::string_view> bare;  // the same without line end, as recognition sees them
  std::string source;
};

const Mix& mix() {
  static const Mix m = [] {
    Mix mx;
    mx.text = generated_log();
    mx.source = mx.text.empty() ? "built-in log" : "generated log";
    if (mx.text.empty()) mx.text = kShortLog;
    size_t size = mx.text.size();
    mx.text.append(logsum::kLinePadding, '\0');  // recognize_padded reads past the last line
    std::string_view rest = std::string_view(mx.text).substr(0, size);
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      size_t len = end == std::string_view::npos ? rest.size() : end + 1;
      len = std::min<size_t>(len, 254);
      std::string_view line = rest.substr(0, len);
      rest.remove_prefix(len);
      if (line.size() >= 22 && line.substr(18, 4) == "SQSH") {
        mx.lines.push_back(line);
        mx.bare.push_back(logsum::cut_line_end(line));
      }
    }
    mx.source += ", " + std::to_string(mx.lines.size()) + " tosser lines";
    return mx;
  }();
  return m;
}

void report_per_line(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations());
  state.counters["per_line"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A sample whose line is not of the kind it is named for measures the wrong thing.
bool check_kind(benchmark::State& state, const Sample& sample) {
  std::string_view bare = logsum::cut_line_end(sample.line);
  if (logsum::recognize(bare) != sample.kind ||
      logsum::testing::recognize_in_order(bare) != sample.kind) {
    state.SkipWithError("sample line is not of its kind");
    return false;
  }
  return true;
}

void interpret_one(benchmark::State& state, const Sample& sample) {
  if (!check_kind(state, sample)) return;
  logsum::State s;
  init_state(s);
  logsum::testing::LineInterpreter interpreter(s);
  interpreter.interpret_line(sample.line);  // the entries the line needs exist from here on
  for (auto _ : state) {
    std::string_view line = sample.line;
    benchmark::DoNotOptimize(line);
    interpreter.interpret_line(line);
  }
  benchmark::DoNotOptimize(s.totals);
  report_per_line(state);
}

void interpret_mixed(benchmark::State& state) {
  const Mix& m = mix();
  logsum::State s;
  init_state(s);
  logsum::testing::LineInterpreter interpreter(s);
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    std::string_view line = m.lines[i];
    bytes += line.size();
    interpreter.interpret_line(line);
    if (++i == m.lines.size()) i = 0;
  }
  benchmark::DoNotOptimize(s.totals);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetLabel(m.source);
  report_per_line(state);
}

template <LineKind (*Recognize)(std::string_view)>
void recognize_one(benchmark::State& state, const Sample& sample) {
  if (!check_kind(state, sample)) return;
  std::string padded(logsum::cut_line_end(sample.line));
  std::string_view bare = padded;
  padded.append(logsum::kLinePadding, '\0');
  for (auto _ : state) {
    std::string_view line = bare;
    benchmark::DoNotOptimize(line);
    benchmark::DoNotOptimize(Recognize(line));
  }
  report_per_line(state);
}

template <LineKind (*Recognize)(std::string_view)>
void recognize_mixed(benchmark::State& state) {
  const Mix& m = mix();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Recognize(m.bare[i]));
    if (++i == m.bare.size()) i = 0;
  }
  state.SetLabel(m.source);
  report_per_line(state);
}

// The recognition the program runs on lines read from a block, with padding behind them.
LineKind recognize_padded(std::string_view line) {
  return logsum::recognize_padded(line).kind;
}

[[maybe_unused]] const bool registered = [] {
  setenv("TZ", "UTC", 1);
  tzset();
  for (const Sample& sample : kSamples) {
    benchmark::RegisterBenchmark((std::string("interpret_line/") + sample.name).c_str(),
                                 interpret_one, sample);
  }
  benchmark::RegisterBenchmark("interpret_line/mixed", interpret_mixed);
  for (const Sample& sample : kSamples) {
    benchmark::RegisterBenchmark((std::string("recognize/") + sample.name).c_str(),
                                 recognize_one<logsum::recognize>, sample);
    benchmark::RegisterBenchmark((std::string("recognize_padded/") + sample.name).c_str(),
                                 recognize_one<recognize_padded>, sample);
    benchmark::RegisterBenchmark((std::string("recognize_in_order/") + sample.name).c_str(),
                                 recognize_one<logsum::testing::recognize_in_order>, sample);
  }
  benchmark::RegisterBenchmark("recognize/mixed", recognize_mixed<logsum::recognize>);
  benchmark::RegisterBenchmark("recognize_padded/mixed", recognize_mixed<recognize_padded>);
  benchmark::RegisterBenchmark("recognize_in_order/mixed",
                               recognize_mixed<logsum::testing::recognize_in_order>);
  return true;
}();

}  // namespace
