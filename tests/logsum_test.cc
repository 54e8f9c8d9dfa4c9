// The library's interface: several inputs read as one log, periods chosen by tosser runs, the
// hour table. Each expectation compares with the same program on a log written out by hand.
#include "api/logsum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace logsum {
namespace {

using testing::Capture;
using testing::TempFile;

class LibraryTest : public ::testing::Test {
 protected:
  // 2026-01-20 12:00:00 UTC: stamps of January fall in 2026.
  void SetUp() override { testing::pin_clock("UTC", "1768910400"); }
};

struct Outcome {
  ReadResult result;
  std::string reports;
  State stats;
};

// Reads `inputs` with every report, as `logsum -q -rsnapd` would print them.
void read_and_report(const std::vector<LogInput>& inputs, const ReadOptions& options, Outcome& o) {
  Capture capture;
  o.stats.out = capture.file();
  o.stats.options.Quiet = 1;
  o.stats.options.Reports = "snapd";
  o.stats.keep_hours = true;
  o.result = read_logs(o.stats, inputs, options);
  finish(o.stats);
  print_reports(o.stats);
  o.reports = capture.text();
  o.stats.out = stdout;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Runs of three days, and lines before the first begin line.
const std::vector<std::string> kBefore = {
    "# 09 Jan 23:59:00 SQSH Scanning messages from echo tosslog",
    ": 09 Jan 23:59:10 SQSH    EARLY.AREA     (Toss=0007)",
};
const std::vector<std::string> kRunA = {
    "+ 10 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=500K)",
    "- 10 Jan 10:00:05 SQSH  Orig=2:5020/1.0, Dest=2:5020/2.0, Type=2+",
    ": 10 Jan 10:00:06 SQSH    AREA.ONE       (Toss=0003)",
    "+ 10 Jan 10:01:00 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=500K",
};
// Its begin line has no readable stamp: the first dated line decides, after a line of another
// program and a short line.
const std::vector<std::string> kRunB = {
    "+ 11 Jan 10-00-00 SQSH Begin, Squish/2 v1.11 (mem=400K)",
    "  a line of some other program in the same log",
    "ab",
    "- 11 Jan 10:00:05 SQSH  Orig=2:5020/3.0, Dest=2:5020/2.0, Type=2+",
    ": 11 Jan 10:00:06 SQSH    AREA.TWO       (Toss=0011  Sent=0002)",
    "+ 11 Jan 10:02:00 SQSH End.  Toss=11 (0/s), sent=2 (0/s), mem=400K",
};
const std::vector<std::string> kRunC = {
    "+ 12 Jan 00:00:00 SQSH Begin, Squish/2 v1.11 (mem=300K)",
    ": 12 Jan 00:00:06 SQSH    AREA.ONE       (Toss=0005)",
    "+ 12 Jan 00:01:00 SQSH End.  Toss=5 (0/s), sent=0 (0/s), mem=300K",
};
// No dated line at all: in no period.
const std::vector<std::string> kRunD = {
    "+ 12 Jan 11-00-00 SQSH Begin, Squish/2 v1.11 (mem=200K)",
    ": 12 Jan 11-00-06 SQSH    AREA.LOST      (Toss=0013)",
};
// Dated on the 11th although it follows the 12th: the run's first dated line decides.
const std::vector<std::string> kRunE = {
    "+ 11 Jan 23:00:00 SQSH Begin, Squish/2 v1.11 (mem=100K)",
    ": 11 Jan 23:00:06 SQSH    AREA.THREE     (Toss=0017)",
};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

constexpr time_t kJan11 = 1768089600;  // 2026-01-11 00:00:00 UTC
constexpr time_t kDay = 86400;

TEST_F(LibraryTest, PeriodCountsExactlyTheRunsWhoseFirstDatedLineFallsInIt) {
  TempFile log(join(concat({kBefore, kRunA, kRunB, kRunC, kRunD, kRunE})));
  struct Case {
    const char* name;
    Period period;
    std::vector<std::string> cut;  // the log that holds only the selected runs
  };
  const Case cases[] = {
      {"the 11th", {kJan11, kJan11 + kDay}, concat({kRunB, kRunE})},
      {"the 10th", {kJan11 - kDay, kJan11}, concat({kRunA})},
      {"until is exclusive",
       {kJan11 - 2 * kDay, kJan11 + kDay},
       concat({kBefore, kRunA, kRunB, kRunE})},
      {"the 12th on", {kJan11 + kDay, kJan11 + 9 * kDay}, concat({kRunC})},
      {"nothing", {kJan11 + 5 * kDay, kJan11 + 9 * kDay}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOptions with_period;
    with_period.period = &c.period;
    Outcome selected;
    read_and_report({LogInput{log.path()}}, with_period, selected);
    TempFile cut(join(c.cut));
    Outcome expected;
    read_and_report({LogInput{cut.path()}}, ReadOptions{}, expected);
    ASSERT_TRUE(selected.result.ok());
    EXPECT_EQ(selected.reports, expected.reports);
    EXPECT_EQ(selected.stats.totals.Lines, c.cut.size());
  }
}

TEST_F(LibraryTest, PeriodOfTheEleventhHasItsFiguresWorkedOutByHand) {
  TempFile log(join(concat({kBefore, kRunA, kRunB, kRunC, kRunD, kRunE})));
  Period eleventh{kJan11, kJan11 + kDay};
  ReadOptions options;
  options.period = &eleventh;
  Outcome o;
  read_and_report({LogInput{log.path()}}, options, o);
  const LogTotals& t = o.stats.totals;
  EXPECT_EQ(t.Lines, 8u);        // six of run B, two of run E
  EXPECT_EQ(t.Unprocessed, 1u);  // the other program's line; the short one goes nowhere
  EXPECT_EQ(t.Runs, 2u);
  EXPECT_EQ(t.TotalIn, 28u);  // 11 + 17
  EXPECT_EQ(t.TotalOut, 2u);
  ASSERT_EQ(o.stats.tables.Areas.size(), 2u);  // the reports left them most messages first
  EXPECT_EQ(o.stats.tables.Areas[0].AreaName, "AREA.THREE");
  EXPECT_EQ(o.stats.tables.Areas[1].AreaName, "AREA.TWO");
}

TEST_F(LibraryTest, HourTableCountsTossesPacketsAndRunsByTheStampsHour) {
  TempFile log(join(concat({kBefore, kRunA, kRunB, kRunC, kRunD, kRunE})));
  Outcome o;
  read_and_report({LogInput{log.path()}}, ReadOptions{}, o);
  const HourTable& h = o.stats.hours;
  EXPECT_EQ(h.Hours[23].MsgsIn, 7u + 17u);
  EXPECT_EQ(h.Hours[23].Runs, 1u);
  EXPECT_EQ(h.Hours[10].MsgsIn, 3u + 11u);
  EXPECT_EQ(h.Hours[10].Pkts, 2u);
  EXPECT_EQ(h.Hours[10].Runs, 1u);  // run B's begin line has no readable stamp
  EXPECT_EQ(h.Hours[0].MsgsIn, 5u);
  EXPECT_EQ(h.Hours[0].Runs, 1u);
  EXPECT_EQ(h.Undated.MsgsIn, 13u);
  EXPECT_EQ(h.Undated.Runs, 2u);
  uint64_t in = 0;
  for (const HourEntry& e : h.Hours) in += e.MsgsIn;
  EXPECT_EQ(in + h.Undated.MsgsIn, o.stats.totals.TotalIn);
}

TEST_F(LibraryTest, HourTableIsNotKeptUnlessAskedFor) {
  TempFile log(join(kRunA));
  State stats;
  stats.options.Quiet = 1;
  const LogInput in{log.path()};
  ASSERT_TRUE(read_logs(stats, {&in, 1}, ReadOptions{}).ok());
  EXPECT_EQ(stats.hours.Hours[10].MsgsIn, 0u);
  EXPECT_EQ(stats.totals.Tosses + stats.tables.Areas[0].MsgsIn, 3u);
}

TEST_F(LibraryTest, UndecidedRunLongerThanMemoryHoldsIsKeptWhole) {
  // A run whose begin line has no readable stamp, then some 3 MiB of lines without a date
  // before its first dated line: all of them count.
  std::vector<std::string> run = {"+ 11 Jan 10-00-00 SQSH Begin, Squish/2 v1.11 (mem=400K)"};
  std::string filler = "  another program's line, number ";
  for (int i = 0; i < 60000; ++i) run.push_back(filler + std::to_string(i) + " of the run....");
  run.push_back(": 11 Jan 10:00:06 SQSH    AREA.TWO       (Toss=0011)");
  std::vector<std::string> log_lines = concat({kRunA, run, kRunC});
  TempFile log(join(log_lines));
  Period eleventh{kJan11, kJan11 + kDay};
  ReadOptions options;
  options.period = &eleventh;
  Outcome selected;
  read_and_report({LogInput{log.path()}}, options, selected);
  TempFile cut(join(run));
  Outcome expected;
  read_and_report({LogInput{cut.path()}}, ReadOptions{}, expected);
  EXPECT_EQ(selected.stats.totals.Lines, run.size());
  EXPECT_EQ(selected.stats.totals.Unprocessed, 60000u);
  EXPECT_EQ(selected.reports, expected.reports);
}

// Three rotated pieces of one log.
const std::vector<std::string> kOld = concat({kBefore, kRunA});
const std::vector<std::string> kMiddle = concat({kRunB});
const std::vector<std::string> kNew = concat({kRunC});

TEST_F(LibraryTest, InputsInAnyOrderAreReadOldestFirstAsOneLog) {
  TempFile whole(join(concat({kOld, kMiddle, kNew})));
  Outcome expected;
  read_and_report({LogInput{whole.path()}}, ReadOptions{}, expected);

  TempFile old_piece(testing::gzip(join(kOld)));
  TempFile middle(join(kMiddle));
  TempFile new_piece(testing::gzip(join(kNew)));
  const std::vector<std::vector<const TempFile*>> orders = {
      {&new_piece, &middle, &old_piece},
      {&middle, &old_piece, &new_piece},
      {&old_piece, &middle, &new_piece},
  };
  ReadOptions options;
  options.order_by_date = true;
  for (const auto& order : orders) {
    std::vector<LogInput> inputs;
    for (const TempFile* f : order) inputs.push_back(LogInput{f->path()});
    Outcome o;
    read_and_report(inputs, options, o);
    ASSERT_TRUE(o.result.ok());
    EXPECT_EQ(o.reports, expected.reports);
    EXPECT_TRUE(o.result.overlaps.empty());
  }
}

TEST_F(LibraryTest, PipeAmongTheInputsIsReadOnceAndStillOrdered) {
  TempFile whole(join(concat({kOld, kMiddle, kNew})));
  Outcome expected;
  read_and_report({LogInput{whole.path()}}, ReadOptions{}, expected);

  std::string fifo = ::testing::TempDir() + "logsum_library_fifo";
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The oldest piece, compressed, comes through the pipe; it is given last.
  std::string bytes = testing::gzip(join(kOld));
  std::thread writer([&] {
    FILE* f = std::fopen(fifo.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  });
  TempFile middle(join(kMiddle));
  TempFile new_piece(join(kNew));
  ReadOptions options;
  options.order_by_date = true;
  Outcome o;
  read_and_report({LogInput{new_piece.path()}, LogInput{middle.path()}, LogInput{fifo}}, options,
                  o);
  writer.join();
  ::unlink(fifo.c_str());
  ASSERT_TRUE(o.result.ok());
  EXPECT_EQ(o.reports, expected.reports);
}

TEST_F(LibraryTest, InputsThatShareLinesAreNamedInReadingOrder) {
  TempFile a(join(concat({kRunA, kRunB})));  // 10th and 11th
  TempFile b(join(concat({kRunE})));         // 11th, 23:00: after a's last line
  TempFile c(join(concat({kRunC})));         // 12th: after both
  ReadOptions options;
  options.order_by_date = true;
  Outcome o;
  read_and_report({LogInput{c.path()}, LogInput{b.path()}, LogInput{a.path()}}, options, o);
  ASSERT_TRUE(o.result.ok());
  EXPECT_EQ(o.result.overlaps.size(), 0u);

  // A log whose clock was set back: its time lies inside a's, but it holds none of a's lines.
  TempFile set_back(join({"+ 11 Jan 10:01:00 SQSH Begin, Squish/2 v1.11 (mem=100K)"}));
  Outcome o2;
  read_and_report({LogInput{set_back.path()}, LogInput{a.path()}, LogInput{c.path()}}, options, o2);
  EXPECT_EQ(o2.result.overlaps.size(), 0u);

  // Rotated copies of one stretch: b2 holds a's second run and more; a copy of a holds all of
  // it. Each pair is named once, earlier first, however many lines it shares.
  TempFile b2(join(concat({kRunB, kRunE})));
  TempFile a_copy(join(concat({kRunA, kRunB})));
  Outcome o3;
  read_and_report(
      {LogInput{b2.path()}, LogInput{c.path()}, LogInput{a.path()}, LogInput{a_copy.path()}},
      options, o3);
  ASSERT_TRUE(o3.result.ok());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const ReadResult::Overlap& p : o3.result.overlaps) pairs.emplace_back(p.earlier, p.later);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {a.path(), a_copy.path()}, {a.path(), b2.path()}, {a_copy.path(), b2.path()}};
  EXPECT_EQ(pairs, expected);

  // A period that holds none of the shared lines: they are not counted twice, and no pair is
  // named.
  Period twelfth{kJan11 + kDay, kJan11 + 2 * kDay};
  options.period = &twelfth;
  Outcome o4;
  read_and_report(
      {LogInput{b2.path()}, LogInput{c.path()}, LogInput{a.path()}, LogInput{a_copy.path()}},
      options, o4);
  ASSERT_TRUE(o4.result.ok());
  EXPECT_EQ(o4.result.overlaps.size(), 0u);
}

TEST_F(LibraryTest, InputThatCannotBeOpenedIsNamedAndNothingAfterItIsRead) {
  TempFile a(join(kRunA));
  TempFile c(join(kRunC));
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered);
    ReadOptions options;
    options.order_by_date = ordered;
    Outcome o;
    read_and_report({LogInput{a.path()}, LogInput{"/nonexistent/log"}, LogInput{c.path()}}, options,
                    o);
    EXPECT_EQ(o.result.failed, "/nonexistent/log");
    EXPECT_EQ(o.stats.totals.Runs, ordered ? 0u : 1u);
  }
}

// A path can be empty; the failure is a fact of its own, whatever the name, on every way of
// reading: the one log of the classic reading, one of several, in the order given or by date.
TEST_F(LibraryTest, InputWithAnEmptyNameFailsLikeAnyOther) {
  TempFile a(join(kRunA));
  struct Case {
    const char* name;
    std::vector<LogInput> inputs;
    bool ordered;
    size_t failed_index;
  };
  const Case cases[] = {
      {"alone", {LogInput{""}}, false, 0},
      {"second, as given", {LogInput{a.path()}, LogInput{""}}, false, 1},
      {"second, by date", {LogInput{a.path()}, LogInput{""}}, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOptions options;
    options.order_by_date = c.ordered;
    Outcome o;
    read_and_report(c.inputs, options, o);
    EXPECT_FALSE(o.result.ok());
    EXPECT_EQ(o.result.failed_index, std::optional<size_t>(c.failed_index));
    EXPECT_EQ(o.result.failed, "");
  }
}

TEST_F(LibraryTest, DamagedCompressedInputIsNamed) {
  std::string gz = testing::gzip(join(kRunC));
  gz.resize(gz.size() - 6);  // cut inside the member's trailer
  TempFile a(join(kRunA));
  TempFile broken(gz);
  ReadOptions options;
  options.order_by_date = true;
  Outcome o;
  read_and_report({LogInput{a.path()}, LogInput{broken.path()}}, options, o);
  EXPECT_EQ(o.result.failed, broken.path());
}

}  // namespace
}  // namespace logsum
