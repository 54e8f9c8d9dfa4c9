// The area report: its layout, zero guards and the two orders chosen with -a, checked on
// hand-built tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "test_util.h"

namespace logsum {
namespace {

std::string print_areas(State& state, double period_days) {
  return testing::printed(state, [&] { report_areas(state, period_days); });
}

AreaEntry area(const char* name, uint64_t msgs_in) {
  return {.AreaName = name, .MsgsIn = msgs_in, .MinPerDay = 0};
}

std::vector<std::string> table_names(const State& state) {
  std::vector<std::string> names;
  for (const AreaEntry& a : state.tables.Areas) names.push_back(a.AreaName);
  return names;
}

// The last field (the area name) of every row between the two rulers.
std::vector<std::string> printed_names(const std::string& text) {
  std::vector<std::string> names;
  std::istringstream lines(text);
  std::string line;
  int rulers = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("=======", 0) == 0) {
      ++rulers;
    } else if (rulers == 1) {
      names.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
  return names;
}

const char kHead[] =
    "                   A R E A   R E P O R T\n\n"
    "   Msgs     Msgs      %           Max    Min    Msgs   \n"
    "     In     /Day   Traf  Dupes   /Day   /Day     Out  Area Name\n"
    "======= ======== ====== ====== ====== ====== =======  ==============\n";
const char kRuler[] = "======= ======== ====== ====== ====== ====== =======  ==============\n";

class AreasReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(AreasReportTest, EmptyTablePrintsHeadingsRulerAndZeroTotals) {
  State state;
  EXPECT_EQ(print_areas(state, 7.0), std::string(kHead) + kRuler +
                                         "      0      0.0 100.0%      0"
                                         "               "
                                         "      0\n"
                                         "\n\n");
}

TEST_F(AreasReportTest, RowsShowPerDayShareAndDailyFiguresAndLongNamesInFull) {
  State state;
  state.totals.TotalIn = 100;
  state.tables.Areas = {
      {.AreaName = "FIDONEWS",
       .MsgsIn = 70,
       .MsgsOut = 5,
       .Dupes = 3,
       .MaxPerDay = 20,
       .MinPerDay = 1},
      {.AreaName = "A_VERY_LONG_AREA_NAME_HERE", .MsgsIn = 30, .MaxPerDay = 10, .MinPerDay = 0},
  };
  EXPECT_EQ(
      print_areas(state, 7.0),
      std::string(kHead) +
          "     70     10.0  70.0%      3     20      1       5  FIDONEWS\n"
          "     30      4.3  30.0%      0     10      0       0  A_VERY_LONG_AREA_NAME_HERE\n" +
          kRuler +
          "    100     14.3 100.0%      3"
          "               "
          "      5\n"
          "\n\n");
}

TEST_F(AreasReportTest, ZeroPeriodOrZeroTotalPrintsZeroPerDayOrZeroShare) {
  struct Case {
    const char* name;
    double period_days;
    uint64_t total_in;
    const char* row;
    const char* totals;
  };
  const Case cases[] = {
      {"period of 0 days", 0.0, 12,
       "     12      0.0 100.0%      1      8      4       2  NET_DEV\n",
       "     12      0.0 100.0%      1               "
       "      2\n"},
      {"no incoming total", 2.0, 0,
       "     12      6.0   0.0%      1      8      4       2  NET_DEV\n",
       "     12      6.0 100.0%      1               "
       "      2\n"},
      {"both", 0.0, 0, "     12      0.0   0.0%      1      8      4       2  NET_DEV\n",
       "     12      0.0 100.0%      1               "
       "      2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    state.totals.TotalIn = c.total_in;
    state.tables.Areas = {{.AreaName = "NET_DEV",
                           .MsgsIn = 12,
                           .MsgsOut = 2,
                           .Dupes = 1,
                           .MaxPerDay = 8,
                           .MinPerDay = 4}};
    EXPECT_EQ(print_areas(state, c.period_days),
              std::string(kHead) + c.row + kRuler + c.totals + "\n\n");
  }
}

TableVector<AreaEntry> named_areas() {
  return {area("BETA", 1), area("AB", 2),   area("alpha", 3),
          area("A_B", 4),  area("ab_c", 5), area("\xC4REA", 6)};
}

// THREE and ONE tie on messages; FOUR has more than 32 bits of messages.
TableVector<AreaEntry> counted_areas() {
  return {area("THREE", 5), area("TWO", 9), area("ONE", 5), area("FOUR", 4294967296),
          area("FIVE", 0)};
}

TEST_F(AreasReportTest, AreaSortLetterChoosesNameOrMessagesOrder) {
  const std::vector<std::string> by_name = {"A_B", "AB", "ab_c", "alpha", "BETA", "\xC4REA"};
  const std::vector<std::string> named_by_msgs = {"\xC4REA", "ab_c", "A_B", "alpha", "AB", "BETA"};
  const std::vector<std::string> counted_by_name = {"FIVE", "FOUR", "ONE", "THREE", "TWO"};
  const std::vector<std::string> by_msgs = {"FOUR", "TWO", "THREE", "ONE", "FIVE"};
  struct Case {
    int16_t sort;
    TableVector<AreaEntry> (*entries)();
    const std::vector<std::string>* order;
  };
  const Case cases[] = {
      {'a', named_areas, &by_name},           {'A', named_areas, &by_name},
      {'a', counted_areas, &counted_by_name}, {'M', named_areas, &named_by_msgs},
      {'M', counted_areas, &by_msgs},         {'m', counted_areas, &by_msgs},
      {'x', counted_areas, &by_msgs},         {'d', counted_areas, &by_msgs},
      {0, counted_areas, &by_msgs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "AreaSort " << c.sort << ", first area " << c.entries().front().AreaName);
    State state;
    state.options.AreaSort = c.sort;
    state.tables.Areas = c.entries();
    EXPECT_EQ(printed_names(print_areas(state, 1.0)), *c.order);
    EXPECT_EQ(table_names(state), *c.order) << "the table keeps the report's order";
  }
}

TEST_F(AreasReportTest, NameOrderFoldsCapitalsAndComparesOtherBytesUnsigned) {
  State state;
  state.options.AreaSort = 'A';
  state.tables.Areas = named_areas();
  EXPECT_EQ(print_areas(state, 0.0),
            std::string(kHead) +
                "      4      0.0   0.0%      0      0      0       0  A_B\n"
                "      2      0.0   0.0%      0      0      0       0  AB\n"
                "      5      0.0   0.0%      0      0      0       0  ab_c\n"
                "      3      0.0   0.0%      0      0      0       0  alpha\n"
                "      1      0.0   0.0%      0      0      0       0  BETA\n"
                "      6      0.0   0.0%      0      0      0       0  \xC4REA\n" +
                kRuler +
                "     21      0.0 100.0%      0"
                "               "
                "      0\n"
                "\n\n");
}

TEST_F(AreasReportTest, MessagesOrderKeepsTableOrderForTiesAndPrintsFullCounts) {
  State state;
  state.tables.Areas = counted_areas();
  EXPECT_EQ(print_areas(state, 0.0),
            std::string(kHead) +
                "4294967296      0.0   0.0%      0      0      0       0  FOUR\n"
                "      9      0.0   0.0%      0      0      0       0  TWO\n"
                "      5      0.0   0.0%      0      0      0       0  THREE\n"
                "      5      0.0   0.0%      0      0      0       0  ONE\n"
                "      0      0.0   0.0%      0      0      0       0  FIVE\n" +
                kRuler +
                "4294967315      0.0 100.0%      0"
                "               "
                "      0\n"
                "\n\n");
  const std::vector<std::string> sorted = {"FOUR", "TWO", "THREE", "ONE", "FIVE"};
  EXPECT_EQ(table_names(state), sorted);
  // A second report sorts the sorted table again: same order, same text.
  std::string first = print_areas(state, 0.0);
  EXPECT_EQ(print_areas(state, 0.0), first);
  EXPECT_EQ(table_names(state), sorted);
}

TEST_F(AreasReportTest, AreasWithEqualMessageCountsKeepTheirTableOrder) {
  // Forty areas in a scrambled name order; all but two without messages.
  TableVector<AreaEntry> table;
  for (int i = 0; i < 40; ++i) {
    int n = i * 7 % 40;
    table.push_back(area(("AREA" + std::to_string(n)).c_str(), n == 5 ? 3 : n == 11 ? 2 : 0));
  }
  std::vector<std::string> expected = {"AREA5", "AREA11"};
  for (const AreaEntry& a : table) {
    if (a.MsgsIn == 0) expected.push_back(a.AreaName);
  }
  State state;
  state.tables.Areas = table;
  EXPECT_EQ(printed_names(print_areas(state, 1.0)), expected);
  EXPECT_EQ(table_names(state), expected);
}

TEST_F(AreasReportTest, TotalsStopAtTheLargestCounterInsteadOfWrapping) {
  State state;
  state.tables.Areas = {
      {.AreaName = "BIG", .MsgsIn = UINT64_MAX, .Dupes = UINT64_MAX, .MinPerDay = 0},
      {.AreaName = "ONE", .MsgsIn = 1, .Dupes = 1, .MinPerDay = 0}};
  EXPECT_EQ(
      print_areas(state, 0.0),
      std::string(kHead) +
          "18446744073709551615      0.0   0.0% 18446744073709551615      0      0       0  BIG\n"
          "      1      0.0   0.0%      1      0      0       0  ONE\n" +
          kRuler +
          "18446744073709551615      0.0 100.0% 18446744073709551615"
          "               "
          "      0\n"
          "\n\n");
}

}  // namespace
}  // namespace logsum
