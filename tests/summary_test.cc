// The summary report: its two-column layout, durations in hours:minutes:seconds, zero guards
// and memory figures, checked on hand-set totals.
#include <gtest/gtest.h>

#include <string>

#include "report/report.h"
#include "test_util.h"

namespace logsum {
namespace {

std::string print_summary(State& state, uint64_t period_secs) {
  return testing::printed(state, [&] { report_summary(state, period_secs); });
}

const char kTitle[] = "                S U M M A R Y   R E P O R T\n\n";

class SummaryReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

struct Case {
  const char* name;
  void (*fill)(State&);
  uint64_t period_secs;
  const char* body;  // everything after the title
};

const Case kCases[] = {
    {"fresh totals: no runs, so no memory figures although MemMin holds all ones", [](State&) {}, 0,
     "Log contains 0 lines, with 0 lines unrecognised!\n\n"
     "Number of Tosses    : 0          Number of Resumes   : 0\n"
     "Number of Scans     : 0          Number of Addresses : 0\n"
     "Number of Packs     : 0          Number of Areas     : 0\n"
     "                                 Number of Pkts      : 0\n"
     "\n"
     "Total runs          :         0  Average secs/run    :   0.00\n"
     "Total run time      :   0:00:00  % of report period  :   0.00\n\n"
     "Total linking runs  :         0  Average secs/link   :   0.00\n"
     "Total link time     :   0:00:00  % of report period  :   0.00\n\n"
     "Total incoming msgs :         0  Average msgs/sec    :   0.00\n"
     "Total outgoing msgs :         0  Msgs In:Out Ratio   :   0.00\n\n"
     "Memory avail. (Min) :         0\n"
     "              (Avg) :         0\n"
     "              (Max) :         0\n\n"
     "\n\n"},
    {"every count, the table sizes, averages, shares, rate, ratio and memory",
     [](State& s) {
       LogTotals& t = s.totals;
       t.Lines = 1234;
       t.Unprocessed = 5;
       t.Tosses = 12;
       t.Resumes = 1;
       t.Scans = 7;
       t.Packs = 9;
       t.Pkts = 40;
       t.Runs = 4;
       t.RunSecs = 10;
       t.LinkRuns = 2;
       t.LinkSecs = 5;
       t.TotalIn = 200;
       t.TotalOut = 50;
       t.MemReadings = 4;
       t.MemMin = 300000;
       t.MemTotal = 1400001;  // 350000.25 a run, printed truncated
       t.MemMax = 400000;
       s.tables.Nodes.resize(3);
       s.tables.Areas.resize(2);
     },
     40,
     "Log contains 1234 lines, with 5 lines unrecognised!\n\n"
     "Number of Tosses    : 12         Number of Resumes   : 1\n"
     "Number of Scans     : 7          Number of Addresses : 3\n"
     "Number of Packs     : 9          Number of Areas     : 2\n"
     "                                 Number of Pkts      : 40\n"
     "\n"
     "Total runs          :         4  Average secs/run    :   2.50\n"
     "Total run time      :   0:00:10  % of report period  :  25.00\n\n"
     "Total linking runs  :         2  Average secs/link   :   2.50\n"
     "Total link time     :   0:00:05  % of report period  :  12.50\n\n"
     "Total incoming msgs :       200  Average msgs/sec    :  20.00\n"
     "Total outgoing msgs :        50  Msgs In:Out Ratio   :   0.25\n\n"
     "Memory avail. (Min) :    300000\n"
     "              (Avg) :    350000\n"
     "              (Max) :    400000\n\n"
     "\n\n"},
    {"hours not folded into days; four-digit hours widen the line; no incoming msgs",
     [](State& s) {
       LogTotals& t = s.totals;
       t.Runs = 1;
       t.RunSecs = 90061;
       t.LinkRuns = 1;
       t.LinkSecs = 3600000;
       t.TotalOut = 7;
       t.MemReadings = 1;
       t.MemMin = 123456;
       t.MemTotal = 123456;
       t.MemMax = 123456;
     },
     7200000,
     "Log contains 0 lines, with 0 lines unrecognised!\n\n"
     "Number of Tosses    : 0          Number of Resumes   : 0\n"
     "Number of Scans     : 0          Number of Addresses : 0\n"
     "Number of Packs     : 0          Number of Areas     : 0\n"
     "                                 Number of Pkts      : 0\n"
     "\n"
     "Total runs          :         1  Average secs/run    : 90061.00\n"
     "Total run time      :  25:01:01  % of report period  :   1.25\n\n"
     "Total linking runs  :         1  Average secs/link   : 3600000.00\n"
     "Total link time     : 1000:00:00  % of report period  :  50.00\n\n"
     "Total incoming msgs :         0  Average msgs/sec    :   0.00\n"
     "Total outgoing msgs :         7  Msgs In:Out Ratio   :   0.00\n\n"
     "Memory avail. (Min) :    123456\n"
     "              (Avg) :    123456\n"
     "              (Max) :    123456\n\n"
     "\n\n"},
    {"runs without any memory reading print 0 for the least memory; period of 0 seconds",
     [](State& s) {
       LogTotals& t = s.totals;
       t.Runs = 3;
       t.RunSecs = 30;
       t.LinkRuns = 1;
       t.LinkSecs = 4;
       t.TotalIn = 100;
     },
     0,
     "Log contains 0 lines, with 0 lines unrecognised!\n\n"
     "Number of Tosses    : 0          Number of Resumes   : 0\n"
     "Number of Scans     : 0          Number of Addresses : 0\n"
     "Number of Packs     : 0          Number of Areas     : 0\n"
     "                                 Number of Pkts      : 0\n"
     "\n"
     "Total runs          :         3  Average secs/run    :  10.00\n"
     "Total run time      :   0:00:30  % of report period  :   0.00\n\n"
     "Total linking runs  :         1  Average secs/link   :   4.00\n"
     "Total link time     :   0:00:04  % of report period  :   0.00\n\n"
     "Total incoming msgs :       100  Average msgs/sec    :   3.33\n"
     "Total outgoing msgs :         0  Msgs In:Out Ratio   :   0.00\n\n"
     "Memory avail. (Min) :         0\n"
     "              (Avg) :         0\n"
     "              (Max) :         0\n\n"
     "\n\n"},
    {"memory average over all runs, not over the readings; no run time gives 0 msgs/sec",
     [](State& s) {
       LogTotals& t = s.totals;
       t.Runs = 2;
       t.TotalIn = 100;
       t.TotalOut = 30;
       t.MemReadings = 1;
       t.MemMin = 500000;
       t.MemTotal = 500000;
       t.MemMax = 500000;
     },
     3600,
     "Log contains 0 lines, with 0 lines unrecognised!\n\n"
     "Number of Tosses    : 0          Number of Resumes   : 0\n"
     "Number of Scans     : 0          Number of Addresses : 0\n"
     "Number of Packs     : 0          Number of Areas     : 0\n"
     "                                 Number of Pkts      : 0\n"
     "\n"
     "Total runs          :         2  Average secs/run    :   0.00\n"
     "Total run time      :   0:00:00  % of report period  :   0.00\n\n"
     "Total linking runs  :         0  Average secs/link   :   0.00\n"
     "Total link time     :   0:00:00  % of report period  :   0.00\n\n"
     "Total incoming msgs :       100  Average msgs/sec    :   0.00\n"
     "Total outgoing msgs :        30  Msgs In:Out Ratio   :   0.30\n\n"
     "Memory avail. (Min) :    500000\n"
     "              (Avg) :    250000\n"
     "              (Max) :    500000\n\n"
     "\n\n"},
    {"counters above 32 bits print in full and widen their lines",
     [](State& s) {
       LogTotals& t = s.totals;
       t.Lines = 5000000000;
       t.Unprocessed = 4294967296;
       t.Tosses = 4294967296;
       t.Pkts = 4294967297;
       t.Runs = 4294967296;
       t.RunSecs = 4294967296;  // 1193046 hours, 28 minutes, 16 seconds
       t.TotalIn = 8589934592;
       t.TotalOut = 4294967296;
       t.MemReadings = 4294967296;
       t.MemMin = 4294967296;
       t.MemTotal = 12884901888;
       t.MemMax = 8589934592;
     },
     8589934592,
     "Log contains 5000000000 lines, with 4294967296 lines unrecognised!\n\n"
     "Number of Tosses    : 4294967296   Number of Resumes   : 0\n"
     "Number of Scans     : 0          Number of Addresses : 0\n"
     "Number of Packs     : 0          Number of Areas     : 0\n"
     "                                 Number of Pkts      : 4294967297\n"
     "\n"
     "Total runs          : 4294967296  Average secs/run    :   1.00\n"
     "Total run time      : 1193046:28:16  % of report period  :  50.00\n\n"
     "Total linking runs  :         0  Average secs/link   :   0.00\n"
     "Total link time     :   0:00:00  % of report period  :   0.00\n\n"
     "Total incoming msgs : 8589934592  Average msgs/sec    :   2.00\n"
     "Total outgoing msgs : 4294967296  Msgs In:Out Ratio   :   0.50\n\n"
     "Memory avail. (Min) : 4294967296\n"
     "              (Avg) :         3\n"
     "              (Max) : 8589934592\n\n"
     "\n\n"},
};

TEST_F(SummaryReportTest, PrintsCountsDurationsQuotientsAndMemoryFigures) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    State state;
    c.fill(state);
    EXPECT_EQ(print_summary(state, c.period_secs), std::string(kTitle) + c.body);
  }
}

}  // namespace
}  // namespace logsum
