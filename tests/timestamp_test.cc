#include "interpret/timestamp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "test_util.h"

namespace logsum {
namespace {

// Calendar times worked out by hand. 2026 and 2025 are common years.
constexpr time_t kJan1st2026 = 1767225600;  // 2026-01-01 00:00:00 UTC
constexpr time_t kJan1st2025 = 1735689600;  // 2025-01-01 00:00:00 UTC
constexpr time_t kDay = 86400;
constexpr time_t kHour = 3600;
constexpr time_t k120Days = 10368000;

// UTC time of day `yday` (0 = 1 January) of the year beginning at `year_start`.
constexpr time_t utc(time_t year_start, int yday, int h, int m = 0, int s = 0) {
  return year_start + yday * kDay + h * kHour + m * 60 + s;
}

// A tosser line with the stamp `stamp` ("DD Mon HH:MM:SS") in columns 2-16.
std::string line_with(const std::string& stamp) {
  return "+ " + stamp + " SQSH Tossing msgs from . (secure)";
}

class TimestampTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock("UTC"); }
  void TearDown() override { testing::pin_clock(); }
  void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
};

// 10 January 2026, 12:00:00 UTC.
constexpr time_t kStartUtc = utc(kJan1st2026, 9, 12);

TEST_F(TimestampTest, MonthIndexComparesThreeLettersWithExactCase) {
  struct Case {
    const char* month;
    int index;
  };
  const std::vector<Case> cases = {
      {"Jan", 0}, {"Feb", 1}, {"Mar", 2}, {"Apr", 3},  {"May", 4},  {"Jun", 5}, {"Jul", 6},
      {"Aug", 7}, {"Sep", 8}, {"Oct", 9}, {"Nov", 10}, {"Dec", 11}, {"JAN", 0}, {"DEC", 0},
      {"dec", 0}, {"jUL", 0}, {"Xyz", 0}, {"Max", 0},  {"Ju ", 0},  {"   ", 0}, {"De\xe7", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(month_index(std::string("+ 10 ") + c.month + " 12:00:00"), c.index);
  }
}

TEST_F(TimestampTest, MonthIndexOfLineEndingInsideTheMonthIsJanuary) {
  EXPECT_EQ(month_index("+ 10 De"), 0);
  EXPECT_EQ(month_index("+ 10 "), 0);
  EXPECT_EQ(month_index(""), 0);
}

TEST_F(TimestampTest, TwoDigitsReadsLikeFormattedInputSkippingOnlySpacesAndTabs) {
  struct Case {
    std::string text;
    int value;
  };
  const std::vector<Case> cases = {
      {"05", 5},  {" 5", 5},   {"5 ", 5},  {"12", 12}, {"99", 99}, {"ab", 0},  {"5x", 5},
      {"x5", 0},  {"\t5", 5},  {"\n5", 0}, {"\v5", 0}, {"\r5", 0}, {"-5", -5}, {"+5", 5},
      {"- ", 0},  {" -", 0},   {"--", 0},  {"+-", 0},  {"\t-", 0}, {"-\t", 0}, {"  ", 0},
      {" \t", 0}, {"\t\t", 0}, {"5-", 5},  {"0-", 0},  {" +", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(two_digits("ab" + c.text + "cd", 2), c.value);
  }
}

TEST_F(TimestampTest, TwoDigitsPastTheEndOfTheLineReadsNothing) {
  EXPECT_EQ(two_digits("x7", 1), 7);
  EXPECT_EQ(two_digits("x", 1), 0);
  EXPECT_EQ(two_digits("", 0), 0);
  EXPECT_EQ(two_digits(" ", 0), 0);
}

TEST_F(TimestampTest, StampsAreGivenTheYearOfTheStartUnlessMoreThan120DaysAhead) {
  struct Case {
    const char* stamp;
    time_t expected;
  };
  const std::vector<Case> cases = {
      // The start itself and times around it.
      {"10 Jan 12:00:00", kStartUtc},
      {"10 Jan 11:59:59", kStartUtc - 1},
      {"01 Jan 00:00:00", kJan1st2026},
      // 28 December lies far ahead in 2026: it is last year's.
      {"28 Dec 12:00:00", utc(kJan1st2025, 361, 12)},
      {"31 Dec 23:59:59", utc(kJan1st2025, 364, 23, 59, 59)},
      // 15 March is about two months ahead: it stays.
      {"15 Mar 12:00:00", utc(kJan1st2026, 31 + 28 + 14, 12)},
      // Exactly 120 days after the start stays; one second later is last year's.
      {"10 May 12:00:00", kStartUtc + k120Days},
      {"10 May 12:00:01", utc(kJan1st2025, 31 + 28 + 31 + 30 + 9, 12, 0, 1)},
      {"10 May 11:59:59", kStartUtc + k120Days - 1},
      // A stamp written before the twelve-month span is dated a year too late.
      {"11 May 00:00:00", utc(kJan1st2025, 31 + 28 + 31 + 30 + 10, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(log_time(line_with(c.stamp), kStartUtc), c.expected);
  }
}

TEST_F(TimestampTest, SpaceInTheDayColumnsReadsAsLeadingZero) {
  EXPECT_EQ(log_time(line_with(" 5 Jan 08:00:00"), kStartUtc), utc(kJan1st2026, 4, 8));
  EXPECT_EQ(log_time(line_with(" 5 Jan 08:00:00"), kStartUtc),
            log_time(line_with("05 Jan 08:00:00"), kStartUtc));
  // A digit followed by a space is that digit.
  EXPECT_EQ(log_time(line_with("5  Jan 08:00:00"), kStartUtc), utc(kJan1st2026, 4, 8));
}

TEST_F(TimestampTest, UnknownOrMiscasedMonthIsJanuary) {
  for (const char* stamp : {"05 JAN 08:00:00", "05 Foo 08:00:00", "05 mar 08:00:00"}) {
    SCOPED_TRACE(stamp);
    EXPECT_EQ(log_time(line_with(stamp), kStartUtc), utc(kJan1st2026, 4, 8));
  }
}

TEST_F(TimestampTest, OutOfRangeFieldsAreCarriedIntoTheNextUnit) {
  struct Case {
    const char* stamp;
    time_t expected;
  };
  const std::vector<Case> cases = {
      // Day 0 of April is 31 March.
      {"00 Apr 12:00:00", utc(kJan1st2026, 31 + 28 + 30, 12)},
      // Day 31 of April is 1 May.
      {"31 Apr 12:00:00", utc(kJan1st2026, 31 + 28 + 31 + 30, 12)},
      // 29 February of the common year 2026 is 1 March, and stays in 2026.
      {"29 Feb 12:00:00", utc(kJan1st2026, 31 + 28, 12)},
      // Day 0 of January is 31 December of the year before; it is not moved again.
      {"00 Jan 12:00:00", utc(kJan1st2025, 364, 12)},
      // Hour 24 and minute 60 roll into the next day and hour.
      {"03 Jan 24:00:00", utc(kJan1st2026, 3, 0)},
      {"03 Jan 10:60:60", utc(kJan1st2026, 2, 11, 1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(log_time(line_with(c.stamp), kStartUtc), c.expected);
  }
}

TEST_F(TimestampTest, NumberFieldsTakeWhateverTwoDigitsMakesOfThem) {
  // Letters in the hour give 0; a sign in the seconds is taken.
  EXPECT_EQ(log_time(line_with("05 Jan xx:30:00"), kStartUtc), utc(kJan1st2026, 4, 0, 30));
  EXPECT_EQ(log_time(line_with("05 Jan 08:30:-5"), kStartUtc), utc(kJan1st2026, 4, 8, 29, 55));
  EXPECT_EQ(log_time(line_with("05 Jan \t8:30:00"), kStartUtc), utc(kJan1st2026, 4, 8, 30));
}

TEST_F(TimestampTest, MalformedStampGivesZero) {
  const std::vector<std::string> lines = {
      "+ 10:Jan 12:00:00 SQSH x",  // colon in column 4
      "+ 10 Jan-12:00:00 SQSH x",  // no space in column 8
      "+ 10 Jan 12.00:00 SQSH x",  // column 11 not ':'
      "+ 10 Jan 12:00.00 SQSH x",  // column 14 not ':'
      "+ 10 Jan 12:00:",           // 15 characters
      "",
      "+ 10  Jan 12:00:00 SQSH x",  // everything one column late
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(log_time(line, kStartUtc), 0);
  }
}

TEST_F(TimestampTest, SixteenCharactersAreEnoughForAStamp) {
  // The seconds' second digit lies past the end and reads as nothing.
  EXPECT_EQ(log_time("+ 10 Jan 12:00:3", kStartUtc), kStartUtc + 3);
}

TEST_F(TimestampTest, EachCallStartsAfreshFromTheStartTime) {
  // The year of an earlier line never leaks into a later one.
  EXPECT_EQ(log_time(line_with("28 Dec 12:00:00"), kStartUtc), utc(kJan1st2025, 361, 12));
  EXPECT_EQ(log_time(line_with("15 Mar 12:00:00"), kStartUtc), utc(kJan1st2026, 73, 12));
  EXPECT_EQ(log_time(line_with("28 Dec 12:00:00"), kStartUtc), utc(kJan1st2025, 361, 12));
}

// Central European time: UTC+1, summer time UTC+2 from the last Sunday of March (29 March
// 2026) to the last Sunday of October.
constexpr const char* kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
// 10 January 2026, 12:00:00 CET (standard time), i.e. 11:00:00 UTC.
constexpr time_t kStartCet = utc(kJan1st2026, 9, 11);

TEST_F(TimestampTest, WinterStartReadsSummerStampsAsStandardTime) {
  use_zone(kCet);
  struct Case {
    const char* stamp;
    time_t expected;
  };
  const std::vector<Case> cases = {
      {"10 Jan 12:00:00", kStartCet},
      {"15 Jan 12:00:00", utc(kJan1st2026, 14, 11)},
      // 15 April is in summer time; read as standard time, 12:00 is 11:00 UTC (the wall clock
      // meant 10:00 UTC).
      {"15 Apr 12:00:00", utc(kJan1st2026, 31 + 28 + 31 + 14, 11)},
      // Last year's 28 December, standard time.
      {"28 Dec 12:00:00", utc(kJan1st2025, 361, 11)},
      // The 120-day limit is counted in seconds from the start: 10 May 12:00:00 read as
      // standard time is exactly 120 days later and stays ...
      {"10 May 12:00:00", kStartCet + k120Days},
      // ... and one second more moves to last year (11:00:01 UTC on 10 May 2025).
      {"10 May 12:00:01", utc(kJan1st2025, 31 + 28 + 31 + 30 + 9, 11, 0, 1)},
      // 15 July lies beyond the limit: last year's, one hour off its summer wall clock.
      {"15 Jul 12:00:00", utc(kJan1st2025, 31 + 28 + 31 + 30 + 31 + 30 + 14, 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(log_time(line_with(c.stamp), kStartCet), c.expected);
  }
}

TEST_F(TimestampTest, SummerStartReadsWinterStampsAsSummerTime) {
  use_zone(kCet);
  // 10 July 2026, 12:00:00 CEST, i.e. 10:00:00 UTC.
  const time_t start = utc(kJan1st2026, 31 + 28 + 31 + 30 + 31 + 30 + 9, 10);
  // 15 January read as summer time: 12:00 is 10:00 UTC (the wall clock meant 11:00 UTC).
  EXPECT_EQ(log_time(line_with("15 Jan 12:00:00"), start), utc(kJan1st2026, 14, 10));
  EXPECT_EQ(log_time(line_with("10 Jul 12:00:00"), start), start);
}

// The remembering clock of a run gives what log_time gives, also where what it remembered
// from the line before does not apply.
TEST_F(TimestampTest, RememberingClockHandlesAnHourThatStraddlesThe120DayLimit) {
  // Start at 12:30:00 on 10 January: the limit falls at 12:30:00 on 10 May.
  const time_t start = kStartUtc + 1800;
  const time_t limit = start + k120Days;
  const time_t may10th2025 = utc(kJan1st2025, 31 + 28 + 31 + 30 + 9, 0);
  struct Case {
    const char* stamp;
    time_t expected;
  };
  const std::vector<Case> in_order = {
      {"10 May 12:00:00", limit - 1800},
      {"10 May 12:29:59", limit - 1},
      {"10 May 12:30:00", limit},
      {"10 May 12:30:01", may10th2025 + 12 * kHour + 1801},
      {"10 May 12:59:59", may10th2025 + 12 * kHour + 3599},
      {"10 May 12:30:00", limit},
      {"10 May 13:00:00", may10th2025 + 13 * kHour},
      {"10 May 11:59:59", limit - 1801},
  };
  StampClock clock;
  for (const Case& c : in_order) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(clock.time_of(line_with(c.stamp), start), c.expected);
  }
  StampClock backwards;
  for (auto it = in_order.rbegin(); it != in_order.rend(); ++it) {
    SCOPED_TRACE(it->stamp);
    EXPECT_EQ(backwards.time_of(line_with(it->stamp), start), it->expected);
  }
}

TEST_F(TimestampTest, RememberingClockTellsShortAndMalformedStampsApart) {
  struct Case {
    std::string line;
    time_t expected;
  };
  const std::vector<Case> cases = {
      {"+ 10 Jan 12:00:3", kStartUtc + 3},
      {"+ 10 Jan 12:00:", 0},
      {"+ 10 Jan 12:00:3x", kStartUtc + 3},
      {"+ 10 Jan 12:00:30 SQSH", kStartUtc + 30},
      {"+ 10 Jan 12.00:30 SQSH", 0},
      {"+ 10 Jan 12:00:30 SQSH", kStartUtc + 30},
      {"+ 10 Jan 12:00:3", kStartUtc + 3},
      {"+ 10 Jan 12:00:", 0},
      {"+ 10 Jan 12:00:60 SQSH", kStartUtc + 60},
      {"+ 10 Jan 12:61:00 SQSH", kStartUtc + 61 * 60},
      {"+ 10 Jan 12: 1: 2 SQSH", kStartUtc + 62},
      {"+ 10 Jan 12:01:02 SQSH", kStartUtc + 62},
      {"+ 10 Jan 24:00:00 SQSH", kStartUtc + 12 * kHour},
      {"+ 11 Jan 00:00:00 SQSH", kStartUtc + 12 * kHour},
      {"+ 10 JAN 12:00:01 SQSH", kStartUtc + 1},
      {"+ 10 Feb 12:00:01 SQSH", kStartUtc + 31 * kDay + 1},
  };
  StampClock clock;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clock.time_of(c.line, kStartUtc), c.expected);
  }
}

TEST_F(TimestampTest, RememberingClockKeepsTheDaylightSavingFlagOfTheStart) {
  use_zone(kCet);
  StampClock clock;
  // The same hour in winter and in summer, and a day of the change to summer time: all read
  // as standard time, as the start is in winter.
  const time_t mar29th = utc(kJan1st2026, 31 + 28 + 28, 0);
  EXPECT_EQ(clock.time_of(line_with("15 Apr 12:00:00"), kStartCet),
            utc(kJan1st2026, 31 + 28 + 31 + 14, 11));
  EXPECT_EQ(clock.time_of(line_with("15 Apr 12:30:00"), kStartCet),
            utc(kJan1st2026, 31 + 28 + 31 + 14, 11, 30));
  EXPECT_EQ(clock.time_of(line_with("29 Mar 01:59:59"), kStartCet), mar29th + 59 * 60 + 59);
  EXPECT_EQ(clock.time_of(line_with("29 Mar 02:30:00"), kStartCet), mar29th + kHour + 30 * 60);
  EXPECT_EQ(clock.time_of(line_with("29 Mar 03:00:00"), kStartCet), mar29th + 2 * kHour);
  EXPECT_EQ(clock.time_of(line_with("15 Jan 12:00:00"), kStartCet), utc(kJan1st2026, 14, 11));
}

// Rio Branco put its clocks back from -04 to -05 at midnight starting 10 November 2013, with
// no daylight-saving flag on either side: 23:30 of 9 November happened at 03:30 and at 04:30
// UTC. mktime picks one by its guess of the offset, which it keeps from the conversion before;
// log_time must give the same reading whatever came before.
TEST_F(TimestampTest, RepeatedHourIsReadAlikeWhateverWasConvertedBefore) {
  const char* zone = "/usr/share/zoneinfo/America/Rio_Branco";
  ASSERT_EQ(access(zone, R_OK), 0) << "the time-zone database lacks " << zone;
  use_zone((std::string(":") + zone).c_str());
  constexpr time_t nov10th2013 = 1384041600;         // 2013-11-10 00:00:00 UTC
  constexpr time_t start = nov10th2013 + 10 * kDay;  // 20 November, 19:00 in Rio Branco
  const std::string repeated = line_with("09 Nov 23:30:00");
  const time_t after_summer = log_time(repeated, start);
  EXPECT_TRUE(after_summer == nov10th2013 + 3 * kHour + 1800 ||
              after_summer == nov10th2013 + 4 * kHour + 1800)
      << after_summer;
  for (const char* before : {"01 Nov 12:00:00", "15 Nov 12:00:00", "09 Nov 23:10:00"}) {
    SCOPED_TRACE(before);
    log_time(line_with(before), start);
    EXPECT_EQ(log_time(repeated, start), after_summer);
  }
}

}  // namespace
}  // namespace logsum
