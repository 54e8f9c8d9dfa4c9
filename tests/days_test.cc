// The day report: its layout, zero guards and the order by the time each day was first seen,
// checked on hand-built tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "report/report.h"
#include "test_util.h"

namespace logsum {
namespace {

std::string print_days(State& state) {
  return testing::printed(state, [&] { report_days(state); });
}

DayEntry day(const char* label, time_t first_time, uint64_t pkts) {
  DayEntry d;
  std::snprintf(d.Date, sizeof d.Date, "%s", label);
  d.FirstTime = first_time;
  d.Pkts = pkts;
  return d;
}

std::vector<std::string> table_labels(const State& state) {
  std::vector<std::string> labels;
  for (const DayEntry& d : state.tables.Days) labels.push_back(d.Date);
  return labels;
}

const char kHead[] =
    "              D A Y   R E P O R T\n\n"
    "               Msgs      % Msgs           Msgs\n"
    "  Date Pkts      In   Traf /Sec  Dupes     Out\n"
    "====== ==== ======= ====== ==== ====== =======\n";
const char kRuler[] = "====== ==== ======= ====== ==== ====== =======\n";

class DaysReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(DaysReportTest, EmptyTablePrintsHeadingsRulerAndZeroTotals) {
  State state;
  EXPECT_EQ(print_days(state), std::string(kHead) + kRuler +
                                   "          0       0 100.0%  0.0      0       0\n"
                                   "\n\n");
}

TEST_F(DaysReportTest, RowsShowShareAgainstTotalInAndRatePerTossSecond) {
  State state;
  state.totals.TotalIn = 56;
  DayEntry tenth = day("10 Jan", 1768003260, 2);
  tenth.MsgsIn = 7;
  tenth.TossSecs = 2;  // 3.5 a second; 7 of 56 is 12.5%
  tenth.Dupes = 1;
  tenth.MsgsOut = 4;
  DayEntry eleventh = day("11 Jan", 1768089660, 3);
  eleventh.MsgsIn = 9;  // no toss time: rate 0.0; 9 of 56 is 16.07%
  state.tables.Days = {tenth, eleventh};
  EXPECT_EQ(print_days(state), std::string(kHead) +
                                   "10 Jan    2       7  12.5%  3.5      1       4\n"
                                   "11 Jan    3       9  16.1%  0.0      0       0\n" +
                                   kRuler +
                                   "          5      16 100.0%  8.0      1       4\n"
                                   "\n\n");
}

TEST_F(DaysReportTest, NoIncomingTotalGivesZeroSharesButTotalsStillReadHundred) {
  State state;
  DayEntry d = day("11 Jan", 1768089660, 3);
  d.MsgsIn = 9;
  d.TossSecs = 3;
  state.tables.Days = {d};
  EXPECT_EQ(print_days(state), std::string(kHead) +
                                   "11 Jan    3       9   0.0%  3.0      0       0\n" + kRuler +
                                   "          3       9 100.0%  3.0      0       0\n"
                                   "\n\n");
}

TEST_F(DaysReportTest, DaysPrintInOrderOfFirstTimeNotLabelOrTableOrder) {
  State state;
  state.tables.Days = {
      day("12 Jan", 1768176000, 1), day("11 Jan", 1768089600, 2), day("31 Dec", -3600, 3),
      day("10 Jan", 1768089600, 4),  // same time as 11 Jan, later in the table
      day("05 Jan", 0, 5),           // a day seen only on lines of unknown time
  };
  const std::string expected = std::string(kHead) +
                               "31 Dec    3       0   0.0%  0.0      0       0\n"
                               "05 Jan    5       0   0.0%  0.0      0       0\n"
                               "11 Jan    2       0   0.0%  0.0      0       0\n"
                               "10 Jan    4       0   0.0%  0.0      0       0\n"
                               "12 Jan    1       0   0.0%  0.0      0       0\n" +
                               kRuler +
                               "         15       0 100.0%  0.0      0       0\n"
                               "\n\n";
  const std::vector<std::string> order = {"31 Dec", "05 Jan", "11 Jan", "10 Jan", "12 Jan"};
  EXPECT_EQ(print_days(state), expected);
  EXPECT_EQ(table_labels(state), order) << "the table keeps the report's order";
  // A second report sorts the sorted table again: same order, same text.
  EXPECT_EQ(print_days(state), expected);
  EXPECT_EQ(table_labels(state), order);
}

TEST_F(DaysReportTest, CountersAbove32BitsPrintInFull) {
  State state;
  state.totals.TotalIn = 4294967296;
  DayEntry d = day("12 Jan", 1768176000, 4294967296);
  d.MsgsIn = 4294967296;
  d.MsgsOut = 4294967297;
  state.tables.Days = {d};
  EXPECT_EQ(print_days(state), std::string(kHead) +
                                   "12 Jan 4294967296 4294967296 100.0%  0.0      0 4294967297\n" +
                                   kRuler +
                                   "       4294967296 4294967296 100.0%  0.0      0 4294967297\n"
                                   "\n\n");
}

TEST_F(DaysReportTest, DaysWithEqualFirstTimeKeepTheirTableOrder) {
  // Forty entries over four distinct times, in a scrambled table order.
  TableVector<DayEntry> table;
  for (int i = 0; i < 40; ++i) {
    int n = i * 7 % 40;
    char label[7];
    std::snprintf(label, sizeof label, "%02d Jan", n);
    table.push_back(day(label, 1768000000 + (n % 4) * 86400, 0));
  }
  std::vector<std::string> expected;
  for (int k : {0, 1, 2, 3}) {
    for (const DayEntry& d : table) {
      if (d.FirstTime == 1768000000 + k * 86400) expected.push_back(d.Date);
    }
  }
  State state;
  state.tables.Days = table;
  print_days(state);
  EXPECT_EQ(table_labels(state), expected);
}

TEST_F(DaysReportTest, TotalsStopAtTheLargestCounterInsteadOfWrapping) {
  State state;
  DayEntry big = day("10 Jan", 1768003260, UINT64_MAX);
  big.MsgsIn = UINT64_MAX;
  DayEntry one = day("11 Jan", 1768089660, 1);
  one.MsgsIn = 1;
  state.tables.Days = {big, one};
  EXPECT_EQ(print_days(state),
            std::string(kHead) +
                "10 Jan 18446744073709551615 18446744073709551615   0.0%  0.0      0       0\n"
                "11 Jan    1       1   0.0%  0.0      0       0\n" +
                kRuler +
                "       18446744073709551615 18446744073709551615 100.0%  0.0      0       0\n"
                "\n\n");
}

}  // namespace
}  // namespace logsum
