// Reading ahead must hand out exactly the pieces the plain reader gives, each dated and
// recognised as the interpreter would, whether on a second thread or not.
#include "read/line_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "interpret/interpret.h"
#include "interpret/lookahead.h"
#include "logsum/driver.h"
#include "test_util.h"

namespace logsum {
namespace {

using namespace std::string_literals;
using testing::TempFile;

constexpr time_t kStart = 1768910400;  // 2026-01-20 12:00:00 UTC

struct Read {
  std::string text;
  int kind;  // kNotTosser for lines the interpreter does not see
  size_t at;
  time_t time;
  uint64_t key;  // Lookahead::key_of the line
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r) {
  return os << "{" << ::testing::PrintToString(r.text) << " kind " << r.kind << " at " << r.at
            << " time " << r.time << " key " << r.key << "}";
}

struct Outcome {
  std::vector<Read> reads;
  bool failed = false;
  size_t blocks = 0;
};

// What the line source hands out for the log at `path`. A slow caller lets the reading thread
// prepare the blocks ahead; a quick one catches up and prepares them itself.
Outcome read_ahead(const std::string& path, bool threaded, bool slow = false) {
  Outcome o;
  LineSource source;
  EXPECT_TRUE(source.open(path.c_str()));
  source.want_keys();
  source.start(kStart, threaded);
  for (;;) {
    const Block& b = source.next();
    ++o.blocks;
    if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (size_t i = 0; i < b.count; ++i) {
      const Piece& p = b.pieces[i];
      Read r{std::string(b.piece_text(p)), p.kind, 0, 0, 0};
      if (p.kind != kNotTosser) {
        r.at = p.at;
        r.time = p.time;
        r.key = p.key;
      }
      o.reads.push_back(r);
    }
    if (b.last) {
      o.failed = b.failed;
      return o;
    }
  }
}

// The same from the plain reader, each tosser line dated and recognised on its own.
Outcome read_plainly(const std::string& path) {
  Outcome o;
  testing::BufferedReader reader;
  EXPECT_TRUE(reader.open(path.c_str()));
  std::string_view text;
  LogReader::Result result;
  while ((result = reader.next(text)) == LogReader::kPiece) {
    Read r{std::string(text), kNotTosser, 0, 0, 0};
    if (text.size() > 20 && text.substr(18, 4) == "SQSH") {
      std::string_view line = cut_line_end(text);
      Recognition rec = recognize_at(line);
      r.kind = rec.kind;
      r.at = rec.at;
      r.time = log_time(line, kStart);
      r.key = Lookahead::key_of(line, rec);
    }
    o.reads.push_back(r);
  }
  o.failed = result == LogReader::kError;
  return o;
}

const char* const kLines[] = {
    "+ 01 Jan 02:41:22 SQSH Begin, Squish/2 v1.11 (mem=7224K - main=256D:0810)",
    "* 01 Jan 02:41:25 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02",
    "- 01 Jan 02:41:25 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge",
    ": 01 Jan 02:41:29 SQSH    UNIX           (Toss=0007  Sent=0000  Dupe=0004)",
    "  01 Jan 02:43:02 SQSH ZIPing mail for 2:1819/58 (6665 bytes)",
    "! 03 Jan 21:26:54 SQSH Insecure packet from 1:4475/599.0",
    "+ 01 Jan 02:41:48 SQSH End.  Toss=47 (1/s), sent=0 (0/s), mem=7191K",
    "+ 01 Jan 02:41:48 BINK not the tosser",
    "ab",
    "",
    "+ 1x Jan 2:41:48 SQSH Sent=0001 with a damaged stamp",
};

// A log of `lines` random lines with random stamps, odd line ends, NUL bytes and lines longer
// than a piece.
std::string mixed_log(size_t lines, unsigned seed) {
  std::mt19937 rng(seed);
  const char* months[] = {"Jan", "Jun", "Dec"};
  std::string log;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = kLines[rng() % std::size(kLines)];
    if (line.size() > 17 && line[4] == ' ' && rng() % 2 == 0) {
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "%02u %s %02u:%02u:%02u",
                    static_cast<unsigned>(1 + rng() % 31), months[rng() % 3],
                    static_cast<unsigned>(rng() % 24), static_cast<unsigned>(rng() % 60),
                    static_cast<unsigned>(rng() % 60));
      line.replace(2, 15, stamp);
    }
    switch (rng() % 40) {
      case 0:
        line += std::string(300 + rng() % 300, 'x');
        break;
      case 1:
        line.insert(rng() % (line.size() + 1), 1, '\0');
        break;
      case 2:
        log += line + "\r";  // a carriage return alone joins this line to the next
        continue;
    }
    log += line + (rng() % 2 ? "\r\n" : "\n");
  }
  return log;
}

TEST(LineSource, HandsOutWhatThePlainReaderGivesDatedAndRecognised) {
  testing::pin_clock();
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one line without line end", kLines[0]},
      {"mixed lines over many blocks", mixed_log(40000, 1)},
      {"mixed lines, just under two blocks", mixed_log(7000, 2)},
      // More pieces than a block can list: the rest of the block moves on to the next one.
      {"a hundred thousand empty lines", std::string(100000, '\n') + kLines[3] + "\n"},
      {"a megabyte without line feed", std::string(1 << 20, 'y')},
      {"NUL bytes only", std::string(700000, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(c.log);
    Outcome expected = read_plainly(file.path());
    struct Mode {
      const char* name;
      bool threaded, slow;
    };
    for (Mode mode : {Mode{"in the caller's thread", false, false}, Mode{"threaded", true, false},
                      Mode{"threaded, slow caller", true, true}}) {
      SCOPED_TRACE(mode.name);
      Outcome got = read_ahead(file.path(), mode.threaded, mode.slow);
      EXPECT_FALSE(got.failed);
      ASSERT_EQ(got.reads.size(), expected.reads.size());
      for (size_t i = 0; i < got.reads.size(); ++i) {
        ASSERT_EQ(got.reads[i], expected.reads[i]) << "piece " << i;
      }
    }
  }
}

TEST(LineSource, FailedReadEndsTheLastBlock) {
  // A compressed log that opens but is damaged from its start on.
  std::string damaged = testing::gzip(mixed_log(100, 7));
  for (size_t i = 12; i < damaged.size(); ++i) damaged[i] = static_cast<char>(~damaged[i]);
  TempFile file(damaged);
  for (bool threaded : {false, true}) {
    LineSource source;
    ASSERT_TRUE(source.open(file.path().c_str()));
    source.start(kStart, threaded);
    const Block& b = source.next();
    EXPECT_EQ(b.count, 0u);
    EXPECT_TRUE(b.last);
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(source.failure(), "damaged gzip data");
  }
}

TEST(LineSource, LastBlockTellsWhetherTheLogShrankWhileItWasRead) {
  const std::string log = mixed_log(40000, 6);
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "emptied after the first block" : "left alone");
    TempFile file(log);
    LineSource source;
    ASSERT_TRUE(source.open(file.path().c_str()));
    source.start(kStart, false);  // reading in turn: nothing is read ahead of next()
    const Block* b = &source.next();
    ASSERT_FALSE(b->last);
    EXPECT_FALSE(b->shrank);
    if (cut) {
      ASSERT_EQ(truncate(file.path().c_str(), 0), 0);
    }
    while (!b->last) b = &source.next();
    EXPECT_FALSE(b->failed);
    EXPECT_EQ(b->shrank, cut);
  }
}

TEST(LineSource, CallerMayStopBeforeTheEnd) {
  TempFile file(mixed_log(40000, 3));
  LineSource source;
  ASSERT_TRUE(source.open(file.path().c_str()));
  source.start(kStart, true);
  EXPECT_FALSE(source.next().last);
  // Leaving now must stop the reading thread, which may be waiting for a free block.
}

TEST(LineSource, OnlyLargeLogsAreWorthAThread) {
  TempFile small(mixed_log(100, 4));
  TempFile large(mixed_log(20000, 4));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  LineSource a, b, c;
  ASSERT_TRUE(a.open(small.path().c_str()));
  ASSERT_TRUE(b.open(large.path().c_str()));
  ASSERT_TRUE(c.open_fd(fds[0]));
  EXPECT_FALSE(a.worth_a_thread());
  EXPECT_TRUE(b.worth_a_thread());
  EXPECT_TRUE(c.worth_a_thread());  // not a plain file: its size tells nothing
  close(fds[1]);
}

TEST(LineSource, ReportsReadAheadOnAThreadEqualThoseReadInTurn) {
  testing::pin_clock();
  std::string log = mixed_log(60000, 5);
  for (const char* switches : {"-rsnapd", "-u"}) {
    SCOPED_TRACE(switches);
    State in_turn, ahead;
    in_turn.threaded_reading = false;
    testing::RunResult a = testing::run_on_log(log, {"-q", switches}, &in_turn);
    testing::RunResult b = testing::run_on_log(log, {"-q", switches}, &ahead);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.out, a.out);
    EXPECT_EQ(b.err, a.err);
    EXPECT_EQ(ahead.totals.Lines, in_turn.totals.Lines);
  }
}

}  // namespace
}  // namespace logsum
