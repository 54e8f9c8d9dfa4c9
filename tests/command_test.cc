// The logsum-export command as a user runs it: the same figures in every format as in the
// classic reports, periods cut by tosser runs, rotated pieces read as one log, and the
// command's answers to wrong options and unreadable inputs.
#include "export/command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export_util.h"
#include "test_util.h"
#include "testing/packet_reader.h"

namespace logsum {
namespace {

using nlohmann::json;
using testing::Capture;
using testing::TempFile;

using testing::ExportRun;
using testing::generate;
using testing::read_file;
using testing::run_export_with;

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// ---- The figures of the classic text reports, read back from the text -------------------

// The number after the first `label` in `text` (spaces and a colon between them skipped).
uint64_t number(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no " << label;
    return 0;
  }
  at += label.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
  return std::strtoull(text.c_str() + at, nullptr, 10);
}

// The seconds of the "H:MM:SS" after `label`.
uint64_t duration(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no duration " << label;
    return 0;
  }
  at += label.size();
  while (at < text.size() && (text[at] == ' ' || text[at] == ':')) ++at;
  unsigned long h = 0, m = 0, sec = 0;
  if (std::sscanf(text.c_str() + at, "%lu:%lu:%lu", &h, &m, &sec) != 3) {
    ADD_FAILURE() << "no duration " << label;
  }
  return h * 3600 + m * 60 + sec;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The rows of the report whose title line holds `title`, between its two rulers.
std::vector<std::string> rows_of(const std::string& text, const std::string& title) {
  std::vector<std::string> rows;
  size_t at = text.find(title);
  if (at == std::string::npos) return rows;
  std::istringstream in(text.substr(at));
  std::string line;
  int rulers = 0;
  while (std::getline(in, line) && rulers < 2) {
    if (line.rfind("====", 0) == 0) {
      ++rulers;
    } else if (rulers == 1) {
      rows.push_back(line);
    }
  }
  return rows;
}

struct TextFigures {
  std::map<std::string, uint64_t> summary;
  std::map<std::string, std::vector<uint64_t>> addresses;  // pkts, msgs in, dupes
  std::map<std::string, std::vector<uint64_t>> areas;      // in, dupes, max, min, out
  std::map<std::string, std::vector<uint64_t>> days;       // pkts, in, dupes, out
};

TextFigures read_text(const std::string& text) {
  TextFigures f;
  auto& s = f.summary;
  s["lines"] = number(text, "Log contains");
  s["unprocessed"] = number(text, "lines, with");
  s["tosses"] = number(text, "Number of Tosses");
  s["resumes"] = number(text, "Number of Resumes");
  s["scans"] = number(text, "Number of Scans");
  s["addresses"] = number(text, "Number of Addresses");
  s["packs"] = number(text, "Number of Packs");
  s["areas"] = number(text, "Number of Areas");
  s["pkts"] = number(text, "Number of Pkts");
  s["runs"] = number(text, "Total runs");
  s["run_secs"] = duration(text, "Total run time");
  s["link_runs"] = number(text, "Total linking runs");
  s["link_secs"] = duration(text, "Total link time");
  s["total_in"] = number(text, "Total incoming msgs");
  s["total_out"] = number(text, "Total outgoing msgs");
  s["memory.min"] = number(text, "Memory avail. (Min)");
  s["memory.max"] = number(text, "(Max)");
  // The address report with duplicates: pkts, msgs in, %, /sec, dupes, KB, [archiver], address.
  for (const std::string& row : rows_of(text, "Pkts      In   Traf /Sec  Dupes")) {
    std::vector<std::string> w = words(row);
    if (w.size() < 7) continue;
    f.addresses[w.back()] = {std::stoull(w[0]), std::stoull(w[1]), std::stoull(w[4])};
  }
  // Areas: seven numbers, two spaces, then the name as the log wrote it (spaces and all).
  for (const std::string& row : rows_of(text, "Traf  Dupes   /Day   /Day     Out  Area Name")) {
    std::istringstream in(row);
    std::string w[7];
    for (std::string& x : w) in >> x;
    std::string name = row.substr(static_cast<size_t>(in.tellg()) + 2);
    f.areas[name] = {std::stoull(w[0]), std::stoull(w[3]), std::stoull(w[4]), std::stoull(w[5]),
                     std::stoull(w[6])};
  }
  for (const std::string& row : rows_of(text, "  Date Pkts      In   Traf /Sec  Dupes     Out")) {
    std::vector<std::string> w = words(row);
    if (w.size() != 8) continue;
    f.days[w[0] + " " + w[1]] = {std::stoull(w[2]), std::stoull(w[3]), std::stoull(w[6]),
                                 std::stoull(w[7])};
  }
  return f;
}

// Whether `s` is UTF-8: well-formed sequences of the shortest form, no surrogates.
bool is_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;  // bytes that follow the first
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c < 0xe0) {
      n = 1;
    } else if (c >= 0xe0 && c < 0xf0) {
      n = 2;
    } else if (c >= 0xf0 && c < 0xf5) {
      n = 3;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    uint32_t cp = c & (0x3f >> n);
    for (size_t k = 1; k <= n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xc0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3f);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
        (cp >= 0xd800 && cp < 0xe000)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// A name from the log as the JSON and CSV documents write it: UTF-8 as it is, any other text
// byte by byte as Latin-1.
std::string as_exported(const std::string& name) {
  if (is_utf8(name)) return name;
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// A realistic log with the given options, reported as `logsum -q -rsnapd` does.
struct Sample {
  std::string log;
  std::string options;
};

class ExportCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock("UTC", "1768910400"); }
};

const char* const kMixes[] = {
    "--lines 3000 --seed 1 --start 2026-01-01 --days 15",
    "--lines 4000 --seed 7 --start 2025-12-10 --days 30 --areas 200 --nodes 90",
    "--lines 3000 --seed 3 --start 2026-01-05 --days 10 --hostile 2 --platform linux --lf",
};

TEST_F(ExportCommandTest, TextIsWhatLogsumPrintsForEveryReportAndOrder) {
  for (const char* mix : kMixes) {
    SCOPED_TRACE(mix);
    TempFile log(generate(mix));
    for (const char* orders : {"m m", "a a", "s m", "p a"}) {
      std::string n(1, orders[0]), a(1, orders[2]);
      testing::RunResult classic =
          testing::run_program({"-q", "-rsnapd", "-n" + n, "-a" + a, log.path()});
      ASSERT_EQ(classic.status, 0);
      ExportRun e = run_export_with(
          {"--reports", "snapd", "--address-order", n, "--area-order", a, log.path()});
      ASSERT_EQ(e.status, 0) << e.err;
      EXPECT_EQ(e.out, classic.out);
    }
  }
}

TEST_F(ExportCommandTest, JsonAndCsvHoldTheFiguresOfTheTextReports) {
  for (const char* mix : kMixes) {
    SCOPED_TRACE(mix);
    TempFile log(generate(mix));
    ExportRun text = run_export_with({"--reports", "snad", log.path()});
    ASSERT_EQ(text.status, 0);
    TextFigures t = read_text(text.out);
    std::map<std::string, std::vector<uint64_t>> exported_areas;
    for (const auto& [name, row] : t.areas) exported_areas[as_exported(name)] = row;
    t.areas = exported_areas;
    ASSERT_GT(t.areas.size(), 5u);
    ASSERT_GT(t.addresses.size(), 5u);
    ASSERT_GT(t.days.size(), 5u);

    ExportRun j = run_export_with({"--format", "json", log.path()});
    ASSERT_EQ(j.status, 0) << j.err;
    json doc = json::parse(j.out);
    const json& s = doc["summary"];
    for (const auto& [name, value] : t.summary) {
      SCOPED_TRACE(name);
      size_t dot = name.find('.');
      const json& v =
          dot == std::string::npos ? s[name] : s[name.substr(0, dot)][name.substr(dot + 1)];
      EXPECT_EQ(v.get<uint64_t>(), value);
    }
    ASSERT_EQ(doc["areas"].size(), t.areas.size());
    for (const json& a : doc["areas"]) {
      auto row = t.areas.find(a["name"].get<std::string>());
      ASSERT_NE(row, t.areas.end()) << a["name"];
      std::vector<uint64_t> got = {a["msgs_in"], a["dupes"], a["max_per_day"], a["min_per_day"],
                                   a["msgs_out"]};
      EXPECT_EQ(got, row->second) << a["name"];
    }
    ASSERT_EQ(doc["addresses"].size(), t.addresses.size());
    for (const json& n : doc["addresses"]) {
      auto row = t.addresses.find(n["address"].get<std::string>());
      ASSERT_NE(row, t.addresses.end()) << n["address"];
      std::vector<uint64_t> got = {n["pkts"], n["msgs_in"], n["dupes"]};
      EXPECT_EQ(got, row->second) << n["address"];
    }
    ASSERT_EQ(doc["days"].size(), t.days.size());
    for (const json& d : doc["days"]) {
      auto row = t.days.find(d["label"].get<std::string>());
      ASSERT_NE(row, t.days.end()) << d["label"];
      std::vector<uint64_t> got = {d["pkts"], d["msgs_in"], d["dupes"], d["msgs_out"]};
      EXPECT_EQ(got, row->second) << d["label"];
    }
    uint64_t hour_in = doc["undated"]["msgs_in"];
    for (const json& h : doc["hours"]) hour_in += h["msgs_in"].get<uint64_t>();
    EXPECT_EQ(hour_in, t.summary["total_in"]);

    // The CSV tables: a header row, then one row per entry with the same figures.
    ExportRun c = run_export_with({"--format", "csv", "--table", "areas", log.path()});
    ASSERT_EQ(c.status, 0) << c.err;
    std::istringstream rows(c.out);
    std::string line;
    ASSERT_TRUE(std::getline(rows, line, '\n'));
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    std::vector<std::string> header;
    {
      std::istringstream h(line.substr(0, line.size() - 1));
      for (std::string f; std::getline(h, f, ',');) header.push_back(f);
    }
    std::map<std::string, size_t> column;
    for (size_t i = 0; i < header.size(); ++i) column[header[i]] = i;
    size_t seen = 0;
    while (std::getline(rows, line, '\n')) {
      ASSERT_EQ(line.back(), '\r');
      std::vector<std::string> f;
      std::istringstream r(line.substr(0, line.size() - 1));
      for (std::string x; std::getline(r, x, ',');) f.push_back(x);  // generated names: no quoting
      ASSERT_EQ(f.size(), header.size());
      auto row = t.areas.find(f[column.at("name")]);
      ASSERT_NE(row, t.areas.end());
      std::vector<uint64_t> got = {
          std::stoull(f[column.at("msgs_in")]), std::stoull(f[column.at("dupes")]),
          std::stoull(f[column.at("max_per_day")]), std::stoull(f[column.at("min_per_day")]),
          std::stoull(f[column.at("msgs_out")])};
      EXPECT_EQ(got, row->second);
      ++seen;
    }
    EXPECT_EQ(seen, t.areas.size());
  }
}

// ---- Periods --------------------------------------------------------------------------

// What the local clock shows at `t`, as if it were UTC.
time_t wall(time_t t) {
  struct tm local;
  localtime_r(&t, &local);
  return timegm(&local);
}

// The first instant at which the local clock shows the given fields, or a later time where the
// clock skips them. mktime is not used: which offset it picks depends on what the process
// converted before.
time_t local_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  struct tm fields = {};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  const time_t target = timegm(&fields);
  // The offsets in use a day either side; a time shown at all is shown under one of them.
  std::optional<time_t> first;
  for (time_t probe : {target - 86400, target + 86400}) {
    struct tm local;
    localtime_r(&probe, &local);
    time_t t = target - local.tm_gmtoff;
    if (wall(t) == target && (!first || t < *first)) first = t;
  }
  if (first) return *first;
  // Skipped: the clock jumps over it, rising through the day everywhere near it.
  time_t lo = target - 86400, hi = target + 86400;
  while (lo < hi) {
    time_t mid = lo + (hi - lo) / 2;
    if (wall(mid) >= target) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

time_t local_date(int year, int month, int day) {
  return local_time(year, month, day);
}

// Local midnight of the day `days` after the local day of `t`.
time_t local_midnight(time_t t, int days) {
  struct tm tm;
  localtime_r(&t, &tm);
  tm.tm_mday += days;
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  time_t as_utc = timegm(&tm);  // normalises the day of the month
  gmtime_r(&as_utc, &tm);
  return local_time(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The stamp's time in the year 2026: logs of these tests lie in its first months.
bool stamp_time(const std::string& line, time_t& t) {
  static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (line.size() < 22 || line.compare(18, 4, "SQSH") != 0) return false;
  if (line[4] != ' ' || line[8] != ' ' || line[11] != ':' || line[14] != ':') return false;
  const char* m = std::strstr(kMonths, line.substr(5, 3).c_str());
  if (m == nullptr || (m - kMonths) % 3 != 0) return false;
  t = local_time(2026, static_cast<int>(m - kMonths) / 3 + 1, std::atoi(line.substr(2, 2).c_str()),
                 std::atoi(line.substr(9, 2).c_str()), std::atoi(line.substr(12, 2).c_str()),
                 std::atoi(line.substr(15, 2).c_str()));
  return true;
}

// The log cut by the run rule: a run begins at a line holding "Begin, Squish" among the
// tosser's lines; the lines before the first form a run too; a run is kept when its first
// dated line lies in [since, until).
std::string cut_by_runs(const std::string& log, time_t since, time_t until) {
  std::vector<std::vector<std::string>> runs(1);
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool tosser = line.size() > 21 && line.compare(18, 4, "SQSH") == 0;
    if (tosser && line.find("Begin, Squish") != std::string::npos) runs.emplace_back();
    runs.back().push_back(line);
  }
  std::string cut;
  for (const auto& run : runs) {
    for (const std::string& line : run) {
      time_t t;
      if (!stamp_time(line, t)) continue;
      if (t >= since && t < until) {
        for (const std::string& l : run) cut += l + "\n";
      }
      break;
    }
  }
  return cut;
}

TEST_F(ExportCommandTest, PeriodEqualsLogsumOnTheLogCutByRuns) {
  // 2026-04-08 (a Wednesday) 12:00 UTC; the log runs from 1 March to some days before.
  testing::pin_clock("Europe/Berlin", "1775649600");
  TempFile log(generate("--lines 30000 --seed 11 --start 2026-03-01 --days 38 --lf"));
  time_t now = 1775649600;
  struct Case {
    std::vector<std::string> args;
    time_t since, until;
  };
  const Case cases[] = {
      {{"--since", "2026-03-10", "--until", "2026-03-17"},
       local_date(2026, 3, 10),
       local_date(2026, 3, 17)},
      {{"--since", "2026-03-28", "--until", "2026-03-31"},
       local_date(2026, 3, 28),
       local_date(2026, 3, 31)},  // holds the change to summer time, 29 March
      // 02:30 does not exist that night: the clock goes from 02:00 to 03:00, and the period
      // begins at 03:00, two hours after midnight; noon is then eleven hours after it.
      {{"--since", "2026-03-29 02:30", "--until", "2026-03-29 12:00"},
       local_date(2026, 3, 29) + 2 * 3600,
       local_date(2026, 3, 29) + 11 * 3600},
      {{"--since", "yesterday", "--until", "today"},
       local_midnight(now, -1),
       local_midnight(now, 0)},
      {{"--since", "last-week", "--until", "this-week"},
       local_date(2026, 3, 30),
       local_date(2026, 4, 6)},
      {{"--since", "-10d"}, local_midnight(now, -10), std::numeric_limits<time_t>::max()},
      {{"--until", "2026-03-02"}, std::numeric_limits<time_t>::min(), local_date(2026, 3, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::string cut = cut_by_runs(read_file(log.path()), c.since, c.until);
    testing::RunResult classic = testing::run_on_log(cut, {"-q", "-rsnapd"});
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--reports", "snapd", log.path()});
    ExportRun e = run_export_with(args);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, classic.out);
  }
}

// A winter run read in summer: the period takes it by its stamps, and the JSON gives its times
// and its day as the stamps show them, so that its first time lies in the period and the date
// agrees with the label (Berlin: CET is UTC+1).
TEST_F(ExportCommandTest, TimesAreWhenTheClockShowedTheStamps) {
  testing::pin_clock("Europe/Berlin", "1782907200");  // 2026-07-01 12:00 UTC, summer time
  TempFile log(
      "+ 12 Jan 00:30:00 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      ": 12 Jan 00:30:06 SQSH    AREA.ONE       (Toss=0003)\r\n"
      "+ 12 Jan 00:31:00 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=100K\r\n");
  ExportRun e = run_export_with(
      {"--format", "json", "--since", "2026-01-12", "--until", "2026-01-13", log.path()});
  ASSERT_EQ(e.status, 0) << e.err;
  json doc = json::parse(e.out);
  EXPECT_EQ(doc["summary"]["first_time"], "2026-01-12T00:30:00+01:00");
  EXPECT_EQ(doc["summary"]["last_time"], "2026-01-12T00:31:00+01:00");
  ASSERT_EQ(doc["days"].size(), 1u);
  EXPECT_EQ(doc["days"][0]["date"], "2026-01-12");
  EXPECT_EQ(doc["days"][0]["label"], "12 Jan");
  testing::pin_clock("UTC", "1768910400");
}

// ---- Several inputs ---------------------------------------------------------------------

// `log` cut into pieces before the begin lines at about the given fractions of its size.
std::vector<std::string> pieces_of(const std::string& log, std::vector<double> at) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (double f : at) {
    size_t cut = log.find("SQSH Begin, Squish", static_cast<size_t>(f * log.size()));
    cut = log.rfind('\n', cut) + 1;
    pieces.push_back(log.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(log.substr(from));
  return pieces;
}

TEST_F(ExportCommandTest, RotatedPiecesInAnyOrderAreTheJoinedLog) {
  std::string log = generate("--lines 6000 --seed 5 --start 2026-01-01 --days 12");
  std::vector<std::string> p = pieces_of(log, {0.3, 0.7});
  TempFile whole(log);
  TempFile oldest(testing::gzip(p[0]));  // squish.log.2.gz
  TempFile middle(p[1]);                 // squish.log.1
  TempFile newest(p[2]);                 // squish.log
  ExportRun expected = run_export_with({"--reports", "snapd", whole.path()});
  ASSERT_EQ(expected.status, 0);
  for (std::vector<std::string> order :
       {std::vector<std::string>{oldest.path(), middle.path(), newest.path()},
        {newest.path(), middle.path(), oldest.path()},
        {middle.path(), newest.path(), oldest.path()}}) {
    order.insert(order.begin(), {"--reports", "snapd"});
    ExportRun e = run_export_with(order);
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(e.out, expected.out);
    EXPECT_EQ(e.err, "");
  }
}

TEST_F(ExportCommandTest, StandardInputIsOneOfTheLogs) {
  std::string log = generate("--lines 6000 --seed 5 --start 2026-01-01 --days 12");
  std::vector<std::string> p = pieces_of(log, {0.3, 0.7});
  TempFile whole(log);
  TempFile oldest(testing::gzip(p[0]));
  TempFile middle(p[1]);
  TempFile newest(p[2]);
  ExportRun expected = run_export_with({"--reports", "snapd", whole.path()});
  ASSERT_EQ(expected.status, 0);
  // The oldest piece, compressed, through a pipe on standard input, named last.
  std::string command = "cat '" + oldest.path() + "' | '" + LOGSUM_EXPORT_BINARY +
                        "' --reports snapd '" + newest.path() + "' '" + middle.path() + "' -";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(out, expected.out);
  // Standard input can be read only once.
  ExportRun twice = run_export_with({"-", "-"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("standard input"), std::string::npos);
}

// Runs `shell` (a command line for sh) and returns its standard output, with its exit status
// in `status`.
std::string run_shell(const std::string& shell, int& status) {
  FILE* pipe = popen(shell.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (pipe == nullptr) return {};
  std::string out;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string shell_word(const std::string& word) {
  return "'" + word + "'";
}

// Standard input that is a file shares its offset with every duplicate of descriptor 0: the
// look at its first dated line must not move where the reading proper begins.
TEST_F(ExportCommandTest, StandardInputThatIsAFileIsReadWhole) {
  std::string log = generate("--lines 6000 --seed 5 --start 2026-01-01 --days 12");
  std::vector<std::string> p = pieces_of(log, {0.3, 0.7});
  TempFile whole(log);
  TempFile oldest_plain(p[0]);
  TempFile oldest_gzip(testing::gzip(p[0]));
  TempFile middle(p[1]);
  TempFile newest(p[2]);
  ExportRun expected = run_export_with({"--reports", "snapd", whole.path()});
  ASSERT_EQ(expected.status, 0);
  for (const TempFile* oldest : {&oldest_plain, &oldest_gzip}) {
    for (const char* where : {"first", "last"}) {
      SCOPED_TRACE(std::string(oldest == &oldest_gzip ? "gzip, " : "plain, ") + where);
      std::string logs = shell_word(newest.path()) + " " + shell_word(middle.path());
      logs = std::string(where) == "first" ? "- " + logs : logs + " -";
      int status = -1;
      std::string out = run_shell(shell_word(LOGSUM_EXPORT_BINARY) + " --reports snapd " + logs +
                                      " <" + shell_word(oldest->path()),
                                  status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out, expected.out);
    }
  }
}

TEST_F(ExportCommandTest, OneLogNamedTwiceIsAUsageError) {
  std::string log = generate("--lines 600 --seed 5 --start 2026-01-01 --days 3");
  TempFile a(log);
  TempFile b(log);
  const std::string hard = a.path() + ".hard";
  const std::string soft = a.path() + ".soft";
  ASSERT_EQ(link(a.path().c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(a.path().c_str(), soft.c_str()), 0);
  struct Case {
    const char* name;
    std::string shell_words;  // the logs, and standard input's redirection
  };
  const Case cases[] = {
      {"the same name", shell_word(a.path()) + " " + shell_word(a.path())},
      {"a hard link", shell_word(a.path()) + " " + shell_word(hard)},
      {"a symbolic link",
       shell_word(soft) + " " + shell_word(b.path()) + " " + shell_word(a.path())},
      {"- and the file on standard input",
       "- " + shell_word(a.path()) + " <" + shell_word(a.path())},
      {"- and /dev/stdin, a file", "- /dev/stdin <" + shell_word(a.path())},
      {"- and /dev/stdin, a pipe", "- /dev/stdin <<'EOF'\n" + log.substr(0, 2000) + "\nEOF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string out = run_shell(
        shell_word(LOGSUM_EXPORT_BINARY) + " --format json 2>&1 " + c.shell_words, status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("name the same log"), std::string::npos) << out;
  }
  // Two files of the same bytes are two logs.
  ExportRun distinct = run_export_with({"--format", "json", a.path(), b.path()});
  EXPECT_EQ(distinct.status, 0) << distinct.err;
  std::remove(hard.c_str());
  std::remove(soft.c_str());
}

TEST_F(ExportCommandTest, OverlappingInputsAreNamedInAWarning) {
  std::string log = generate("--lines 6000 --seed 5 --start 2026-01-01 --days 12");
  std::vector<std::string> p = pieces_of(log, {0.5});
  TempFile first_two(p[0] + p[1].substr(0, p[1].size() / 2));
  TempFile second(p[1]);
  ExportRun e = run_export_with({"--format", "json", second.path(), first_two.path()});
  EXPECT_EQ(e.status, 0);
  EXPECT_NE(e.err.find("warning"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find(first_two.path() + " and " + second.path()), std::string::npos) << e.err;
}

TEST_F(ExportCommandTest, ManyPairsThatShareLinesAreSummedUpInOneLine) {
  std::string log = generate("--lines 2000 --seed 5 --start 2026-01-01 --days 4");
  std::vector<std::unique_ptr<TempFile>> copies;
  std::vector<std::string> args = {"--format", "json"};
  for (int i = 0; i < 5; ++i) {
    copies.push_back(std::make_unique<TempFile>(log));
    args.push_back(copies.back()->path());
  }
  ExportRun e = run_export_with(args);
  EXPECT_EQ(e.status, 0);
  // Five copies make ten pairs: three named, seven counted, on one line.
  EXPECT_NE(e.err.find(", and 7 more pairs of logs, share lines"), std::string::npos) << e.err;
  EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
}

// What the inputs lack is said on standard error, and nothing when they lack nothing: a log
// without a line of the tosser, a period that reaches beyond the runs the logs hold.
TEST_F(ExportCommandTest, WarningsSayWhatTheInputsLack) {
  // Runs from 1 January (00:00 at the earliest) to some time on the 12th.
  TempFile log(generate("--lines 3000 --seed 5 --start 2026-01-01 --days 12"));
  std::string noise;
  std::mt19937 rng(3);
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>(rng());
  TempFile random_bytes(noise);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string said;  // empty: nothing on standard error
  };
  const Case cases[] = {
      {"a log of random bytes",
       {random_bytes.path(), log.path()},
       random_bytes.path() + " holds no tosser line"},
      {"a period within the logs",
       {"--since", "2026-01-03", "--until", "2026-01-05", log.path()},
       ""},
      {"a period that begins too early",
       {"--since", "2025-12-20", "--until", "2026-01-05", log.path()},
       "the period begins before the first tosser run the logs hold (2026-01-01 "},
      {"a period that ends too late",
       {"--since", "2026-01-03", "--until", "2026-02-01", log.path()},
       "the period ends after the last tosser run the logs hold (2026-01-1"},
      {"a period around the logs",
       {"--since", "2025-12-01", "--until", "2026-02-01", log.path()},
       "the period reaches beyond the tosser runs the logs hold, which began from 2026-01-01 "},
      {"a period after the logs",
       {"--since", "2026-03-01", log.path()},
       "no tosser run began in the period; the logs' runs began from 2026-01-01 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--format", "json"});
    ExportRun e = run_export_with(args);
    EXPECT_EQ(e.status, 0) << e.err;
    if (c.said.empty()) {
      EXPECT_EQ(e.err, "");
    } else {
      EXPECT_NE(e.err.find("warning: " + c.said), std::string::npos) << e.err;
      EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
    }
  }
}

// Text to a terminal: the reports' log text without its controlling bytes, as logsum prints it.
TEST_F(ExportCommandTest, LogTextReachesATerminalWithoutItsControlBytes) {
  TempFile log(
      "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      ": 01 Dec 03:28:26 SQSH    AREA\x1b]0;t\x07        (Toss=0003)\r\n"
      "+ 01 Dec 03:28:38 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=100K\r\n");
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios mode;
  tcgetattr(slave, &mode);
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  FILE* terminal = fdopen(slave, "w");
  std::vector<std::string> args = {"logsum-export", "--reports", "a", log.path()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Capture err;
  ASSERT_EQ(run_export(static_cast<int>(argv.size()), argv.data(), terminal, err.file()), 0);
  std::fclose(terminal);
  std::string shown;
  char buf[4096];
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, n);
  close(master);
  EXPECT_NE(shown.find("  AREA?]0;t?\n"), std::string::npos) << shown;
  EXPECT_EQ(shown.find('\x1b'), std::string::npos);
}

// An area tag is the text of some other system: in CSV a tag that a spreadsheet would take for
// a formula gets a quote in front, unless --raw-cells asks for it as it is.
TEST_F(ExportCommandTest, CsvCellsAreGuardedUnlessAskedRaw) {
  TempFile log(
      "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      ": 01 Dec 03:28:26 SQSH    +PLUS.AREA     (Toss=0003)\r\n"
      "+ 01 Dec 03:28:38 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=100K\r\n");
  ExportRun guarded = run_export_with({"--format", "csv", "--table", "areas", log.path()});
  ASSERT_EQ(guarded.status, 0) << guarded.err;
  EXPECT_NE(guarded.out.find("\r\n'+PLUS.AREA,3,"), std::string::npos) << guarded.out;
  ExportRun raw =
      run_export_with({"--format", "csv", "--table", "areas", "--raw-cells", log.path()});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_NE(raw.out.find("\r\n+PLUS.AREA,3,"), std::string::npos) << raw.out;
  ExportRun elsewhere = run_export_with({"--format", "json", "--raw-cells", log.path()});
  EXPECT_EQ(elsewhere.status, 2);
  EXPECT_NE(elsewhere.err.find("--raw-cells"), std::string::npos);
}

// ---- Wrong options and unreadable inputs --------------------------------------------------

class ExportErrorTest : public ExportCommandTest {
 protected:
  void SetUp() override {
    ExportCommandTest::SetUp();
    // A folder of its own: the tests may run at the same time in other processes.
    std::string dir = ::testing::TempDir() + "logsum_export_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    dir_ = dir;
    output_ = dir_ + "/out.json";
  }
  void TearDown() override {
    std::remove(output_.c_str());
    rmdir(dir_.c_str());
  }
  // The files in the output's folder, which must be only those a test put there.
  size_t files_in_dir() {
    size_t n = 0;
    std::unique_ptr<FILE, int (*)(FILE*)> ls(popen(("ls -A '" + dir_ + "'").c_str(), "r"), pclose);
    char buf[512];
    while (std::fgets(buf, sizeof buf, ls.get()) != nullptr) ++n;
    return n;
  }
  std::string dir_, output_;
};

TEST_F(ExportErrorTest, WrongCommandLineIsStatusTwoWithTheOptionNamedAndNoOutput) {
  TempFile log(generate("--lines 200 --start 2026-01-01"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;  // substrings of the message
  };
  const Case cases[] = {
      {{"--format", "pdf"}, {"--format", "json"}},
      {{"--since", "2026-13-01"}, {"--since", "YYYY-MM-DD", "yesterday"}},
      {{"--until", "next tuesday"}, {"--until", "last-week"}},
      {{"--since", "2026-01-10", "--until", "2026-01-09"}, {"--since", "--until"}},
      {{"--since", "today", "--until", "today"}, {"--since", "--until"}},
      {{"--table", "nodes"}, {"--table", "addresses"}},
      {{"--reports", "sx"}, {"--reports"}},
      {{"--frobnicate"}, {"--frobnicate"}},
      {{}, {"LOG"}},
      // Options the format (JSON, from -o's name) does not take, and values out of range.
      {{"--table", "areas"}, {"--table", "json", "only csv"}},
      {{"--top", "5"}, {"--top", "json", "only html"}},
      {{"--reports", "s"}, {"--reports", "json", "only text"}},
      {{"--area-order", "a"}, {"--area-order", "only text"}},
      {{"--top", "abc"}, {"--top", "from 0 (all rows) to 1000000"}},
      {{"--top", "1000001"}, {"--top", "from 0 (all rows) to 1000000"}},
      {{"--top", "99999999999999999999999"}, {"--top", "from 0 (all rows) to 1000000"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", output_});
    if (!c.args.empty()) args.push_back(log.path());
    SCOPED_TRACE(args[0]);
    ExportRun e = run_export_with(args);
    EXPECT_EQ(e.status, 2);
    EXPECT_EQ(e.out, "");
    for (const std::string& s : c.said) EXPECT_NE(e.err.find(s), std::string::npos) << e.err;
    EXPECT_FALSE(exists(output_));
    EXPECT_EQ(files_in_dir(), 0u);
  }
  // An extension that names no format, unless --format says which.
  for (const char* name : {"/week.xml", "/week.json.gz", "/week.HTML.bak"}) {
    SCOPED_TRACE(name);
    ExportRun e = run_export_with({"-o", dir_ + name, log.path()});
    EXPECT_EQ(e.status, 2);
    EXPECT_NE(e.err.find(std::string("-o ") + dir_ + name), std::string::npos) << e.err;
    EXPECT_NE(e.err.find("--format"), std::string::npos) << e.err;
    EXPECT_EQ(files_in_dir(), 0u);
    ExportRun given = run_export_with({"--format", "json", "-o", dir_ + name, log.path()});
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(read_file(dir_ + name).substr(0, 1), "{");
    std::remove((dir_ + name).c_str());
  }
  // An empty output name is no way to say standard output.
  ExportRun empty_output = run_export_with({"-o", "", log.path()});
  EXPECT_EQ(empty_output.status, 2);
  EXPECT_EQ(empty_output.out, "");
  EXPECT_NE(empty_output.err.find("--output"), std::string::npos) << empty_output.err;
  EXPECT_NE(empty_output.err.find("empty"), std::string::npos) << empty_output.err;
}

TEST_F(ExportErrorTest, UnreadableInputIsStatusOneAndLeavesAnExistingOutputAlone) {
  TempFile log(generate("--lines 200 --start 2026-01-01"));
  std::string damaged = testing::gzip(read_file(log.path()));
  damaged.resize(damaged.size() / 2);
  TempFile broken(damaged);
  const std::string missing = dir_ + "/no-such.log";
  struct Case {
    std::string bad;
    std::string said;  // the message, with the reason
  };
  // An empty word names no file either: it fails as such, named "" in the message.
  const Case cases[] = {
      {missing, "cannot read " + missing + ": No such file or directory"},
      {broken.path(), "cannot read " + broken.path() + ": damaged gzip data"},
      {dir_, "cannot read " + dir_ + ": Is a directory"},
      {"", "cannot read \"\": No such file or directory"},
  };
  for (const Case& c : cases) {
    const std::string& bad = c.bad;
    SCOPED_TRACE(bad);
    { std::ofstream(output_) << "last week's figures"; }
    ExportRun e = run_export_with({"-o", output_, log.path(), bad});
    EXPECT_EQ(e.status, 1);
    EXPECT_NE(e.err.find(c.said), std::string::npos) << e.err;
    EXPECT_EQ(read_file(output_), "last week's figures");
    EXPECT_EQ(files_in_dir(), 1u);  // no temporary file left beside it
    std::remove(output_.c_str());
  }
}

TEST_F(ExportErrorTest, OutputFileAppearsWhole) {
  TempFile log(generate("--lines 500 --start 2026-01-01"));
  ExportRun to_stdout = run_export_with({"--format", "json", log.path()});
  ASSERT_EQ(to_stdout.status, 0);
  { std::ofstream(output_) << "old"; }
  ExportRun to_file = run_export_with({"-o", output_, log.path()});  // json from the name
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(read_file(output_), to_stdout.out);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(ExportErrorTest, OutputThatNamesALogIsAUsageErrorAndTheLogStaysAsItWas) {
  const std::string log = generate("--lines 300 --start 2026-01-01");
  const std::string path = dir_ + "/squish.log";
  const std::string link = dir_ + "/link.log";
  { std::ofstream(path, std::ios::binary) << log; }
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  struct Case {
    const char* name;
    std::string shell_words;
  };
  const Case cases[] = {
      {"the same name", "-o " + shell_word(path) + " " + shell_word(path)},
      {"a link to it", "-o " + shell_word(link) + " " + shell_word(path)},
      {"the log through a link", "-o " + shell_word(path) + " " + shell_word(link)},
      {"the log on standard input",
       "--format json -o " + shell_word(path) + " - <" + shell_word(path)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int status = -1;
    std::string out =
        run_shell(shell_word(LOGSUM_EXPORT_BINARY) + " " + c.shell_words + " 2>&1", status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(out.find("names one of the logs"), std::string::npos) << out;
    EXPECT_EQ(read_file(path), log);
    EXPECT_EQ(files_in_dir(), 2u);
  }
  std::remove(link.c_str());
  std::remove(path.c_str());
}

// Runs `args` with `env` (NAME=VALUE) set and files limited to `limit` bytes, writes beyond it
// failing (SIGXFSZ ignored); returns the exit status, with standard output and error in `out`
// (by way of the file `said`).
int run_with_file_limit(const std::vector<std::string>& args, const std::string& env, rlim_t limit,
                        const std::string& said, std::string& out) {
  pid_t child = fork();
  if (child == 0) {
    int fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit r = {limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0 || putenv(const_cast<char*>(env.c_str())) != 0) {
      _exit(126);
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int raw = 0;
  if (child < 0 || waitpid(child, &raw, 0) != child) return -1;
  out = read_file(said);
  std::remove(said.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A log whose run has no dated line for its first 1.6 MB: the lines beyond the first MiB wait
// in a temporary file until the first dated line says whether the run is in the period.
std::string log_with_long_undated_run() {
  std::string log = "+ 12-Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n";
  for (int i = 0; log.size() < 1'600'000; ++i) {
    log += ": 12-Jan 10:00:01 SQSH    NETMAIL        (Toss=0001)\r\n";
  }
  log += "# 12 Jan 10:05:00 SQSH Tossing/scanning msgs from . (secure)\r\n";
  log += "+ 12 Jan 10:05:01 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=100K\r\n";
  return log;
}

TEST_F(ExportErrorTest, HeldLinesGoWhereTmpdirSaysAndTheirLossIsAnError) {
  TempFile log(log_with_long_undated_run());
  const std::string run =
      " --reports s --since 2026-01-12 --until 2026-01-13 " + shell_word(log.path());
  // The period holds the run: every line counts, as logsum counts the whole log.
  testing::RunResult classic = testing::run_on_log(read_file(log.path()), {"-q", "-rs"});
  const std::string tmp = dir_ + "/tmp";
  ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
  int status = -1;
  std::string out =
      run_shell("TMPDIR=" + shell_word(tmp) + " " + shell_word(LOGSUM_EXPORT_BINARY) + run, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, classic.out);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));  // nothing left behind

  // TMPDIR names no folder: the run fails and says where it could not keep the lines.
  out = run_shell("TMPDIR=" + shell_word(dir_ + "/none") + " " + shell_word(LOGSUM_EXPORT_BINARY) +
                      run + " 2>&1",
                  status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("cannot read " + log.path()), std::string::npos) << out;
  EXPECT_NE(out.find(dir_ + "/none"), std::string::npos) << out;

  // A write that fails late, while the last buffered bytes are flushed before the lines are
  // read back, as on a disk that fills up (here a limit of 1 MiB on the size of a file): the
  // run fails; it never counts a part of the run.
  status = run_with_file_limit({LOGSUM_EXPORT_BINARY, "--reports", "s", "--since", "2026-01-12",
                                "--until", "2026-01-13", log.path()},
                               "TMPDIR=" + tmp, 1 << 20, dir_ + "/said", out);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(tmp), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  std::filesystem::remove(tmp);
}

// Standard output is written only without -o: closed, it is an error only then.
TEST_F(ExportErrorTest, ClosedStandardOutputIsAnErrorOnlyWhenWrittenTo) {
  TempFile log(generate("--lines 200 --start 2026-01-01"));
  int status = -1;
  std::string said = run_shell(shell_word(LOGSUM_EXPORT_BINARY) + " -o " + shell_word(output_) +
                                   " " + shell_word(log.path()) + " 2>&1 >&-",
                               status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(said, "");
  EXPECT_EQ(read_file(output_).substr(0, 1), "{");
  said = run_shell(
      shell_word(LOGSUM_EXPORT_BINARY) + " --format json " + shell_word(log.path()) + " 2>&1 >&-",
      status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("error writing to standard output"), std::string::npos) << said;
}

// The period's bounds in the JSON are the instants given, 1970-01-01 00:00 UTC as well as any
// other; an open end is null.
TEST_F(ExportErrorTest, PeriodBoundAtTheStartOf1970StaysABound) {
  TempFile log(generate("--lines 200 --start 2026-01-01"));
  ExportRun e = run_export_with({"--format", "json", "--since", "1970-01-01T00:00Z", log.path()});
  ASSERT_EQ(e.status, 0) << e.err;
  json doc = json::parse(e.out);
  EXPECT_EQ(doc["period"]["since"], "1970-01-01T00:00:00+00:00");
  EXPECT_TRUE(doc["period"]["until"].is_null());
}

TEST_F(ExportErrorTest, HelpAndVersionAreStatusZero) {
  ExportRun help = run_export_with({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--since"), std::string::npos);
  // The forms of WHEN, and in which zone they are read.
  EXPECT_NE(help.out.find("YYYY-MM-DDTHH:MM"), std::string::npos);
  EXPECT_NE(help.out.find("last-week"), std::string::npos);
  EXPECT_NE(help.out.find("local times in the zone TZ names"), std::string::npos);
  ExportRun version = run_export_with({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("1.0b"), std::string::npos);
}

// ---- The packet (pkt) ---------------------------------------------------------------------

class ExportPacketTest : public ExportErrorTest {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The packets in the output's folder, by name.
  std::vector<std::string> packets() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static testing::Packet read_packet_file(const std::string& path) {
    testing::Packet packet;
    std::string error;
    EXPECT_TRUE(testing::read_packet(read_file(path), packet, error)) << path << ": " << error;
    return packet;
  }
};

// The messages' bodies, joined, are the text format's output for the same options; the report
// options apply to both alike.
TEST_F(ExportPacketTest, PacketHoldsTheTextFormatsReportInOneOrMoreParts) {
  TempFile log(generate(kMixes[0]));
  struct Case {
    std::vector<std::string> options;
    size_t parts;  // at least
  };
  const Case cases[] = {
      {{}, 1},
      {{"--reports", "snapd", "--address-order", "a", "--area-order", "a"}, 1},
      {{"--reports", "snapd", "--part-size", "1000"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "defaults" : c.options[1]);
    std::vector<std::string> text_args = c.options;
    if (text_args.size() > 2 && text_args[text_args.size() - 2] == "--part-size") {
      text_args.resize(text_args.size() - 2);
    }
    text_args.push_back(log.path());
    ExportRun text = run_export_with(text_args);
    ASSERT_EQ(text.status, 0) << text.err;

    std::vector<std::string> args = c.options;
    const std::string path = dir_ + "/week.pkt";  // the format from the extension
    args.insert(args.end(), {"--from", "2:200/108", "--area", "STATS", "-o", path, log.path()});
    ExportRun pkt = run_export_with(args);
    ASSERT_EQ(pkt.status, 0) << pkt.err;
    EXPECT_EQ(pkt.out + pkt.err, "");
    testing::Packet packet = read_packet_file(path);
    ASSERT_GE(packet.messages.size(), c.parts);
    std::string joined;
    for (const testing::PackedMessage& m : packet.messages) {
      testing::MessageText t = testing::split_message_text(m.text);
      EXPECT_EQ(t.area, "STATS");
      if (packet.messages.size() > 1) {
        EXPECT_LE(t.body.size(), 1000u);
      }
      joined += testing::body_as_text(t.body);
    }
    EXPECT_EQ(joined, text.out);
    std::filesystem::remove(path);
  }
}

TEST_F(ExportPacketTest, FieldsHaveTheirDefaultsAndTakeTheOptions) {
  // Runs on 5 and 7 January 2026 (the clock is pinned to 20 January 2026).
  const std::string log =
      "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      ": 05 Jan 10:00:01 SQSH    NETMAIL        (Toss=0002)\r\n"
      "+ 05 Jan 10:00:02 SQSH End.  Toss=2 (0/s), sent=0 (0/s), mem=100K\r\n"
      "+ 07 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      "+ 07 Jan 10:00:02 SQSH End.  Toss=0 (0/s), sent=0 (0/s), mem=100K\r\n";
  TempFile file(log);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string from, to, subject;
    std::string origin;
    uint16_t header_dest_node, dest_point;  // the packet's destination
  };
  const std::string origin = " * Origin: logsum-export tosser statistics (2:200/108)";
  const Case cases[] = {
      {"echomail",
       {"--area", "STATS"},
       "logsum-export",
       "All",
       "Tosser statistics 2026-01-05 to 2026-01-07",
       origin,
       108,
       0},
      {"netmail",
       {"--netmail", "2:200/108.5"},
       "logsum-export",
       "Sysop",
       "Tosser statistics 2026-01-05 to 2026-01-07",
       origin,
       108,
       0},
      {"a period names its days, the last before --until",
       {"--area", "STATS", "--since", "2026-01-05", "--until", "2026-01-12"},
       "logsum-export",
       "All",
       "Tosser statistics 2026-01-05 to 2026-01-11",
       origin,
       108,
       0},
      {"one day",
       {"--area", "STATS", "--until", "2026-01-06"},
       "logsum-export",
       "All",
       "Tosser statistics 2026-01-05",
       origin,
       108,
       0},
      {"given",
       {"--area", "STATS", "--from-name", "Stats Robot", "--to-name", "Sysops", "--subject",
        "Last week", "--origin", "The Node", "--pkt-to", "2:200/1.4"},
       "Stats Robot",
       "Sysops",
       "Last week",
       " * Origin: The Node (2:200/108)",
       1,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ + "/week.pkt";
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--reports", "s", "--from", "2:200/108", "-o", path, file.path()});
    ExportRun run = run_export_with(args);
    ASSERT_EQ(run.status, 0) << run.err;
    testing::Packet packet = read_packet_file(path);
    ASSERT_EQ(packet.messages.size(), 1u);
    const testing::PackedMessage& m = packet.messages[0];
    EXPECT_EQ(m.from, c.from);
    EXPECT_EQ(m.to, c.to);
    EXPECT_EQ(m.subject, c.subject);
    EXPECT_EQ(m.date, "20 Jan 26  12:00:00");
    EXPECT_EQ(testing::split_message_text(m.text).origin, c.origin);
    EXPECT_EQ(testing::word_at(packet.header, 0x02), c.header_dest_node);
    EXPECT_EQ(testing::word_at(packet.header, 0x34), c.dest_point);
    std::filesystem::remove(path);
  }
}

// A directory gets a new packet each run, named as tossers look for them, and none replaces
// another. Two runs with the same "now" make the same message but for its MSGID, which a
// duplicate check then tells apart.
TEST_F(ExportPacketTest, DirectoryGetsANewPacketEveryRunWithItsOwnMsgid) {
  TempFile log(generate("--lines 300 --start 2026-01-01"));
  std::set<std::string> msgids;
  for (int run = 1; run <= 2; ++run) {
    ExportRun e = run_export_with(
        {"--from", "2:200/108", "--area", "STATS", "--reports", "s", "-o", dir_, log.path()});
    ASSERT_EQ(e.status, 0) << e.err;
    std::vector<std::string> names = packets();
    ASSERT_EQ(names.size(), static_cast<size_t>(run));
    for (const std::string& name : names) {
      EXPECT_EQ(name.size(), 12u) << name;
      EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 8u) << name;
      EXPECT_EQ(name.substr(8), ".pkt");
    }
  }
  for (const std::string& name : packets()) {
    testing::Packet packet = read_packet_file(dir_ + "/" + name);
    ASSERT_EQ(packet.messages.size(), 1u);
    msgids.insert(testing::split_message_text(packet.messages[0].text).kludges.at(0));
  }
  EXPECT_EQ(msgids.size(), 2u);
}

TEST_F(ExportPacketTest, BadPacketOptionsAreUsageErrorsThatNameTheLimitAndMakeNoFile) {
  TempFile log(generate("--lines 200 --start 2026-01-01"));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;
  };
  const std::string n36(36, 'n');
  const Case cases[] = {
      {{"--area", "STATS"}, {"--from", "address"}},
      {{"--from", "2:200/108"}, {"--area or --netmail"}},
      {{"--from", "2:200/108", "--area", "STATS", "--netmail", "2:200/1"},
       {"--area and --netmail", "not both"}},
      {{"--from", "2:200", "--area", "STATS"}, {"--from", "zone:net/node"}},
      {{"--from", "0:200/108", "--area", "STATS"}, {"--from", "zone 0", "1 to 65535"}},
      {{"--from", "2:0/108", "--area", "STATS"}, {"--from", "net 0"}},
      {{"--from", "2:200/65536", "--area", "STATS"}, {"--from", "node 65536", "at most 65535"}},
      {{"--from", "2:200/108", "--netmail", "2:200/108.70000"}, {"--netmail", "point 70000"}},
      {{"--from", "2:200/108", "--area", "STATS", "--pkt-to", "x"}, {"--pkt-to", "zone:net/node"}},
      {{"--from", "2:200/108", "--area", "MY STATS"}, {"--area", "blanks"}},
      {{"--from", "2:200/108", "--area", "STATS\x01"}, {"--area", "control bytes"}},
      {{"--from", "2:200/108", "--area", "STATS", "--pkt-password", "123456789"},
       {"--pkt-password", "at most 8 bytes"}},
      {{"--from", "2:200/108", "--area", "STATS", "--from-name", n36},
       {"--from-name", "at most 35 bytes"}},
      {{"--from", "2:200/108", "--area", "STATS", "--to-name", n36},
       {"--to-name", "at most 35 bytes"}},
      {{"--from", "2:200/108", "--area", "STATS", "--subject", std::string(72, 's')},
       {"--subject", "at most 71 bytes"}},
      {{"--from", "2:200/108", "--area", "STATS", "--origin", std::string(57, 'o')},
       {"--origin", "at most 56 bytes", "79 columns"}},
      {{"--from", "2:200/108", "--area", "STATS", "--charset", "CP437"},
       {"--charset", "NAME LEVEL"}},
      {{"--from", "2:200/108", "--area", "STATS", "--part-size", "999"},
       {"--part-size", "1000 to 60000"}},
      {{"--from", "2:200/108", "--area", "STATS", "--part-size", "many"},
       {"--part-size", "1000 to 60000"}},
      // Options of the packet in another format, and the reports' options in this one.
      {{"--format", "json", "--from", "2:200/108"}, {"--from", "json", "only pkt"}},
      {{"--format", "csv", "--area", "STATS"}, {"--area", "only pkt"}},
      {{"--format", "html", "--reports", "s"}, {"--reports", "only text and pkt"}},
  };
  for (const Case& c : cases) {
    for (const std::string& output : {dir_, dir_ + "/week.pkt"}) {
      std::vector<std::string> args = c.args;
      if (args[0] != "--format") args.insert(args.end(), {"-o", output});
      args.push_back(log.path());
      SCOPED_TRACE(args[0] + " " + args[1] + " -o " + output);
      ExportRun e = run_export_with(args);
      EXPECT_EQ(e.status, 2);
      EXPECT_EQ(e.out, "");
      for (const std::string& s : c.said) EXPECT_NE(e.err.find(s), std::string::npos) << e.err;
      EXPECT_EQ(files_in_dir(), 0u);
    }
  }
  // More parts than a split message can number.
  TempFile big(generate("--lines 20000 --areas 1500 --nodes 500 --start 2025-12-10"));
  ExportRun e = run_export_with({"--from", "2:200/108", "--area", "STATS", "--reports", "snapd",
                                 "--part-size", "1000", "-o", dir_, big.path()});
  EXPECT_EQ(e.status, 2);
  EXPECT_NE(e.err.find("--part-size 1000"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("at most 99"), std::string::npos) << e.err;
  EXPECT_EQ(files_in_dir(), 0u);
}

}  // namespace
}  // namespace logsum
