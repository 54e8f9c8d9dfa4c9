#include <gtest/gtest.h>

#include <string>

#include "export/render.h"
#include "test_util.h"

namespace logsum {
namespace {

// 2026-01-20 00:00:00 UTC; the tests run in UTC.
constexpr time_t kJan20 = 1768867200;

std::string csv_of(const State& stats, CsvTable table) {
  testing::Capture out;
  render_csv(stats, table, out.file());
  return out.text();
}

std::string csv_of(const State& stats, CsvTable table, CsvCells cells) {
  testing::Capture out;
  render_csv(stats, table, out.file(), cells);
  return out.text();
}

class CsvTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
  State s;
};

TEST_F(CsvTest, FieldsQuotedOnlyWhenTheyMustBe) {
  struct Case {
    const char* name;
    std::string area;
    std::string field;
  };
  const Case cases[] = {
      {"plain", "OS2USER", "OS2USER"},
      {"comma", "A,B", "\"A,B\""},
      {"quote", "SAY\"HI", "\"SAY\"\"HI\""},
      {"quotes and comma", "\"X\",\"Y\"", "\"\"\"X\"\",\"\"Y\"\"\""},
      {"carriage return", "A\rB", "\"A\rB\""},
      {"line feed", "A\nB", "\"A\nB\""},
      {"semicolon and space stay bare", "A; B", "A; B"},
      {"quote at the end", "END\"", "\"END\"\"\""},
  };
  for (const Case& c : cases) {
    State state;
    // Put in the table as it is: CR and LF never reach a name from the log, but the writer
    // must quote them all the same.
    state.tables.Areas.push_back(AreaEntry{c.area, 1, 2, 3, 4, 5, 0});
    EXPECT_EQ(
        csv_of(state, CsvTable::kAreas),
        "name,msgs_in,msgs_out,dupes,max_per_day,min_per_day\r\n" + c.field + ",1,2,3,4,5\r\n")
        << c.name;
  }
}

TEST_F(CsvTest, AreaThatReadsAsAFormulaGetsAQuoteInFront) {
  struct Case {
    const char* name;
    std::string area;
    std::string guarded;  // the field written by default
    std::string raw;      // the field written with CsvCells::kRaw
  };
  const Case cases[] = {
      {"equals", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"=HYPERLINK(\"\"x\"\")\""},
      {"plus", "+CHAT", "'+CHAT", "+CHAT"},
      {"minus", "-1+2", "'-1+2", "-1+2"},
      {"at", "@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
      {"tab", "\tTAB", "'\tTAB", "\tTAB"},
      {"carriage return, quoted as well", "\rCR", "\"'\rCR\"", "\"\rCR\""},
      // A quote of its own is doubled, or taking the first quote away would change the name.
      {"quote", "'TIS", "''TIS", "'TIS"},
      {"formula sign further on", "A=B-C", "A=B-C", "A=B-C"},
      {"plain", "OS2USER", "OS2USER", "OS2USER"},
      {"line feed first is no formula", "\nLF", "\"\nLF\"", "\"\nLF\""},
  };
  const std::string header = "name,msgs_in,msgs_out,dupes,max_per_day,min_per_day\r\n";
  for (const Case& c : cases) {
    State state;
    state.tables.Areas.push_back(AreaEntry{c.area, 1, 2, 3, 4, 5, 0});
    EXPECT_EQ(csv_of(state, CsvTable::kAreas), header + c.guarded + ",1,2,3,4,5\r\n") << c.name;
    EXPECT_EQ(csv_of(state, CsvTable::kAreas, CsvCells::kGuarded),
              header + c.guarded + ",1,2,3,4,5\r\n")
        << c.name;
    EXPECT_EQ(csv_of(state, CsvTable::kAreas, CsvCells::kRaw), header + c.raw + ",1,2,3,4,5\r\n")
        << c.name;
  }
}

// Every text column from the log is guarded; the numbers are not, a negative zone included.
TEST_F(CsvTest, OtherTextsFromTheLogAreGuardedAndNumbersAreNot) {
  {
    NodeEntry& n = s.tables.Nodes[find_node(s.tables, Address{-2, -5, 7, 0})];
    n.MsgsIn = 3;
    n.LastPktProcessor = "=cmd|' /C calc'!A0";
    n.LastPktType = "+2";
    n.OutArchiver = "@ZIP";
  }
  s.tables.Days[find_day(s.tables, "=1+1", kJan20)].MsgsIn = 4;
  const std::string addresses_header =
      "zone,net,node,point,address,pkts,toss_secs,msgs_in,dupes,bytes_out,"
      "last_pkt_processor,last_pkt_type,out_archiver\r\n";
  const std::string days_header = "date,label,pkts,toss_secs,msgs_in,msgs_out,dupes\r\n";
  EXPECT_EQ(csv_of(s, CsvTable::kAddresses),
            addresses_header + "-2,-5,7,0,'-2:-5/7.0,0,0,3,0,0,'=cmd|' /C calc'!A0,'+2,'@ZIP\r\n");
  EXPECT_EQ(csv_of(s, CsvTable::kAddresses, CsvCells::kRaw),
            addresses_header + "-2,-5,7,0,-2:-5/7.0,0,0,3,0,0,=cmd|' /C calc'!A0,+2,@ZIP\r\n");
  EXPECT_EQ(csv_of(s, CsvTable::kDays), days_header + "2026-01-20,'=1+1,0,0,4,0,0\r\n");
  EXPECT_EQ(csv_of(s, CsvTable::kDays, CsvCells::kRaw),
            days_header + "2026-01-20,=1+1,0,0,4,0,0\r\n");
}

TEST_F(CsvTest, AreasInTableOrderWithLatin1Names) {
  {
    AreaEntry& a = s.tables.Areas[find_area(s.tables, "R\x84TSEL")];
    a.MsgsIn = 60;
    a.MsgsOut = 10;
    a.Dupes = 4;
    a.MaxPerDay = 40;
    a.MinPerDay = 20;
  }
  s.tables.Areas[find_area(s.tables, "PASCAL")].MsgsIn = 17;
  EXPECT_EQ(csv_of(s, CsvTable::kAreas),
            "name,msgs_in,msgs_out,dupes,max_per_day,min_per_day\r\n"
            "R\xC2\x84TSEL,60,10,4,40,20\r\n"
            "PASCAL,17,0,0,0,18446744073709551615\r\n");
}

TEST_F(CsvTest, AddressesWithAbsentTextsEmpty) {
  {
    NodeEntry& n = s.tables.Nodes[find_node(s.tables, Address{2, 5020, 1042, 7})];
    n.Pkts = 3;
    n.TossSecs = 14;
    n.MsgsIn = 50;
    n.Dupes = 2;
    n.BytesOut = 4096;
    n.LastPktProcessor = "Mail, \"the\" tosser";
    n.LastPktType = "2+";
    n.OutArchiver = "ZIP";
  }
  s.tables.Nodes[find_node(s.tables, Address{-1, 2, 3, 0})].MsgsIn = 1;
  EXPECT_EQ(csv_of(s, CsvTable::kAddresses),
            "zone,net,node,point,address,pkts,toss_secs,msgs_in,dupes,bytes_out,"
            "last_pkt_processor,last_pkt_type,out_archiver\r\n"
            "2,5020,1042,7,2:5020/1042.7,3,14,50,2,4096,\"Mail, \"\"the\"\" tosser\",2+,ZIP\r\n"
            "-1,2,3,0,'-1:2/3.0,0,0,1,0,0,,,\r\n");
}

TEST_F(CsvTest, DaysWithDateAndLabel) {
  {
    DayEntry& d = s.tables.Days[find_day(s.tables, "20 Jan", kJan20 + 10 * 3600)];
    d.Pkts = 8;
    d.TossSecs = 6;
    d.MsgsIn = 57;
    d.MsgsOut = 9;
    d.Dupes = 5;
  }
  find_day(s.tables, "?? ???", 0);
  EXPECT_EQ(csv_of(s, CsvTable::kDays),
            "date,label,pkts,toss_secs,msgs_in,msgs_out,dupes\r\n"
            "2026-01-20,20 Jan,8,6,57,9,5\r\n"
            ",?? ???,0,0,0,0,0\r\n");
}

// The row of unknown time has no hour: a word there would make the column text in a spreadsheet.
TEST_F(CsvTest, HoursThenUndatedWithAnEmptyHour) {
  s.hours.Hours[0] = {20, 1, 1};
  s.hours.Hours[23] = {7, 2, 3};
  s.hours.Undated = {2, 0, 4};
  std::string expected = "hour,msgs_in,pkts,runs,stamp\r\n0,20,1,1,dated\r\n";
  for (int h = 1; h < 23; ++h) expected += std::to_string(h) + ",0,0,0,dated\r\n";
  expected += "23,7,2,3,dated\r\n,2,0,4,undated\r\n";
  EXPECT_EQ(csv_of(s, CsvTable::kHours), expected);
}

TEST_F(CsvTest, SummaryAsFigureAndValue) {
  testing::set_distinct_totals(s.totals, kJan20);
  find_area(s.tables, "PASCAL");
  EXPECT_EQ(csv_of(s, CsvTable::kSummary),
            "figure,value\r\n"
            "lines,101\r\n"
            "unprocessed,3\r\n"
            "runs,4\r\n"
            "run_secs,250\r\n"
            "link_runs,2\r\n"
            "link_secs,31\r\n"
            "tosses,5\r\n"
            "resumes,1\r\n"
            "scans,6\r\n"
            "packs,7\r\n"
            "pkts,9\r\n"
            "memory.readings,3\r\n"
            "memory.total,1500\r\n"
            "memory.min,400\r\n"
            "memory.max,600\r\n"
            "first_time,2026-01-20T10:00:00+00:00\r\n"
            "last_time,2026-01-21T00:00:30+00:00\r\n"
            "total_in,77\r\n"
            "total_out,12\r\n"
            "addresses,0\r\n"
            "areas,1\r\n");
}

TEST_F(CsvTest, SummaryOfAnEmptyLog) {
  std::string csv = csv_of(s, CsvTable::kSummary);
  EXPECT_NE(csv.find("\r\nmemory.min,0\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\nfirst_time,\r\nlast_time,\r\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace logsum
