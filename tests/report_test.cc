// The report driver: the header with the generation time and the covered period, the totals
// summed from the areas, and the reports chosen by the report letters, in their order.
#include "report/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_util.h"

namespace logsum {
namespace {

// Builds State objects by hand, runs report_all on them and compares the printed text byte for
// byte. The expected text is joined from shared constants: the header first, then one block per
// chosen report, as it looks with empty tables. The header holds the current time, so the fixture
// pins the clock before a test and again after it. Some tests also read the totals that report_all
// leaves in the State, so a State is built afresh for each run. The last test needs neither output
// nor clock: it checks sort_table against std::stable_sort.
std::string print_all(State& state) {
  return testing::printed(state, [&] { report_all(state); });
}

// Matches the instant and zone that pin_clock() sets when called without arguments. Tests that pin
// another clock spell out this line themselves.
const char kGenerated[] = "LOGSUM (1.0b) Report generated  2026/01/20 - 12:00:00\n";
const char kNotice[] = "Copyright (c) the LOGSUM authors; free to use, copy and share.\n\n";
// The rest of the header for a log without a dated tosser line.
const char kUnsetPeriod[] =
    "Covering the period 1970/01/01 (00:00) to 1970/01/01 (00:00)\n"
    "        ...which is 0.0 days or 0.00 weeks...\n\n\n";

// Holds for the default pinned clock and a State whose FirstTime and LastTime are both 0. In a
// zone other than UTC the same zero times print as other dates.
std::string unset_header() {
  return std::string(kGenerated) + kNotice + kUnsetPeriod;
}

// Each report on empty tables and zero totals with a period of 0 seconds.
const char kEmptySummary[] =
    "                S U M M A R Y   R E P O R T\n\n"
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
    "\n\n";
// With no entries the two rulers stand next to each other, and the totals row still shows 100.0%
// although the traffic is zero.
const char kEmptyNodes[] =
    "              A D D R E S S   R E P O R T\n\n"
    "        Msgs      % Msgs         Messages-Out\n"
    "Pkts      In   Traf /Sec  Dupes Size KB Arc'er Address\n"
    "==== ======= ====== ==== ====== ======= ====== ===============\n"
    "==== ======= ====== ==== ====== ======= ====== ===============\n"
    "   0       0 100.0%  0.0      0       0\n"
    "\n\n";
// The variant for the letter p: it has no Dupes column and adds the packet columns, so its rulers
// and totals row differ from those for n.
const char kEmptyNodesPkt[] =
    "              A D D R E S S   R E P O R T\n\n"
    "        Msgs      % Msgs  Messages-Out                       P a c k e t\n"
    "Pkts      In   Traf /Sec Size KB Arc'er Address         Processor/Version/Type\n"
    "==== ======= ====== ==== ======= ====== =============== =======================\n"
    "==== ======= ====== ==== ======= ====== =============== =======================\n"
    "   0       0 100.0%  0.0       0\n"
    "\n\n";
// Ends with the ruler that opens the table, so a test can append area rows and then kAreaRuler to
// close it.
const char kAreaHead[] =
    "                   A R E A   R E P O R T\n\n"
    "   Msgs     Msgs      %           Max    Min    Msgs   \n"
    "     In     /Day   Traf  Dupes   /Day   /Day     Out  Area Name\n"
    "======= ======== ====== ====== ====== ====== =======  ==============\n";
const char kAreaRuler[] = "======= ======== ====== ====== ====== ====== =======  ==============\n";
// The run of blanks in the totals row spans the Max and Min columns, which have no total. Being a
// std::string, it can start a concatenation without a cast.
const std::string kEmptyAreas = std::string(kAreaHead) + kAreaRuler +
                                "      0      0.0 100.0%      0"
                                "               "
                                "      0\n"
                                "\n\n";
const char kEmptyDays[] =
    "              D A Y   R E P O R T\n\n"
    "               Msgs      % Msgs           Msgs\n"
    "  Date Pkts      In   Traf /Sec  Dupes     Out\n"
    "====== ==== ======= ====== ==== ====== =======\n"
    "====== ==== ======= ====== ==== ====== =======\n"
    "          0       0 100.0%  0.0      0       0\n"
    "\n\n";

class ReportAllTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
  // Some tests pin another zone or year. Pinning the default again keeps that clock from reaching
  // whatever runs next in the same process.
  void TearDown() override { testing::pin_clock(); }
};

TEST_F(ReportAllTest, HeaderShowsGenerationTimeNoticeAndCoveredPeriod) {
  struct Case {
    const char* name;
    // Seconds since 1970 in UTC, put straight into the totals as if read from a log.
    time_t first, last;
    const char* period;
  };
  // Days are seconds / 86400 and weeks are seconds / 604800. For example, 682560 seconds give 7.9
  // days and 1.1286 weeks, printed as 1.13. The singular "week" depends on the unrounded value:
  // 604801 seconds also print as 1.00 but keep the plural.
  const Case cases[] = {
      {"no dated line: both ends at calendar time 0", 0, 0,
       "Covering the period 1970/01/01 (00:00) to 1970/01/01 (00:00)\n"
       "        ...which is 0.0 days or 0.00 weeks...\n\n\n"},
      {"0 seconds between two equal times", 1768003260, 1768003260,
       "Covering the period 2026/01/10 (00:01) to 2026/01/10 (00:01)\n"
       "        ...which is 0.0 days or 0.00 weeks...\n\n\n"},
      {"86400 seconds; seconds of the ends are not shown", 1768003290, 1768089690,
       "Covering the period 2026/01/10 (00:01) to 2026/01/11 (00:01)\n"
       "        ...which is 1.0 days or 0.14 weeks...\n\n\n"},
      {"604800 seconds: exactly one week", 1767398460, 1768003260,
       "Covering the period 2026/01/03 (00:01) to 2026/01/10 (00:01)\n"
       "        ...which is 7.0 days or 1.00 week...\n\n\n"},
      {"604801 seconds: prints as 1.00 but is not exactly one week", 1767398460, 1768003261,
       "Covering the period 2026/01/03 (00:01) to 2026/01/10 (00:01)\n"
       "        ...which is 7.0 days or 1.00 weeks...\n\n\n"},
      {"682560 seconds", 726019260, 726701820,
       "Covering the period 1993/01/03 (00:01) to 1993/01/10 (21:37)\n"
       "        ...which is 7.9 days or 1.13 weeks...\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    // With no report letters the header is the entire output, so the comparison also proves that
    // nothing follows it.
    state.options.Reports = "";
    state.totals.FirstTime = c.first;
    state.totals.LastTime = c.last;
    EXPECT_EQ(print_all(state), std::string(kGenerated) + kNotice + c.period);
  }
}

TEST_F(ReportAllTest, ShowUnprocessedPutsTwoLineFeedsBeforeTheHeader) {
  State state;
  state.options.Reports = "";
  // No line was listed here, so the two line feeds depend on the option alone and not on there
  // being a listing.
  state.options.ShowUnprocessed = 1;
  EXPECT_EQ(print_all(state), "\n\n" + unset_header());
}

TEST_F(ReportAllTest, GenerationTimeAndPeriodEndsAreLocalTimesOfThePinnedClock) {
  // The zone and the time in seconds since 1970 are both passed as text.
  testing::pin_clock("UTC", "1000000000");
  State utc;
  utc.options.Reports = "";
  EXPECT_EQ(print_all(utc), std::string("LOGSUM (1.0b) Report generated  2001/09/09 - 01:46:40\n") +
                                kNotice + kUnsetPeriod);

  // The same instant as in kGenerated, so just the zone changes the output. EST5 is five hours
  // behind UTC: 12:00 becomes 07:00, and calendar time 0 falls on the evening before, 1969/12/31
  // at 19:00.
  testing::pin_clock("EST5", "1768910400");
  State est;
  est.options.Reports = "";
  EXPECT_EQ(print_all(est), std::string("LOGSUM (1.0b) Report generated  2026/01/20 - 07:00:00\n") +
                                kNotice +
                                "Covering the period 1969/12/31 (19:00) to 1969/12/31 (19:00)\n"
                                "        ...which is 0.0 days or 0.00 weeks...\n\n\n");
}

// The year is printed in full up to the last one the C library gives, 2147485547, whose
// number does not fit an int.
TEST_F(ReportAllTest, GenerationTimePrintsEveryYearTheClockCanGiveInFull) {
  struct Case {
    const char* epoch;
    const char* generated;
  };
  // The cases come in pairs around a boundary: the last second of year 9999 and the next one,
  // which needs a fifth digit, then the last second of year 2147483647 and the next one, which
  // passes a 32-bit int. The final year is the limit because struct tm counts years from 1900 in
  // an int: 2147483647 + 1900 = 2147485547.
  const Case cases[] = {
      {"0", "1970/01/01 - 00:00:00"},
      {"253402300799", "9999/12/31 - 23:59:59"},
      {"253402300800", "10000/01/01 - 00:00:00"},
      {"67767976233532799", "2147483647/12/31 - 23:59:59"},
      {"67767976233532800", "2147483648/01/01 - 00:00:00"},
      {"67768036191676799", "2147485547/12/31 - 23:59:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epoch);
    testing::pin_clock("UTC", c.epoch);
    State state;
    state.options.Reports = "";
    std::string out = print_all(state);
    // Compares the first line with its line feed. Without any line feed, npos + 1 wraps to 0, the
    // substring is empty and the check fails.
    EXPECT_EQ(out.substr(0, out.find('\n') + 1),
              std::string("LOGSUM (1.0b) Report generated  ") + c.generated + "\n");
  }
}

TEST_F(ReportAllTest, EachReportLetterPrintsItsReportInLetterOrder) {
  struct Case {
    const char* reports;
    std::string after_header;
  };
  // Letters work in either case, a repeated letter prints its report again, and unknown characters
  // are skipped without output. "Dx-s?n" thus gives days, summary and addresses, in that order.
  const Case cases[] = {
      {"", ""},
      {"xyz", ""},
      {"ss", std::string(kEmptySummary) + kEmptySummary},
      {"AdN", kEmptyAreas + kEmptyDays + kEmptyNodes},
      {"pP", std::string(kEmptyNodesPkt) + kEmptyNodesPkt},
      {"sNaPd",
       std::string(kEmptySummary) + kEmptyNodes + kEmptyAreas + kEmptyNodesPkt + kEmptyDays},
      {"Dx-s?n", std::string(kEmptyDays) + kEmptySummary + kEmptyNodes},
      {"sna", std::string(kEmptySummary) + kEmptyNodes + kEmptyAreas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reports);
    State state;
    state.options.Reports = c.reports;
    EXPECT_EQ(print_all(state), unset_header() + c.after_header);
  }
}

TEST_F(ReportAllTest, DefaultReportsAreSummaryAddressesAndAreas) {
  // Reports keeps its initial value here, and the output must equal that of "sna" in the test
  // above.
  State state;
  EXPECT_EQ(print_all(state),
            unset_header() + kEmptySummary + std::string(kEmptyNodes) + kEmptyAreas);
}

TEST_F(ReportAllTest, IncomingAndOutgoingTotalsAreSummedFromTheAreas) {
  State state;
  state.options.Reports = "s";
  // The sums are 30 + 70 = 100 incoming and 5 + 15 = 20 outgoing.
  state.tables.Areas = {{.AreaName = "ONE", .MsgsIn = 30, .MsgsOut = 5, .MinPerDay = 0},
                        {.AreaName = "TWO", .MsgsIn = 70, .MsgsOut = 15, .MinPerDay = 0}};
  state.tables.Nodes.resize(1);
  // A decoy: a total that took in the address table would show 999 or 1099 instead of 100. The
  // entry may change nothing but the number of addresses.
  state.tables.Nodes[0].MsgsIn = 999;
  EXPECT_EQ(print_all(state),
            unset_header() +
                "                S U M M A R Y   R E P O R T\n\n"
                "Log contains 0 lines, with 0 lines unrecognised!\n\n"
                "Number of Tosses    : 0          Number of Resumes   : 0\n"
                "Number of Scans     : 0          Number of Addresses : 1\n"
                "Number of Packs     : 0          Number of Areas     : 2\n"
                "                                 Number of Pkts      : 0\n"
                "\n"
                "Total runs          :         0  Average secs/run    :   0.00\n"
                "Total run time      :   0:00:00  % of report period  :   0.00\n\n"
                "Total linking runs  :         0  Average secs/link   :   0.00\n"
                "Total link time     :   0:00:00  % of report period  :   0.00\n\n"
                "Total incoming msgs :       100  Average msgs/sec    :   0.00\n"
                "Total outgoing msgs :        20  Msgs In:Out Ratio   :   0.20\n\n"
                "Memory avail. (Min) :         0\n"
                "              (Avg) :         0\n"
                "              (Max) :         0\n\n"
                "\n\n");
  // The sums are stored in the State as well as printed.
  EXPECT_EQ(state.totals.TotalIn, 100u);
  EXPECT_EQ(state.totals.TotalOut, 20u);
}

TEST_F(ReportAllTest, TotalsIgnoreTheAddressTablePassThirtyTwoBitsAndNeverWrap) {
  struct Case {
    const char* name;
    TableVector<AreaEntry> areas;
    uint64_t total_in, total_out;
  };
  // In the last case plain addition would wrap: UINT64_MAX + 5 gives 4, and 3 + UINT64_MAX gives
  // 2. The largest value comes first for incoming and last for outgoing, so the cap must hold
  // whether the running sum or the added count is the large one.
  const Case cases[] = {
      {"no areas", {}, 0, 0},
      {"sum above 32 bits",
       {{.AreaName = "BIG", .MsgsIn = 4294967295, .MsgsOut = 4294967295},
        {.AreaName = "ONE", .MsgsIn = 1, .MsgsOut = 2}},
       4294967296,
       4294967297},
      {"sum stops at the largest counter",
       {{.AreaName = "BIG", .MsgsIn = UINT64_MAX, .MsgsOut = 3},
        {.AreaName = "ONE", .MsgsIn = 5, .MsgsOut = UINT64_MAX}},
       UINT64_MAX,
       UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    // No report is chosen, so this also proves that the totals are summed regardless of the
    // letters.
    state.options.Reports = "";
    state.tables.Areas = c.areas;
    state.tables.Nodes.resize(1);
    state.tables.Nodes[0].MsgsIn = 12;
    print_all(state);
    EXPECT_EQ(state.totals.TotalIn, c.total_in);
    EXPECT_EQ(state.totals.TotalOut, c.total_out);
  }
}

TEST_F(ReportAllTest, ReportsGetThePeriodInSecondsAndInDays) {
  State state;
  // The area report takes the period in days and the summary takes it in seconds, so printing both
  // in one run shows a mix-up of the units.
  state.options.Reports = "as";
  state.totals.FirstTime = 1767398460;  // 2026-01-03 00:01 UTC
  state.totals.LastTime = 1768003260;   // 604800 seconds later
  state.totals.Runs = 1;
  state.totals.RunSecs = 302400;  // half the period
  // 70 messages over 7.0 days make the 10.0 per day expected below, and the sole area holds 100.0%
  // of the traffic.
  state.tables.Areas = {{.AreaName = "ECHO", .MsgsIn = 70, .MinPerDay = 0}};
  // The summary's share is 302400 / 604800 = 50.00%. The same run time prints as 84:00:00, since
  // hours are not carried over into days.
  EXPECT_EQ(print_all(state),
            std::string(kGenerated) + kNotice +
                "Covering the period 2026/01/03 (00:01) to 2026/01/10 (00:01)\n"
                "        ...which is 7.0 days or 1.00 week...\n\n\n" +
                kAreaHead + "     70     10.0 100.0%      0      0      0       0  ECHO\n" +
                kAreaRuler +
                "     70     10.0 100.0%      0"
                "               "
                "      0\n"
                "\n\n"
                "                S U M M A R Y   R E P O R T\n\n"
                "Log contains 0 lines, with 0 lines unrecognised!\n\n"
                "Number of Tosses    : 0          Number of Resumes   : 0\n"
                "Number of Scans     : 0          Number of Addresses : 0\n"
                "Number of Packs     : 0          Number of Areas     : 1\n"
                "                                 Number of Pkts      : 0\n"
                "\n"
                "Total runs          :         1  Average secs/run    : 302400.00\n"
                "Total run time      :  84:00:00  % of report period  :  50.00\n\n"
                "Total linking runs  :         0  Average secs/link   :   0.00\n"
                "Total link time     :   0:00:00  % of report period  :   0.00\n\n"
                "Total incoming msgs :        70  Average msgs/sec    :   0.00\n"
                "Total outgoing msgs :         0  Msgs In:Out Ratio   :   0.00\n\n"
                "Memory avail. (Min) :         0\n"
                "              (Avg) :         0\n"
                "              (Max) :         0\n\n"
                "\n\n");
}

// The report sort moves entries along the cycles of the sorted order; on a table with long
// cycles and many equal keys it must end exactly as a stable sort of the same table.
TEST(SortTableTest, EndsAsAStableSortWithManyTiesAndLongCycles) {
  TableVector<AreaEntry> table;
  // A fixed start value gives the same table on every run, so a failure can be repeated.
  uint64_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    // Unsigned 64-bit arithmetic wraps by definition, which this generator relies on. The count is
    // taken from the upper bits because the low bits of such a sequence repeat after short
    // periods.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    AreaEntry e;
    e.MsgsIn = (x >> 33) % 40;  // 40 distinct counts: long runs of equal keys
    // The name records the original position, which makes the order among equal counts visible.
    // Comparing the counts alone could not tell a stable result from an unstable one.
    e.AreaName = "AREA." + std::to_string(i);
    table.push_back(e);
  }
  std::vector<std::string> expected;
  // Both sorts must start from the same unsorted order, and sort_table rearranges its argument in
  // place.
  TableVector<AreaEntry> copy = table;
  std::stable_sort(copy.begin(), copy.end(), [](const AreaEntry& a, const AreaEntry& b) {
    // The comparator returns a negative number when a goes first. The test must stay "< 0": with
    // "<= 0" equal entries would each precede the other, which std::stable_sort does not allow.
    return compare_area_msgs(a, b) < 0;
  });
  for (const AreaEntry& e : copy) expected.push_back(e.AreaName);

  sort_table(table, compare_area_msgs);
  std::vector<std::string> got;
  for (const AreaEntry& e : table) got.push_back(e.AreaName);
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace logsum
