/*
 * Runs small hand-written tosser logs through the interpreter and checks the totals, tables and
 * timing state they leave behind. A log is glued together from stamped lines, handed to run_log,
 * and read back from a State through the lookups for addresses, areas and days. The fixture pins
 * the clock and holds one State for tests with a single log, while tests that walk a table of
 * cases give each row a State of its own. What a line does depends on the lines before it, since
 * the current address, the chosen day, the last processor and the open timings carry over, so the
 * order of lines in a log is part of what is tested. Expected figures are worked out by hand,
 * often down to the second.
 */
#include "interpret/interpret.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interpret/state.h"
#include "test_util.h"
#include "testing/line_interpreter.h"
#include "testing/scoped_tier.h"

namespace logsum {
namespace {

// Serves in two roles: the value at which counters stop instead of wrapping, and the value MemMin
// holds while no memory reading has been taken.
constexpr uint64_t kMax = UINT64_MAX;

// 2026-01-20 00:00:00 UTC; the pinned clock says 2026-01-20 12:00:00 UTC.
constexpr time_t kJan20 = 1768867200;

// Calendar time of a stamp of January 2026 (UTC).
constexpr time_t at(int h, int m, int s, int day = 20) {
  // Plain arithmetic on seconds, so a day before the 20th comes out as a negative offset. at(23,
  // 59, 50, 19) is kJan20 - 86400 + 86390, ten seconds before midnight. Being constexpr, it can
  // stand directly in the case tables.
  return kJan20 + (day - 20) * 86400 + h * 3600 + m * 60 + s;
}

// A tosser line: "+ " stamp " SQSH " text, then the line end. `stamp` is "DD Mon HH:MM:SS".
std::string L(const std::string& stamp, const std::string& text, const std::string& end = "\r\n") {
  // Column positions matter to the interpreter. With a stamp of 15 bytes the tag lands on columns
  // 18 to 21 and the text begins at column 23, so three leading characters in the text put an area
  // tag at column 26. A stamp of another length would shift all of that.
  return "+ " + stamp + " SQSH " + text + end;
}

// The stamp of 20 January at hh:mm:ss.
std::string jan20(const char* hms) {
  // Takes only the time of day, in eight characters, which keeps the stamp at the 15 bytes that
  // the column layout needs.
  return std::string("20 Jan ") + hms;
}

// A stamp that is malformed (column 11 is not ':') but keeps the day label "20 Jan".
const std::string kBadStamp = "20 Jan 10.00:00";

// The ASSERT inside leaves only this helper, not the test that called it. After a failed run the
// caller goes on and checks whatever State it has, so the status failure printed first is the one
// to look at.
void run_log(const std::string& log, State& s, std::vector<std::string> switches = {"-q", "-r"}) {
  auto r = testing::run_on_log(log, switches, &s);
  ASSERT_EQ(r.status, 0) << r.err;
}

// Returns null for an address without an entry, which lets a test also state that an address was
// not credited. The pointer leads into the node table of the State passed in, so it must not
// outlive that State.
const NodeEntry* node_of(const State& s, int zone, int net, int node, int point) {
  for (const NodeEntry& n : s.tables.Nodes) {
    if (n.Zone == zone && n.Net == net && n.Node == node && n.Point == point) return &n;
  }
  return nullptr;
}

// Compares the name exactly, although the interpreter itself matches area tags without regard to
// case. A test therefore has to ask for the spelling the entry was created with, such as "NETMAIL"
// for packed mail.
const AreaEntry* area_of(const State& s, const std::string& name) {
  for (const AreaEntry& a : s.tables.Areas) {
    if (a.AreaName == name) return &a;
  }
  return nullptr;
}

// The std::string on the left makes this a comparison of text, not of pointers. Labels must match
// to the byte, including a blank in place of a leading zero.
const DayEntry* day_of(const State& s, const std::string& date) {
  for (const DayEntry& d : s.tables.Days) {
    if (date == d.Date) return &d;
  }
  return nullptr;
}

class InterpretTest : public ::testing::Test {
 protected:
  // The stamps carry no year, so expectations built with at() hold only while the clock stands in
  // January 2026. It is pinned before any log is run.
  void SetUp() override { testing::pin_clock(); }

  // GoogleTest builds a new fixture object for each test, so this State starts out empty every
  // time and nothing leaks from one test into the next.
  State s;
  void run(const std::string& log) { run_log(log, s); }
  // A missing entry is reported with ADD_FAILURE, because the ASSERT macros need a function that
  // returns void. The test then continues with an empty entry, so one missing address may bring
  // further failures after it.
  const NodeEntry& node(int zone, int net, int node_no, int point) {
    const NodeEntry* n = node_of(s, zone, net, node_no, point);
    if (n == nullptr) {
      ADD_FAILURE() << "no node " << zone << ":" << net << "/" << node_no << "." << point;
      // Static because a reference to it is returned and has to stay valid after the call.
      static NodeEntry none;
      return none;
    }
    return *n;
  }
  // The local address is stored as 0:0/0.0. It is credited while no packet or outbound mail line
  // has made another address current.
  const NodeEntry& local() { return node(0, 0, 0, 0); }
  const AreaEntry& area(const std::string& name) {
    const AreaEntry* a = area_of(s, name);
    if (a == nullptr) {
      ADD_FAILURE() << "no area " << name;
      static AreaEntry none;
      return none;
    }
    return *a;
  }
  const DayEntry& day(const std::string& date) {
    const DayEntry* d = day_of(s, date);
    if (d == nullptr) {
      ADD_FAILURE() << "no day " << date;
      static DayEntry none;
      return none;
    }
    return *d;
  }
};

// Supplies a memory reading of 512 wherever it is used; the number is read from behind "(mem=" and
// ends at the K.
const std::string kBeginLine = "Begin, Squish/2 v1.11 (mem=512K - main=26ED:10B0)";
// The "Toss=6" in here is not an area count. In the first test the address ends with 4 + 2 = 6
// messages from the two area lines, where counting this line as well would give 12.
const std::string kEndLine = "End.  Toss=6 (0/s), sent=0 (0/s), mem=9400K";

// ---------------------------------------------------------------------------------------------
// The frame

TEST_F(InterpretTest, FiveLinesOfOneRunGiveRunPacketMemoryAndTossFigures) {
  // The run lasts from 10:00:00 to 10:01:00, which is 60 seconds. Toss time opens with the packet
  // at 10:00:05 and closes at the first toss line at 10:00:20, giving 15; the second toss line
  // finds it closed and adds none. Both message counts still go to the packet's address.
  run(L(jan20("10:00:00"), kBeginLine) +
      L(jan20("10:00:05"), " Orig=1:2/3.0, Dest=1:3943/2.0, Type=2+") +
      L(jan20("10:00:20"), "   AREA.ONE       (Toss=0004)") +
      L(jan20("10:00:21"), "   AREA.TWO       (Toss=0002)") + L(jan20("10:01:00"), kEndLine));
  const LogTotals& t = s.totals;
  EXPECT_EQ(t.Lines, 5u);
  EXPECT_EQ(t.Unprocessed, 0u);
  EXPECT_EQ(t.Runs, 1u);
  EXPECT_EQ(t.RunSecs, 60u);
  EXPECT_EQ(t.Pkts, 1u);
  EXPECT_EQ(t.MemTotal, 512u);
  EXPECT_EQ(t.MemMin, 512u);
  EXPECT_EQ(t.MemMax, 512u);
  EXPECT_EQ(t.FirstTime, at(10, 0, 0));
  EXPECT_EQ(t.LastTime, at(10, 1, 0));
  EXPECT_EQ(t.LinkSecs, 0u);
  // Zero stands for "no run open"; the end line has to reset the start as well as add the
  // duration.
  EXPECT_EQ(s.interp.RunStart, 0);

  ASSERT_EQ(s.tables.Nodes.size(), 2u);
  const NodeEntry& n = node(1, 2, 3, 0);
  EXPECT_EQ(n.TossSecs, 15u);
  EXPECT_EQ(n.Pkts, 1u);
  EXPECT_EQ(n.MsgsIn, 6u);
  EXPECT_EQ(n.LastPktType.value_or("?"), "2+");

  ASSERT_EQ(s.tables.Days.size(), 1u);
  const DayEntry& d = day("20 Jan");
  EXPECT_EQ(d.TossSecs, 15u);
  EXPECT_EQ(d.Pkts, 1u);
  EXPECT_EQ(d.MsgsIn, 6u);
  // The day keeps the time of the line that first chose it, here the begin line, not that of the
  // first message count.
  EXPECT_EQ(d.FirstTime, at(10, 0, 0));

  // There is only one day in the log, so its count is both maximum and minimum. That these are
  // filled in at all shows that the last day is folded in when the log ends, without a further day
  // change to trigger it.
  EXPECT_EQ(area("AREA.ONE").MsgsIn, 4u);
  EXPECT_EQ(area("AREA.ONE").MaxPerDay, 4u);
  EXPECT_EQ(area("AREA.ONE").MinPerDay, 4u);
  EXPECT_EQ(area("AREA.TWO").MsgsIn, 2u);
  EXPECT_EQ(local().TossSecs, 0u);
}

TEST_F(InterpretTest, FirstLineCreatesTheLocalAddressAsEntryZero) {
  run(L(jan20("10:00:00"), " Orig=1:2/3.0, Dest=1:3943/2.0"));
  ASSERT_EQ(s.tables.Nodes.size(), 2u);
  const NodeEntry& first = s.tables.Nodes[0];
  EXPECT_EQ(first.Zone, 0);
  EXPECT_EQ(first.Net, 0);
  EXPECT_EQ(first.Node, 0);
  EXPECT_EQ(first.Point, 0);
  EXPECT_EQ(first.Pkts, 0u);
  // Net 2 comes from "Orig=". The "Dest=" address, with net 3943, gets no entry.
  EXPECT_EQ(s.tables.Nodes[1].Net, 2);
  EXPECT_EQ(s.interp.LocalNode, 0);
}

TEST_F(InterpretTest, UnrecognisedFirstLineStillCreatesTheLocalAddress) {
  run(L(jan20("10:00:00"), "Something the tosser never writes"));
  ASSERT_EQ(s.tables.Nodes.size(), 1u);
  EXPECT_EQ(s.tables.Nodes[0].Zone, 0);
  EXPECT_EQ(s.tables.Nodes[0].Net, 0);
  EXPECT_EQ(s.totals.Unprocessed, 1u);
  EXPECT_EQ(s.totals.FirstTime, at(10, 0, 0));
}

TEST_F(InterpretTest, UnrecognisedLineGoesToTheListingWithoutItsLineEnd) {
  const std::string text = "+ 20 Jan 10:00:00 SQSH Something the tosser never writes";
  State state;
  auto r = testing::run_on_log(text + "\r\n", {"-q", "-u", "-r"}, &state);
  ASSERT_EQ(r.status, 0);
  // Only the front of the output is compared, so anything printed after the listing has no effect.
  // The log line ended in CR LF but the expected text ends in a bare newline, so a CR left on the
  // line would break the match.
  const std::string expected =
      "       U N P R O C E S S E D   L I N E S   R E P O R T\n\n" + text + "\n";
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_EQ(state.totals.Unprocessed, 1u);
}

TEST_F(InterpretTest, ReportPeriodTakesEarliestAndLatestLineTimes) {
  // The times are deliberately out of order: the earliest is on the second line and the latest on
  // the third. Taking the first and last lines of the log would give 10:00 and 10:30 instead.
  run(L(jan20("10:00:00"), "Tossing msgs from . (secure)") + L(jan20("09:00:00"), "packet queued") +
      L(jan20("11:30:00"), "odd text") + L(jan20("10:30:00"), "Packing from X"));
  EXPECT_EQ(s.totals.FirstTime, at(9, 0, 0));
  EXPECT_EQ(s.totals.LastTime, at(11, 30, 0));
}

TEST_F(InterpretTest, IgnoredAndUnrecognisedLinesStillGoThroughTheFrame) {
  run(L(jan20("10:00:00"), "UnZIPing D:\\FD\\IN\\0000FECB.WE0") +
      L(jan20("10:00:01"), "  Sent/killed #1 (dest=1:1829/648)") +
      L(jan20("10:00:02"), "Can't read echotoss.log") +
      L(jan20("10:00:03"), "Area FOO remapped to BAR") +
      L(jan20("10:00:04"), "Netmail packet queued for 1:2/3") +
      L(jan20("10:00:05"), "Nothing known"));
  EXPECT_EQ(s.totals.FirstTime, at(10, 0, 0));
  EXPECT_EQ(s.totals.LastTime, at(10, 0, 5));
  // Five of the six lines are known but ignored, and just the last one is unrecognised. None of
  // them may create an area or choose a day, yet their times still span the report period.
  EXPECT_EQ(s.totals.Unprocessed, 1u);
  EXPECT_TRUE(s.tables.Areas.empty());
  EXPECT_TRUE(s.tables.Days.empty());
}

TEST_F(InterpretTest, IgnoredLineOfAnotherDayRollsTheAreaCountersOver) {
  // Without the roll-over of the ignored line, A would see one day of 8.
  run(L("19 Jan 10:00:00", "   A   (Toss=5)") + L(jan20("10:00:00"), "packet queued") +
      L("19 Jan 11:00:00", "   A   (Toss=3)"));
  // Three day changes are folded: 5 for the 19th, 0 for the 20th, on which A had no line, and 3
  // for the return to the 19th. That makes maximum 5 and minimum 0, while the overall count stays
  // 5 + 3 = 8.
  EXPECT_EQ(area("A").MaxPerDay, 5u);
  EXPECT_EQ(area("A").MinPerDay, 0u);
  EXPECT_EQ(area("A").MsgsIn, 8u);
}

TEST_F(InterpretTest, UnrecognisedLineOfAnotherDayRollsTheAreaCountersOver) {
  run(L("19 Jan 10:00:00", "   A   (Toss=5)") + L(jan20("10:00:00"), "no such line") +
      L("19 Jan 11:00:00", "   A   (Toss=3)"));
  // An unrecognised line must compare its day before it is given up as unknown. The fold is again
  // 5, 0, 3, and without the middle step the minimum could not be 0.
  EXPECT_EQ(area("A").MaxPerDay, 5u);
  EXPECT_EQ(area("A").MinPerDay, 0u);
}

TEST_F(InterpretTest, SameDayOfMonthInAnotherMonthDoesNotRollOver) {
  // The roll-over looks at the day of the month alone, so 05 Jan and 05 Feb run together and A has
  // a single day of 3 + 4 = 7. The day table goes by the whole label and keeps the two apart.
  run(L("05 Jan 10:00:00", kBeginLine) + L("05 Jan 10:00:10", "   A   (Toss=3)") +
      L("05 Feb 10:00:00", kBeginLine) + L("05 Feb 10:00:10", "   A   (Toss=4)"));
  EXPECT_EQ(area("A").MaxPerDay, 7u);
  EXPECT_EQ(area("A").MinPerDay, 7u);
  EXPECT_EQ(s.tables.Days.size(), 2u);
  EXPECT_EQ(day("05 Jan").MsgsIn, 3u);
  EXPECT_EQ(day("05 Feb").MsgsIn, 4u);
}

TEST_F(InterpretTest, SpaceAndZeroInTheDayColumnAreDifferentDays) {
  // With the digit formula used for the day, "05" gives 5, but " 5" gives (32-48)*10 + 5 = -155.
  // The change of spelling therefore counts as a change of day, and A gets one day of 3 and one of
  // 4.
  run(L(" 5 Jan 10:00:00", "   A   (Toss=3)") + L("05 Jan 11:00:00", "   A   (Toss=4)"));
  EXPECT_EQ(area("A").MaxPerDay, 4u);
  EXPECT_EQ(area("A").MinPerDay, 3u);
}

TEST_F(InterpretTest, DayKeyIsComputedFromUnsignedByteValues) {
  // (51-48)*10 + (128-48) = 110 = (59-48)*10 + (48-48): "3\x80" and ";0" are one day.
  {
    State st;
    // The blank after \x80 ends the escape. A hexadecimal digit placed directly behind it would be
    // read as part of the same character.
    run_log(L("3\x80 Jan 10:00:00", "   A   (Toss=2)") + L(";0 Jan 10:00:01", "   A   (Toss=3)"),
            st);
    const AreaEntry* a = area_of(st, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->MaxPerDay, 5u);
    EXPECT_EQ(a->MinPerDay, 5u);
  }
  // "!4" gives (33-48)*10 + (52-48) = -146, another day than "3\x80".
  {
    // This pair tells signed from unsigned bytes. Read as a signed char, 0x80 is -128 and "3\x80"
    // would give 30 + (-128-48) = -146, the same as "!4", so the two lines would merge into one
    // day of 5.
    State st;
    run_log(L("3\x80 Jan 10:00:00", "   A   (Toss=2)") + L("!4 Jan 10:00:01", "   A   (Toss=3)"),
            st);
    const AreaEntry* a = area_of(st, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->MaxPerDay, 3u);
    EXPECT_EQ(a->MinPerDay, 2u);
  }
}

TEST_F(InterpretTest, DayLabelKeepsBytesAbove127) {
  // The second label differs only in case and must find the first entry, which keeps the spelling
  // it was created with.
  run(L("3\x80 Jan 10:00:00", kBeginLine) + L("3\x80 JAN 10:00:01", kBeginLine));
  ASSERT_EQ(s.tables.Days.size(), 1u);
  EXPECT_STREQ(s.tables.Days[0].Date, "3\x80 Jan");
}

TEST_F(InterpretTest, AreaFirstSeenOnTheLastDayHasThatDaysCountAsMaximumAndMinimum) {
  run(L("19 Jan 10:00:00", "   A   (Toss=5)") + L(jan20("10:00:00"), "   A   (Toss=1)") +
      L(jan20("10:00:00"), "   B   (Toss=4)") + L(jan20("10:00:01"), "   B   (Toss=2)"));
  EXPECT_EQ(area("A").MaxPerDay, 5u);
  EXPECT_EQ(area("A").MinPerDay, 1u);
  EXPECT_EQ(area("B").MaxPerDay, 6u);
  EXPECT_EQ(area("B").MinPerDay, 6u);
  // Today is the running count of the current day. It is back at zero here because the fold at the
  // end of the log moved its 6 into the maximum and minimum.
  EXPECT_EQ(area("B").Today, 0u);
}

TEST_F(InterpretTest, AreasOverSeveralDaysFoldAsEveryAreaWereVisitedEachDay) {
  // Day 17: A 3, B 2.  Day 18: A 4.  Day 19: C 7 (new).  Day 20: B 1, C 2, D (new, sent only).
  // Hand-folded over all areas at each day change: A max 4 min 0; B max 2 min 0; C (first
  // seen on 19) max 7 min 2; D tossed nothing on its one day: max 0 min 0.
  run(L("17 Jan 10:00:00", kBeginLine) + L("17 Jan 10:00:01", "   A   (Toss=3)") +
      L("17 Jan 10:00:02", "   B   (Toss=2)") + L("18 Jan 10:00:00", "   A   (Toss=4)") +
      L("19 Jan 10:00:00", "   C   (Toss=7)") + L(jan20("10:00:00"), "   B   (Toss=1)") +
      L(jan20("10:00:01"), "   C   (Toss=2)") + L(jan20("10:00:02"), "   D   Sent=4"));
  // Counts per day from the 17th to the 20th: A has 3, 4, 0, 0 and B has 2, 0, 0, 1. Days without
  // a line count as 0 from the day an area is first seen, but not before, which is why C, starting
  // on the 19th, keeps a minimum of 2.
  EXPECT_EQ(area("A").MaxPerDay, 4u);
  EXPECT_EQ(area("A").MinPerDay, 0u);
  EXPECT_EQ(area("B").MaxPerDay, 2u);
  EXPECT_EQ(area("B").MinPerDay, 0u);
  EXPECT_EQ(area("C").MaxPerDay, 7u);
  EXPECT_EQ(area("C").MinPerDay, 2u);
  EXPECT_EQ(area("D").MaxPerDay, 0u);
  EXPECT_EQ(area("D").MinPerDay, 0u);
  // Sent messages raise the area's outgoing count but not its daily figures, which are built from
  // tossed messages alone.
  EXPECT_EQ(area("D").MsgsOut, 4u);
}

// ---------------------------------------------------------------------------------------------
// The three timings

struct TimingCase {
  const char* name;
  std::string log;
  uint64_t runs, run_secs, link_runs, link_secs;
  // State at the end of the log: 0 when the timing is closed, otherwise the time of the line that
  // opened it.
  time_t run_start, link_start;
};

TEST_F(InterpretTest, RunAndLinkTimingsFollowTheirStateTables) {
  const std::string link = "Linking messages";
  const std::string end_comma = "End, Toss=0 (0/s), sent=0 (0/s)";
  // A begin line seen while a run is open counts a new run and drops the time so far, so 10:00,
  // 10:05 and an end at 10:06 give two runs and 60 seconds. Linking behaves the same with its own
  // start time. An end line closes both, whereas a begin line touches the run only: a link opened
  // at 10:00, a begin at 10:01 and an end at 10:03 give 180 link seconds and 120 run seconds.
  const std::vector<TimingCase> cases = {
      {"run closed, begin opens it", L(jan20("10:00:00"), kBeginLine), 1, 0, 0, 0, at(10, 0, 0), 0},
      {"run open, begin restarts it",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:05:00"), kBeginLine) +
           L(jan20("10:06:00"), kEndLine),
       2, 60, 0, 0, 0, 0},
      {"run open, end closes it", L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:30"), kEndLine),
       1, 30, 0, 0, 0, 0},
      {"run open, comma end closes it",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:45"), end_comma), 1, 45, 0, 0, 0, 0},
      {"run closed, end does nothing", L(jan20("10:00:00"), kEndLine), 0, 0, 0, 0, 0, 0},
      {"run closed again, second end does nothing",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:01:00"), kEndLine) +
           L(jan20("10:05:00"), kEndLine),
       1, 60, 0, 0, 0, 0},
      {"run over midnight", L("19 Jan 23:59:00", kBeginLine) + L(jan20("00:01:00"), kEndLine), 1,
       120, 0, 0, 0, 0},
      {"link opened", L(jan20("10:00:00"), link), 0, 0, 1, 0, 0, at(10, 0, 0)},
      {"link closed by end", L(jan20("10:00:00"), link) + L(jan20("10:02:00"), kEndLine), 0, 0, 1,
       120, 0, 0},
      {"link restarted",
       L(jan20("10:00:00"), link) + L(jan20("10:01:00"), link) + L(jan20("10:02:00"), kEndLine), 0,
       0, 2, 60, 0, 0},
      {"begin leaves link open",
       L(jan20("10:00:00"), link) + L(jan20("10:01:00"), kBeginLine) +
           L(jan20("10:03:00"), kEndLine),
       1, 120, 1, 180, 0, 0},
      {"begin leaves link open at log end",
       L(jan20("10:00:00"), link) + L(jan20("10:01:00"), kBeginLine), 1, 0, 1, 0, at(10, 1, 0),
       at(10, 0, 0)},
      {"end closes run and link",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:10"), link) +
           L(jan20("10:00:40"), end_comma),
       1, 40, 1, 30, 0, 0},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new State for each row, since an open run or link would otherwise carry over into the next
    // case.
    State st;
    run_log(c.log, st);
    EXPECT_EQ(st.totals.Runs, c.runs);
    EXPECT_EQ(st.totals.RunSecs, c.run_secs);
    EXPECT_EQ(st.totals.LinkRuns, c.link_runs);
    EXPECT_EQ(st.totals.LinkSecs, c.link_secs);
    EXPECT_EQ(st.interp.RunStart, c.run_start);
    EXPECT_EQ(st.interp.LinkStart, c.link_start);
  }
}

// Logs may step back in time, so a duration can be negative. It is subtracted from the total,
// which is unsigned and must stop at zero rather than wrap to a huge number.
TEST_F(InterpretTest, NegativeDurationLowersTheTotalButNeverBelowZero) {
  // 600 seconds, then a run whose end lies 300 seconds before its begin, then one of -3600.
  run(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:10:00"), kEndLine) +
      L(jan20("10:20:00"), kBeginLine) + L(jan20("10:15:00"), kEndLine));
  // The first run adds 600 and the second, from 10:20 to 10:15, takes 300 away again.
  EXPECT_EQ(s.totals.RunSecs, 300u);
  State st;
  run_log(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:10:00"), kEndLine) +
              L(jan20("11:00:00"), kBeginLine) + L(jan20("10:00:00"), kEndLine) +
              L(jan20("12:00:00"), "Linking messages") + L(jan20("11:00:00"), kEndLine),
          st);
  // Here 600 - 3600 would fall below zero, and the link timing starts from a total of 0 and loses
  // 3600; both must come out as exactly 0.
  EXPECT_EQ(st.totals.RunSecs, 0u);
  EXPECT_EQ(st.totals.LinkSecs, 0u);
  // Toss time: opened at 10:00:30 and closed at 10:00:10.
  State tt;
  run_log(L(jan20("10:00:00"), " Orig=1:2/3.0, Dest=1:1/1.0") +
              L(jan20("10:00:20"), "   A   (Toss=1)") +
              L(jan20("10:00:30"), " Orig=1:2/3.0, Dest=1:1/1.0") +
              L(jan20("10:00:25"), "   A   (Toss=1)"),
          tt);
  const NodeEntry* n = node_of(tt, 1, 2, 3, 0);
  ASSERT_NE(n, nullptr);
  // The first packet gives 20 seconds. The second opens at 10:00:30 and is closed at 10:00:25,
  // which takes 5 away, for the address and for the day alike.
  EXPECT_EQ(n->TossSecs, 15u);
  EXPECT_EQ(day_of(tt, "20 Jan")->TossSecs, 15u);
}

struct TossCase {
  const char* name;
  std::string log;
  uint64_t node_secs;   // TossSecs of 1:2/3.0
  uint64_t local_secs;  // TossSecs of 0:0/0.0
  uint64_t day_secs;    // TossSecs of 20 Jan
  // Whether toss timing is still open when the log ends.
  bool tossing;
};

TEST_F(InterpretTest, TossTimingFollowsItsStateTable) {
  const std::string orig = " Orig=1:2/3.0, Dest=1:3943/2.0, Type=2+";
  const std::string toss = "   A   (Toss=1)";
  // Toss time belongs to the address that was current when it was opened, and only a "(Toss=" line
  // closes it with credit. A later packet restarts it, so with "Tossing from" at :00, a packet at
  // :04 and a toss at :10 the packet's address gets 6 seconds and the local address none. A begin
  // line drops it without credit. Lines with only sent or duplicate counts leave it running, hence
  // the 7 seconds from :05 to :12 in the last row.
  const std::vector<TossCase> cases = {
      {"packet opens it, toss closes it", L(jan20("10:00:05"), orig) + L(jan20("10:00:20"), toss),
       15, 0, 15, false},
      {"packet opens it and it stays open", L(jan20("10:00:05"), orig), 0, 0, 0, true},
      {"second packet restarts it",
       L(jan20("10:00:05"), orig) + L(jan20("10:00:10"), orig) + L(jan20("10:00:20"), toss), 10, 0,
       10, false},
      {"tossing-from opens it for the local address",
       L(jan20("10:00:00"), "Tossing from D:\\FD\\IN") + L(jan20("10:00:07"), toss), 0, 7, 7,
       false},
      {"scanning opens it for the local address",
       L(jan20("10:00:00"), "Scanning messages from echo tosslog") + L(jan20("10:00:09"), toss), 0,
       9, 9, false},
      {"packet after tossing-from restarts it for the packet's address",
       L(jan20("10:00:00"), "Tossing from D:\\FD\\IN") + L(jan20("10:00:04"), orig) +
           L(jan20("10:00:10"), toss),
       6, 0, 6, false},
      {"begin drops it",
       L(jan20("10:00:05"), orig) + L(jan20("10:00:10"), kBeginLine) + L(jan20("10:00:20"), toss),
       0, 0, 0, false},
      {"toss after begin alone credits nothing",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:20"), toss), 0, 0, 0, false},
      {"second toss credits nothing",
       L(jan20("10:00:05"), orig) + L(jan20("10:00:20"), toss) + L(jan20("10:00:50"), toss), 15, 0,
       15, false},
      {"toss with sent and dupe closes it",
       L(jan20("10:00:05"), orig) + L(jan20("10:00:08"), "   A   (Toss=1 Sent=2 Dupe=3)"), 3, 0, 3,
       false},
      {"sent and dupe lines do not close it",
       L(jan20("10:00:05"), orig) + L(jan20("10:00:08"), "   A   Sent=2 Dupe=3") +
           L(jan20("10:00:09"), "   A   Dupe=3") + L(jan20("10:00:12"), toss),
       7, 0, 7, false},
  };
  for (const TossCase& c : cases) {
    SCOPED_TRACE(c.name);
    State st;
    run_log(c.log, st);
    const NodeEntry* n = node_of(st, 1, 2, 3, 0);
    // Rows without a packet line never create 1:2/3.0, so a missing entry counts as zero seconds.
    EXPECT_EQ(n ? n->TossSecs : 0, c.node_secs);
    const NodeEntry* l = node_of(st, 0, 0, 0, 0);
    // The local address has to exist in every row, because the first line of a log creates it
    // whatever that line says.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->TossSecs, c.local_secs);
    const DayEntry* d = day_of(st, "20 Jan");
    EXPECT_EQ(d ? d->TossSecs : 0, c.day_secs);
    EXPECT_EQ(st.interp.Tossing, c.tossing);
  }
}

// The packet line chooses 19 Jan, and count lines use the day already chosen instead of the one in
// their own stamp. Toss time crosses midnight from 23:59:50 to 00:00:10, which is 20 seconds, and
// the outgoing count is 2 sent plus 3 packed.
TEST_F(InterpretTest, CountLinesGoToTheDayChosenEarlierEvenUnderAnotherLabel) {
  run(L("19 Jan 23:59:50", " Orig=1:2/3.0, Dest=1:1/1.0") +
      L(jan20("00:00:10"), "   A   (Toss=4 Sent=2 Dupe=1)") + L(jan20("00:00:11"), "  Packed=3"));
  ASSERT_EQ(s.tables.Days.size(), 1u);
  const DayEntry& d = day("19 Jan");
  EXPECT_EQ(d.TossSecs, 20u);
  EXPECT_EQ(d.MsgsIn, 4u);
  EXPECT_EQ(d.MsgsOut, 5u);
  EXPECT_EQ(d.Dupes, 1u);
  EXPECT_EQ(d.FirstTime, at(23, 59, 50, 19));
  EXPECT_EQ(node(1, 2, 3, 0).TossSecs, 20u);
  // The toss line rolled the area counters over to the 20th: A's 4 belong to that day.
  EXPECT_EQ(area("A").MaxPerDay, 4u);
  EXPECT_EQ(area("A").MinPerDay, 4u);
}

// All six lines count as runs, but only four give a reading: a missing "(mem=" and a "(mem=K)"
// without digits are passed over. A blank before the digits is skipped, as with 70000.
TEST_F(InterpretTest, BeginCountsAndTakesMemoryReadings) {
  run(L(jan20("10:00:00"), "Begin, Squish/2 v1.11 (mem=512K - main=26ED:10B0)") +
      L(jan20("10:01:00"), "Begin, Squish/2 v1.11 (mem=300K)") +
      L(jan20("10:02:00"), "Begin, Squish/2 v1.11") +
      L(jan20("10:03:00"), "Begin, Squish/2 v1.11 (mem=K)") +
      L(jan20("10:04:00"), "Begin, Squish/2 v1.11 (mem= 70000K)") +
      L(jan20("10:05:00"), "Begin, Squish/2 v1.11 (mem=1234567890K)"));
  EXPECT_EQ(s.totals.Runs, 6u);
  EXPECT_EQ(s.totals.MemTotal, 512u + 300u + 70000u + 1234567890u);
  EXPECT_EQ(s.totals.MemMin, 300u);
  EXPECT_EQ(s.totals.MemMax, 1234567890u);
}

TEST_F(InterpretTest, BeginWithoutMemoryReadingLeavesMemoryTotalsUnset) {
  run(L(jan20("10:00:00"), "Begin, Squish/2 v1.11") +
      L(jan20("10:01:00"), "Begin, Squish/2 v1.11 (mem=)") +
      L(jan20("10:02:00"), "Begin, Squish/2 v1.11 (mem=-)") +
      L(jan20("10:03:00"), "Begin, Squish/2 v1.11 mem=512K"));
  EXPECT_EQ(s.totals.Runs, 4u);
  EXPECT_EQ(s.totals.MemTotal, 0u);
  // The minimum is left at its starting value, so that the first real reading replaces it. A
  // missing reading must not be taken as 0, since the minimum would then be stuck there.
  EXPECT_EQ(s.totals.MemMin, kMax);
  EXPECT_EQ(s.totals.MemMax, 0u);
}

TEST_F(InterpretTest, BeginMakesTheLocalAddressAndItsDayCurrent) {
  // The begin line takes over from the packet: counts after it go to the local address and to 20
  // Jan. The 19 Jan entry stays in the table with nothing tossed.
  run(L("19 Jan 10:00:00", " Orig=1:2/3.0, Dest=1:1/1.0") + L(jan20("10:00:00"), kBeginLine) +
      L(jan20("10:00:01"), "   A   (Toss=4 Dupe=2)"));
  EXPECT_EQ(node(1, 2, 3, 0).MsgsIn, 0u);
  EXPECT_EQ(local().MsgsIn, 4u);
  EXPECT_EQ(local().Dupes, 2u);
  EXPECT_EQ(day("20 Jan").MsgsIn, 4u);
  EXPECT_EQ(day("20 Jan").FirstTime, at(10, 0, 0));
  EXPECT_EQ(day("19 Jan").MsgsIn, 0u);
}

// ---------------------------------------------------------------------------------------------
// Recognition order and the simple counting lines

TEST_F(InterpretTest, LineWithBeginAndEndIsABeginLine) {
  // Begin is tested before end and a line is handled as one kind only. Had the end part been acted
  // on too, RunStart would be back at 0.
  run(L(jan20("10:00:00"), "Begin, Squish End.  Toss=0"));
  EXPECT_EQ(s.totals.Runs, 1u);
  EXPECT_EQ(s.totals.RunSecs, 0u);
  EXPECT_EQ(s.interp.RunStart, at(10, 0, 0));
}

TEST_F(InterpretTest, LineWithByAndTossingMsgsIsAByLine) {
  // The " by " check comes before the one for tossing messages, so the rest of the line is stored
  // as the processor and no toss is counted.
  run(L(jan20("10:00:00"), "Tossing msgs from . by hand"));
  EXPECT_EQ(s.totals.Tosses, 0u);
  EXPECT_STREQ(s.interp.LastProcessor, "hand");
}

TEST_F(InterpretTest, TossingFromComesBeforeBy) {
  // This is the other way round from " by " against "Tossing msgs": the line opens toss timing and
  // leaves the processor text empty.
  run(L(jan20("10:00:00"), "Tossing from X by hand"));
  EXPECT_STREQ(s.interp.LastProcessor, "");
  EXPECT_TRUE(s.interp.Tossing);
}

TEST_F(InterpretTest, SimpleCountingLines) {
  // Both "Tossing msgs" and "Tossing/scanning msgs" count as a toss. The packing line that
  // contains "(Toss=3)" must be taken as packing before the count is looked for, which is why the
  // area table stays empty.
  run(L(jan20("10:00:00"), "Tossing msgs from . (secure)") +
      L(jan20("10:00:01"), "Tossing/scanning msgs from .") +
      L(jan20("10:00:02"), "Scanning messages from echo tosslog") +
      L(jan20("10:00:03"), "Packing from D:\\MSGBASE\\MSG\\NET (5 msgs)") +
      L(jan20("10:00:04"), "Packing from X (Toss=3)") + L(jan20("10:00:05"), "Linking messages"));
  EXPECT_EQ(s.totals.Tosses, 2u);
  EXPECT_EQ(s.totals.Scans, 1u);
  EXPECT_EQ(s.totals.Packs, 2u);
  EXPECT_EQ(s.totals.LinkRuns, 1u);
  EXPECT_EQ(s.totals.Unprocessed, 0u);
  EXPECT_TRUE(s.tables.Areas.empty());
}

TEST_F(InterpretTest, TossingScanningMsgsCountsATossAndNoScan) {
  run(L(jan20("10:00:01"), "Tossing/scanning msgs from ."));
  EXPECT_EQ(s.totals.Tosses, 1u);
  EXPECT_EQ(s.totals.Scans, 0u);
  // Unlike "Tossing from", this form only counts and opens no toss timing.
  EXPECT_FALSE(s.interp.Tossing);
}

TEST_F(InterpretTest, ResumingTossTakesBackAPacketAndATossDownToZero) {
  // Resuming takes one packet back from the totals and from the current address, and one toss from
  // the totals: 2 - 1 packets and 1 - 1 tosses. The day is not corrected and keeps both packets.
  run(L(jan20("10:00:00"), " Orig=1:2/3.0, Dest=1:1/1.0") +
      L(jan20("10:00:01"), " Orig=1:2/3.0, Dest=1:1/1.0") +
      L(jan20("10:00:02"), "Tossing msgs from .") + L(jan20("10:00:03"), "Resuming toss"));
  EXPECT_EQ(s.totals.Pkts, 1u);
  EXPECT_EQ(s.totals.Tosses, 0u);
  EXPECT_EQ(s.totals.Resumes, 1u);
  EXPECT_EQ(node(1, 2, 3, 0).Pkts, 1u);
  EXPECT_EQ(day("20 Jan").Pkts, 2u);

  State st;
  // Every subtraction stops at zero on its own. The first two lines resume with nothing counted
  // yet, and the last two take the single packet from 1 to 0 and then leave it at 0, while Resumes
  // goes on counting to 4.
  run_log(L(jan20("10:00:00"), "Resuming toss of BAD.PKT") + L(jan20("10:00:01"), "Resuming toss") +
              L(jan20("10:00:02"), " Orig=1:2/3.0, Dest=1:1/1.0") +
              L(jan20("10:00:03"), "Resuming toss") + L(jan20("10:00:04"), "Resuming toss"),
          st);
  EXPECT_EQ(st.totals.Pkts, 0u);
  EXPECT_EQ(st.totals.Tosses, 0u);
  EXPECT_EQ(st.totals.Resumes, 4u);
  EXPECT_EQ(node_of(st, 1, 2, 3, 0)->Pkts, 0u);
  EXPECT_EQ(node_of(st, 0, 0, 0, 0)->Pkts, 0u);
  EXPECT_EQ(day_of(st, "20 Jan")->Pkts, 1u);
}

// ---------------------------------------------------------------------------------------------
// Packets and the packet processor

TEST_F(InterpretTest, PacketLineCountsForAddressAndDayAndRecordsTypeAndProcessor) {
  // A " by " line only remembers the processor; it reaches an address when a packet line with
  // "Type=" follows. FMail is therefore recorded for the first two packets, and TosScan stays in
  // LastProcessor because the packet after it has no type.
  run(L(jan20("10:00:00"), " Ded9cb0f.Pkt, 01/17/96, 08:13:42, by FMail 1.02") +
      L(jan20("10:00:01"), " Orig=1:2/3.0, Dest=1:3943/2.0, Type=2+") +
      L(jan20("10:00:02"), " Orig=4:5/6.7, Dest=1:3943/2.0, Type=2.2 ext") +
      L(jan20("10:00:03"), " x.Pkt, by TosScan 1.00") +
      L(jan20("10:00:04"), " Orig=1:2/3.0, Dest=1:3943/2.0"));
  const NodeEntry& a = node(1, 2, 3, 0);
  EXPECT_EQ(a.Pkts, 2u);
  // The packet without "Type=" leaves both texts as they were.
  EXPECT_EQ(a.LastPktType.value_or("?"), "2+");
  EXPECT_EQ(a.LastPktProcessor.value_or("?"), "FMail 1.02");
  const NodeEntry& b = node(4, 5, 6, 7);
  EXPECT_EQ(b.LastPktType.value_or("?"), "2.2 ext");
  EXPECT_EQ(b.LastPktProcessor.value_or("?"), "FMail 1.02");
  EXPECT_EQ(s.totals.Pkts, 3u);
  EXPECT_EQ(day("20 Jan").Pkts, 3u);
  EXPECT_STREQ(s.interp.LastProcessor, "TosScan 1.00");
}

TEST_F(InterpretTest, PacketWithoutTypeLeavesTextsAbsent) {
  // "Type=" stands before "Orig=" here and is not taken, so the type is looked for only behind the
  // address. Without it the processor is not recorded either.
  run(L(jan20("10:00:00"), " x.Pkt, by FMail 1.02") +
      L(jan20("10:00:01"), " Type=2+ Orig=1:2/3.0, Dest=1:3943/2.0"));
  const NodeEntry& a = node(1, 2, 3, 0);
  EXPECT_EQ(a.Pkts, 1u);
  // Absent and empty are different states: no value means that no packet with a type was seen,
  // while an empty string means that one was seen with nothing in it. Elsewhere value_or("?")
  // keeps the two apart.
  EXPECT_FALSE(a.LastPktType.has_value());
  EXPECT_FALSE(a.LastPktProcessor.has_value());
}

TEST_F(InterpretTest, PacketBeforeAnyProcessorLineGetsAnEmptyProcessor) {
  run(L(jan20("10:00:01"), " Orig=1:2/3.0, Dest=1:3943/2.0, Type=") +
      L(jan20("10:00:02"), " Orig=1:2/4.0, Dest=1:3943/2.0, Type=2+"));
  EXPECT_EQ(node(1, 2, 3, 0).LastPktType.value_or("?"), "");
  EXPECT_EQ(node(1, 2, 3, 0).LastPktProcessor.value_or("?"), "");
  EXPECT_EQ(node(1, 2, 4, 0).LastPktProcessor.value_or("?"), "");
}

TEST_F(InterpretTest, PacketAddressWithoutPointKeepsTheEarlierPoint) {
  // The address is read over the previous one, part by part, and a part that is missing keeps its
  // old value. After 1:2/3.4 the text "5:6/7" becomes 5:6/7.4 and "8:9" becomes 8:9/7.4. "Orig=x"
  // replaces nothing, so 8:9/7.4 is counted a second time.
  run(L(jan20("10:00:00"), " Orig=1:2/3.4, Dest=1:3943/2.0") +
      L(jan20("10:00:01"), " Orig=5:6/7, Dest=1:3943/2.0") +
      L(jan20("10:00:02"), " Orig=8:9, Dest=1:3943/2.0") + L(jan20("10:00:03"), " Orig=x"));
  EXPECT_EQ(node(1, 2, 3, 4).Pkts, 1u);
  EXPECT_EQ(node(5, 6, 7, 4).Pkts, 1u);
  EXPECT_EQ(node(8, 9, 7, 4).Pkts, 2u);
  EXPECT_EQ(s.tables.Nodes.size(), 4u);
  EXPECT_EQ(s.interp.LastAddr.zone, 8);
  EXPECT_EQ(s.interp.LastAddr.point, 4);
}

TEST_F(InterpretTest, AnAddressMetAgainReadsAsItDidAndStillKeepsTheEarlierPoint) {
  // The second time, the spelling " Orig=5:6/7," is known: it still leaves the point alone.
  run(L(jan20("10:00:00"), " Orig=1:2/3.4, Dest=1:3943/2.0") +
      L(jan20("10:00:01"), " Orig=5:6/7, Dest=1:3943/2.0") +
      L(jan20("10:00:02"), " Orig=1:2/3.5, Dest=1:3943/2.0") +
      L(jan20("10:00:03"), " Orig=5:6/7, Dest=1:3943/2.0") +
      L(jan20("10:00:04"), " Orig=5:6/7.0, Dest=1:3943/2.0") +
      L(jan20("10:00:05"), " Orig=5:6/007.0, Dest=1:3943/2.0"));
  // The same text " Orig=5:6/7," gives point 4 after 3.4 and point 5 after 3.5. Anything
  // remembered about a spelling must therefore include that it has no point, and not the full
  // address it once led to.
  EXPECT_EQ(node(5, 6, 7, 4).Pkts, 1u);
  EXPECT_EQ(node(5, 6, 7, 5).Pkts, 1u);
  EXPECT_EQ(node(5, 6, 7, 0).Pkts, 2u);
  // The local address, 1:2/3.4, 5:6/7.4, 1:2/3.5, 5:6/7.5 and 5:6/7.0. The spelling "007" is read
  // as the number 7 and adds no entry.
  EXPECT_EQ(s.tables.Nodes.size(), 6u);
}

TEST_F(InterpretTest, ManyMoreAddressesThanTheSpellingsKeepEachReadAsItsOwn) {
  // Ten thousand spellings share a few thousand slots: each must still read as its own address.
  std::string log;
  for (int i = 0; i < 10000; ++i) {
    log += L(jan20("10:00:00"), "ZIPing mail for 2:" + std::to_string(i / 100) + "/" +
                                    std::to_string(i % 100) + " (" + std::to_string(i + 1) +
                                    " bytes)");
  }
  // Running the log twice in one State meets each spelling again after thousands of others have
  // passed. Each address has its own byte count, i + 1, so credit that went to the wrong one would
  // show up in the doubled sum.
  run(log + log);
  ASSERT_EQ(s.tables.Nodes.size(), 10001u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(node(2, i / 100, i % 100, 0).BytesOut, 2u * (i + 1)) << i;
  }
}

TEST_F(InterpretTest, PacketAddressPartsAreTakenModulo65536AndZoneAbove4096IsZero) {
  run(L(jan20("10:00:00"), " Orig=65537:-1/70000.32768, Dest=1:1/1.0") +
      L(jan20("10:00:01"), " Orig=5000:1/2.0, Dest=1:1/1.0") +
      L(jan20("10:00:02"), " Orig=0:1/2.0, Dest=1:1/1.0"));
  // 65537 wraps to 1 and 70000 to 4464, and the parts are signed 16-bit values, so 32768 reads as
  // -32768. Zone 5000 is above 4096 and becomes 0, which puts the second and third packets on the
  // same address.
  EXPECT_EQ(node(1, -1, 4464, -32768).Pkts, 1u);
  EXPECT_EQ(node(0, 1, 2, 0).Pkts, 2u);
  EXPECT_EQ(s.tables.Nodes.size(), 3u);
}

TEST_F(InterpretTest, ProcessorTextIsCutTo31Characters) {
  // 26 letters and 5 digits, exactly the length that is kept. The first log goes past the limit
  // and the second meets it exactly, so a cut one character too early or too late shows.
  const std::string text31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
  run(L(jan20("10:00:00"), " x.Pkt, by " + text31 + "56789 and more") +
      L(jan20("10:00:01"), " Orig=1:2/3.0, Type=2+"));
  EXPECT_STREQ(s.interp.LastProcessor, text31.c_str());
  EXPECT_EQ(node(1, 2, 3, 0).LastPktProcessor.value_or("?"), text31);

  State st;
  run_log(L(jan20("10:00:00"), " x.Pkt, by " + text31), st);
  EXPECT_STREQ(st.interp.LastProcessor, text31.c_str());
  State two;
  run_log(L(jan20("10:00:00"), " x.Pkt, by A by B"), two);
  // The text starts after the first " by " and runs to the end of the line, including a second "
  // by ".
  EXPECT_STREQ(two.interp.LastProcessor, "A by B");
  State empty;
  run_log(L(jan20("10:00:00"), " x.Pkt, by FMail") + L(jan20("10:00:01"), " x.Pkt, by "), empty);
  EXPECT_STREQ(empty.interp.LastProcessor, "");
}

// ---------------------------------------------------------------------------------------------
// Outgoing netmail and outbound mail

TEST_F(InterpretTest, PackedCountsForNetmailAreaAndDayNotForANode) {
  // Packed mail is booked on an area named NETMAIL and on the day, but not on an address. A count
  // that is not a number adds 0, and the later "netmail" line finds the same area despite its
  // case.
  run(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:01"), "  Packed=7") +
      L(jan20("10:00:02"), "  Packed=x") + L(jan20("10:00:03"), "   netmail   (Toss=2)"));
  ASSERT_EQ(s.tables.Areas.size(), 1u);
  const AreaEntry& a = area("NETMAIL");
  EXPECT_EQ(a.MsgsOut, 7u);
  EXPECT_EQ(a.MsgsIn, 2u);
  EXPECT_EQ(day("20 Jan").MsgsOut, 7u);
  ASSERT_EQ(s.tables.Nodes.size(), 1u);
  EXPECT_EQ(local().MsgsIn, 2u);
  EXPECT_EQ(local().Dupes, 0u);
  EXPECT_EQ(local().BytesOut, 0u);
}

struct MailCase {
  const char* name;
  std::string log;
  // Parts are compared after wrapping to signed 16 bits, so a node written as 54321 is expected as
  // -11215.
  int zone, net, node, point;  // the address credited
  uint64_t bytes;
  const char* archiver;
};

TEST_F(InterpretTest, OutboundMailIsCreditedToTheRightAddress) {
  // Each log starts from an address with point 9, so a kept point shows.
  const std::string before = L(jan20("09:00:00"), " Orig=7:7/7.9, Dest=1:1/1.0");
  // With a via address the size is read after the first " (" and the credit goes to the via
  // address; otherwise address and size are read in one go. The point is set to 0 unless a '.' is
  // found. If there is one but the address has no point, the old point 9 stays and, without via,
  // the size is never reached and counts 0. The 64-byte rows follow from "ing mail for 2:250/10
  // (12 bytes)" being 32 bytes long, so 31 blanks put a '.' on byte 64.
  const std::vector<MailCase> cases = {
      {"no via, no point", before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (1234 bytes)"),
       2, 250, 10, 0, 1234, "ZIP"},
      {"no via, point", before + L(jan20("10:00:00"), "ARJing mail for 1:3943/2.219 (2820 bytes)"),
       1, 3943, 2, 219, 2820, "ARJ"},
      {"via, no point",
       before + L(jan20("10:00:00"), "ARJing mail for 1:3943/2.219 (2820 bytes), via 1:354/243"), 1,
       354, 243, 0, 2820, "ARJ"},
      {"via, point",
       before + L(jan20("10:00:00"), "LHarcing mail for 1:1/1 (100 bytes), via 1:354/243.5"), 1,
       354, 243, 5, 100, "LHarc"},
      {"via without ' (' is read like no via",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:2/3(77 bytes), via 1:5/6"), 1, 2, 3, 0, 77,
       "ZIP"},
      {"via: a '(' without a blank before it is not the ' ('",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:2/3(x) (40 bytes), via 1:5/6"), 1, 5, 6, 0,
       40, "ZIP"},
      {"via: the first ' (' is read, here without a count or address",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:2/3 (x) (40 bytes), via 1:5/6"), 7, 7, 7, 0,
       0, "ZIP"},
      {"via address cut short keeps earlier parts",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:1/1 (10 bytes), via 3:4"), 3, 4, 7, 0, 10,
       "ZIP"},
      {"address cut short keeps earlier parts",
       before + L(jan20("10:00:00"), "ZIPing mail for 3:4.5 (10 bytes)"), 3, 4, 7, 9, 0, "ZIP"},
      {"unreadable byte count",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (many bytes)"), 2, 250, 10, 0, 0,
       "ZIP"},
      {"archiver empty at column 23",
       before + L(jan20("10:00:00"), "ing mail for 2:250/10 (1234 bytes)"), 2, 250, 10, 0, 1234,
       ""},
      {"marker before column 23 gives an empty archiver",
       before + "+ 20 Jan 10:00:00 SQSHing mail for 1:2/3 (5 bytes)\r\n", 1, 2, 3, 0, 5, ""},
      {"marker at column 0", before + "ing mail for 9:9/9SQSH (123 bytes), via 1:2/3\r\n", 1, 2, 3,
       0, 123, ""},
      {"archiver with blanks",
       before + L(jan20("10:00:00"), "PK ZIP ing mail for 2:250/10 (1 bytes)"), 2, 250, 10, 0, 1,
       "PK ZIP "},
      // A '.' anywhere after the marker (after the " (" when routed) asks for a point, which
      // then stops the reading where the address has none; the text from the marker on is
      // looked at whole up to 64 bytes and searched past that.
      {"'.' after the size",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (12 bytes) v1.2"), 2, 250, 10, 9, 0,
       "ZIP"},
      {"via: '.' after the via address",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:1/1 (10 bytes), via 1:5/6 x.y"), 1, 5, 6, 9,
       10, "ZIP"},
      {"'.' as the 64th byte from the marker",
       before +
           L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (12 bytes)" + std::string(31, ' ') + "."),
       2, 250, 10, 9, 0, "ZIP"},
      {"'.' as the 65th byte from the marker",
       before +
           L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (12 bytes)" + std::string(32, ' ') + "."),
       2, 250, 10, 9, 0, "ZIP"},
      {"64 bytes from the marker, no '.'",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (12 bytes)" + std::string(32, ' ')),
       2, 250, 10, 0, 12, "ZIP"},
      {"via, point, longer than 64 bytes from the marker",
       before + L(jan20("10:00:00"),
                  "ZIPing mail for 1:2/3 (" + std::string(30, '0') + "40 bytes), via 1:5/6.7"),
       1, 5, 6, 7, 40, "ZIP"},
      {"via, no point, longer than 64 bytes from the marker",
       before + L(jan20("10:00:00"),
                  "ZIPing mail for 1:2/3.4 (" + std::string(30, '0') + "40 bytes), via 1:5/6"),
       1, 5, 6, 0, 40, "ZIP"},
      // The usual forms are read by a shortcut of their own. These lie at its edges, or just
      // outside them where the general reading takes over, and must come to what it gives.
      {"five-digit parts",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:12345/54321.1 (5 bytes)"), 2, 12345,
       54321 - 65536, 1, 5, "ZIP"},
      {"a part of six digits is taken modulo 65536",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/100000 (5 bytes)"), 2, 250,
       100000 - 65536 - 65536, 0, 5, "ZIP"},
      {"byte count of ten digits",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (1234567890 bytes)"), 2, 250, 10, 0,
       1234567890, "ZIP"},
      {"two blanks before the count",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10  (12 bytes)"), 2, 250, 10, 0, 12,
       "ZIP"},
      {"a sign before a part",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:+250/10 (12 bytes)"), 2, 250, 10, 0, 12,
       "ZIP"},
      {"text after the count",
       before + L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (12 bytes) x"), 2, 250, 10, 0, 12,
       "ZIP"},
      {"via, a blank after the via address",
       before + L(jan20("10:00:00"), "ZIPing mail for 1:1/1 (10 bytes), via 1:5/6 "), 1, 5, 6, 0,
       10, "ZIP"},
  };
  for (const MailCase& c : cases) {
    SCOPED_TRACE(c.name);
    State st;
    run_log(c.log, st);
    const NodeEntry* n = node_of(st, c.zone, c.net, c.node, c.point);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->BytesOut, c.bytes);
    ASSERT_TRUE(n->OutArchiver.has_value());
    EXPECT_EQ(*n->OutArchiver, c.archiver);
    // The credited address must also become the current one, since count lines that follow are
    // booked on it.
    EXPECT_EQ(&st.tables.Nodes[st.interp.CurNode], n);
    // The point remembered here is what the next address written without one will take over.
    EXPECT_EQ(st.interp.LastAddr.point, c.point);
  }
}

TEST_F(InterpretTest, ViaMailIsNotCreditedToTheAddressBeforeVia) {
  run(L(jan20("10:00:00"), "ARJing mail for 1:3943/2.219 (2820 bytes), via 1:354/243"));
  // The address before via must not even get an empty entry in the table.
  EXPECT_EQ(node_of(s, 1, 3943, 2, 219), nullptr);
  EXPECT_EQ(node(1, 354, 243, 0).BytesOut, 2820u);
}

TEST_F(InterpretTest, OutboundMailAddsBytesReplacesArchiverAndTouchesNoDay) {
  // Bytes add up to 1000 + 234 while the archiver name is replaced by the latest one. No day is
  // chosen by mail lines, which is why the day starts with the duplicate line at 10:00:02.
  run(L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (1000 bytes)") +
      L(jan20("10:00:01"), "ARJing mail for 2:250/10 (234 bytes)") +
      L(jan20("10:00:02"), "   A   Dupe=3"));
  const NodeEntry& n = node(2, 250, 10, 0);
  EXPECT_EQ(n.BytesOut, 1234u);
  EXPECT_EQ(n.OutArchiver.value_or("?"), "ARJ");
  // The mail's address is current: the duplicates go to it.
  EXPECT_EQ(n.Dupes, 3u);
  EXPECT_EQ(s.totals.Pkts, 0u);
  // Only the duplicate line chose a day.
  ASSERT_EQ(s.tables.Days.size(), 1u);
  EXPECT_EQ(day("20 Jan").FirstTime, at(10, 0, 2));
}

TEST_F(InterpretTest, OutboundMailWithNoArchiverInFrontKeepsAnEmptyName) {
  // The marker right after the tag: nothing in front of it names an archiver, on the first
  // line for the address and on the next, which finds the name already empty.
  run(L(jan20("10:00:00"), "ing mail for 2:250/10 (1000 bytes)") +
      L(jan20("10:00:01"), "ing mail for 2:250/10 (234 bytes)"));
  const NodeEntry& n = node(2, 250, 10, 0);
  EXPECT_EQ(n.BytesOut, 1234u);
  EXPECT_EQ(n.OutArchiver.value_or("?"), "");
}

TEST_F(InterpretTest, PointlessOutboundFormSetsThePointForLaterPackets) {
  run(L(jan20("10:00:00"), " Orig=1:2/3.4, Dest=1:1/1.0") +
      L(jan20("10:00:01"), "ZIPing mail for 2:250/10 (1 bytes)") +
      L(jan20("10:00:02"), " Orig=7:8/9, Dest=1:1/1.0"));
  // The mail form without a point stores point 0 instead of keeping 4, so the packet address 7:8/9
  // takes up 0 here.
  EXPECT_EQ(node(7, 8, 9, 0).Pkts, 1u);
}

// ---------------------------------------------------------------------------------------------
// Tossed, sent and duplicate counts

struct CountCase {
  std::string text;
  uint64_t in, out, dupes;  // of the area, the day; the node gets `in` and `dupes`
  // Taken from column 26, three characters into the text, so "UnZIPing" gives the area "IPing".
  const char* area;
};

TEST_F(InterpretTest, TossSentAndDupeCountsFallThroughOncePerKind) {
  // The kinds are tried in the order toss, sent, dupe. After one is counted, a later kind must
  // stand behind it for the reading to go on, but the number then used is the first of that kind
  // in the whole line. So "Sent=3 (Toss=5)" counts only the toss, while "Sent=1 (Toss=5) Dupe=2"
  // goes on because of the dupe and picks up the 1. "Dupe=9 Sent=3 Dupe=2" yields 9 for the same
  // reason.
  const std::vector<CountCase> cases = {
      {"   AREA  (Toss=5  Sent=3  Dupe=2)", 5, 3, 2, "AREA"},
      {"   AREA  (Toss=5  Dupe=2)", 5, 0, 2, "AREA"},
      {"   AREA  (Toss=5  Sent=3)", 5, 3, 0, "AREA"},
      {"   AREA  (Toss=5)", 5, 0, 0, "AREA"},
      {"   AREA  Sent=3  Dupe=2", 0, 3, 2, "AREA"},
      {"   AREA  Dupe=2  Sent=3", 0, 3, 0, "AREA"},
      {"   AREA  Dupe=9  Sent=3  Dupe=2", 0, 3, 9, "AREA"},
      {"   AREA  Dupe=2", 0, 0, 2, "AREA"},
      {"   AREA  Sent=3", 0, 3, 0, "AREA"},
      {"   AREA  Sent=3 (Toss=5)", 5, 0, 0, "AREA"},
      {"   AREA  Dupe=2 (Toss=5 Sent=3)", 5, 3, 0, "AREA"},
      {"   AREA  Dupe=2 (Toss=5)", 5, 0, 0, "AREA"},
      {"   AREA  (Toss=5) Dupe=2 Sent=3", 5, 3, 0, "AREA"},
      {"   AREA  Sent=1 (Toss=5) Dupe=2", 5, 1, 2, "AREA"},
      {"   AREA  (Toss=5 Sent=3 Dupe=2 Sent=7 Dupe=9)", 5, 3, 2, "AREA"},
      {"   AREA(Toss=0005)", 5, 0, 0, "AREA"},
      {"   AREA  (Toss=65536)", 65536, 0, 0, "AREA"},
      {"   AREA  (Toss=x Sent= Dupe=)", 0, 0, 0, "AREA"},
      // Right after the toss count, with no count, after a long count, and an '=' of neither.
      {"   AREA  (Toss=5Dupe=2)", 5, 0, 2, "AREA"},
      {"   AREA  (Toss=Sent=3)", 0, 3, 0, "AREA"},
      {"   AREA  (Toss=123456 Dupe=2)", 123456, 0, 2, "AREA"},
      {"   AREA  (Toss=5) x=1", 5, 0, 0, "AREA"},
      {"   AREA  Sent=", 0, 0, 0, "AREA"},
      // "SQSH Un": the sent count stops the line; a duplicate count alone is counted.
      {"UnZIPing Sent=4", 0, 0, 0, "IPing"},
      {"UnZIPing Dupe=4", 0, 0, 4, "IPing"},
      {"UnZIPing (Toss=5 Sent=3 Dupe=2)", 5, 0, 0, "IPing"},
      {"UnZIPing Sent=3 Dupe=2", 0, 0, 0, "IPing"},
      // ... wherever it stands in the line; "SQSH U" alone is nothing.
      {"   AREA  (Toss=5  Sent=3  Dupe=2)  then the tosser said SQSH Un", 5, 0, 0, "AREA"},
      {"   AREA  (Toss=5  Sent=3  Dupe=2)  then the tosser said SQSH Up", 5, 3, 2, "AREA"},
      {"   AREA  Sent=3 SQSH U", 0, 3, 0, "AREA"},
      // The usual counts after the toss count are read by a shortcut; what stands before the
      // marker still decides what they count.
      {"   XSent=1  (Toss=5  Sent=3)", 5, 1, 0, "XSent=1"},
      {"   XSent=1  (Toss=5  Sent=3  Dupe=2)", 5, 1, 2, "XSent=1"},
      {"UnZIPing (Toss=5  Sent=3)", 5, 0, 0, "IPing"},
      {"UnZIPing (Toss=5  Sent=3  Dupe=2)", 5, 0, 0, "IPing"},
      {"   AREA  (Toss=5  Sent=1234567890)", 5, 1234567890, 0, "AREA"},
      {"   AREA  (Toss=5  Sent=3  Dupe=2) ", 5, 3, 2, "AREA"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.text);
    State st;
    // The begin line chooses a day and the local address first. Without it, rows whose sent count
    // is stopped would create no day, and the check for one day entry would fail.
    run_log(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:01"), c.text), st);
    ASSERT_EQ(st.tables.Areas.size(), 1u);
    const AreaEntry& a = st.tables.Areas[0];
    EXPECT_EQ(a.AreaName, c.area);
    EXPECT_EQ(a.MsgsIn, c.in);
    EXPECT_EQ(a.MsgsOut, c.out);
    EXPECT_EQ(a.Dupes, c.dupes);
    EXPECT_EQ(a.MaxPerDay, c.in);
    const NodeEntry* n = node_of(st, 0, 0, 0, 0);
    EXPECT_EQ(n->MsgsIn, c.in);
    EXPECT_EQ(n->Dupes, c.dupes);
    ASSERT_EQ(st.tables.Days.size(), 1u);
    const DayEntry& d = st.tables.Days[0];
    EXPECT_EQ(d.MsgsIn, c.in);
    EXPECT_EQ(d.MsgsOut, c.out);
    EXPECT_EQ(d.Dupes, c.dupes);
    EXPECT_EQ(st.totals.Unprocessed, 0u);
  }
}

TEST_F(InterpretTest, CountFieldsAndSqshUnAreFoundWhereverTheyFallInTheLineAtEveryTier) {
  // The '=' and 'U' bytes are looked for 64 bytes at a time, a longer line's last 64 overlapping
  // the ones before, and at a vector tier 16 or 32 at a time: fillers of every length put them
  // at every place of those, up to the last byte of lines of one, two and three pieces.
  struct Case {
    // The filler goes between head and tail, so its length moves everything in the tail through
    // the line.
    std::string head, tail;
    uint64_t in, out, dupes;
  };
  const std::vector<Case> cases = {
      {"   AREA  (Toss=5", " Sent=3 Dupe=2", 5, 3, 2},
      {"   AREA  (Toss=5 Sent=3", " Dupe=2", 5, 3, 2},
      {"   AREA  (Toss=5 Sent=3", " SQSH Un", 5, 0, 0},
      {"   AREA  (Toss=5 Sent=3", " SQSH U", 5, 3, 0},
      {"   AREA  Sent=3 Dupe=2", " SQSH Un", 0, 0, 0},
      {"   AREA  Dupe=2", " Sent=3", 0, 3, 0},
      // "Un" after something else, "SQSH U" before something else, and a false pair first.
      {"   AREA  (Toss=5 Sent=3", " XQSH Un", 5, 3, 0},
      {"   AREA  (Toss=5 Sent=3", " SQSH UN", 5, 3, 0},
      {"   AREA  (Toss=5 Sent=3", " SQSH U\xee", 5, 3, 0},
      {"   AREA  (Toss=5 Sent=3", " Un SQSH Un", 5, 0, 0},
      {"   AREA  (Toss=5 Sent=3", " SQSH Un Dupe=2", 5, 0, 0},
      // Before the marker, ahead of the usual counts.
      {"   AREA", "  (Toss=5  Sent=3  Dupe=2)", 5, 3, 2},
      {"   AREA", " Sent=1  (Toss=5  Sent=3)", 5, 1, 0},
      {"   AREA", " SQSH Un  (Toss=5  Sent=3  Dupe=2)", 5, 0, 0},
      {"   AREA", " SQSH U  (Toss=5  Sent=3)", 5, 3, 0},
  };
  // The expected counts are the same whichever instruction tier is in force; the tier may change
  // how the line is searched, not what is found.
  for (port::Tier tier : testing::supported_tiers()) {
    testing::ScopedTier scoped(tier);
    for (const Case& c : cases) {
      for (size_t fill = 0; fill <= 120; ++fill) {
        // The dots contain neither '=' nor 'U', so they cannot form a field. In rows whose head
        // ends at the tag they lengthen the area name instead, which is why the name is not
        // checked here. With 120 of them the first row's line is 173 bytes long, enough for three
        // pieces of 64.
        std::string text = c.head + std::string(fill, '.') + c.tail;
        SCOPED_TRACE(testing::tier_name(tier) + ": " + text);
        State st;
        run_log(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:01"), text), st);
        ASSERT_EQ(st.tables.Areas.size(), 1u);
        const AreaEntry& a = st.tables.Areas[0];
        EXPECT_EQ(a.MsgsIn, c.in);
        EXPECT_EQ(a.MsgsOut, c.out);
        EXPECT_EQ(a.Dupes, c.dupes);
      }
    }
  }
}

TEST_F(InterpretTest, AreaTagIsTakenCaseInsensitivelyFromColumn26) {
  // The three characters in front of the tag are skipped whatever they are, as "xyzOTHER" shows,
  // and the tag ends at a blank or '('. All three spellings share the first entry, whose name is
  // kept: 1 + 2 + 3 = 6.
  run(L(jan20("10:00:00"), "   Local.Chat  (Toss=1)") +
      L(jan20("10:00:01"), "   LOCAL.CHAT  (Toss=2 Sent=1)") +
      L(jan20("10:00:02"), "   local.chat(Toss=3)") + L(jan20("10:00:03"), "xyzOTHER Dupe=1"));
  ASSERT_EQ(s.tables.Areas.size(), 2u);
  EXPECT_EQ(area("Local.Chat").MsgsIn, 6u);
  EXPECT_EQ(area("Local.Chat").MsgsOut, 1u);
  EXPECT_EQ(area("OTHER").Dupes, 1u);
}

// ---------------------------------------------------------------------------------------------
// Counts before any day was chosen

TEST_F(InterpretTest, CountLineBeforeAnyDayChoosesItsOwnDay) {
  run(L("19 Jan 08:00:00", "   A   (Toss=5)") + L(jan20("10:00:00"), kBeginLine) +
      L(jan20("10:00:01"), "   A   (Toss=2)"));
  ASSERT_EQ(s.tables.Days.size(), 2u);
  // With no day chosen yet, the count line uses its own stamp for the new entry, including the
  // time. The begin line then moves the choice on to 20 Jan for the last count.
  EXPECT_EQ(s.tables.Days[0].FirstTime, at(8, 0, 0, 19));
  EXPECT_EQ(day("19 Jan").MsgsIn, 5u);
  EXPECT_EQ(day("20 Jan").MsgsIn, 2u);
}

TEST_F(InterpretTest, EachKindOfCountLineChoosesADayWhenNoneIsChosen) {
  const std::vector<std::string> texts = {"  Packed=3", "   A   Dupe=2", "   A   Sent=4",
                                          "   A   (Toss=1 Sent=1)"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    State st;
    run_log(L("18 Jan 07:00:00", text), st);
    // One line is the whole log here, so the day entry can only come from that line.
    ASSERT_EQ(st.tables.Days.size(), 1u);
    EXPECT_STREQ(st.tables.Days[0].Date, "18 Jan");
    EXPECT_EQ(st.tables.Days[0].FirstTime, at(7, 0, 0, 18));
  }
}

TEST_F(InterpretTest, StoppedSentLineCreatesNoDay) {
  // The first three lines leave the day unchosen: a stopped sent count, outbound mail and a toss
  // count for the totals. The last line therefore chooses 20 Jan, not the 19th.
  run(L("19 Jan 08:00:00", "UnZIPing Sent=4") +
      L("19 Jan 08:00:01", "ZIPing mail for 1:2/3 (5 bytes)") +
      L("19 Jan 08:00:02", "Tossing msgs from .") + L(jan20("10:00:00"), "   A   Sent=1"));
  ASSERT_EQ(s.tables.Days.size(), 1u);
  EXPECT_EQ(day("20 Jan").MsgsOut, 1u);
  EXPECT_EQ(day("20 Jan").FirstTime, at(10, 0, 0));
  // The stopped line still creates its area, only with nothing counted.
  EXPECT_EQ(area("IPing").MsgsOut, 0u);
}

// ---------------------------------------------------------------------------------------------
// Lines of unknown time (malformed stamp)

TEST_F(InterpretTest, LineOfUnknownTimeDoesNotWidenTheReportPeriod) {
  // A malformed stamp gives time 0, which means unknown. The period has to pass over it, since 0
  // would otherwise always be the earliest time.
  run(L(kBadStamp, "odd") + L(jan20("10:00:00"), "odd") + L(kBadStamp, kBeginLine) +
      L(jan20("10:05:00"), "odd") + L(kBadStamp, "odd"));
  EXPECT_EQ(s.totals.FirstTime, at(10, 0, 0));
  EXPECT_EQ(s.totals.LastTime, at(10, 5, 0));
  EXPECT_EQ(s.totals.Runs, 1u);

  State st;
  run_log(L(kBadStamp, kBeginLine), st);
  EXPECT_EQ(st.totals.FirstTime, 0);
  EXPECT_EQ(st.totals.LastTime, 0);
  EXPECT_EQ(st.totals.Runs, 1u);
  EXPECT_EQ(st.totals.MemTotal, 512u);
  ASSERT_EQ(st.tables.Days.size(), 1u);
  // The label is taken from the text of the stamp and is still usable, so the day is created with
  // its proper name and a time of 0.
  EXPECT_EQ(st.tables.Days[0].FirstTime, 0);
  EXPECT_STREQ(st.tables.Days[0].Date, "20 Jan");
}

struct UnknownTimeCase {
  const char* name;
  std::string log;
  uint64_t run_secs, link_secs, toss_secs;  // toss seconds of 1:2/3.0 and the local address
  time_t run_start, link_start;
  bool tossing;
};

TEST_F(InterpretTest, LineOfUnknownTimeLeavesItsTimingClosedAndCreditsNothing) {
  const std::string orig = " Orig=1:2/3.0, Dest=1:1/1.0";
  const std::string toss = "   A   (Toss=1)";
  const std::string link = "Linking messages";
  // An opening line of unknown time must also drop the start that was there before. In "begin
  // replaces an open run" the start at 10:00 is gone, so the end at 10:05 credits nothing rather
  // than 300 seconds. A closing line of unknown time closes without credit, and the well-timed
  // closing line after it finds nothing open.
  const std::vector<UnknownTimeCase> cases = {
      {"begin", L(kBadStamp, kBeginLine) + L(jan20("10:05:00"), kEndLine), 0, 0, 0, 0, 0, false},
      {"begin left open", L(kBadStamp, kBeginLine), 0, 0, 0, 0, 0, false},
      {"begin replaces an open run",
       L(jan20("10:00:00"), kBeginLine) + L(kBadStamp, kBeginLine) + L(jan20("10:05:00"), kEndLine),
       0, 0, 0, 0, 0, false},
      {"link replaces an open link",
       L(jan20("10:00:00"), link) + L(kBadStamp, link) + L(jan20("10:05:00"), kEndLine), 0, 0, 0, 0,
       0, false},
      {"link left open", L(kBadStamp, link), 0, 0, 0, 0, 0, false},
      {"end closes run and link",
       L(jan20("10:00:00"), kBeginLine) + L(jan20("10:01:00"), link) + L(kBadStamp, kEndLine) +
           L(jan20("10:05:00"), kEndLine),
       0, 0, 0, 0, 0, false},
      {"packet", L(jan20("10:00:00"), orig) + L(kBadStamp, orig) + L(jan20("10:00:30"), toss), 0, 0,
       0, 0, 0, false},
      {"tossing-from",
       L(jan20("10:00:00"), orig) + L(kBadStamp, "Tossing from X") + L(jan20("10:00:30"), toss), 0,
       0, 0, 0, 0, false},
      {"scanning",
       L(jan20("10:00:00"), orig) + L(kBadStamp, "Scanning messages") + L(jan20("10:00:30"), toss),
       0, 0, 0, 0, 0, false},
      {"toss closes the toss timing",
       L(jan20("10:00:00"), orig) + L(kBadStamp, toss) + L(jan20("10:00:30"), toss), 0, 0, 0, 0, 0,
       false},
      {"toss line of known time after an unknown packet",
       L(kBadStamp, orig) + L(jan20("10:00:30"), toss), 0, 0, 0, 0, 0, false},
  };
  for (const UnknownTimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    State st;
    run_log(c.log, st);
    EXPECT_EQ(st.totals.RunSecs, c.run_secs);
    EXPECT_EQ(st.totals.LinkSecs, c.link_secs);
    const NodeEntry* n = node_of(st, 1, 2, 3, 0);
    EXPECT_EQ(n ? n->TossSecs : 0, c.toss_secs);
    EXPECT_EQ(node_of(st, 0, 0, 0, 0)->TossSecs, c.toss_secs);
    // One expected value serves for both addresses and for all days, which works because every row
    // expects zero toss seconds.
    for (const DayEntry& d : st.tables.Days) EXPECT_EQ(d.TossSecs, c.toss_secs) << d.Date;
    EXPECT_EQ(st.interp.RunStart, c.run_start);
    EXPECT_EQ(st.interp.LinkStart, c.link_start);
    EXPECT_EQ(st.interp.Tossing, c.tossing);
  }
}

TEST_F(InterpretTest, LineOfUnknownTimeKeepsWhatEarlierTimingsCredited) {
  // 60 run seconds, 30 link seconds and 20 toss seconds, then timings closed by lines of
  // unknown time: the totals stay as they were.
  run(L(jan20("10:00:00"), kBeginLine) + L(jan20("10:00:00"), " Orig=1:2/3.0, Dest=1:1/1.0") +
      L(jan20("10:00:20"), "   A   (Toss=1)") + L(jan20("10:00:30"), "Linking messages") +
      L(jan20("10:01:00"), kEndLine) + L(jan20("10:02:00"), kBeginLine) +
      L(jan20("10:02:01"), " Orig=1:2/3.0, Dest=1:1/1.0") + L(kBadStamp, "   A   (Toss=1)") +
      L(jan20("10:02:30"), "Linking messages") + L(kBadStamp, kEndLine));
  // The credit comes from the first round: run 10:00:00 to 10:01:00, link 10:00:30 to 10:01:00,
  // toss 10:00:00 to 10:00:20. The second round opens all three at known times and closes them
  // with bad stamps.
  EXPECT_EQ(s.totals.RunSecs, 60u);
  EXPECT_EQ(s.totals.LinkSecs, 30u);
  EXPECT_EQ(node(1, 2, 3, 0).TossSecs, 20u);
  EXPECT_EQ(day("20 Jan").TossSecs, 20u);
  // Closed although nothing was credited; a start left standing would be charged to the next end
  // line.
  EXPECT_EQ(s.interp.RunStart, 0);
  EXPECT_EQ(s.interp.LinkStart, 0);
  EXPECT_FALSE(s.interp.Tossing);
}

TEST_F(InterpretTest, LineOfUnknownTimeStillCountsEverything) {
  // Counts do not depend on the time. Only durations and the report period need it, so every line
  // here is booked as usual on its address, area and day.
  run(L(kBadStamp, kBeginLine) + L(kBadStamp, " Orig=1:2/3.0, Dest=1:1/1.0, Type=2+") +
      L(kBadStamp, "   A   (Toss=4 Sent=2 Dupe=1)") + L(kBadStamp, "Linking messages") +
      L(kBadStamp, "ZIPing mail for 1:2/3 (10 bytes)") + L(kBadStamp, kEndLine));
  EXPECT_EQ(s.totals.Runs, 1u);
  EXPECT_EQ(s.totals.Pkts, 1u);
  EXPECT_EQ(s.totals.LinkRuns, 1u);
  const NodeEntry& n = node(1, 2, 3, 0);
  EXPECT_EQ(n.Pkts, 1u);
  EXPECT_EQ(n.MsgsIn, 4u);
  EXPECT_EQ(n.Dupes, 1u);
  EXPECT_EQ(n.BytesOut, 10u);
  EXPECT_EQ(area("A").MsgsOut, 2u);
  EXPECT_EQ(day("20 Jan").MsgsIn, 4u);
  EXPECT_EQ(day("20 Jan").FirstTime, 0);
}

// ---------------------------------------------------------------------------------------------
// Line ends, short lines and extreme numbers

struct LineEndCase {
  const char* name;
  std::string log;
  const char* type;
};

TEST_F(InterpretTest, OnlyARealLineEndIsRemoved) {
  const std::string orig = "+ 20 Jan 10:00:00 SQSH  Orig=1:2/3.0, Dest=1:1/1.0, Type=2+";
  // One LF goes, and then at most one CR in front of it. The type text runs to the end of the
  // line, so a terminator left behind appears in it: "2+\r\r\n" keeps one CR. In "LF CR" the CR
  // belongs to a second line and does not touch the first.
  const std::vector<LineEndCase> cases = {
      {"CR LF", orig + "\r\n", "2+"},
      {"LF only", orig + "\n", "2+"},
      {"last line without terminator", orig, "2+"},
      {"last line ending in CR alone", orig + "\r", "2+"},
      {"only one CR is removed", orig + "\r\r\n", "2+\r"},
      {"LF CR is a line and a one-character line", orig + "\n\r", "2+"},
      {"LF-only line before another", orig + "\n" + "+ 20 Jan 10:00:01 SQSH odd\n", "2+"},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    State st;
    run_log(c.log, st);
    const NodeEntry* n = node_of(st, 1, 2, 3, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->LastPktType.value_or("?"), c.type);
  }
}

TEST_F(InterpretTest, LastLineWithoutTerminatorKeepsItsText) {
  // The number is the last thing in the log, with no terminator behind it, so reading the digits
  // has to stop at the end of the line by its length.
  run(L(jan20("10:00:00"), " x.Pkt, by FMail 1.02", "\n") +
      L(jan20("10:00:01"), "   A   (Toss=12", ""));
  EXPECT_STREQ(s.interp.LastProcessor, "FMail 1.02");
  EXPECT_EQ(area("A").MsgsIn, 12u);
  State st;
  run_log(L(jan20("10:00:00"), "ZIPing mail for 2:250/10 (1234 bytes)", ""), st);
  EXPECT_EQ(node_of(st, 2, 250, 10, 0)->BytesOut, 1234u);
  State end;
  run_log(L(jan20("10:00:00"), kBeginLine, "\n") + L(jan20("10:00:09"), "End. ", ""), end);
  EXPECT_EQ(end.totals.RunSecs, 9u);
}

// `marker` padded to 18 columns, the tag, then `tail`: a tosser line whose stamp is malformed.
std::string tagged(std::string marker, const std::string& tail) {
  // The marker stands where the stamp would be, because these lines are too short to hold it
  // behind the tag. The tail starts at column 22, so a tail of four characters ends just before
  // column 26. A marker longer than 18 characters would be cut.
  marker.resize(18, ' ');
  return marker + "SQSH" + tail;
}

struct ShortLineCase {
  std::string line;  // without line end
  const char* area;
  uint64_t in, out, dupes;
};

TEST_F(InterpretTest, AreaTagPastTheEndOfAShortLineIsEmpty) {
  // The lengths step from 22 to 27 around the column where the area tag starts. Up to 26
  // characters there is no tag and the count goes to an area with an empty name; the 27th
  // character is the first that can name one.
  const std::vector<ShortLineCase> cases = {
      {tagged("(Toss=7", ""), "", 7, 0, 0},       // 22 characters
      {tagged("Sent=4", "   "), "", 0, 4, 0},     // 25
      {tagged("Dupe=4", "    "), "", 0, 0, 4},    // 26: column 26 is just past the end
      {tagged("Dupe=4", "    X"), "X", 0, 0, 4},  // 27
  };
  for (const ShortLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    State st;
    run_log(c.line + "\r\n", st);
    EXPECT_EQ(st.totals.Unprocessed, 0u);
    ASSERT_EQ(st.tables.Areas.size(), 1u);
    EXPECT_EQ(st.tables.Areas[0].AreaName, c.area);
    EXPECT_EQ(st.tables.Areas[0].MsgsIn, c.in);
    EXPECT_EQ(st.tables.Areas[0].MsgsOut, c.out);
    EXPECT_EQ(st.tables.Areas[0].Dupes, c.dupes);
    // The stamp is malformed: the day it creates has no time.
    ASSERT_EQ(st.tables.Days.size(), 1u);
    EXPECT_EQ(st.tables.Days[0].FirstTime, 0);
    EXPECT_EQ(st.totals.FirstTime, 0);
  }
}

TEST_F(InterpretTest, ShortestTosserLinesAreHandledWithoutReadingPastTheirEnd) {
  run(std::string("+ 20 Jan 10:00:00 SQSH\r\n") + "+ 20 Jan 10:00:01 SQSH \n" +
      "+ 20 Jan 10:00:02 SQSH Type=\r\n" + "+ 20 Jan 10:00:03 SQSH Orig=\r\n" +
      "+ 20 Jan 10:00:04 SQSH Orig=1:2/3.0,Type=\r\n" + "+ 20 Jan 10:00:05 SQSH x by \r\n" +
      "+ 20 Jan 10:00:06 SQSHing mail for");
  EXPECT_EQ(s.totals.Unprocessed, 3u);
  // The last line has no terminator and little text, yet its stamp still widens the report period.
  EXPECT_EQ(s.totals.LastTime, at(10, 0, 6));
  EXPECT_EQ(node(1, 2, 3, 0).LastPktType.value_or("?"), "");
  EXPECT_STREQ(s.interp.LastProcessor, "");
  // "Orig=" without a number reads no address part: the packet goes to 0:0/0.0.
  EXPECT_EQ(node(0, 0, 0, 0).Pkts, 1u);
  EXPECT_EQ(s.totals.Pkts, 2u);
}

TEST_F(InterpretTest, CountersStopAtTheLargestValue) {
  // The largest 64-bit number, 2^64 - 1. Adding it to itself with plain unsigned arithmetic would
  // give kMax - 1, so a counter that wraps is caught by the second line of each pair.
  const std::string big = "18446744073709551615";
  run(L(jan20("10:00:00"), "Begin, Squish (mem=" + big + ")") +
      L(jan20("10:00:01"), "Begin, Squish (mem=" + big + ")") +
      L(jan20("10:00:02"), "   A   (Toss=" + big + " Sent=" + big + " Dupe=" + big + ")") +
      L(jan20("10:00:03"), "   A   (Toss=" + big + " Sent=" + big + " Dupe=" + big + ")") +
      L(jan20("10:00:04"), "  Packed=" + big) + L(jan20("10:00:05"), "  Packed=" + big) +
      L(jan20("10:00:06"), "ZIPing mail for 1:2/3 (" + big + " bytes)") +
      L(jan20("10:00:07"), "ZIPing mail for 1:2/3 (" + big + " bytes)"));
  EXPECT_EQ(s.totals.MemTotal, kMax);
  EXPECT_EQ(s.totals.MemMax, kMax);
  EXPECT_EQ(s.totals.MemMin, kMax);
  const AreaEntry& a = area("A");
  EXPECT_EQ(a.MsgsIn, kMax);
  EXPECT_EQ(a.MsgsOut, kMax);
  EXPECT_EQ(a.Dupes, kMax);
  EXPECT_EQ(a.MaxPerDay, kMax);
  EXPECT_EQ(a.MinPerDay, kMax);
  EXPECT_EQ(area("NETMAIL").MsgsOut, kMax);
  EXPECT_EQ(local().MsgsIn, kMax);
  EXPECT_EQ(local().Dupes, kMax);
  EXPECT_EQ(day("20 Jan").MsgsIn, kMax);
  EXPECT_EQ(day("20 Jan").MsgsOut, kMax);
  EXPECT_EQ(day("20 Jan").Dupes, kMax);
  EXPECT_EQ(node(1, 2, 3, 0).BytesOut, kMax);
  // The sums over the whole log stop at the limit as well, not just the counters of a single
  // entry.
  EXPECT_EQ(s.totals.TotalIn, kMax);
  EXPECT_EQ(s.totals.TotalOut, kMax);
}

// Numbers are read the way strtoull does it: a minus sign wraps around, so -1 is kMax and -5 is
// kMax - 4, to which the next line adds 3 for kMax - 1. Too many digits give kMax, a plus sign or
// leading blank is accepted, and 4294967296 and 65536 show that nothing is cut to 32 or 16 bits.
TEST_F(InterpretTest, CountFieldsAreReadAsFullUnsignedNumbers) {
  run(L(jan20("10:00:00"), "Begin, Squish (mem=-1)") + L(jan20("10:00:01"), "   A   (Toss=-5)") +
      L(jan20("10:00:02"), "   A   (Toss=3)") +
      L(jan20("10:00:03"), "   B   (Toss=99999999999999999999 Sent=+7 Dupe= 4294967296)") +
      L(jan20("10:00:04"), "   C   Sent=-2") +
      L(jan20("10:00:05"), "ZIPing mail for 1:2/3 (4294967296 bytes)") +
      L(jan20("10:00:06"), "  Packed=65536)"));
  EXPECT_EQ(s.totals.MemTotal, kMax);
  EXPECT_EQ(s.totals.MemMin, kMax);
  EXPECT_EQ(area("A").MsgsIn, kMax - 1);
  EXPECT_EQ(area("B").MsgsIn, kMax);
  EXPECT_EQ(area("B").MsgsOut, 7u);
  EXPECT_EQ(area("B").Dupes, 4294967296u);
  EXPECT_EQ(area("C").MsgsOut, kMax - 1);
  EXPECT_EQ(node(1, 2, 3, 0).BytesOut, 4294967296u);
  EXPECT_EQ(area("NETMAIL").MsgsOut, 65536u);
}

}  // namespace
}  // namespace logsum
