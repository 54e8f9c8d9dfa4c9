// The helpers all three export formats share: log text as UTF-8 and times in ISO 8601.
#include "export/render.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "test_util.h"

namespace logsum {
namespace {

// The text is kept as it is only if all of it is valid UTF-8. Otherwise each byte from 0x80 up
// becomes two: 0xE9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) = 0xA9.
TEST(LogTextToUtf8, KeepsUtf8AndReadsAnythingElseAsLatin1) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The control byte case passes its length, 4, because a string built from the bare literal would
  // end at the NUL.
  const Case cases[] = {
      {"ascii", "OS2USER", "OS2USER"},
      {"empty", "", ""},
      {"two-byte sequence kept", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"three- and four-byte sequences kept", "\xE2\x82\xAC \xF0\x9F\x93\xA8",
       "\xE2\x82\xAC \xF0\x9F\x93\xA8"},
      {"Latin-1 byte", "caf\xE9", "caf\xC3\xA9"},
      {"code page 437 bytes", "\x80\x9A\xFF", "\xC2\x80\xC2\x9A\xC3\xBF"},
      // One byte that is not UTF-8 makes the whole text Latin-1, the valid-looking pair too.
      {"mixed", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
      {"overlong slash", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"overlong three-byte", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
      {"sequence cut short at the end", "ab\xE2\x82", "ab\xC3\xA2\xC2\x82"},
      {"continuation byte alone", "\xA9x", "\xC2\xA9x"},
      {"control bytes stay", std::string("a\0b\x1b", 4), std::string("a\0b\x1b", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(log_text_to_utf8(c.in), c.out) << c.name;
  }
}

TEST(LogTextToUtf8, EightBitNamesThatDifferStayApart) {
  // Two area tags that differ only in a code page byte, as a German and a Russian echo might.
  EXPECT_NE(log_text_to_utf8("R\x84TSEL"), log_text_to_utf8("R\x94TSEL"));
  // Both lead with 0xC3; the second bytes, 0xA9 and 0x89, keep them apart.
  EXPECT_NE(log_text_to_utf8("\xE9"), log_text_to_utf8("\xC9"));
}

class IsoTimeTest : public ::testing::Test {
 protected:
  // zone() changes TZ for the whole process; TearDown runs after a failed assertion too.
  void TearDown() override { testing::pin_clock(); }
  static void zone(const char* tz) {
    // The 1 overwrites a TZ already set, without which a loop over zones would stay in its first.
    // tzset() then makes the C library read the new value.
    setenv("TZ", tz, 1);
    tzset();
  }
};

// 2026-01-20 12:00:00 UTC and 2026-07-20 12:00:00 UTC.
constexpr time_t kWinter = 1768910400;
constexpr time_t kSummer = 1784548800;

TEST_F(IsoTimeTest, LocalTimeWithTheOffsetOfItsZone) {
  struct Case {
    const char* tz;
    time_t time;
    const char* iso;
  };
  // POSIX TZ offsets count west of Greenwich as positive, the reverse of ISO 8601: "<-0330>3:30"
  // turns 12:00 UTC into 08:30-03:30.
  const Case cases[] = {
      {"UTC0", kWinter, "2026-01-20T12:00:00+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, "2026-01-20T13:00:00+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, "2026-07-20T14:00:00+02:00"},
      {"<-0330>3:30", kWinter, "2026-01-20T08:30:00-03:30"},
      {"<+0545>-5:45", kWinter, "2026-01-20T17:45:00+05:45"},
      {"UTC0", 0, "1970-01-01T00:00:00+00:00"},
      {"UTC0", kWinter - 12 * 3600 - 1, "2026-01-19T23:59:59+00:00"},
  };
  for (const Case& c : cases) {
    zone(c.tz);
    EXPECT_EQ(iso_local_time(c.time), c.iso) << c.tz << " " << c.time;
  }
}

// The zone is 17 minutes 30 seconds east, which an offset of hours and minutes can't express, so
// the time is expected in UTC with a Z.
TEST_F(IsoTimeTest, OffsetOfSecondsGivesUtc) {
  zone("<+001730>-0:17:30");
  EXPECT_EQ(iso_local_time(kWinter), "2026-01-20T12:00:00Z");
}

TEST_F(IsoTimeTest, YearBeyondFourDigitsGivesNothing) {
  zone("UTC0");
  EXPECT_EQ(iso_local_time(253402300799), "9999-12-31T23:59:59+00:00");
  // One second later the year is 10000, and the result is empty.
  EXPECT_EQ(iso_local_time(253402300800), "");
  EXPECT_EQ(iso_local_time(-62167219201), "");  // 1 second before year 0
}

}  // namespace
}  // namespace logsum
