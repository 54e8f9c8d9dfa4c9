// A gzip-compressed log reads exactly like the plain one, from a file or through a pipe; a
// damaged one, or one with anything but another member or NUL padding after a member, is a
// read error.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "read/reader.h"
#include "test_util.h"

namespace logsum {
namespace {

using namespace std::string_literals;
using testing::gzip;
using testing::RunResult;
using testing::TempFile;

const char kLog[] =
    "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=512K)\r\n"
    "* 05 Jan 10:00:01 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02\r\n"
    "- 05 Jan 10:00:05 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"
    ": 05 Jan 10:00:20 SQSH    SQUISH         (Toss=0014  Sent=0002  Dupe=0001)\r\n"
    "  05 Jan 10:00:40 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n"
    "+ 05 Jan 10:01:00 SQSH End.  Toss=14 (1/s), sent=0 (0/s), mem=500K\r\n"
    "short line\r\n";

// A log of at least `size` bytes whose names and numbers vary, so that it compresses only a
// few times over and its compressed form spans several reads.
std::string varied_log(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  auto rng = [&] { return static_cast<unsigned>(engine()); };
  std::string log;
  char line[200];
  while (log.size() < size) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u Jan %02u:%02u:%02u", 1 + rng() % 28, rng() % 24,
                  rng() % 60, rng() % 60);
    switch (rng() % 5) {
      case 0:
        std::snprintf(line, sizeof line, "+ %s SQSH Begin, Squish/2 v1.11 (mem=%uK)\r\n", stamp,
                      rng() % 20000);
        break;
      case 1:
        std::snprintf(line, sizeof line, "- %s SQSH  Orig=2:%u/%u.0, Dest=2:1819/97.0, Type=2+\r\n",
                      stamp, rng() % 9000, rng() % 900);
        break;
      case 2:
        std::snprintf(line, sizeof line,
                      ": %s SQSH    AREA%04u       (Toss=%04u  Sent=%04u  Dupe=%04u)\r\n", stamp,
                      rng() % 3000, rng() % 100, rng() % 100, rng() % 10);
        break;
      case 3:
        std::snprintf(line, sizeof line, "+ %s SQSH End.  Toss=%u (1/s), sent=0 (0/s), mem=%uK\n",
                      stamp, rng() % 500, rng() % 20000);
        break;
      default:
        std::snprintf(line, sizeof line, "  %s BINK text %08x no tosser wrote\r\n", stamp, rng());
        break;
    }
    log += line;
  }
  return log;
}

enum class Delivery { kFile, kPipe };

struct Delivered {
  RunResult r;
  std::string path;  // the log's path as the program was given it
};

// Runs the program with `args` on `bytes`, in a file or written into a pipe by a second thread.
Delivered run_delivered(const std::string& bytes, std::vector<std::string> args, Delivery how,
                        State* state = nullptr) {
  Delivered d;
  if (how == Delivery::kFile) {
    TempFile file(bytes);
    d.path = file.path();
    args.push_back(d.path);
    d.r = testing::run_program(args, state);
    return d;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return d;
  }
  std::thread writer([&] {
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = write(fds[1], bytes.data() + at, std::min<size_t>(65536, bytes.size() - at));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fds[1]);
  });
  d.path = "/dev/fd/" + std::to_string(fds[0]);
  args.push_back(d.path);
  d.r = testing::run_program(args, state);
  // A run that stops early leaves bytes in the pipe: take them, so that the writer can end.
  char sink[65536];
  while (read(fds[0], sink, sizeof sink) > 0) {
  }
  writer.join();
  close(fds[0]);
  return d;
}

std::string fatal_report(const std::string& path) {
  return "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(" + path + ")\n";
}

class Gzip : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(Gzip, CompressedLogGivesTheReportOfThePlainLogFromAFileOrAPipe) {
  std::string repeated;  // compresses to a few KiB: much output from little input
  while (repeated.size() < 600 * 1024) repeated += kLog;
  struct Log {
    const char* name;
    std::string bytes;
    int level;
  };
  const Log logs[] = {
      {"small", kLog, Z_DEFAULT_COMPRESSION},
      {"600 KiB, repeated", repeated, Z_DEFAULT_COMPRESSION},
      // Compressed, still larger than the reader's input buffer.
      {"2 MiB, varied", varied_log(2 << 20, 1), Z_BEST_SPEED},
  };
  for (const Log& log : logs) {
    SCOPED_TRACE(log.name);
    const std::string& plain = log.bytes;
    const size_t third = plain.size() / 3 + 17;  // inside a line
    const std::string members = gzip(plain.substr(0, third), log.level) +
                                gzip(plain.substr(third, third), log.level) +
                                gzip(plain.substr(2 * third), log.level);
    ASSERT_FALSE(members.empty());
    if (log.level == Z_BEST_SPEED) {
      ASSERT_GT(members.size(), 2 * LogReader::kBufferSize);
    }
    const std::pair<const char*, std::string> forms[] = {
        {"plain", plain},
        {"one member", gzip(plain, log.level)},
        {"three members", members},
        {"one member and a NUL", gzip(plain, log.level) + '\0'},
        {"three members and 5000 NULs", members + std::string(5000, '\0')},
    };
    Delivered expected = run_delivered(plain, {"-q", "-u", "-rsnapd"}, Delivery::kFile);
    ASSERT_EQ(expected.r.status, 0);
    ASSERT_EQ(expected.r.err, "\n");
    for (const auto& [form, bytes] : forms) {
      for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
        SCOPED_TRACE(std::string(form) + (how == Delivery::kFile ? " from a file" : " in a pipe"));
        Delivered got = run_delivered(bytes, {"-q", "-u", "-rsnapd"}, how);
        EXPECT_EQ(got.r.status, 0);
        EXPECT_EQ(got.r.err, "\n");
        EXPECT_TRUE(got.r.out == expected.r.out) << "reports differ";
      }
    }
  }
}

TEST_F(Gzip, AnythingButAMemberOrNulPaddingAfterAMemberIsAReadErrorWithoutReport) {
  const std::string first = gzip(std::string(kLog) + kLog);
  const std::string second = gzip(kLog);
  std::string bad_magic = second;
  bad_magic[0] = 'x';
  std::string bad_second_magic = second;
  bad_second_magic[1] = '\x8c';
  const std::pair<const char*, std::string> cases[] = {
      {"second member with its first byte changed", first + bad_magic},
      {"second member with its second byte changed", first + bad_second_magic},
      {"plain text after the compressed part", first + kLog},
      {"a line feed after the compressed part", first + "\n"},
      {"the first magic byte alone after a member", first + "\x1f"},
      {"second member cut short", first + second.substr(0, second.size() - 3)},
      {"NUL padding, then text", first + "\0\0\0\0more text\r\n"s},
      {"NUL padding, then another member", first + std::string(10, '\0') + second},
  };
  for (const auto& [name, bytes] : cases) {
    for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
      SCOPED_TRACE(std::string(name) + (how == Delivery::kFile ? " from a file" : " in a pipe"));
      Delivered got = run_delivered(bytes, {"-q", "-rsnapd"}, how);
      EXPECT_EQ(got.r.status, 1);
      EXPECT_EQ(got.r.out, "");
      EXPECT_EQ(got.r.err, fatal_report(got.path));
    }
  }
}

TEST_F(Gzip, DamagedOrTruncatedStreamIsAReadError) {
  std::string packed = gzip(std::string(kLog) + kLog + kLog);
  std::string damaged = packed;
  for (size_t i = 12; i < damaged.size() - 8; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  const std::string cases[] = {packed.substr(0, packed.size() / 2), damaged, "\x1f\x8bgarbage",
                               "\x1f\x8b"};
  for (const std::string& bytes : cases) {
    for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
      SCOPED_TRACE(bytes.size());
      Delivered got = run_delivered(bytes, {"-q"}, how);
      EXPECT_EQ(got.r.status, 1);
      EXPECT_EQ(got.r.out, "");
      EXPECT_EQ(got.r.err, fatal_report(got.path));
    }
  }
}

TEST_F(Gzip, LogStartingWithOnlyTheFirstMagicByteIsPlain) {
  struct Case {
    std::string log;
    uint64_t lines;
    uint64_t runs;
  };
  const Case cases[] = {
      {std::string("\x1f\n") + kLog, 8, 1},
      {"\x1f", 1, 0},
      {"\x8b\x1f\n", 1, 0},
  };
  for (const Case& c : cases) {
    for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
      SCOPED_TRACE(c.log.size());
      State state;
      Delivered got = run_delivered(c.log, {"-q", "-r"}, how, &state);
      EXPECT_EQ(got.r.status, 0);
      EXPECT_EQ(state.totals.Lines, c.lines);
      EXPECT_EQ(state.totals.Runs, c.runs);
    }
  }
}

TEST(GzipReader, MagicBytesArrivingOneAtATimeThroughAPipeAreRecognised) {
  const std::string plain = std::string(kLog) + std::string(300, 'x') + "\r\n" + kLog;
  const std::string packed = gzip(plain) + gzip(kLog) + std::string(3, '\0');
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    // Byte by byte through the header, then the rest in small parts.
    for (size_t at = 0; at < packed.size();) {
      size_t n = at < 12 ? 1 : std::min<size_t>(97, packed.size() - at);
      if (write(fds[1], packed.data() + at, n) != static_cast<ssize_t>(n)) break;
      at += n;
      std::this_thread::yield();
    }
    close(fds[1]);
  });
  testing::BufferedReader reader;
  ASSERT_TRUE(reader.open(("/dev/fd/" + std::to_string(fds[0])).c_str()));
  std::string joined;
  std::string_view text;
  LogReader::Result result;
  while ((result = reader.next(text)) == LogReader::kPiece) {
    EXPECT_LE(text.size(), kMaxPiece);
    joined += text;
  }
  writer.join();
  close(fds[0]);
  EXPECT_EQ(result, LogReader::kEnd);
  EXPECT_EQ(joined, plain + kLog);
}

}  // namespace
}  // namespace logsum
