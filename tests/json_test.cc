#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "api/logsum.h"
#include "export/render.h"
#include "messages/messages.h"
#include "test_util.h"

namespace logsum {
namespace {

using Json = nlohmann::ordered_json;

// 2026-01-20 00:00:00 UTC; the tests run in UTC.
constexpr time_t kJan20 = 1768867200;

std::string json_text(const State& stats, const ExportInfo& info) {
  testing::Capture out;
  render_json(stats, info, out.file());
  return out.text();
}

Json json_of(const State& stats, const ExportInfo& info = {}) {
  return Json::parse(json_text(stats, info));
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

class JsonTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

// A state made by hand: every figure differs from the others, so that one in the wrong place
// shows.
void fill(State& s) {
  testing::set_distinct_totals(s.totals, kJan20);

  Tables& tables = s.tables;
  {
    NodeEntry& n = tables.Nodes[find_node(tables, Address{2, 5020, 1042, 7})];
    n.Pkts = 3;
    n.TossSecs = 14;
    n.MsgsIn = 50;
    n.Dupes = 2;
    n.BytesOut = 4096;
    n.LastPktProcessor = "FrontDoor 2.02";
    n.LastPktType = "2+";
    n.OutArchiver = "ZIP";
  }
  {
    NodeEntry& n = tables.Nodes[find_node(tables, Address{1, 2, 3, 0})];
    n.MsgsIn = 27;
  }
  {
    AreaEntry& a = tables.Areas[find_area(tables, "R\x84TSEL")];
    a.MsgsIn = 60;
    a.MsgsOut = 10;
    a.Dupes = 4;
    a.MaxPerDay = 40;
    a.MinPerDay = 20;
  }
  {
    AreaEntry& a = tables.Areas[find_area(tables, "PASCAL")];
    a.MsgsIn = 17;
    a.MsgsOut = 2;
    a.MaxPerDay = 17;
    a.MinPerDay = 0;
  }
  {
    DayEntry& d = tables.Days[find_day(tables, "21 Jan", kJan20 + 86400 + 5)];
    d.Pkts = 1;
    d.TossSecs = 8;
    d.MsgsIn = 20;
    d.MsgsOut = 3;
    d.Dupes = 1;
  }
  {
    DayEntry& d = tables.Days[find_day(tables, "20 Jan", kJan20 + 10 * 3600)];
    d.Pkts = 8;
    d.TossSecs = 6;
    d.MsgsIn = 57;
    d.MsgsOut = 9;
    d.Dupes = 5;
  }
  s.hours.Hours[10] = {57, 8, 3};
  s.hours.Hours[0] = {20, 1, 1};
  s.hours.Undated = {2, 0, 0};
}

TEST_F(JsonTest, TopLevelMembersInTheirOrder) {
  State s;
  Json doc = json_of(s);
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"schema", "generator", "version", "generated",
                                                 "period", "inputs", "summary", "addresses",
                                                 "areas", "days", "hours", "undated"}));
  EXPECT_EQ(doc["schema"], 1);
  EXPECT_EQ(doc["generator"], "logsum-export");
  EXPECT_EQ(doc["version"], kRelease);
}

TEST_F(JsonTest, RunDetailsPeriodAndInputs) {
  State s;
  ExportInfo info;
  info.generated = 1768910400;  // 2026-01-20 12:00:00 UTC
  info.inputs = {"/var/log/squish.log", "-", "caf\xE9.log"};
  Json doc = json_of(s, info);
  EXPECT_EQ(doc["generated"], "2026-01-20T12:00:00+00:00");
  EXPECT_EQ(doc["period"], Json::parse(R"({"since": null, "until": null})"));
  EXPECT_EQ(doc["inputs"], Json::parse(R"(["/var/log/squish.log", "-", "café.log"])"));

  Period period{kJan20, kJan20 + 86400};
  info.period = &period;
  doc = json_of(s, info);
  EXPECT_EQ(doc["period"]["since"], "2026-01-20T00:00:00+00:00");
  EXPECT_EQ(doc["period"]["until"], "2026-01-21T00:00:00+00:00");
}

TEST_F(JsonTest, SummaryHasEveryFigure) {
  State s;
  fill(s);
  Json expected = Json::parse(R"({
    "lines": 101, "unprocessed": 3, "runs": 4, "run_secs": 250, "link_runs": 2,
    "link_secs": 31, "tosses": 5, "resumes": 1, "scans": 6, "packs": 7, "pkts": 9,
    "memory": {"readings": 3, "total": 1500, "min": 400, "max": 600},
    "first_time": "2026-01-20T10:00:00+00:00", "last_time": "2026-01-21T00:00:30+00:00",
    "total_in": 77, "total_out": 12, "addresses": 2, "areas": 2})");
  Json summary = json_of(s)["summary"];
  EXPECT_EQ(summary, expected);
  EXPECT_EQ(keys(summary), keys(expected));
}

TEST_F(JsonTest, MemoryAndTimesOfALogWithoutReadingsOrDates) {
  State s;
  // No dated line, no run: the summary report shows 0 for every memory figure.
  Json summary = json_of(s)["summary"];
  EXPECT_EQ(summary["memory"], Json::parse(R"({"readings": 0, "total": 0, "min": 0, "max": 0})"));
  EXPECT_TRUE(summary["first_time"].is_null());
  EXPECT_TRUE(summary["last_time"].is_null());

  // Runs without a memory reading: the least is shown as 0, not as the untouched maximum.
  s.totals.Runs = 2;
  summary = json_of(s)["summary"];
  EXPECT_EQ(summary["memory"]["min"], 0);
  EXPECT_EQ(summary["memory"]["max"], 0);
}

TEST_F(JsonTest, TablesInTheOrderFirstSeen) {
  State s;
  fill(s);
  Json doc = json_of(s);
  EXPECT_EQ(doc["addresses"], Json::parse(R"([
    {"zone": 2, "net": 5020, "node": 1042, "point": 7, "address": "2:5020/1042.7", "pkts": 3,
     "toss_secs": 14, "msgs_in": 50, "dupes": 2, "bytes_out": 4096,
     "last_pkt_processor": "FrontDoor 2.02", "last_pkt_type": "2+", "out_archiver": "ZIP"},
    {"zone": 1, "net": 2, "node": 3, "point": 0, "address": "1:2/3.0", "pkts": 0,
     "toss_secs": 0, "msgs_in": 27, "dupes": 0, "bytes_out": 0,
     "last_pkt_processor": null, "last_pkt_type": null, "out_archiver": null}])"));
  EXPECT_EQ(doc["areas"], Json::parse(R"([
    {"name": "R\u0084TSEL", "msgs_in": 60, "msgs_out": 10, "dupes": 4, "max_per_day": 40,
     "min_per_day": 20},
    {"name": "PASCAL", "msgs_in": 17, "msgs_out": 2, "dupes": 0, "max_per_day": 17,
     "min_per_day": 0}])"));
  EXPECT_EQ(doc["days"], Json::parse(R"([
    {"date": "2026-01-21", "label": "21 Jan", "pkts": 1, "toss_secs": 8, "msgs_in": 20,
     "msgs_out": 3, "dupes": 1},
    {"date": "2026-01-20", "label": "20 Jan", "pkts": 8, "toss_secs": 6, "msgs_in": 57,
     "msgs_out": 9, "dupes": 5}])"));
}

TEST_F(JsonTest, DayOfUnknownTimeHasNoDate) {
  State s;
  find_day(s.tables, "?? ???", 0);
  Json day = json_of(s)["days"][0];
  EXPECT_TRUE(day["date"].is_null());
  EXPECT_EQ(day["label"], "?? ???");
}

TEST_F(JsonTest, HoursOfTheDayAndUndated) {
  State s;
  fill(s);
  Json doc = json_of(s);
  ASSERT_EQ(doc["hours"].size(), 24u);
  for (int h = 0; h < 24; ++h) EXPECT_EQ(doc["hours"][h]["hour"], h);
  EXPECT_EQ(doc["hours"][0], Json::parse(R"({"hour": 0, "msgs_in": 20, "pkts": 1, "runs": 1})"));
  EXPECT_EQ(doc["hours"][10], Json::parse(R"({"hour": 10, "msgs_in": 57, "pkts": 8, "runs": 3})"));
  EXPECT_EQ(doc["hours"][23], Json::parse(R"({"hour": 23, "msgs_in": 0, "pkts": 0, "runs": 0})"));
  EXPECT_EQ(doc["undated"], Json::parse(R"({"msgs_in": 2, "pkts": 0, "runs": 0})"));
}

TEST_F(JsonTest, CountsBeyondDoublePrecisionAreExact) {
  State s;
  s.totals.Lines = UINT64_MAX;
  s.tables.Areas[find_area(s.tables, "BIG")].MsgsIn = (uint64_t{1} << 53) + 1;
  std::string text = json_text(s, {});
  EXPECT_NE(text.find("\"lines\":18446744073709551615"), std::string::npos);
  EXPECT_NE(text.find("\"msgs_in\":9007199254740993"), std::string::npos);
}

TEST_F(JsonTest, TextsThatJsonMustEscape) {
  State s;
  NodeEntry& n = s.tables.Nodes[find_node(s.tables, Address{1, 1, 1, 0})];
  n.LastPktProcessor = std::string("Bad \"Mail\" \\ 1.0\x01", 18);
  Json doc = json_of(s);
  EXPECT_EQ(doc["addresses"][0]["last_pkt_processor"], std::string("Bad \"Mail\" \\ 1.0\x01", 18));
}

TEST_F(JsonTest, EveryRowOnALineOfItsOwn) {
  // The document is written row by row; a reader that goes by lines finds one row on each.
  State s;
  fill(s);
  std::string text = json_text(s, {});
  EXPECT_NE(text.find("\n    {\"zone\":2,"), std::string::npos);
  EXPECT_NE(text.find("\n    {\"zone\":1,"), std::string::npos);
  EXPECT_NE(text.find("\n    {\"name\":\"PASCAL\","), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

// A log read through the library: the figures the interpreter leaves are the ones exported.
TEST_F(JsonTest, LogReadThroughTheLibrary) {
  const std::string log =
      "+ 20 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=512K - main=26ED:10B0)\r\n"
      "* 20 Jan 10:00:04 SQSH  64dbc8d3.Pkt, 01/20/26, 09:03:31, by FrontDoor 2.02\r\n"
      "- 20 Jan 10:00:05 SQSH  Orig=1:2/3.0, Dest=1:3943/2.0, Type=2+\r\n"
      ": 20 Jan 10:00:20 SQSH    AREA.ONE       (Toss=0004)\r\n"
      ": 20 Jan 10:00:21 SQSH    AREA.TWO       (Toss=0002)\r\n"
      "+ 20 Jan 10:01:00 SQSH End.  Toss=6 (0/s), sent=0 (0/s), mem=9400K\r\n";
  testing::TempFile file(log);
  State s;
  s.options.Quiet = 1;
  s.keep_hours = true;
  LogInput input{file.path()};
  ASSERT_TRUE(read_logs(s, {&input, 1}, ReadOptions{}).ok());
  finish(s);
  Json doc = json_of(s);
  const Json& summary = doc["summary"];
  EXPECT_EQ(summary["lines"], 6);
  EXPECT_EQ(summary["runs"], 1);
  EXPECT_EQ(summary["run_secs"], 60);
  EXPECT_EQ(summary["pkts"], 1);
  EXPECT_EQ(summary["memory"], Json::parse(R"({"readings": 1, "total": 512, "min": 512,
                                                "max": 512})"));
  EXPECT_EQ(summary["first_time"], "2026-01-20T10:00:00+00:00");
  EXPECT_EQ(summary["last_time"], "2026-01-20T10:01:00+00:00");
  EXPECT_EQ(summary["total_in"], 6);
  EXPECT_EQ(summary["addresses"], 2);
  EXPECT_EQ(summary["areas"], 2);
  // The local address comes first, then the one the packet came from.
  EXPECT_EQ(doc["addresses"][0]["address"], "0:0/0.0");
  const Json& from = doc["addresses"][1];
  EXPECT_EQ(from["address"], "1:2/3.0");
  EXPECT_EQ(from["msgs_in"], 6);
  EXPECT_EQ(from["last_pkt_processor"], "FrontDoor 2.02");
  EXPECT_EQ(from["last_pkt_type"], "2+");
  EXPECT_TRUE(from["out_archiver"].is_null());
  EXPECT_EQ(doc["areas"][0]["name"], "AREA.ONE");
  EXPECT_EQ(doc["areas"][0]["min_per_day"], 4);
  EXPECT_EQ(doc["days"][0]["date"], "2026-01-20");
  EXPECT_EQ(doc["days"][0]["msgs_in"], 6);
  EXPECT_EQ(doc["hours"][10], Json::parse(R"({"hour": 10, "msgs_in": 6, "pkts": 1, "runs": 1})"));
}

}  // namespace
}  // namespace logsum
