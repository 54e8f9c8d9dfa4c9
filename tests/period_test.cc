// WHEN of --since/--until: each form names the start of a local day, week or month, counted on
// the calendar, so days of 23 and 25 hours and clocks that skip or repeat midnight count right.
// The zones are the system's (tzdata); the expected instants are worked out from their rules.
#include "export/period.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace logsum {
namespace {

constexpr time_t kDay = 86400;

// The calendar time of "YYYY-MM-DD HH:MM" read as UTC.
time_t utc(const char* text) {
  struct tm tm = {};
  int consumed = 0;
  if (std::sscanf(text, "%d-%d-%d %d:%d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &consumed) != 5 ||
      text[consumed] != '\0') {
    ADD_FAILURE() << "bad time in the test: " << text;
    return 0;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return timegm(&tm);
}

// Sets TZ for the life of the object and puts back what was there before.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

struct Case {
  const char* tz;
  const char* now;   // UTC; only the relative forms look at it
  const char* when;  // the text parsed
  const char* want;  // UTC
};

void check(const Case& c) {
  SCOPED_TRACE(std::string(c.tz) + ", now " + c.now + " UTC: \"" + c.when + "\"");
  ZoneScope zone(c.tz);
  time_t got = -1;
  ASSERT_TRUE(parse_when(c.when, utc(c.now), got));
  EXPECT_EQ(got, utc(c.want)) << "off by " << (got - utc(c.want)) << " s";
}

TEST(ParseWhen, DatesNameLocalMidnightAndTimesTheLocalTime) {
  const Case cases[] = {
      {"UTC", "2024-03-14 15:20", "2024-02-29", "2024-02-29 00:00"},
      {"UTC", "2024-03-14 15:20", "2023-12-31 23:59", "2023-12-31 23:59"},
      {"UTC", "2024-03-14 15:20", "1970-01-01", "1970-01-01 00:00"},
      {"UTC", "2024-03-14 15:20", "1969-12-31 23:00", "1969-12-31 23:00"},
      {"UTC", "2024-03-14 15:20", "2000-02-29 00:01", "2000-02-29 00:01"},
      {"UTC", "2024-03-14 15:20", "9999-12-31 23:59", "9999-12-31 23:59"},
      // An absolute form does not depend on "now".
      {"UTC", "1990-06-01 00:00", "2024-02-29", "2024-02-29 00:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-01-15", "2024-01-14 23:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01 12:34", "2024-07-01 10:34"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-03-31", "2024-03-30 23:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-03-31 01:59", "2024-03-31 00:59"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-03-31 03:00", "2024-03-31 01:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-04-01", "2024-03-31 22:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27", "2024-10-26 22:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27 01:59", "2024-10-26 23:59"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27 03:00", "2024-10-27 02:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-28", "2024-10-27 23:00"},
  };
  for (const Case& c : cases) check(c);
}

// A reading the clock skips names the moment it jumps; one it shows twice, the first time.
// The forms the JSON output writes its times in, so that a time read there can be given back.
// Without an offset they are local times; with one, the instant itself, whatever the zone.
TEST(ParseWhen, IsoFormsAsTheJsonWritesThem) {
  const Case cases[] = {
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01T12:34", "2024-07-01 10:34"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01T12:34:00", "2024-07-01 10:34"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01 12:34:00", "2024-07-01 10:34"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01T12:34:00+02:00", "2024-07-01 10:34"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01T12:34+05:30", "2024-07-01 07:04"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-07-01T12:34:00Z", "2024-07-01 12:34"},
      {"UTC", "2024-03-14 15:20", "2024-07-01T12:34-0330", "2024-07-01 16:04"},
      {"UTC", "2024-03-14 15:20", "2024-07-01T12:34-03", "2024-07-01 15:34"},
      {"UTC", "2024-03-14 15:20", "1970-01-01T00:00:00Z", "1970-01-01 00:00"},
      // 02:30 shows twice on 27 October in Berlin: the offset says which.
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27T02:30:00+02:00", "2024-10-27 00:30"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27T02:30:00+01:00", "2024-10-27 01:30"},
      // Without it, the first of the two.
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27T02:30", "2024-10-27 00:30"},
  };
  for (const Case& c : cases) check(c);
  ZoneScope zone("Europe/Berlin");
  time_t got = 0;
  ASSERT_TRUE(parse_when("2024-07-01T12:34:56+02:00", 0, got));
  EXPECT_EQ(got, utc("2024-07-01 10:34") + 56);
  ASSERT_TRUE(parse_when("2024-07-01 12:34:56", 0, got));
  EXPECT_EQ(got, utc("2024-07-01 10:34") + 56);
}

TEST(ParseWhen, SkippedAndRepeatedReadingsNameTheFirstInstantShowingThemOrLater) {
  const Case cases[] = {
      // Berlin puts the clock from 02:00 to 03:00 on 31 March 2024 (01:00 UTC) and back from
      // 03:00 to 02:00 on 27 October 2024 (01:00 UTC).
      {"Europe/Berlin", "2024-03-14 15:20", "2024-03-31 02:00", "2024-03-31 01:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-03-31 02:30", "2024-03-31 01:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27 02:00", "2024-10-27 00:00"},
      {"Europe/Berlin", "2024-03-14 15:20", "2024-10-27 02:30", "2024-10-27 00:30"},
      // Sao Paulo skipped midnight on 4 November 2018 (00:00 -03 became 01:00 -02 at 03:00 UTC)
      // and showed 23:00-24:00 twice on 16 February 2019 (-02, then -03 from 02:00 UTC).
      {"America/Sao_Paulo", "2018-11-01 12:00", "2018-11-03", "2018-11-03 03:00"},
      {"America/Sao_Paulo", "2018-11-01 12:00", "2018-11-04", "2018-11-04 03:00"},
      {"America/Sao_Paulo", "2018-11-01 12:00", "2018-11-04 00:59", "2018-11-04 03:00"},
      {"America/Sao_Paulo", "2018-11-01 12:00", "2018-11-04 01:00", "2018-11-04 03:00"},
      {"America/Sao_Paulo", "2018-11-01 12:00", "2018-11-05", "2018-11-05 02:00"},
      {"America/Sao_Paulo", "2019-02-20 12:00", "2019-02-16 23:30", "2019-02-17 01:30"},
      {"America/Sao_Paulo", "2019-02-20 12:00", "2019-02-17", "2019-02-17 03:00"},
      {"America/Sao_Paulo", "2018-11-04 14:00", "today", "2018-11-04 03:00"},
      {"America/Sao_Paulo", "2018-11-05 14:00", "yesterday", "2018-11-04 03:00"},
      {"America/Sao_Paulo", "2018-11-07 14:00", "-3d", "2018-11-04 03:00"},
      // Beirut skips midnight in spring (+02 to +03 at 22:00 UTC) and shows 23:00-24:00 of the
      // Saturday twice in autumn (+03, then +02 from 21:00 UTC).
      {"Asia/Beirut", "2024-03-31 09:00", "today", "2024-03-30 22:00"},
      {"Asia/Beirut", "2024-03-31 09:00", "yesterday", "2024-03-29 22:00"},
      {"Asia/Beirut", "2024-04-01 09:00", "-1d", "2024-03-30 22:00"},
      {"Asia/Beirut", "2024-04-01 09:00", "this-week", "2024-03-31 21:00"},
      {"Asia/Beirut", "2024-04-01 09:00", "last-week", "2024-03-24 22:00"},
      {"Asia/Beirut", "2024-03-14 09:00", "2024-03-31", "2024-03-30 22:00"},
      {"Asia/Beirut", "2024-03-14 09:00", "2024-10-26 23:30", "2024-10-26 20:30"},
      {"Asia/Beirut", "2024-03-14 09:00", "2024-10-27", "2024-10-26 22:00"},
      // Havana skips midnight in March (-05 to -04 at 05:00 UTC) and shows midnight twice in
      // November (-04, then -05 from 05:00 UTC): the day begins at the first.
      {"America/Havana", "2023-03-01 12:00", "2023-03-12", "2023-03-12 05:00"},
      {"America/Havana", "2023-03-01 12:00", "2023-11-05", "2023-11-05 04:00"},
      {"America/Havana", "2023-11-05 17:00", "today", "2023-11-05 04:00"},
      {"America/Havana", "2023-11-06 17:00", "yesterday", "2023-11-05 04:00"},
      {"America/Havana", "2023-11-05 17:00", "this-week", "2023-10-30 04:00"},
      {"America/Havana", "2023-11-05 17:00", "this-month", "2023-11-01 04:00"},
      // Samoa went from -10 to +14 at 10:00 UTC on 30 December 2011, a day it never had: the
      // day and any time in it name the first instant after it.
      {"Pacific/Apia", "2011-12-01 12:00", "2011-12-30", "2011-12-30 10:00"},
      {"Pacific/Apia", "2011-12-01 12:00", "2011-12-30 12:00", "2011-12-30 10:00"},
      {"Pacific/Apia", "2011-12-01 12:00", "2011-12-31", "2011-12-30 10:00"},
      {"Pacific/Apia", "2011-12-01 12:00", "2012-01-01", "2011-12-31 10:00"},
      {"Pacific/Apia", "2011-12-30 22:00", "yesterday", "2011-12-30 10:00"},
      {"Pacific/Apia", "2011-12-30 22:00", "-2d", "2011-12-29 10:00"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ParseWhen, RelativeFormsCountFromTheLocalDateOfNow) {
  const Case cases[] = {
      // Thursday 14 March 2024, in a leap year.
      {"UTC", "2024-03-14 15:20", "today", "2024-03-14 00:00"},
      {"UTC", "2024-03-14 15:20", "yesterday", "2024-03-13 00:00"},
      {"UTC", "2024-03-14 15:20", "this-week", "2024-03-11 00:00"},
      {"UTC", "2024-03-14 15:20", "last-week", "2024-03-04 00:00"},
      {"UTC", "2024-03-14 15:20", "this-month", "2024-03-01 00:00"},
      {"UTC", "2024-03-14 15:20", "last-month", "2024-02-01 00:00"},
      {"UTC", "2024-03-14 15:20", "-0d", "2024-03-14 00:00"},
      {"UTC", "2024-03-14 15:20", "-1d", "2024-03-13 00:00"},
      {"UTC", "2024-03-14 15:20", "-007d", "2024-03-07 00:00"},
      {"UTC", "2024-03-14 15:20", "-14d", "2024-02-29 00:00"},
      {"UTC", "2024-03-14 15:20", "-0w", "2024-03-11 00:00"},
      {"UTC", "2024-03-14 15:20", "-1w", "2024-03-04 00:00"},
      {"UTC", "2024-03-14 15:20", "-2w", "2024-02-26 00:00"},
      {"UTC", "2024-03-14 15:20", "-52w", "2023-03-13 00:00"},
      // Wednesday 3 January: the week, the month and days before reach into last year.
      {"UTC", "2024-01-03 08:00", "this-week", "2024-01-01 00:00"},
      {"UTC", "2024-01-03 08:00", "last-week", "2023-12-25 00:00"},
      {"UTC", "2024-01-03 08:00", "this-month", "2024-01-01 00:00"},
      {"UTC", "2024-01-03 08:00", "last-month", "2023-12-01 00:00"},
      {"UTC", "2024-01-03 08:00", "-3d", "2023-12-31 00:00"},
      // A Sunday belongs to the week that began six days before.
      {"UTC", "2024-03-17 23:59", "today", "2024-03-17 00:00"},
      {"UTC", "2024-03-17 23:59", "this-week", "2024-03-11 00:00"},
      {"UTC", "2024-03-17 23:59", "last-week", "2024-03-04 00:00"},
      // At the first instant of a Monday, this week begins now.
      {"UTC", "2024-03-11 00:00", "this-week", "2024-03-11 00:00"},
      {"UTC", "2024-03-11 00:00", "today", "2024-03-11 00:00"},
      {"UTC", "2024-03-11 00:00", "yesterday", "2024-03-10 00:00"},
      // Last month of the 31st of a month is the 1st of the month before, whatever its length.
      {"UTC", "2023-03-31 12:00", "last-month", "2023-02-01 00:00"},
      // In Berlin the date is already the next one at 23:30 UTC.
      {"Europe/Berlin", "2024-02-29 23:30", "today", "2024-02-29 23:00"},
      {"Europe/Berlin", "2024-02-29 23:30", "this-month", "2024-02-29 23:00"},
      {"Europe/Berlin", "2024-02-29 23:30", "last-month", "2024-01-31 23:00"},
      {"Europe/Berlin", "2024-02-29 22:30", "this-month", "2024-01-31 23:00"},
  };
  for (const Case& c : cases) check(c);
}

// Berlin's clock goes forward on Sunday 31 March 2024 (a day of 23 hours) and back on Sunday
// 27 October 2024 (25 hours), both at 01:00 UTC. CET is UTC+1, CEST UTC+2.
TEST(ParseWhen, RelativeFormsCountCalendarDaysAcrossDaylightSavingChanges) {
  const char* const kBerlin = "Europe/Berlin";
  const Case cases[] = {
      // Sunday 31 March, 12:00 CEST: the day and the week began in winter time.
      {kBerlin, "2024-03-31 10:00", "today", "2024-03-30 23:00"},
      {kBerlin, "2024-03-31 10:00", "yesterday", "2024-03-29 23:00"},
      {kBerlin, "2024-03-31 10:00", "-1d", "2024-03-29 23:00"},
      {kBerlin, "2024-03-31 10:00", "this-week", "2024-03-24 23:00"},
      {kBerlin, "2024-03-31 10:00", "last-week", "2024-03-17 23:00"},
      {kBerlin, "2024-03-31 10:00", "this-month", "2024-02-29 23:00"},
      {kBerlin, "2024-03-31 10:00", "last-month", "2024-01-31 23:00"},
      // Monday 1 April, 00:30 CEST: 24 hours before is 30 March 23:30 CET, a day too early.
      {kBerlin, "2024-03-31 22:30", "today", "2024-03-31 22:00"},
      {kBerlin, "2024-03-31 22:30", "yesterday", "2024-03-30 23:00"},
      {kBerlin, "2024-03-31 22:30", "-1d", "2024-03-30 23:00"},
      {kBerlin, "2024-03-31 22:30", "-2d", "2024-03-29 23:00"},
      {kBerlin, "2024-03-31 22:30", "this-week", "2024-03-31 22:00"},
      {kBerlin, "2024-03-31 22:30", "last-week", "2024-03-24 23:00"},
      {kBerlin, "2024-03-31 22:30", "-1w", "2024-03-24 23:00"},
      {kBerlin, "2024-03-31 22:30", "this-month", "2024-03-31 22:00"},
      {kBerlin, "2024-03-31 22:30", "last-month", "2024-02-29 23:00"},
      // Wednesday 3 April, 12:00 CEST.
      {kBerlin, "2024-04-03 10:00", "this-week", "2024-03-31 22:00"},
      {kBerlin, "2024-04-03 10:00", "last-week", "2024-03-24 23:00"},
      {kBerlin, "2024-04-03 10:00", "-2w", "2024-03-17 23:00"},
      {kBerlin, "2024-04-03 10:00", "-3d", "2024-03-30 23:00"},
      {kBerlin, "2024-04-03 10:00", "-4d", "2024-03-29 23:00"},
      // Sunday 27 October: at 12:00 CET, and in the hour shown twice, at 02:30 CEST and CET.
      {kBerlin, "2024-10-27 11:00", "today", "2024-10-26 22:00"},
      {kBerlin, "2024-10-27 11:00", "yesterday", "2024-10-25 22:00"},
      {kBerlin, "2024-10-27 11:00", "this-week", "2024-10-20 22:00"},
      {kBerlin, "2024-10-27 00:30", "today", "2024-10-26 22:00"},
      {kBerlin, "2024-10-27 01:30", "today", "2024-10-26 22:00"},
      {kBerlin, "2024-10-27 01:30", "-1d", "2024-10-25 22:00"},
      // Monday 28 October, 00:30 CET.
      {kBerlin, "2024-10-27 23:30", "today", "2024-10-27 23:00"},
      {kBerlin, "2024-10-27 23:30", "yesterday", "2024-10-26 22:00"},
      {kBerlin, "2024-10-27 23:30", "-1d", "2024-10-26 22:00"},
      {kBerlin, "2024-10-27 23:30", "this-week", "2024-10-27 23:00"},
      {kBerlin, "2024-10-27 23:30", "last-week", "2024-10-20 22:00"},
      // Friday 1 November, 12:00 CET.
      {kBerlin, "2024-11-01 11:00", "this-month", "2024-10-31 23:00"},
      {kBerlin, "2024-11-01 11:00", "last-month", "2024-09-30 22:00"},
      {kBerlin, "2024-11-01 11:00", "this-week", "2024-10-27 23:00"},
      {kBerlin, "2024-11-01 11:00", "-1w", "2024-10-20 22:00"},
      {kBerlin, "2024-11-01 11:00", "-5d", "2024-10-26 22:00"},
      {kBerlin, "2024-11-01 11:00", "-6d", "2024-10-25 22:00"},
  };
  for (const Case& c : cases) check(c);
}

TEST(ParseWhen, CountsGoUpTo100000) {
  ZoneScope zone("UTC");
  const time_t now = utc("2024-03-14 15:20");
  time_t got = 0;
  ASSERT_TRUE(parse_when("-100000d", now, got));
  EXPECT_EQ(got, utc("2024-03-14 00:00") - 100000 * kDay);
  ASSERT_TRUE(parse_when("-100000w", now, got));
  EXPECT_EQ(got, utc("2024-03-11 00:00") - 700000 * kDay);
  ASSERT_TRUE(parse_when("-0100000d", now, got));
  EXPECT_EQ(got, utc("2024-03-14 00:00") - 100000 * kDay);
}

TEST(ParseWhen, RejectsAnythingElseAndLeavesTheResultAlone) {
  ZoneScope zone("Europe/Berlin");
  const time_t now = utc("2024-03-14 15:20");
  const std::string_view bad[] = {
      "",
      // Days and fields a calendar does not have.
      "2023-02-29",
      "2023-02-30",
      "2024-02-30",
      "1900-02-29",
      "2024-04-31",
      "2024-13-01",
      "2024-00-10",
      "2024-01-00",
      "2024-01-32",
      "2024-01-05 24:00",
      "2024-01-05 12:60",
      "2024-01-05 99:99",
      // Other spellings of dates and times.
      "2024-1-5",
      "24-01-05",
      "2024/01/05",
      "20240105",
      // ISO 8601 forms cut short or out of range.
      "2024-01-05T",
      "2024-01-05T12",
      "2024-01-05T12:00:5",
      "2024-01-05T12:00:60",
      "2024-01-05t12:00",
      "2024-01-05Z",
      "2024-01-05T12:00 Z",
      "2024-01-05T12:00z",
      "2024-01-05T12:00+2",
      "2024-01-05T12:00+24:00",
      "2024-01-05T12:00+01:60",
      "2024-01-05T12:00+01:",
      "2024-01-05T12:00+0100:",
      "2024-01-05T12:00:00.5Z",
      "2024-01-05 1:00",
      "2024-01-05  12:00",
      "2024-01-05 ",
      " 2024-01-05",
      "2024-01-05 12",
      "2024-01-05 12:0",
      "+2024-01-05",
      "2024-01-0x",
      "2024-01-05 12:3x",
      std::string_view("2024-01-05\0", 11),
      // Other words and spellings of them.
      "Today",
      "TODAY",
      "tomorrow",
      "now",
      "today ",
      " today",
      "this week",
      "thisweek",
      "this_month",
      "next-week",
      "last-year",
      "-1y",
      "-1D",
      "-1W",
      "-d",
      "-w",
      "-5",
      "5d",
      "+5d",
      "--5d",
      "-5dd",
      "- 5d",
      "-5 d",
      "-1.5d",
      "-x1d",
      std::string_view("today\0", 6),
      // Counts above 100000.
      "-100001d",
      "-100001w",
      "-999999999999999999999999d",
  };
  for (std::string_view text : bad) {
    SCOPED_TRACE("\"" + std::string(text) + "\"");
    time_t out = 12345;
    EXPECT_FALSE(parse_when(text, now, out));
    EXPECT_EQ(out, 12345);
  }
}

TEST(ParseWhen, RelativeFormsFailWhenNowHasNoLocalTime) {
  ZoneScope zone("UTC");
  time_t out = 12345;
  // Far beyond any year localtime_r can hold in an int.
  EXPECT_FALSE(parse_when("today", static_cast<time_t>(1) << 62, out));
  EXPECT_EQ(out, 12345);
}

TEST(ParseWhen, FormsListedForErrorMessagesIncludeEveryWord) {
  const std::string forms = kWhenForms;
  for (const char* word :
       {"YYYY-MM-DD", "\"YYYY-MM-DD HH:MM\"", "YYYY-MM-DDTHH:MM", "today", "yesterday", "this-week",
        "last-week", "this-month", "last-month", "-Nd", "-Nw"}) {
    EXPECT_NE(forms.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace logsum
