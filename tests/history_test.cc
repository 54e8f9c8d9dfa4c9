// The history store: pieces of one log added in any order, overlapping, cut inside runs,
// added twice or first while short, give the reports of the one log; the store survives being
// killed, waits for a second writer, refuses files that are not stores, and its tables of
// figures agree with the reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "export/command.h"
#include "export_util.h"
#include "history/fragments.h"
#include "history/store.h"
#include "test_util.h"

namespace logsum {
namespace {

using testing::Capture;
using testing::TempFile;

using testing::ExportRun;
using testing::generate;
using testing::read_file;
using testing::run_export_with;

// The lines of a log, each with its line end.
std::vector<std::string> lines_of(const std::string& log) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    end = end == std::string::npos ? log.size() : end + 1;
    lines.push_back(log.substr(at, end - at));
    at = end;
  }
  return lines;
}

bool is_begin_line(const std::string& line) {
  return line.find("Begin, Squish") != std::string::npos;
}

// The runs that begin among the first `to` lines: the begin lines there.
size_t runs_in(const std::vector<std::string>& lines, size_t to = SIZE_MAX) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.begin() + std::min(to, lines.size()), is_begin_line));
}

std::string join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && i < lines.size(); ++i) s += lines[i];
  return s;
}

// A line with a stamp of the tosser that the program can date: what an overlap of two pieces
// must hold for the store to know it (an overlap of undated lines looks like lines repeated).
bool dated_line(const std::string& line) {
  auto digit = [&](size_t i) { return i < line.size() && line[i] >= '0' && line[i] <= '9'; };
  return line.size() > 22 && line.compare(18, 4, "SQSH") == 0 && digit(3) && digit(9) &&
         digit(10) && digit(12) && digit(15) && digit(16);
}

// A folder of its own for a test's store and pieces, removed afterwards.
class Folder {
 public:
  Folder() {
    char name[] = "/tmp/logsum_history_XXXXXX";
    if (mkdtemp(name) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
    return file(name);
  }

 private:
  std::string path_;
};

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock("UTC", "1768910400"); }  // 2026-01-20 12:00
};

// ---- Lines kept as records, fragments, heads merged --------------------------------------

ReadLine line_with(std::string_view text, uint8_t kind, time_t time) {
  return ReadLine{text, kind, 3, time};
}

TEST(HistoryRecords, LinesComeBackAsTheyWentIn) {
  // Times up and down (a clock set back), unknown (0), and texts without a line end (a long
  // line's first piece, or one cut at a NUL byte) or of the longest piece.
  const std::string longest(254, 'x');
  std::vector<ReadLine> in = {
      line_with("+ 01 Jan 04:10:38 SQSH Begin, Squish/2 v1.11\r\n", kBegin, 1767240638),
      line_with("stray text\n", kNotTosserLine, 0),
      line_with("* 01 Jan 04:10:39 SQSH UnZIPing", 19, 1767240639),
      line_with("* 01 Jan 03:10:39 SQSH ", 19, 1767237039),
      line_with(longest, kNotTosserLine, 0),
      line_with("", kNotTosserLine, 0),
  };
  std::string records;
  time_t previous = 0;
  for (const ReadLine& l : in) history::append_record(records, l, previous);
  std::vector<ReadLine> out;
  ASSERT_TRUE(history::decode_records(records, out));
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].text, in[i].text) << i;
    EXPECT_EQ(out[i].kind, in[i].kind) << i;
    EXPECT_EQ(out[i].at, in[i].at) << i;
    EXPECT_EQ(out[i].time, in[i].time) << i;
  }
  // Cut short anywhere inside its last record, the records are damaged.
  for (size_t cut = records.size() - 1; cut > records.size() - 4; --cut) {
    std::vector<ReadLine> lost;
    EXPECT_FALSE(history::decode_records(std::string_view(records).substr(0, cut), lost)) << cut;
  }
}

TEST_F(HistoryTest, APieceIsCutIntoAHeadAndRunsAtItsBeginLines) {
  // Two lines of the run before, then two runs; the last one is cut off by the piece's end.
  const std::string log =
      "* 01 Jan 04:10:51 SQSH  52c12010.Pkt, 01/01/96, 00:19:18, by FrontDoor 2.12\n"
      "\n"
      "+ 01 Jan 05:00:00 SQSH Begin, Squish/2 v1.11 (mem=3954K - main=31A6:08F0)\n"
      "# 01 Jan 05:00:01 SQSH Tossing msgs from .\n"
      "+ 01 Jan 06:00:00 SQSH Begin, Squish/2 v1.11 (mem=3954K - main=31A6:08F0)\n";
  TempFile file(log);
  std::vector<history::Fragment> got;
  history::Cutter cutter([&got](history::Fragment& f) { got.push_back(std::move(f)); });
  ScanResult scan = scan_log(LogInput{file.path(), false}, 1768910400,
                             [&cutter](std::span<const ReadLine> lines) { cutter.add(lines); });
  cutter.finish();
  ASSERT_TRUE(scan.ok);
  ASSERT_EQ(got.size(), 3u);
  const time_t jan1 = 1767225600;  // 2026-01-01 00:00 UTC
  struct Want {
    bool begun, closed;
    uint64_t lines;
    time_t first, last;
  };
  const Want want[] = {{false, true, 2, jan1 + 4 * 3600 + 10 * 60 + 51, jan1 + 15051},
                       {true, true, 2, jan1 + 5 * 3600, jan1 + 5 * 3600 + 1},
                       {true, false, 1, jan1 + 6 * 3600, jan1 + 6 * 3600}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].seq, i);
    EXPECT_EQ(got[i].begun, want[i].begun) << i;
    EXPECT_EQ(got[i].closed, want[i].closed) << i;
    EXPECT_EQ(got[i].lines, want[i].lines) << i;
    EXPECT_EQ(got[i].first_time, want[i].first) << i;
    EXPECT_EQ(got[i].last_time, want[i].last) << i;
  }
  // A run's hash after k lines is that of its first k lines: how a shorter copy is known.
  EXPECT_EQ(got[1].chain[0], history::chain_hash(0, lines_of(log)[2]));
  EXPECT_EQ(got[1].hash, got[1].chain[1]);
}

TEST(HistoryMerge, AHeadAddsOnlyTheLinesTheRunLacks) {
  auto dated = [](const char* text) { return line_with(text, 19, 1000); };
  auto blank = [](const char* text) { return line_with(text, kNotTosserLine, 0); };
  const ReadLine a = dated("a"), b = dated("b"), c = dated("c"), d = dated("d");
  const ReadLine x = blank("x"), y = blank("y");
  struct Case {
    const char* name;
    std::vector<ReadLine> run, head;
    std::string want;  // the texts of the run afterwards
  };
  const Case cases[] = {
      {"meets", {a, b}, {c, d}, "abcd"},
      {"overlaps by a dated line", {a, b, c}, {c, d}, "abcd"},
      {"overlaps by two", {a, b, c}, {b, c, d}, "abcd"},
      {"lies inside", {a, b, c, d}, {b, c}, "abcd"},
      {"is the run's end", {a, b, c}, {b, c}, "abc"},
      {"repeats an undated line where they meet", {a, x}, {x, d}, "axxd"},
      {"overlaps by undated and dated lines", {a, x, b}, {x, b, c}, "axbc"},
      {"begins like an earlier line", {a, b, a, x}, {a, x, y}, "abaxy"},
      {"to an empty run", {}, {x, a}, "xa"},
  };
  for (const Case& c : cases) {
    std::vector<ReadLine> run = c.run;
    history::merge_head(run, c.head);
    std::string texts;
    for (const ReadLine& l : run) texts += l.text;
    EXPECT_EQ(texts, c.want) << c.name;
  }
}

// ---- The invariant: the store gives the one log's reports ------------------------------

struct Cut {
  std::vector<std::string> pieces;  // in log order
  std::string whole;
};

// Cuts `log` at `parts - 1` random line boundaries; a piece may begin up to 30 lines before the
// end of the one before it (an overlap that holds a dated line), or right at it.
Cut cut_log(const std::string& log, int parts, std::mt19937& random) {
  std::vector<std::string> lines = lines_of(log);
  std::vector<size_t> cuts;
  for (int i = 1; i < parts; ++i) {
    cuts.push_back(std::uniform_int_distribution<size_t>(1, lines.size() - 1)(random));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.insert(cuts.begin(), 0);
  cuts.push_back(lines.size());
  Cut cut;
  cut.whole = log;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    size_t from = cuts[i];
    if (i > 0 && random() % 2 == 0) {
      size_t back = std::min<size_t>(from, 1 + random() % 30);
      size_t start = from - back;
      bool dated = false;
      for (size_t k = start; k < from; ++k) dated = dated || dated_line(lines[k]);
      if (dated && start >= cuts[i - 1]) from = start;
    }
    cut.pieces.push_back(join(lines, from, cuts[i + 1]));
  }
  return cut;
}

// Adds `pieces` to `store` in a random order, some gzip'd, one of them first while short (a
// log that grew) and one twice, over one to three commands; returns what the commands said.
std::string add_in_random_order(const Folder& folder, const std::string& store,
                                const std::vector<std::string>& pieces, std::mt19937& random) {
  std::vector<std::string> files;
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool packed = random() % 3 == 0;
    files.push_back(folder.write("piece" + std::to_string(i) + (packed ? ".gz" : ""),
                                 packed ? testing::gzip(pieces[i]) : pieces[i]));
  }
  // The short copy: the first lines of one piece, as it was when first added.
  size_t grown = random() % pieces.size();
  std::vector<std::string> lines = lines_of(pieces[grown]);
  files.push_back(folder.write("short", join(lines, 0, random() % (lines.size() + 1))));
  std::vector<std::string> order = files;
  std::shuffle(order.begin(), order.end(), random);
  order.push_back(files[random() % files.size()]);  // one added again
  // The short copy goes before its piece, as the log was before it grew.
  auto s = std::find(order.begin(), order.end(), files.back());
  auto g = std::find(order.begin(), order.end(), files[grown]);
  if (g < s) std::iter_swap(s, g);

  std::string said;
  size_t at = 0;
  while (at < order.size()) {
    size_t n = 1 + random() % 3;
    std::vector<std::string> args = {"--history", store, "--add-only"};
    // A command names each log once.
    std::vector<std::string> named;
    for (; at < order.size() && named.size() < n; ++at) {
      if (std::find(named.begin(), named.end(), order[at]) != named.end()) break;
      named.push_back(order[at]);
    }
    args.insert(args.end(), named.begin(), named.end());
    ExportRun r = run_export_with(args);
    EXPECT_EQ(r.status, 0) << r.err;
    said += r.err;
  }
  return said;
}

TEST_F(HistoryTest, PiecesAddedInAnyOrderGiveTheReportsOfTheOneLog) {
  // Generated logs, plain and hostile (other programs' lines, blank and overlong lines, crashes
  // cut mid-line, stray bytes, odd case), cut at random lines.
  struct Log {
    int seed;
    int hostile;  // 0 to 3
  };
  std::vector<Log> logs;
  for (int seed = 1; seed <= 40; ++seed) logs.push_back({seed, seed % 4});
  for (const Log& l : logs) {
    std::mt19937 random(static_cast<unsigned>(l.seed));
    std::string log = generate("--seed " + std::to_string(l.seed) + " --lines 3000 --days 12 " +
                               "--hostile " + std::to_string(l.hostile) + " --areas 12");
    Folder folder;
    const std::string whole = folder.write("whole.log", log);
    const std::string store = folder.file("history.db");
    Cut cut = cut_log(log, 2 + l.seed % 4, random);
    std::string said = add_in_random_order(folder, store, cut.pieces, random);
    SCOPED_TRACE("seed " + std::to_string(l.seed) + ", " + std::to_string(cut.pieces.size()) +
                 " pieces:\n" + said);

    // The whole log, and periods that cut it: from a day on, up to a day, a week inside.
    const std::vector<std::vector<std::string>> periods = {
        {},
        {"--since", "2026-01-04"},
        {"--until", "2026-01-06T13:00"},
        {"--since", "2026-01-03", "--until", "2026-01-10"}};
    for (const auto& period : periods) {
      std::vector<std::string> args = {"--reports", "snapd"};
      args.insert(args.end(), period.begin(), period.end());
      std::vector<std::string> from_log = args, from_store = args;
      from_log.push_back(whole);
      from_store.insert(from_store.end(), {"--history", store});
      ExportRun expected = run_export_with(from_log);
      ExportRun got = run_export_with(from_store);
      ASSERT_EQ(expected.status, 0) << expected.err;
      ASSERT_EQ(got.status, 0) << got.err;
      EXPECT_EQ(got.out, expected.out) << (period.empty() ? "whole" : period[0] + " " + period[1]);
    }
  }
}

TEST_F(HistoryTest, AddingWhatIsHeldAddsNothingAndSaysSo) {
  const std::string log = generate("--seed 11 --lines 2000 --days 5");
  Folder folder;
  std::vector<std::string> lines = lines_of(log);
  // The live log while short, then after it grew: its last run is longer now.
  const std::string early = folder.write("early", join(lines, 0, 700));
  const std::string later = folder.write("later", log);
  const std::string store = folder.file("h.db");
  const size_t runs_early = runs_in(lines, 700), runs_all = runs_in(lines);
  ExportRun first = run_export_with({"--history", store, "--add-only", early});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "");
  EXPECT_EQ(first.err.rfind("logsum-export: " + store + ": " + std::to_string(runs_early) +
                                " runs added, 0 already stored, 0 extended; they began 2026-01-01 ",
                            0),
            0u)
      << first.err;
  // The run cut at line 700 is held; the grown log adds the rest of it and the runs after.
  ExportRun second = run_export_with({"--history", store, "--add-only", later});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_NE(second.err.find(": " + std::to_string(runs_all - runs_early) + " runs added, " +
                            std::to_string(runs_early - 1) + " already stored, 1 extended;"),
            std::string::npos)
      << second.err;
  ExportRun again = run_export_with({"--history", store, "--add-only", later});
  EXPECT_EQ(again.err, "logsum-export: " + store + ": 0 runs added, " + std::to_string(runs_all) +
                           " already stored, 0 extended\n");
  // A copy of the same size with one count changed, in the run after the cut, is another run.
  std::vector<std::string> changed_lines = lines;
  size_t changed = 0;
  for (size_t i = 701; i < changed_lines.size() && changed == 0; ++i) {
    size_t at = changed_lines[i].find("(Toss=");
    if (at == std::string::npos) continue;
    char& digit = changed_lines[i][at + 9];
    digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
    changed = i;
  }
  ASSERT_NE(changed, 0u);
  const std::string copy = folder.write("copy", join(changed_lines, 0, changed_lines.size()));
  ASSERT_EQ(read_file(copy).size(), log.size());
  ExportRun other = run_export_with({"--history", store, "--add-only", copy});
  EXPECT_NE(other.err.find(": 1 runs added, " + std::to_string(runs_all - 1) +
                           " already stored, 0 extended; they began "),
            std::string::npos)
      << other.err;
  // Every piece added is listed, the one added twice twice, each with its runs.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, runs FROM pieces ORDER BY id", -1, &q, nullptr),
            SQLITE_OK);
  std::vector<std::pair<std::string, int64_t>> pieces;
  while (sqlite3_step(q) == SQLITE_ROW) {
    pieces.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                        sqlite3_column_int64(q, 1));
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  const std::vector<std::pair<std::string, int64_t>> expected = {
      {early, static_cast<int64_t>(runs_early)},
      {later, static_cast<int64_t>(runs_all)},
      {later, static_cast<int64_t>(runs_all)},
      {copy, static_cast<int64_t>(runs_all)}};
  EXPECT_EQ(pieces, expected);
}

TEST_F(HistoryTest, AShorterCopyInTheSameCommandFindsTheRunInAChunkNotYetWritten) {
  // A log of more than one chunk of lines (1 MiB), then, in the same command, its first lines
  // up to the middle of a run that lies in its first chunk: that run is held, longer.
  const std::string log = generate("--seed 13 --lines 30000 --days 60");
  ASSERT_GT(log.size(), size_t{1400000});
  Folder folder;
  std::vector<std::string> lines = lines_of(log);
  size_t cut = lines.size() / 5;
  while (is_begin_line(lines[cut]) || is_begin_line(lines[cut - 1])) ++cut;
  const size_t runs_all = runs_in(lines), runs_cut = runs_in(lines, cut);
  const std::string whole = folder.write("whole", log);
  const std::string part = folder.write("part", join(lines, 0, cut));
  const std::string store = folder.file("h.db");
  ExportRun added = run_export_with({"--history", store, "--add-only", whole, part});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(added.err.find(": " + std::to_string(runs_all) + " runs added, " +
                           std::to_string(runs_cut) + " already stored, 0 extended; "),
            std::string::npos)
      << added.err;
  ExportRun from_store = run_export_with({"--history", store, "--reports", "snapd"});
  ExportRun from_log = run_export_with({"--reports", "snapd", whole});
  ASSERT_EQ(from_store.status, 0) << from_store.err;
  EXPECT_EQ(from_store.out, from_log.out);
}

TEST_F(HistoryTest, ALogThroughANamedPipeIsAddedWhole) {
  const std::string log = generate("--seed 14 --lines 800");
  const size_t runs = runs_in(lines_of(log));
  Folder folder;
  const std::string pipe = folder.file("pipe");
  const std::string store = folder.file("h.db");
  // Twice: a pipe is never taken for a file added before; the second time finds its runs held.
  for (const std::string& said : {std::to_string(runs) + " runs added, 0 already stored",
                                  "0 runs added, " + std::to_string(runs) + " already stored"}) {
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::thread writer([&] {
      FILE* f = std::fopen(pipe.c_str(), "wb");
      if (f == nullptr) return;
      std::fwrite(log.data(), 1, log.size(), f);
      std::fclose(f);
    });
    ExportRun r = run_export_with({"--history", store, "--add-only", pipe});
    writer.join();
    ::unlink(pipe.c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(": " + said + ", 0 extended"), std::string::npos) << r.err;
  }
}

TEST_F(HistoryTest, AStoreOfTheFirstVersionIsUpgradedWhenLogsAreAdded) {
  const std::string log = generate("--seed 12 --lines 1500 --days 4");
  Folder folder;
  std::vector<std::string> lines = lines_of(log);
  const std::string early = folder.write("early", join(lines, 0, 600));
  const std::string whole = folder.write("whole", log);
  const std::string store = folder.file("h.db");
  ASSERT_EQ(run_export_with({"--history", store, "--add-only", early}).status, 0);
  // Version 1 had none of what tells a file added before, nor the indexes of first lines and
  // of ends.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX pieces_content; DROP INDEX fragments_first; DROP INDEX "
                         "fragments_end; DROP INDEX fragments_open; "
                         "ALTER TABLE pieces DROP COLUMN bytes; "
                         "ALTER TABLE pieces DROP COLUMN content; ALTER TABLE pieces DROP COLUMN "
                         "runs; ALTER TABLE pieces DROP COLUMN unplaced; ALTER TABLE pieces DROP "
                         "COLUMN tosser; PRAGMA user_version = 1",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string v1 = read_file(store);
  ExportRun reading = run_export_with({"--history", store});
  EXPECT_EQ(reading.status, 1);
  EXPECT_EQ(reading.err, "logsum-export: history " + store +
                             ": a history store of an older version (1): it is brought up to date "
                             "when logs are added to it\n");
  EXPECT_EQ(read_file(store), v1);

  ExportRun added = run_export_with({"--history", store, "--add-only", early, whole});
  ASSERT_EQ(added.status, 0) << added.err;
  ExportRun from_store = run_export_with({"--history", store, "--reports", "snapd"});
  ExportRun from_log = run_export_with({"--reports", "snapd", whole});
  ASSERT_EQ(from_store.status, 0) << from_store.err;
  EXPECT_EQ(from_store.out, from_log.out);
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* q = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(q, 0), 2);
  sqlite3_finalize(q);
  sqlite3_close(db);
  // The pieces added before the upgrade are read again when added again; the others are known.
  ExportRun again = run_export_with({"--history", store, "--add-only", early, whole});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find(": 0 runs added, "), std::string::npos) << again.err;
}

// ---- Failures: other files, locks, kills, full disks -------------------------------------

TEST_F(HistoryTest, AFileThatIsNoStoreIsRefusedAndLeftAsItWas) {
  Folder folder;
  const std::string log = folder.write("squish.log", generate("--seed 2 --lines 300"));
  std::string random_bytes;
  std::mt19937 random(5);
  for (int i = 0; i < 5000; ++i) random_bytes.push_back(static_cast<char>(random()));
  // An SQLite database of something else, and a store of a later version.
  const std::string other = folder.file("other.db");
  const std::string newer = folder.file("newer.db");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mail(id INTEGER)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(run_export_with({"--history", newer, "--add-only", log}).status, 0);
    ASSERT_EQ(sqlite3_open(newer.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {folder.write("random.db", random_bytes), "not a history store (not an SQLite database)"},
      {log, "not a history store (not an SQLite database)"},
      {other, "not a history store (an SQLite database of something else)"},
      {newer, "a history store of version 7, newer than this program's (2)"},
  };
  for (const Case& c : cases) {
    const std::string before = read_file(c.path);
    for (bool adding : {true, false}) {
      std::vector<std::string> args = {"--history", c.path};
      if (adding) args.push_back(folder.write("new.log", generate("--seed 3 --lines 200")));
      ExportRun r = run_export_with(args);
      EXPECT_EQ(r.status, 1) << c.path;
      EXPECT_EQ(r.err, "logsum-export: history " + c.path + ": " + c.reason + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(read_file(c.path), before) << c.path;
      if (std::string(c.reason).find("not an SQLite") != std::string::npos) {
        EXPECT_FALSE(std::filesystem::exists(c.path + "-wal")) << c.path;
      }
    }
  }
  // A store that is not there is made by adding logs, not by reading.
  ExportRun missing = run_export_with({"--history", folder.file("none.db")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "logsum-export: history " + folder.file("none.db") + ": no such store\n");
  EXPECT_FALSE(std::filesystem::exists(folder.file("none.db")));
}

TEST_F(HistoryTest, ASecondWriterWaitsThenFailsWhileReadersSeeTheStoreBefore) {
  Folder folder;
  const std::string log = generate("--seed 4 --lines 1500 --days 4");
  std::vector<std::string> lines = lines_of(log);
  const std::string first = folder.write("first", join(lines, 0, 800));
  const std::string rest = folder.write("rest", join(lines, 800, lines.size()));
  const std::string store = folder.file("h.db");
  ASSERT_EQ(run_export_with({"--history", store, "--add-only", first}).status, 0);
  ExportRun before = run_export_with({"--history", store, "--reports", "snapd"});
  ExportRun expected_before = run_export_with({"--reports", "snapd", first});
  EXPECT_EQ(before.out, expected_before.out);

  // Another program is in the middle of writing the store.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; DELETE FROM days;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  ExportRun reading = run_export_with({"--history", store, "--reports", "snapd"});
  EXPECT_EQ(reading.status, 0) << reading.err;
  EXPECT_EQ(reading.out, before.out);
  auto start = std::chrono::steady_clock::now();
  ExportRun blocked = run_export_with({"--history", store, "--add-only", rest});
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err, "logsum-export: history " + store +
                             ": it is locked by another program (waited 10 s)\n");
  EXPECT_GE(waited, 9.0);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Nothing was lost: the import goes through now.
  ASSERT_EQ(run_export_with({"--history", store, "--add-only", rest}).status, 0);
  EXPECT_EQ(run_export_with({"--history", store, "--reports", "snapd"}).out,
            run_export_with({"--reports", "snapd", folder.write("whole", log)}).out);
}

// Runs the program as its own process with `args`, under `shell_prefix` (a few shell commands
// before it); returns its pid.
pid_t start_program(const std::vector<std::string>& args, const std::string& shell_prefix = "") {
  std::string command = shell_prefix + "exec '" + LOGSUM_EXPORT_BINARY + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string integrity(const std::string& store) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* to, int, char** values, char**) {
          *static_cast<std::string*>(to) += values[0] != nullptr ? values[0] : "";
          return 0;
        },
        &result, nullptr);
  }
  sqlite3_close(db);
  return result;
}

TEST_F(HistoryTest, KilledAtAnyMomentOfAnImportTheStoreHoldsBeforeOrAfter) {
  Folder folder;
  const std::string log = generate("--seed 6 --bytes 6000000 --days 20");
  std::vector<std::string> lines = lines_of(log);
  const std::string first = folder.write("first", join(lines, 0, lines.size() / 3));
  const std::string rest = folder.write("rest", join(lines, lines.size() / 3 - 40, lines.size()));
  const std::string whole = folder.write("whole", log);
  const std::string before = run_export_with({"--reports", "snapd", first}).out;
  const std::string after = run_export_with({"--reports", "snapd", whole}).out;
  ASSERT_NE(before, after);

  // How long an import takes here, to kill it at points spread over it.
  const std::string timing = folder.file("timing.db");
  ASSERT_EQ(run_export_with({"--history", timing, "--add-only", first}).status, 0);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_export_with({"--history", timing, "--add-only", rest}).status, 0);
  const auto took = std::chrono::steady_clock::now() - start;

  std::mt19937 random(9);
  int saw_before = 0, saw_after = 0;
  for (int round = 0; round < 12; ++round) {
    const std::string store = folder.file("kill" + std::to_string(round) + ".db");
    ASSERT_EQ(run_export_with({"--history", store, "--add-only", first}).status, 0);
    pid_t pid = start_program({"--history", store, "--add-only", rest});
    ASSERT_GT(pid, 0);
    auto delay = took * (std::uniform_real_distribution<double>(0.0, 1.3)(random));
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(integrity(store), "ok") << round;
    ExportRun now = run_export_with({"--history", store, "--reports", "snapd"});
    ASSERT_EQ(now.status, 0) << now.err;
    if (now.out == before) {
      ++saw_before;
    } else {
      EXPECT_EQ(now.out, after) << "round " << round << ": neither before nor after";
      ++saw_after;
    }
    // The store goes on: the import can be made again.
    ASSERT_EQ(run_export_with({"--history", store, "--add-only", rest}).status, 0);
    EXPECT_EQ(run_export_with({"--history", store, "--reports", "snapd"}).out, after);
  }
  EXPECT_GT(saw_before, 0);
}

TEST_F(HistoryTest, AFullDiskFailsTheImportAndLeavesTheStoreAsItWas) {
  Folder folder;
  const std::string log = generate("--seed 8 --bytes 3000000 --days 10");
  std::vector<std::string> lines = lines_of(log);
  const std::string first = folder.write("first", join(lines, 0, 2000));
  const std::string rest = folder.write("rest", join(lines, 2000, lines.size()));
  const std::string store = folder.file("h.db");
  ASSERT_EQ(run_export_with({"--history", store, "--add-only", first}).status, 0);
  const std::string before = run_export_with({"--history", store, "--reports", "snapd"}).out;
  // Files may grow to only 300 KiB more than the store: the import of 3 MB cannot fit.
  struct stat st;
  ASSERT_EQ(stat(store.c_str(), &st), 0);
  long blocks = static_cast<long>(st.st_size / 1024) + 300;
  std::string err_file = folder.file("err");
  std::string command = "trap '' XFSZ; ulimit -f " + std::to_string(blocks) + "; exec '" +
                        LOGSUM_EXPORT_BINARY + "' --history '" + store + "' --add-only '" + rest +
                        "' 2>'" + err_file + "'";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 1);
  // The write that failed may be known by the system's error or only as SQLite's.
  const std::string said = read_file(err_file);
  EXPECT_TRUE(said == "logsum-export: history " + store + ": cannot write it: File too large\n" ||
              said == "logsum-export: history " + store + ": cannot write it: disk I/O error\n")
      << said;
  EXPECT_EQ(integrity(store), "ok");
  EXPECT_EQ(run_export_with({"--history", store, "--reports", "snapd"}).out, before);
}

// ---- The tables for SQL ----------------------------------------------------------------

// Runs `sql` on the store and returns the rows, each as its values joined by '|'.
std::vector<std::string> query(const std::string& store, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  EXPECT_EQ(sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  char* error = nullptr;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* to, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i)
          row += (i > 0 ? "|" : "") + std::string(values[i] ? values[i] : "");
        static_cast<std::vector<std::string>*>(to)->push_back(row);
        return 0;
      },
      &rows, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error : "") << "\n" << sql;
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

uint64_t number_of(const std::string& store, const std::string& sql) {
  std::vector<std::string> rows = query(store, sql);
  return rows.empty() ? 0 : std::strtoull(rows[0].c_str(), nullptr, 10);
}

TEST_F(HistoryTest, TheTablesOfFiguresAddUpToTheReports) {
  Folder folder;
  const std::string log = generate("--seed 12 --lines 6000 --days 9 --areas 8 --nodes 6");
  const std::string whole = folder.write("whole", log);
  std::vector<std::string> lines = lines_of(log);
  const std::string store = folder.file("h.db");
  // Added in two pieces, the later first, cut inside a run.
  ASSERT_EQ(run_export_with({"--history", store, "--add-only",
                             folder.write("b", join(lines, 3001, lines.size()))})
                .status,
            0);
  ASSERT_EQ(
      run_export_with({"--history", store, "--add-only", folder.write("a", join(lines, 0, 3001))})
          .status,
      0);

  State stats;
  stats.keep_hours = true;
  stats.options.Quiet = 1;
  LogInput in{whole, false};
  ASSERT_TRUE(read_logs(stats, std::span<const LogInput>(&in, 1), ReadOptions{}).ok());
  finish(stats);

  EXPECT_EQ(number_of(store, "SELECT sum(messages_in) FROM days"), stats.totals.TotalIn);
  EXPECT_EQ(number_of(store, "SELECT sum(messages_out) FROM days"), stats.totals.TotalOut);
  EXPECT_EQ(number_of(store, "SELECT sum(packets) FROM days"), stats.totals.Pkts);
  // Every line but the log's first, a blank line before its first begin line: a run without a
  // date, on no day.
  EXPECT_EQ(number_of(store, "SELECT sum(lines) FROM days"), stats.totals.Lines - 1);
  EXPECT_EQ(lines[0], "\r\n");
  EXPECT_EQ(number_of(store, "SELECT sum(runs) FROM days"), stats.totals.Runs);
  EXPECT_EQ(number_of(store, "SELECT count(*) FROM runs"), stats.totals.Runs);
  EXPECT_EQ(number_of(store, "SELECT sum(messages) FROM runs"), stats.totals.TotalIn);
  for (const AreaEntry& a : stats.tables.Areas) {
    std::vector<std::string> row = query(
        store,
        "SELECT sum(messages_in), sum(messages_out), sum(dupes) FROM area_days WHERE area = '" +
            a.AreaName + "'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], std::to_string(a.MsgsIn) + "|" + std::to_string(a.MsgsOut) + "|" +
                          std::to_string(a.Dupes))
        << a.AreaName;
  }
  EXPECT_EQ(number_of(store, "SELECT count(DISTINCT area) FROM area_days"),
            stats.tables.Areas.size());
  for (const NodeEntry& n : stats.tables.Nodes) {
    char where[96];
    std::snprintf(where, sizeof where, "zone = %d AND net = %d AND node = %d AND point = %d",
                  n.Zone, n.Net, n.Node, n.Point);
    std::vector<std::string> row = query(
        store, std::string("SELECT sum(packets), sum(messages_in), sum(dupes), sum(bytes_out) ") +
                   "FROM address_days WHERE " + where);
    EXPECT_EQ(row.at(0), std::to_string(n.Pkts) + "|" + std::to_string(n.MsgsIn) + "|" +
                             std::to_string(n.Dupes) + "|" + std::to_string(n.BytesOut))
        << where;
  }
  for (int h = 0; h < 24; ++h) {
    const HourEntry& e = stats.hours.Hours[h];
    std::vector<std::string> row =
        query(store,
              "SELECT coalesce(sum(messages_in), 0), coalesce(sum(packets), 0), "
              "coalesce(sum(runs), 0) FROM hours WHERE hour = " +
                  std::to_string(h));
    EXPECT_EQ(row.at(0), std::to_string(e.MsgsIn) + "|" + std::to_string(e.Pkts) + "|" +
                             std::to_string(e.Runs))
        << "hour " << h;
  }
  // Each day's row holds the runs that began on it: nine days of runs from 1 January.
  EXPECT_EQ(query(store, "SELECT min(day), max(day), count(*) FROM days").at(0),
            "2026-01-01|2026-01-09|9");
}

}  // namespace
}  // namespace logsum

namespace logsum {
namespace {

// The README's queries, run on a store of three runs whose figures are plain to see: on Monday
// 5 January (week 01) 2:622/160 sends 1 message to DUTCH.SYSOP and 2 to NETMAIL, on Wednesday 7
// January 4 more to DUTCH.SYSOP, and on Tuesday 13 January (week 02) 1:105/42 sends 10 to
// AMIGA and 1 to dutch.sysop.
TEST_F(HistoryTest, TheReadmeQueriesGiveWhatTheRunsHold) {
  const std::string log =
      "+ 05 Jan 04:10:38 SQSH Begin, Squish/2 v1.11 (mem=3954K - main=31A6:08F0)\r\n"
      "# 05 Jan 04:10:51 SQSH Tossing msgs from .\r\n"
      "* 05 Jan 04:10:51 SQSH  52c12010.Pkt, 01/05/96, 00:19:18, by FrontDoor 2.12\r\n"
      "- 05 Jan 04:10:51 SQSH  Orig=2:622/160.0, Dest=2:622/15.0, Type=2+\r\n"
      ": 05 Jan 04:10:52 SQSH    DUTCH.SYSOP    (Toss=0001)\r\n"
      ": 05 Jan 04:10:52 SQSH    NETMAIL        (Toss=0002)\r\n"
      "+ 07 Jan 04:10:38 SQSH Begin, Squish/2 v1.11 (mem=3954K - main=31A6:08F0)\r\n"
      "# 07 Jan 04:10:51 SQSH Tossing msgs from .\r\n"
      "* 07 Jan 04:10:51 SQSH  52c12011.Pkt, 01/07/96, 00:19:18, by FrontDoor 2.12\r\n"
      "- 07 Jan 04:10:51 SQSH  Orig=2:622/160.0, Dest=2:622/15.0, Type=2+\r\n"
      ": 07 Jan 04:10:52 SQSH    DUTCH.SYSOP    (Toss=0004)\r\n"
      "+ 13 Jan 22:00:00 SQSH Begin, Squish/2 v1.11 (mem=3954K - main=31A6:08F0)\r\n"
      "# 13 Jan 22:00:01 SQSH Tossing msgs from .\r\n"
      "* 13 Jan 22:00:01 SQSH  52c12012.Pkt, 01/13/96, 00:19:18, by FrontDoor 2.12\r\n"
      "- 13 Jan 22:00:01 SQSH  Orig=1:105/42.0, Dest=2:622/15.0, Type=2+\r\n"
      ": 13 Jan 22:00:02 SQSH    AMIGA          (Toss=0010)\r\n"
      ": 13 Jan 22:00:02 SQSH    dutch.sysop    (Toss=0001)\r\n";
  Folder folder;
  const std::string store = folder.file("h.db");
  ASSERT_EQ(run_export_with({"--history", store, "--add-only", folder.write("log", log)}).status,
            0);

  // The queries as the README shows them, with its clock set to the tests' "now".
  std::string readme = read_file(std::string(LOGSUM_SOURCE_DIR) + "/README.md");
  size_t section = readme.find("### History beyond the rotated logs");
  ASSERT_NE(section, std::string::npos);
  std::vector<std::string> queries;
  for (size_t at = readme.find("```sql\n", section);
       at != std::string::npos && readme.compare(at, 7, "```sql\n") == 0 &&
       readme.rfind("\n## ", at) < section + 1;
       at = readme.find("```", readme.find("```", at + 7) + 3)) {
    size_t end = readme.find("```", at + 7);
    std::string sql = readme.substr(at + 7, end - at - 7);
    for (size_t now; (now = sql.find("'now'")) != std::string::npos;) {
      sql.replace(now, 5, "'2026-01-20'");
    }
    queries.push_back(sql);
  }
  ASSERT_EQ(queries.size(), 3u);
  EXPECT_EQ(query(store, queries[0]), (std::vector<std::string>{"2026-01|7|0", "2026-02|11|0"}));
  EXPECT_EQ(query(store, queries[1]),
            (std::vector<std::string>{"AMIGA|10", "DUTCH.SYSOP|6", "NETMAIL|2"}));
  EXPECT_EQ(query(store, queries[2]), (std::vector<std::string>{"2026-01|2|7|0"}));
}

}  // namespace
}  // namespace logsum

namespace logsum {
namespace {

TEST_F(HistoryTest, CommandLinesThatCannotWorkAreUsageErrors) {
  Folder folder;
  const std::string log = folder.write("squish.log", generate("--seed 2 --lines 200"));
  const std::string store = folder.file("h.db");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line of the error
  };
  const Case cases[] = {
      {{"--history", store, "-o", store},
       "-o " + store + " names the history store; the report would replace it"},
      {{"--history", store, "--add-only", "-o", folder.file("x.txt"), log},
       "--add-only writes no output: it takes no -o, --format, --since or --until"},
      {{"--history", store, "--add-only", "--since", "2026-01-01", log},
       "--add-only writes no output: it takes no -o, --format, --since or --until"},
      {{"--history", store, "--add-only"}, "--add-only: needs --history and at least one log"},
      {{"--add-only", log}, "--add-only: needs --history and at least one log"},
      {{"--history", log, log}, "--history " + log + " names one of the logs read"},
      {{"--history", ""}, "--history: the file name is empty"},
      {{}, "LOG is required"},
  };
  for (const Case& c : cases) {
    ExportRun r = run_export_with(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "logsum-export: " + c.message);
    EXPECT_FALSE(std::filesystem::exists(store)) << c.message;
  }
}

}  // namespace
}  // namespace logsum
