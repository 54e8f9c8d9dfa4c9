#include "read/reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

namespace logsum {
namespace {

using namespace std::string_literals;
using testing::TempFile;

constexpr size_t kBlock = LogReader::kBufferSize;

struct ReadAll {
  bool opened = false;
  std::vector<std::string> pieces;
  LogReader::Result last = LogReader::kPiece;
};

ReadAll read_all(const std::string& path) {
  ReadAll r;
  testing::BufferedReader reader;
  r.opened = reader.open(path.c_str());
  if (!r.opened) return r;
  std::string_view text;
  while ((r.last = reader.next(text)) == LogReader::kPiece) r.pieces.emplace_back(text);
  return r;
}

// The reads the program makes of `bytes`: each up to and including a line feed, at most 254
// bytes; the text of a read stops at its first NUL.
std::vector<std::string> expected_reads(const std::string& bytes) {
  std::vector<std::string> reads;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t len = std::min<size_t>(254, bytes.size() - pos);
    size_t lf = bytes.find('\n', pos);
    if (lf != std::string::npos && lf < pos + len) len = lf - pos + 1;
    std::string read = bytes.substr(pos, len);
    reads.push_back(read.substr(0, read.find('\0')));
    pos += len;
  }
  return reads;
}

std::vector<std::string> pieces_of(const std::string& bytes) {
  TempFile file(bytes);
  ReadAll r = read_all(file.path());
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.last, LogReader::kEnd);
  return r.pieces;
}

std::string sample_log() {
  std::string s =
      "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=13228K - main=3DA9:1340)\r\n"
      "# 01 Dec 03:28:25 SQSH Tossing/scanning msgs from D:\\BINK\\FILES\\IN (secure)\r\n"
      "\r\n"
      "\n"
      "ab\r\n"
      "- 01 Dec 03:28:25 SQSH  Orig=3:575/2.108, Dest=3:575/2.0, Type=2+\n"
      "a line with a NUL\0 and more after it\r\n"s +
      std::string(253, 'x') + "\r\n" +  // 255: 254 ending in CR, then LF alone
      std::string(253, 'y') + "\n" +    // 254 with the line feed
      std::string(254, 'z') + "\n" +    // 255 with the line feed
      std::string(299, 'w') + "\n" +    // 300
      "\0\r\n"s + "abc\r\r\n" + "tail without terminator";
  return s;
}

TEST(ReaderTest, EveryTruncationOfALogGivesTheReadsOfThatPrefix) {
  const std::string sample = sample_log();
  for (size_t k = 0; k <= sample.size(); ++k) {
    SCOPED_TRACE(k);
    const std::string prefix = sample.substr(0, k);
    std::vector<std::string> pieces = pieces_of(prefix);
    ASSERT_EQ(pieces, expected_reads(prefix));
  }
}

TEST(ReaderTest, PiecesWithoutNulJoinToTheWholeLog) {
  std::string log = sample_log();
  for (char& c : log) {
    if (c == '\0') c = '0';
  }
  std::vector<std::string> pieces = pieces_of(log);
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& p = pieces[i];
    ASSERT_FALSE(p.empty());
    EXPECT_LE(p.size(), 254u);
    // A line feed only at the end; a piece without one is 254 long or the last.
    EXPECT_EQ(p.find('\n'), p.back() == '\n' ? p.size() - 1 : std::string::npos);
    if (p.back() != '\n' && i + 1 < pieces.size()) {
      EXPECT_EQ(p.size(), 254u);
    }
    joined += p;
  }
  EXPECT_EQ(joined, log);
}

TEST(ReaderTest, LongLinesArriveInPiecesOf254) {
  struct Case {
    std::string log;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {std::string(254, 'a'), {std::string(254, 'a')}},
      {std::string(255, 'a'), {std::string(254, 'a'), "a"}},
      {std::string(253, 'a') + "\r\n", {std::string(253, 'a') + "\r", "\n"}},
      {std::string(252, 'a') + "\r\n", {std::string(252, 'a') + "\r\n"}},
      {std::string(298, 'a') + "\r\n", {std::string(254, 'a'), std::string(44, 'a') + "\r\n"}},
      {std::string(508, 'a') + "\n", {std::string(254, 'a'), std::string(254, 'a'), "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.size());
    EXPECT_EQ(pieces_of(c.log), c.pieces);
  }
}

TEST(ReaderTest, OneMegabyteWithoutLineFeedArrivesIn254BytePieces) {
  std::string log(1 << 20, 'x');
  for (size_t i = 0; i < log.size(); ++i) log[i] = static_cast<char>('a' + i % 26);
  std::vector<std::string> pieces = pieces_of(log);
  // 1048576 = 4128 * 254 + 64.
  ASSERT_EQ(pieces.size(), 4129u);
  for (size_t i = 0; i < 4128; ++i) {
    ASSERT_EQ(pieces[i], log.substr(i * 254, 254)) << i;
  }
  EXPECT_EQ(pieces[4128], log.substr(4128 * 254));
  EXPECT_EQ(pieces[4128].size(), 64u);
}

// Lines of 100 bytes up to `start`, then `line`, then a few more lines.
std::string log_with_line_at(size_t start, const std::string& line) {
  std::string log;
  std::string filler = std::string(97, 'f') + "\r\n";
  while (log.size() + filler.size() <= start) log += filler;
  log += std::string(start - log.size() - 1, 'g') + "\n";
  log += line;
  for (int i = 0; i < 3; ++i) log += "after the crossing line\r\n";
  return log;
}

TEST(ReaderTest, LineAcrossTheBufferBoundaryIsHandedOutWhole) {
  for (size_t before : {1u, 2u, 100u, 200u, 252u, 253u}) {
    for (size_t length : {200u, 254u}) {
      if (length <= before) continue;
      SCOPED_TRACE(std::to_string(before) + " bytes before the boundary, line of " +
                   std::to_string(length));
      std::string line = std::string(length - 2, 'L') + "\r\n";
      line[0] = '<';
      line[length - 3] = '>';
      std::string log = log_with_line_at(kBlock - before, line);
      ASSERT_EQ(log.substr(kBlock - before, length), line);
      std::vector<std::string> pieces = pieces_of(log);
      std::vector<std::string> expected = expected_reads(log);
      ASSERT_EQ(pieces.size(), expected.size());
      EXPECT_EQ(pieces, expected);
      EXPECT_NE(std::find(pieces.begin(), pieces.end(), line), pieces.end());
    }
  }
}

TEST(ReaderTest, PieceOf254WithoutLineFeedAcrossTheBoundary) {
  std::string line = std::string(400, 'p') + "\n";
  std::string log = log_with_line_at(kBlock - 100, line);
  std::vector<std::string> pieces = pieces_of(log);
  EXPECT_EQ(pieces, expected_reads(log));
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), std::string(254, 'p')), pieces.end());
  EXPECT_NE(std::find(pieces.begin(), pieces.end(), std::string(146, 'p') + "\n"), pieces.end());
}

TEST(ReaderTest, LargeLogOfRandomLinesGivesTheExpectedReads) {
  std::mt19937 rng(20260120);
  std::string log;
  while (log.size() < 3 * kBlock + 12345) {
    size_t length = rng() % 600;
    std::string line(length, ' ');
    for (char& c : line) c = static_cast<char>('A' + rng() % 58);
    if (length > 0 && rng() % 10 == 0) line[rng() % length] = '\0';
    if (length > 0 && rng() % 3 == 0) line.back() = '\r';
    log += line + "\n";
  }
  log.pop_back();  // the last line without terminator
  std::vector<std::string> pieces = pieces_of(log);
  std::vector<std::string> expected = expected_reads(log);
  ASSERT_EQ(pieces.size(), expected.size());
  for (size_t i = 0; i < pieces.size(); ++i) ASSERT_EQ(pieces[i], expected[i]) << i;
}

TEST(ReaderTest, NulEndsThePieceTextAndTheNextPieceStartsAfterTheLineFeed) {
  struct Case {
    std::string log;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"ab\0cd\r\nnext\r\n"s, {"ab", "next\r\n"}},
      {"\0\n"s, {""}},
      {"\0"s, {""}},
      {"\0\0\0\nx"s, {"", "x"}},
      {"abc\0"s, {"abc"}},
      {"a\0b\0c\nd\0e\n"s, {"a", "d"}},
      {"\n\0\n"s, {"\n", ""}},
      {"ab\0"s + std::string(300, 'c') + "\n", {"ab", std::string(49, 'c') + "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.size());
    EXPECT_EQ(pieces_of(c.log), c.pieces);
  }
}

// The pieces of `bytes` as a block is cut: up to `room` at a time, the buffer handed on when
// it is full. The pieces of each call must come numbered from 0, in order.
std::vector<std::string> cut_all(const std::string& bytes, size_t room) {
  TempFile file(bytes);
  LogReader reader;
  std::unique_ptr<char[]> buffers[2] = {
      std::make_unique<char[]>(LogReader::kBufferSize + LogReader::kPadding),
      std::make_unique<char[]>(LogReader::kBufferSize + LogReader::kPadding)};
  int current = 0;
  EXPECT_TRUE(reader.open(file.path().c_str()));
  reader.use_buffers(buffers[0].get());
  std::vector<std::string> pieces;
  for (;;) {
    size_t count = 0, next_index = 0;
    LogReader::Result r = reader.cut(room, count, [&](size_t i, size_t offset, size_t len) {
      EXPECT_EQ(i, next_index++);
      EXPECT_LE(offset + len, LogReader::kBufferSize);
      pieces.emplace_back(buffers[current].get() + offset, len);
    });
    EXPECT_EQ(count, next_index);
    EXPECT_LE(count, room);
    if (r == LogReader::kPiece) {
      EXPECT_EQ(count, room);
      if (count == room && room > 1) {
        // A block that lists no more pieces hands the rest of its text to the next.
        current ^= 1;
        if (!reader.move_to(buffers[current].get())) break;
      }
    } else if (r == LogReader::kFull) {
      current ^= 1;
      EXPECT_TRUE(reader.move_to(buffers[current].get()));
    } else {
      EXPECT_EQ(r, LogReader::kEnd);
      break;
    }
  }
  return pieces;
}

// A log whose line feeds stand where the cutting changes its step: at the last byte of a word of
// bits and the first of the next, at the ends of the stretches a block is searched in, and at
// the end of the buffer; lines of 253, 254 and 255 bytes with their line feed, and NUL bytes
// right before and right after a line feed.
std::string edge_log() {
  std::string log;
  auto line_ending_at = [&](size_t lf) {
    while (lf - log.size() > 200) log += std::string(99, 'f') + "\n";
    log += std::string(lf - log.size(), 'e') + "\n";
  };
  for (size_t at = 64; at <= 3 * 4096; at += 64) {
    line_ending_at(at - 1);
    line_ending_at(at);
  }
  for (size_t length : {253u, 254u, 255u, 253u, 255u, 254u}) {
    log += std::string(length - 1, 'L') + "\n";
  }
  log += "NUL before\0\nNUL after\n\0 the line feed\n\0\n\n\0"s;
  // A NUL byte and a piece of 254 bytes at the end of a stretch.
  line_ending_at((log.size() / 4096 + 1) * 4096 - 5);
  log += "ab\0cd"s + std::string(300, 'x') + "\n";
  // Read from a file, the first buffer holds the first kBlock bytes; with its last line ended
  // there, the second holds the next kBlock.
  line_ending_at(kBlock - 1);
  line_ending_at(kBlock);
  line_ending_at(2 * kBlock - 509);
  log += std::string(2 * 254 + 100, 'b') + "\n";  // its second piece of 254 ends the buffer
  log += "\n";
  line_ending_at(3 * kBlock + 1000);
  return log;
}

TEST(ReaderTest, CuttingManyPiecesAtOnceGivesTheExpectedReads) {
  std::string random_log;
  std::mt19937 rng(20260121);
  while (random_log.size() < 2 * kBlock + 777) {
    std::string line(rng() % 300, 'r');
    if (!line.empty() && rng() % 20 == 0) line[rng() % line.size()] = '\0';
    random_log += line + "\n";
  }
  struct Case {
    const char* name;
    std::string log;
  };
  const Case cases[] = {
      {"line feeds at the edges", edge_log()},
      {"the same without its last line feed", edge_log().substr(0, edge_log().size() - 1)},
      {"random lines", random_log},
      {"sample", sample_log()},
      {"empty lines only", std::string(70000, '\n')},
      {"no line feed", std::string(kBlock + 1000, 'n')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> expected = expected_reads(c.log);
    EXPECT_EQ(pieces_of(c.log), expected);
    // Room for one, for a few, for fewer than a stretch and for more than a buffer holds.
    for (size_t room : {1u, 3u, 1000u, 32768u, 1000000u}) {
      SCOPED_TRACE(room);
      std::vector<std::string> pieces = cut_all(c.log, room);
      ASSERT_EQ(pieces.size(), expected.size());
      for (size_t i = 0; i < pieces.size(); ++i) ASSERT_EQ(pieces[i], expected[i]) << i;
    }
  }
}

TEST(ReaderTest, EmptyFileEndsAtOnceAndStaysAtTheEnd) {
  TempFile file("");
  testing::BufferedReader reader;
  ASSERT_TRUE(reader.open(file.path().c_str()));
  std::string_view text;
  EXPECT_EQ(reader.next(text), LogReader::kEnd);
  EXPECT_EQ(reader.next(text), LogReader::kEnd);
}

TEST(ReaderTest, EndIsReportedAgainAfterTheLastPiece) {
  TempFile file("one\ntwo");
  testing::BufferedReader reader;
  ASSERT_TRUE(reader.open(file.path().c_str()));
  std::string_view text;
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  EXPECT_EQ(text, "one\n");
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  EXPECT_EQ(text, "two");
  EXPECT_EQ(reader.next(text), LogReader::kEnd);
  EXPECT_EQ(reader.next(text), LogReader::kEnd);
}

TEST(ReaderTest, MissingFileCannotBeOpened) {
  testing::BufferedReader reader;
  EXPECT_FALSE(reader.open("/no/such/dir/squish.log"));
  EXPECT_FALSE(reader.open(""));
}

TEST(ReaderTest, DirectoryCannotBeOpened) {
  // Not an empty log: it fails, and says why.
  char dir[] = "/tmp/logsum_reader_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  LogReader reader;
  EXPECT_FALSE(reader.open(dir));
  EXPECT_EQ(reader.failure(), "Is a directory");
  rmdir(dir);
}

TEST(ReaderTest, FailureIsForgottenByTheNextOpen) {
  TempFile file("one\ntwo\n");
  LogReader reader;
  ASSERT_FALSE(reader.open("/no/such/dir/squish.log"));
  EXPECT_EQ(reader.failure(), "No such file or directory");
  ASSERT_TRUE(reader.open(file.path().c_str()));
  EXPECT_EQ(reader.failure(), "");
}

TEST(ReaderTest, OpeningAnotherFileStartsFromItsBeginning) {
  TempFile first(std::string(1000, 'a') + "\n" + std::string(100, 'b'));
  TempFile second("second log\r\nline two\r\n");
  testing::BufferedReader reader;
  ASSERT_TRUE(reader.open(first.path().c_str()));
  std::string_view text;
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  ASSERT_TRUE(reader.open(second.path().c_str()));
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  EXPECT_EQ(text, "second log\r\n");
  ASSERT_EQ(reader.next(text), LogReader::kPiece);
  EXPECT_EQ(text, "line two\r\n");
  EXPECT_EQ(reader.next(text), LogReader::kEnd);
}

TEST(ReaderTest, FileCutBelowWhatWasReadEndsTheReadAsShrunk) {
  // 1 MiB of lines; the first piece makes the reader read at most one buffer of it.
  std::string log;
  while (log.size() < (1 << 20)) log += "a line of the log, " + std::to_string(log.size()) + "\r\n";
  struct Case {
    const char* name;
    long cut_to;  // the file's new size, or -1 to leave it
    bool shrank;  // the reads are then those of a prefix of the log that ends at a buffer
  };
  const Case cases[] = {
      {"emptied", 0, true},
      {"cut to one byte", 1, true},
      {"cut to 600 KiB, beyond the first buffer", 600 * 1024, false},
      {"left alone", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFile file(log);
    testing::BufferedReader reader;
    ASSERT_TRUE(reader.open(file.path().c_str()));
    std::string_view text;
    std::string joined;
    ASSERT_EQ(reader.next(text), LogReader::kPiece);
    joined += text;
    if (c.cut_to >= 0) {
      ASSERT_EQ(truncate(file.path().c_str(), c.cut_to), 0);
    }
    LogReader::Result result;
    while ((result = reader.next(text)) == LogReader::kPiece) joined += text;
    EXPECT_EQ(result, LogReader::kEnd);
    EXPECT_EQ(reader.shrank(), c.shrank);
    if (c.shrank) {
      EXPECT_GT(joined.size(), 1u);
      EXPECT_LE(joined.size(), kBlock);
      EXPECT_EQ(joined, log.substr(0, joined.size()));
    } else {
      EXPECT_EQ(joined, log.substr(0, c.cut_to >= 0 ? c.cut_to : log.size()));
    }
  }
}

TEST(ReaderTest, LogArrivingInSmallChunksThroughAPipeGivesTheSameReads) {
  const std::string log = sample_log();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < log.size(); at += 7) {
      size_t n = std::min<size_t>(7, log.size() - at);
      if (write(fds[1], log.data() + at, n) != static_cast<ssize_t>(n)) break;
      usleep(200);
    }
    close(fds[1]);
  });
  ReadAll r = read_all("/dev/fd/" + std::to_string(fds[0]));
  writer.join();
  close(fds[0]);
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.last, LogReader::kEnd);
  EXPECT_EQ(r.pieces, expected_reads(log));
}

}  // namespace
}  // namespace logsum
