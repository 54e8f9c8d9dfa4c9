// Hostile inputs: whatever bytes the log holds, however it is cut, grown or delivered, the
// program ends with the right exit status, prints a report or a clear error, and loses no count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "interpret/clock.h"
#include "interpret/interpret.h"
#include "interpret/tables.h"
#include "test_util.h"
#include "testing/line_interpreter.h"

extern char** environ;

namespace logsum {
namespace {

using testing::gzip;
using testing::run_on_log;
using testing::run_program;
using testing::RunResult;
using testing::TempFile;

class Robustness : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
  void TearDown() override { testing::pin_clock(); }
};

const std::string kWriteError = "LOGSUM: *** Error writing to standard output ***\n";
const std::string kReportStart = "LOGSUM (1.0b) Report generated  ";
const std::string kUnprocessedHeading =
    "       U N P R O C E S S E D   L I N E S   R E P O R T\n\n";

std::string fatal_report(const std::string& path) {
  return "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(" + path + ")\n";
}

// The reads the program makes of a log: each up to and including a line feed, at most 254
// bytes. Worked out here independently of the program's reader.
std::vector<std::string_view> reads_of(std::string_view bytes) {
  std::vector<std::string_view> reads;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t len = 0;
    while (pos + len < bytes.size() && len < 254) {
      ++len;
      if (bytes[pos + len - 1] == '\n') break;
    }
    reads.push_back(bytes.substr(pos, len));
    pos += len;
  }
  return reads;
}

// The text the program sees of one read: everything before its first NUL.
std::string_view text_of(std::string_view read) {
  return read.substr(0, read.find('\0'));
}

// Sums of one counter over a table.
template <class Table, class Field>
uint64_t sum(const Table& table, Field field) {
  uint64_t total = 0;
  for (const auto& entry : table) total += entry.*field;
  return total;
}

// Every tossed and duplicate message is counted once for an area, an address and a day; every
// sent message once for an area and a day; the report totals are the area sums.
void expect_balanced(const State& s) {
  const Tables& t = s.tables;
  uint64_t in = sum(t.Areas, &AreaEntry::MsgsIn);
  uint64_t dupes = sum(t.Areas, &AreaEntry::Dupes);
  uint64_t out = sum(t.Areas, &AreaEntry::MsgsOut);
  EXPECT_EQ(sum(t.Nodes, &NodeEntry::MsgsIn), in);
  EXPECT_EQ(sum(t.Days, &DayEntry::MsgsIn), in);
  EXPECT_EQ(sum(t.Nodes, &NodeEntry::Dupes), dupes);
  EXPECT_EQ(sum(t.Days, &DayEntry::Dupes), dupes);
  EXPECT_EQ(sum(t.Days, &DayEntry::MsgsOut), out);
  EXPECT_EQ(s.totals.TotalIn, in);
  EXPECT_EQ(s.totals.TotalOut, out);
}

// The log the project's generator writes with `options`; nullopt when it cannot be run or
// fails (the tests then fail: the generator is built with them).
std::optional<std::string> generate(const std::string& options) {
  std::string command = std::string("'") + LOGSUM_GENERATOR + "' " + options;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) bytes.append(buf, n);
  if (pclose(pipe) != 0) return std::nullopt;
  return bytes;
}

// Where two long texts part, for a failure message that can be read.
std::string first_difference(const std::string& got, const std::string& expected) {
  size_t n = std::min(got.size(), expected.size());
  size_t i = 0;
  while (i < n && got[i] == expected[i]) ++i;
  size_t from = i < 40 ? 0 : i - 40;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(got.size()) +
         " (expected " + std::to_string(expected.size()) + ")\n got: [" + got.substr(from, 80) +
         "]\n expected: [" + expected.substr(from, 80) + "]";
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The line after the second occurrence of `ruler` (the totals row of a report).
std::string totals_row(const std::string& out, const std::string& ruler) {
  size_t first = out.find(ruler);
  if (first == std::string::npos) return "";
  size_t second = out.find(ruler, first + ruler.size());
  if (second == std::string::npos) return "";
  size_t start = second + ruler.size();
  return out.substr(start, out.find('\n', start) - start);
}

// ---------------------------------------------------------------------------------------------
// A log as a long-lived system leaves it: other programs' lines, crashes, stray bytes.

struct ReportTotals {
  unsigned long lines = 0, unrecognised = 0, summary_in = 0, summary_out = 0;
  unsigned long area_in = 0, area_dupes = 0, area_out = 0;
  unsigned long day_pkts = 0, day_in = 0, day_dupes = 0, day_out = 0;
  unsigned long node_pkts = 0, node_in = 0, node_dupes = 0;
  int fields = 0;
};

int scanned(int n) {
  return n > 0 ? n : 0;
}

// Reads the summary's counts and the totals rows of the address, area and day reports.
ReportTotals parse_reports(const std::string& out) {
  ReportTotals r;
  double x;
  size_t p = out.find("Log contains ");
  if (p != std::string::npos) {
    r.fields +=
        scanned(std::sscanf(out.c_str() + p, "Log contains %lu lines, with %lu lines unrecognised!",
                            &r.lines, &r.unrecognised));
  }
  p = out.find("Total incoming msgs : ");
  if (p != std::string::npos) {
    r.fields += scanned(std::sscanf(out.c_str() + p, "Total incoming msgs : %lu", &r.summary_in));
  }
  p = out.find("Total outgoing msgs : ");
  if (p != std::string::npos) {
    r.fields += scanned(std::sscanf(out.c_str() + p, "Total outgoing msgs : %lu", &r.summary_out));
  }
  std::string area =
      totals_row(out, "======= ======== ====== ====== ====== ====== =======  ==============\n");
  r.fields += scanned(std::sscanf(area.c_str(), "%lu %lf 100.0%% %lu %lu", &r.area_in, &x,
                                  &r.area_dupes, &r.area_out));
  std::string day = totals_row(out, "====== ==== ======= ====== ==== ====== =======\n");
  r.fields += scanned(std::sscanf(day.c_str(), "%lu %lu 100.0%%%lf %lu %lu", &r.day_pkts, &r.day_in,
                                  &x, &r.day_dupes, &r.day_out));
  std::string node =
      totals_row(out, "==== ======= ====== ==== ====== ======= ====== ===============\n");
  r.fields += scanned(std::sscanf(node.c_str(), "%lu %lu 100.0%%%lf %lu", &r.node_pkts, &r.node_in,
                                  &x, &r.node_dupes));
  return r;
}

TEST_F(Robustness, HostileGeneratedLogsEndWithStatusZeroAndBalancedCounts) {
  const char* const options[] = {
      "--hostile 3 --seed 1 --lines 20000",
      "--hostile 3 --seed 7 --lines 20000 --lf",
      "--hostile 3 --seed 42 --lines 20000 --platform linux --lf --areas 300 --nodes 200",
      "--hostile 3 --seed 1999 --lines 20000 --platform dos --days 400",
  };
  for (const char* o : options) {
    SCOPED_TRACE(o);
    std::optional<std::string> log = generate(o);
    ASSERT_TRUE(log.has_value()) << "the generator failed";
    ASSERT_GT(log->size(), 100000u);
    const uint64_t reads = reads_of(*log).size();

    State state;
    RunResult r = run_on_log(*log, {"-q", "-rsnapd"}, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(state.totals.Lines, reads);
    EXPECT_LE(state.totals.Unprocessed, reads);
    EXPECT_GT(state.totals.Runs, 0u);
    EXPECT_GT(state.tables.Areas.size(), 0u);
    expect_balanced(state);

    // The printed reports agree with each other as well.
    ReportTotals t = parse_reports(r.out);
    ASSERT_EQ(t.fields, 2 + 1 + 1 + 4 + 5 + 4) << r.out.substr(0, 2000);
    EXPECT_EQ(t.lines, reads);
    EXPECT_EQ(t.unrecognised, state.totals.Unprocessed);
    EXPECT_EQ(t.area_in, t.summary_in);
    EXPECT_EQ(t.day_in, t.summary_in);
    EXPECT_EQ(t.node_in, t.summary_in);
    EXPECT_EQ(t.day_dupes, t.area_dupes);
    EXPECT_EQ(t.node_dupes, t.area_dupes);
    EXPECT_EQ(t.area_out, t.summary_out);
    EXPECT_EQ(t.day_out, t.summary_out);
  }
}

// ---------------------------------------------------------------------------------------------
// Bytes that are no log at all.

TEST_F(Robustness, RandomBytesAreCountedAsReadsAndNothingIsInterpreted) {
  std::mt19937 rng(20260120);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string log(1 << 20, '\0');
  for (char& c : log) c = static_cast<char>(byte(rng));
  ASSERT_FALSE(log[0] == '\x1f' && log[1] == '\x8b');  // not taken for a compressed log

  uint64_t long_enough = 0;
  for (std::string_view read : reads_of(log)) {
    std::string_view text = text_of(read);
    ASSERT_FALSE(text.size() >= 22 && text.substr(18, 4) == "SQSH");
    if (text.size() >= 4) ++long_enough;
  }
  State state;
  RunResult r = run_on_log(log, {"-q", "-rsnapd"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, reads_of(log).size());
  EXPECT_EQ(state.totals.Unprocessed, long_enough);
  EXPECT_EQ(state.totals.FirstTime, 0);
  EXPECT_TRUE(state.tables.Nodes.empty());
  EXPECT_TRUE(state.tables.Days.empty());
  EXPECT_TRUE(state.tables.Areas.empty());
  EXPECT_EQ(r.out.substr(0, kReportStart.size()), kReportStart);
}

TEST_F(Robustness, RandomBytesBehindTheGzipMagicAreAReadError) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string log = "\x1f\x8b";
  for (int i = 0; i < 100000; ++i) log += static_cast<char>(byte(rng));
  TempFile file(log);
  RunResult r = run_program({"-q", file.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, fatal_report(file.path()));
}

TEST_F(Robustness, FileOfOnlyNulBytesIsReadIn254BytePiecesAndNothingElse) {
  struct Case {
    size_t size;
    uint64_t reads;
  };
  const Case cases[] = {
      {1, 1},
      {254, 1},
      {255, 2},
      {100000, 394},  // 393 reads of 254 bytes make 99822, the 394th holds the last 178
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    State state;
    RunResult r = run_on_log(std::string(c.size, '\0'), {"-q", "-u", "-rsnapd"}, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(state.totals.Lines, c.reads);
    EXPECT_EQ(state.totals.Unprocessed, 0u);
    EXPECT_EQ(state.totals.FirstTime, 0);
    EXPECT_TRUE(state.tables.Nodes.empty());
    EXPECT_TRUE(state.tables.Days.empty());
    EXPECT_TRUE(state.tables.Areas.empty());
    // Nothing listed, so no listing heading: the two empty lines lead straight to the header.
    EXPECT_EQ(r.out.substr(0, 2 + kReportStart.size()), "\n\n" + kReportStart);
  }
}

// ---------------------------------------------------------------------------------------------
// Lines without a line feed.

constexpr size_t kTwoMegabytes = 2 * 1024 * 1024;
// 2097152 = 8256 * 254 + 128: 8256 full reads and one of 128 bytes.
constexpr uint64_t kTwoMegabyteReads = 8257;

TEST_F(Robustness, TwoMegabyteLineWithoutLineFeedIsListedIn254BytePieces) {
  const std::string log(kTwoMegabytes, 'x');
  State state;
  RunResult r = run_on_log(log, {"-q", "-u", "-r"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, kTwoMegabyteReads);
  EXPECT_EQ(state.totals.Unprocessed, kTwoMegabyteReads);
  std::string listing = kUnprocessedHeading;
  for (int i = 0; i < 8256; ++i) listing += std::string(254, 'x') + "\n";
  listing += std::string(128, 'x') + "\n";
  const std::string expected = listing + "\n\n" + kReportStart;
  EXPECT_TRUE(r.out.substr(0, expected.size()) == expected) << first_difference(r.out, expected);
}

TEST_F(Robustness, TwoMegabyteLineOfRepeatedBeginTextIsInterpretedPieceByPiece) {
  // Every 254-byte piece, the short last one included, starts with a whole begin line.
  std::string block = "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=100K)";
  block.resize(254, '.');
  std::string log;
  while (log.size() < kTwoMegabytes) log += block;
  log.resize(kTwoMegabytes);
  State state;
  RunResult r = run_on_log(log, {"-q", "-rs"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, kTwoMegabyteReads);
  EXPECT_EQ(state.totals.Unprocessed, 0u);
  EXPECT_EQ(state.totals.Runs, kTwoMegabyteReads);
  EXPECT_EQ(state.totals.MemTotal, 100 * kTwoMegabyteReads);
  EXPECT_EQ(state.totals.MemMin, 100u);
  EXPECT_EQ(state.totals.MemMax, 100u);
  EXPECT_EQ(state.tables.Days.size(), 1u);
  EXPECT_NE(r.out.find("Log contains 8257 lines, with 0 lines unrecognised!\n"), std::string::npos);
}

TEST_F(Robustness, CarriageReturnOnlyLineEndsMakeOneLongLineReadIn254BytePieces) {
  // Lines of 126 characters and a CR: each read holds two of them and starts with a whole
  // tosser line, whose toss count alone is taken; the second line's count is lost.
  std::string line = ": 05 Jan 10:00:20 SQSH    SQUISH         (Toss=0003)";
  line.resize(126, ' ');
  line += '\r';
  std::string log;
  for (int i = 0; i < 1000; ++i) log += line;
  State state;
  RunResult r = run_on_log(log, {"-q", "-u", "-r"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, 500u);
  EXPECT_EQ(state.totals.Unprocessed, 0u);
  EXPECT_EQ(r.out.substr(0, 2 + kReportStart.size()), "\n\n" + kReportStart);
  ASSERT_EQ(state.tables.Areas.size(), 1u);
  EXPECT_EQ(state.tables.Areas[0].AreaName, "SQUISH");
  EXPECT_EQ(state.tables.Areas[0].MsgsIn, 1500u);
  ASSERT_EQ(state.tables.Days.size(), 1u);
  EXPECT_EQ(state.tables.Days[0].MsgsIn, 1500u);
  ASSERT_EQ(state.tables.Nodes.size(), 1u);
  EXPECT_EQ(state.tables.Nodes[0].MsgsIn, 1500u);
  expect_balanced(state);
}

TEST_F(Robustness, GeneratedLogWithCarriageReturnOnlyLineEndsKeepsItsBalances) {
  for (const char* o : {"--seed 3 --lines 5000", "--hostile 3 --seed 5 --lines 5000"}) {
    SCOPED_TRACE(o);
    std::optional<std::string> generated = generate(o);
    ASSERT_TRUE(generated.has_value());
    std::string log;
    for (char c : *generated) {
      if (c != '\n') log += c;
    }
    // No line feed at all: every read but the last is 254 bytes.
    const uint64_t reads = (log.size() + 253) / 254;
    State state;
    RunResult r = run_on_log(log, {"-q", "-rsnapd"}, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(state.totals.Lines, reads);
    expect_balanced(state);
  }
}

// ---------------------------------------------------------------------------------------------
// Logs cut short by a crash: tags, stamps and numbers cut at every byte.

const std::vector<std::string> kSmallLog = {
    "\r\n",
    "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=512K)\r\n",
    "* 05 Jan 10:00:01 SQSH  8ad6c1c4.Pkt, 01/05/26, 09:02:09, by FrontDoor 2.02\r\n",
    "- 05 Jan 10:00:05 SQSH  Orig=2:1892/7.0, Dest=2:1819/97.0, Type=2+\r\n",
    ": 05 Jan 10:00:20 SQSH    SQUISH         (Toss=0014  Sent=0002  Dupe=0001)\r\n",
    ": 05 Jan 10:00:21 SQSH    NETMAIL        (Toss=0003)\r\n",
    ": 05 Jan 10:00:30 SQSH   Packed=2\r\n",
    "  05 Jan 10:00:40 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n",
    "+ 05 Jan 10:01:00 SQSH End.  Toss=17 (1/s), sent=2 (0/s), mem=500K\r\n",
    "+ 05 Jan 10:02:00 BINK Calling 2:1819/58\r\n",
};

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l;
  return s;
}

uint64_t bytes_out(const State& s) {
  return sum(s.tables.Nodes, &NodeEntry::BytesOut);
}

TEST_F(Robustness, SmallLogReportsWhatItHolds) {
  // The whole log, worked out line by line: the reference for the cut logs below.
  State state;
  RunResult r = run_on_log(joined(kSmallLog), {"-q", "-rsnapd"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state.totals.Lines, 10u);
  EXPECT_EQ(state.totals.Unprocessed, 1u);  // the BINK line
  EXPECT_EQ(state.totals.Runs, 1u);
  EXPECT_EQ(state.totals.RunSecs, 60u);
  EXPECT_EQ(state.totals.MemTotal, 512u);
  EXPECT_EQ(state.totals.Pkts, 1u);
  EXPECT_EQ(state.totals.TotalIn, 17u);
  EXPECT_EQ(state.totals.TotalOut, 4u);
  EXPECT_EQ(sum(state.tables.Areas, &AreaEntry::Dupes), 1u);
  EXPECT_EQ(bytes_out(state), 6665u);
  EXPECT_EQ(state.tables.Nodes.size(), 3u);
  EXPECT_EQ(state.tables.Areas.size(), 2u);
  EXPECT_EQ(state.tables.Days.size(), 1u);
  expect_balanced(state);
}

TEST_F(Robustness, LogCutAtEveryByteEndsWithStatusZeroAndCountsGrowWithTheCut) {
  const std::string log = joined(kSmallLog);
  uint64_t runs = 0, mem = 0, pkts = 0, in = 0, out = 0, dupes = 0, bytes = 0;
  for (size_t cut = 0; cut <= log.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    const std::string prefix = log.substr(0, cut);
    State state;
    RunResult r = run_on_log(prefix, {"-q", "-rsnapd"}, &state);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(state.totals.Lines, reads_of(prefix).size());
    expect_balanced(state);
    // A line that holds a count keeps it as the line grows; the numbers only gain digits.
    const LogTotals& t = state.totals;
    uint64_t now_dupes = sum(state.tables.Areas, &AreaEntry::Dupes);
    EXPECT_GE(t.Runs, runs);
    EXPECT_GE(t.MemTotal, mem);
    EXPECT_GE(t.Pkts, pkts);
    EXPECT_GE(t.TotalIn, in);
    EXPECT_GE(t.TotalOut, out);
    EXPECT_GE(now_dupes, dupes);
    EXPECT_GE(bytes_out(state), bytes);
    runs = t.Runs;
    mem = t.MemTotal;
    pkts = t.Pkts;
    in = t.TotalIn;
    out = t.TotalOut;
    dupes = now_dupes;
    bytes = bytes_out(state);
  }
  EXPECT_EQ(runs, 1u);
  EXPECT_EQ(mem, 512u);
  EXPECT_EQ(pkts, 1u);
  EXPECT_EQ(in, 17u);
  EXPECT_EQ(out, 4u);
  EXPECT_EQ(dupes, 1u);
  EXPECT_EQ(bytes, 6665u);
}

TEST_F(Robustness, LineCutMidwayAndFollowedByTheRestOfTheLogEndsWithStatusZero) {
  // A crash leaves a line unfinished; the next run's lines follow it, with or without a line
  // end written after the cut.
  for (size_t i = 0; i < kSmallLog.size(); ++i) {
    for (size_t cut = 0; cut < kSmallLog[i].size(); ++cut) {
      for (const char* end : {"", "\r\n"}) {
        std::vector<std::string> lines = kSmallLog;
        lines[i] = kSmallLog[i].substr(0, cut) + end;
        const std::string log = joined(lines);
        SCOPED_TRACE("line " + std::to_string(i) + " cut at " + std::to_string(cut) +
                     (*end ? " with line end" : ""));
        State state;
        RunResult r = run_on_log(log, {"-q", "-rsnapd"}, &state);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "\n");
        EXPECT_EQ(state.totals.Lines, reads_of(log).size());
        expect_balanced(state);
      }
    }
  }
}

// A deterministic soup of the markers, numbers and separators that the interpreter looks for,
// behind stamps that are right, wrong or cut, with every kind of line end. No number carries a
// minus sign: that would make it a count near 2^64, where the sums stop at their ceiling.
std::string marker_soup(unsigned seed, int lines) {
  // The tokens, separated by '|'.
  static const std::string kTokenList =
      "Begin, Squish|End. |End, |Orig=|Tossing from|Scanning messages| by |Tossing msgs|"
      "Tossing/scanning msgs|Packing from|Linking mess|Packed=|Resuming toss|ing mail for|(Toss=|"
      "Sent=|Dupe=|SQSH Un|Sent/killed|Can't read echotoss| remapped to |packet queued|Type=|"
      "(mem=|), via| (| bytes)|.|:|/|,| |  |(|)|\t|+|K|AREA|area|NETMAIL|\x80\xff|\x1a";
  std::vector<std::string> tokens;
  for (size_t p = 0, e; p <= kTokenList.size(); p = e + 1) {
    e = std::min(kTokenList.find('|', p), kTokenList.size());
    tokens.push_back(kTokenList.substr(p, e - p));
  }
  static const char* const kStamps[] = {
      "+ 05 Jan 10:00:00 ",       "+ 06 Jan 23:59:59 ", "+  7 Feb 00:00:01 ", "+ 31 Dec 12:00:00 ",
      "+ 29 Feb 10:00:00 ",       "+ 00 Xyz 99:99:99 ", "+ 05:Jan 10:00:00 ", "+ 05 Jan 10-00-00 ",
      "+ \xff\xfe Jan 10:00:00 ", "+ 05 Jan 1",
  };
  static const char* const kEnds[] = {"\r\n", "\n", "\r", "", "\r\r\n"};
  std::mt19937 rng(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::string log;
  for (int i = 0; i < lines; ++i) {
    std::string line = kStamps[pick(std::size(kStamps))];
    line.resize(18, ' ');
    line += "SQSH    ";
    for (size_t n = pick(12); n > 0; --n) {
      if (pick(3) == 0) {
        // Digits never follow digits: a number longer than 19 digits would reach the ceiling.
        if (line.back() < '0' || line.back() > '9') line += std::to_string(rng() % 100000);
      } else {
        line += tokens[pick(tokens.size())];
      }
    }
    log += line + kEnds[pick(std::size(kEnds))];
  }
  return log;
}

TEST_F(Robustness, SoupOfMarkersAndNumbersEndsWithStatusZeroAndBalancedCounts) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string log = marker_soup(seed, 20000);
    State state;
    RunResult r = run_on_log(log, {"-q", "-rsnapd", "-u"}, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(state.totals.Lines, reads_of(log).size());
    expect_balanced(state);
    // The soup does reach the counts that must balance.
    EXPECT_GT(state.totals.TotalIn, 0u);
    EXPECT_GT(state.totals.TotalOut, 0u);
    EXPECT_GT(sum(state.tables.Areas, &AreaEntry::Dupes), 0u);
    EXPECT_GT(state.tables.Days.size(), 1u);
    EXPECT_GT(state.tables.Nodes.size(), 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// Many distinct areas.

TEST_F(Robustness, TwoHundredThousandDistinctAreasAreAllReported) {
  // Each area is tossed into once; every hundredth is named again in small letters, which is
  // the same area under its first spelling, and so holds 2 messages.
  constexpr int kAreas = 200000;
  std::string log;
  char line[64];
  for (int i = 0; i < kAreas; ++i) {
    std::snprintf(line, sizeof line, ": 05 Jan 10:00:00 SQSH    A%06d (Toss=1)\r\n", i);
    log += line;
  }
  for (int i = 0; i < kAreas; i += 100) {
    std::snprintf(line, sizeof line, ": 05 Jan 10:00:00 SQSH    a%06d (Toss=1)\r\n", i);
    log += line;
  }
  State state;
  RunResult r = run_on_log(log, {"-q", "-rsa"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.tables.Areas.size(), static_cast<size_t>(kAreas));
  EXPECT_NE(r.out.find("Log contains 202000 lines, with 0 lines unrecognised!\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Number of Areas     : 200000\n"), std::string::npos);
  EXPECT_NE(r.out.find("Total incoming msgs :    202000  "), std::string::npos);

  // By messages, highest first; equal counts keep the order in which the areas were met.
  // The report period is 0 seconds, so every rate is 0.0; every share is below 0.05%.
  std::string expected =
      "                   A R E A   R E P O R T\n\n"
      "   Msgs     Msgs      %           Max    Min    Msgs   \n"
      "     In     /Day   Traf  Dupes   /Day   /Day     Out  Area Name\n"
      "======= ======== ====== ====== ====== ====== =======  ==============\n";
  for (int i = 0; i < kAreas; i += 100) {
    std::snprintf(line, sizeof line,
                  "      2      0.0   0.0%%      0      2      2       0  A%06d\n", i);
    expected += line;
  }
  for (int i = 0; i < kAreas; ++i) {
    if (i % 100 == 0) continue;
    std::snprintf(line, sizeof line,
                  "      1      0.0   0.0%%      0      1      1       0  A%06d\n", i);
    expected += line;
  }
  expected +=
      "======= ======== ====== ====== ====== ====== =======  ==============\n"
      " 202000      0.0 100.0%      0                     0\n"
      "\n\n";
  size_t report = r.out.find("                   A R E A   R E P O R T\n");
  ASSERT_NE(report, std::string::npos);
  EXPECT_TRUE(r.out.substr(report) == expected) << first_difference(r.out.substr(report), expected);
}

// With thousands of areas and addresses the program reads ahead on a second thread, works
// out lookup keys there and prefetches table entries; none of that may change a count. The
// tables must be those of the lines interpreted one by one, in order, on their own.
TEST_F(Robustness, ManyAreasAndAddressesGiveTheTablesOfLineByLineInterpretation) {
  std::optional<std::string> log = generate("--seed 7 --areas 6000 --nodes 6000 --bytes 4000000");
  ASSERT_TRUE(log.has_value());

  State fast;
  RunResult r = run_on_log(*log, {"-q", "-r"}, &fast);
  ASSERT_EQ(r.status, 0) << r.err;

  State plain;
  plain.totals.StartTime = clock_now();
  testing::LineInterpreter interpret(plain);
  for (size_t at = 0; at < log->size();) {
    size_t end = log->find('\n', at);
    end = end == std::string::npos ? log->size() : end + 1;
    std::string_view line(log->data() + at, end - at);
    if (line.size() > 21 && line.substr(18, 4) == "SQSH") interpret.interpret_line(line);
    at = end;
  }
  roll_day(plain.tables, kFinalDay);

  const Tables& f = fast.tables;
  const Tables& p = plain.tables;
  ASSERT_GT(f.Areas.size() + f.Nodes.size(), 8000u) << "too few for the read-ahead to start";
  ASSERT_EQ(f.Nodes.size(), p.Nodes.size());
  for (size_t i = 0; i < p.Nodes.size(); ++i) {
    const NodeEntry& a = f.Nodes[i];
    const NodeEntry& b = p.Nodes[i];
    SCOPED_TRACE("address entry " + std::to_string(i));
    ASSERT_EQ(std::tie(a.Zone, a.Net, a.Node, a.Point, a.Pkts, a.TossSecs, a.MsgsIn, a.Dupes,
                       a.BytesOut, a.LastPktProcessor, a.LastPktType, a.OutArchiver),
              std::tie(b.Zone, b.Net, b.Node, b.Point, b.Pkts, b.TossSecs, b.MsgsIn, b.Dupes,
                       b.BytesOut, b.LastPktProcessor, b.LastPktType, b.OutArchiver));
  }
  ASSERT_EQ(f.Areas.size(), p.Areas.size());
  for (size_t i = 0; i < p.Areas.size(); ++i) {
    const AreaEntry& a = f.Areas[i];
    const AreaEntry& b = p.Areas[i];
    SCOPED_TRACE("area entry " + std::to_string(i));
    ASSERT_EQ(
        std::tie(a.AreaName, a.MsgsIn, a.MsgsOut, a.Dupes, a.MaxPerDay, a.MinPerDay, a.Today),
        std::tie(b.AreaName, b.MsgsIn, b.MsgsOut, b.Dupes, b.MaxPerDay, b.MinPerDay, b.Today));
  }
  ASSERT_EQ(f.Days.size(), p.Days.size());
  for (size_t i = 0; i < p.Days.size(); ++i) {
    const DayEntry& a = f.Days[i];
    const DayEntry& b = p.Days[i];
    SCOPED_TRACE("day entry " + std::to_string(i));
    ASSERT_EQ(std::string(a.Date, 6), std::string(b.Date, 6));
    ASSERT_EQ(std::tie(a.FirstTime, a.Pkts, a.TossSecs, a.MsgsIn, a.MsgsOut, a.Dupes),
              std::tie(b.FirstTime, b.Pkts, b.TossSecs, b.MsgsIn, b.MsgsOut, b.Dupes));
  }
  EXPECT_EQ(std::tie(fast.totals.FirstTime, fast.totals.LastTime, fast.totals.Pkts),
            std::tie(plain.totals.FirstTime, plain.totals.LastTime, plain.totals.Pkts));
}

// ---------------------------------------------------------------------------------------------
// Compressed logs: read like the plain log, or not at all.

TEST_F(Robustness, CompressedHostileLogReadsLikeThePlainLog) {
  std::optional<std::string> log = generate("--hostile 3 --seed 11 --lines 20000");
  ASSERT_TRUE(log.has_value());
  std::optional<std::string> more = generate("--hostile 3 --seed 12 --lines 3000 --lf");
  ASSERT_TRUE(more.has_value());
  const std::vector<std::string> args = {"-q", "-u", "-rsnapd"};
  RunResult plain = run_on_log(*log, args);
  ASSERT_EQ(plain.status, 0);
  RunResult packed = run_on_log(gzip(*log), args);
  EXPECT_EQ(packed.status, 0);
  EXPECT_EQ(packed.err, "\n");
  EXPECT_TRUE(packed.out == plain.out) << first_difference(packed.out, plain.out);

  // Two compressed files joined, as a rotation script may leave them, read as the two logs.
  RunResult both_plain = run_on_log(*log + *more, args);
  RunResult both_packed = run_on_log(gzip(*log) + gzip(*more), args);
  EXPECT_EQ(both_packed.status, 0);
  EXPECT_TRUE(both_packed.out == both_plain.out)
      << first_difference(both_packed.out, both_plain.out);
}

TEST_F(Robustness, CompressedLogCutShortOrDamagedIsAReadErrorWithoutReport) {
  std::string log;
  for (int i = 0; i < 500; ++i) log += joined(kSmallLog);
  const std::string packed = gzip(log);
  ASSERT_GT(packed.size(), 100u);
  std::string bad_check = packed;
  bad_check[packed.size() - 8] ^= 1;  // the CRC of the trailer
  std::string bad_length = packed;
  bad_length[packed.size() - 1] ^= 1;  // the length of the trailer
  const std::pair<const char*, std::string> cases[] = {
      {"magic and method only", packed.substr(0, 3)},
      {"header only", packed.substr(0, 10)},
      {"cut in the middle", packed.substr(0, packed.size() / 2)},
      {"cut in the trailer", packed.substr(0, packed.size() - 4)},
      {"last byte missing", packed.substr(0, packed.size() - 1)},
      {"wrong check value", bad_check},
      {"wrong length", bad_length},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    TempFile file(bytes);
    RunResult r = run_program({"-q", "-rsnapd", file.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fatal_report(file.path()));
  }
}

// ---------------------------------------------------------------------------------------------
// Logs that cannot be read.

TEST_F(Robustness, MissingFileDirectoryAndUnreadableFileEndWithTheFatalErrorReport) {
  char dir_template[] = "/tmp/logsum_robustness_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string paths[] = {
      dir + "/no_such.log",
      dir + "/no_such_dir/squish.log",
      dir,
      dir + "/",
      "/proc/self/mem",       // opens, but reading its first page fails
      dir + "/%s%n%d%%.log",  // printed as it stands, never taken for a format
      dir + "/" + std::string(5000, 'n') + ".log",  // too long a name for the system
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    RunResult r = run_program({"-q", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fatal_report(path));

    RunResult verbose = run_program({"-q", "-v", "-rsnapd", path});
    EXPECT_EQ(verbose.status, 1);
    EXPECT_EQ(verbose.out, "");
    EXPECT_EQ(verbose.err,
              "LOGSUM: *** Error 099\a *** at line 1796 in file logsum.\n"
              "Unrecognised Problem.\n(" +
                  path + ")\n");
  }
  rmdir(dir.c_str());
}

// ---------------------------------------------------------------------------------------------
// The built program with its standard output on a full device.

// Runs the built program with `args`, standard output to `out_path`, standard error captured.
// Returns the exit status, or -1 when it did not end normally.
int run_binary(const std::vector<std::string>& args, const std::string& out_path,
               std::string* err) {
  TempFile err_file("");
  std::string command = std::string("'") + LOGSUM_BINARY + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " >" + out_path + " 2>" + err_file.path() + " </dev/null";
  int raw = std::system(command.c_str());
  *err = read_file(err_file.path());
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

TEST_F(Robustness, StandardOutputOnAFullDeviceEndsWithStatusOneAndAMessage) {
  std::string log;
  for (int i = 0; i < 2000; ++i) log += joined(kSmallLog);
  TempFile file(log);
  std::string err;
  // Reports only, written at the end.
  EXPECT_EQ(run_binary({"-q", "-rsnapd", file.path()}, "/dev/full", &err), 1);
  EXPECT_EQ(err, "\n" + kWriteError);
  // The listing of unrecognised lines fills the output while the log is still read.
  EXPECT_EQ(run_binary({"-q", "-u", "-rsnapd", file.path()}, "/dev/full", &err), 1);
  EXPECT_EQ(err, "\n" + kWriteError);
  // With the banner and the progress display on standard error, the message comes last, once.
  EXPECT_EQ(run_binary({"-u", file.path()}, "/dev/full", &err), 1);
  ASSERT_GE(err.size(), kWriteError.size());
  EXPECT_EQ(err.find(kWriteError), err.size() - kWriteError.size());
  // The same run with somewhere to write succeeds.
  EXPECT_EQ(run_binary({"-q", "-u", "-rsnapd", file.path()}, "/dev/null", &err), 0);
  EXPECT_EQ(err, "\n");
}

// ---------------------------------------------------------------------------------------------
// A log that grows or trickles in while it is read.

TEST_F(Robustness, LogAppendedToWhileReadReportsExactlyTheLinesItRead) {
  const std::string line = ": 05 Jan 10:00:20 SQSH    GROWING        (Toss=1)\r\n";
  constexpr uint64_t kInitial = 100000;
  constexpr uint64_t kMostAppended = 400000;
  std::string start;
  for (uint64_t i = 0; i < kInitial; ++i) start += line;
  TempFile log(start);
  TempFile out("");
  TempFile err("");

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> appended{0};
  // The writer appends one line per write, as a tosser does, in bursts.
  int fd = open(log.path().c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  std::thread writer([&] {
    while (!stop && appended < kMostAppended) {
      for (int i = 0; i < 200; ++i) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        ++appended;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
  });
  while (appended == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
  std::string binary = LOGSUM_BINARY;
  std::vector<std::string> words = {binary, "-q", "-rs", log.path()};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);

  int raw = 0;
  bool ended = false;
  if (spawned == 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(child, &raw, WNOHANG) == child) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &raw, 0);
    }
  }
  stop = true;
  writer.join();
  ASSERT_EQ(spawned, 0);
  ASSERT_TRUE(ended) << "the program did not finish reading a growing log";
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(read_file(err.path()), "\n");

  ReportTotals t = parse_reports(read_file(out.path()));
  ASSERT_EQ(t.fields, 2 + 1 + 1);
  // At least the lines there at the start, at most those there at the end. Each line read
  // whole counts one message; only the last read may have caught a line half written.
  EXPECT_GE(t.lines, kInitial);
  EXPECT_LE(t.lines, kInitial + appended);
  EXPECT_TRUE(t.summary_in == t.lines || t.summary_in + 1 == t.lines)
      << t.summary_in << " messages in " << t.lines << " lines";
  EXPECT_LE(t.unrecognised, t.lines - t.summary_in);
}

TEST_F(Robustness, LogTruncatedWhileReadReportsTheLinesItRead) {
  // A rotation script empties the log while the program reads it: the run ends as at the end
  // of the log and reports what it read.
  const std::string line = ": 05 Jan 10:00:20 SQSH    ROTATED        (Toss=1)\r\n";
  constexpr uint64_t kLines = 200000;
  std::string bytes;
  for (uint64_t i = 0; i < kLines; ++i) bytes += line;
  for (int delay_us : {0, 2000, 20000}) {
    SCOPED_TRACE("truncated after " + std::to_string(delay_us) + " us");
    TempFile log(bytes);
    std::thread rotate([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      if (truncate(log.path().c_str(), 0) != 0) ADD_FAILURE() << "truncate failed";
    });
    State state;
    RunResult r = run_program({"-q", "-rs", log.path()}, &state);
    rotate.join();
    EXPECT_EQ(r.status, 0);
    const uint64_t lines = state.totals.Lines;
    EXPECT_LE(lines, kLines);
    // Cut after the first read and before the last, the log ends shorter than what was read.
    const std::string warning = "LOGSUM: warning: " + log.path() +
                                " shrank while it was read; the report covers the lines read\n";
    if (lines > 0 && lines < kLines) {
      EXPECT_EQ(r.err, warning + "\n");
    } else {
      EXPECT_TRUE(r.err == "\n" || r.err == warning + "\n") << r.err;
    }
    // Each line read whole counts one message; only the last read may end inside a line.
    EXPECT_TRUE(state.totals.TotalIn == lines || state.totals.TotalIn + 1 == lines)
        << state.totals.TotalIn << " messages in " << lines << " lines";
    EXPECT_LE(state.totals.Unprocessed, lines - state.totals.TotalIn);
    expect_balanced(state);
  }
}

TEST_F(Robustness, LogTricklingThroughAPipeReadsLikeTheFile) {
  std::string log = joined(kSmallLog);
  std::string long_line(600, 'y');
  log = log + long_line + "\r\n" + log + std::string(300, '\0') + log;
  RunResult from_file = run_on_log(log, {"-q", "-u", "-rsnapd"});
  ASSERT_EQ(from_file.status, 0);

  for (size_t chunk : {1u, 7u, 253u, 254u, 255u, 4096u}) {
    SCOPED_TRACE("chunks of " + std::to_string(chunk));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (size_t pos = 0; pos < log.size(); pos += chunk) {
        size_t n = std::min(chunk, log.size() - pos);
        if (write(fds[1], log.data() + pos, n) != static_cast<ssize_t>(n)) break;
        if (chunk < 16) std::this_thread::yield();
      }
      close(fds[1]);
    });
    RunResult r = run_program({"-q", "-u", "-rsnapd", "/proc/self/fd/" + std::to_string(fds[0])});
    writer.join();
    close(fds[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\n");
    EXPECT_TRUE(r.out == from_file.out) << first_difference(r.out, from_file.out);
  }
}

}  // namespace
}  // namespace logsum
