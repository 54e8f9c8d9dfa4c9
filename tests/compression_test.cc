// Logs compressed with xz, bzip2 or zstd are read as gzip logs are: recognised by their first
// bytes in a file or a pipe, several streams one after another read as one log, NUL bytes
// allowed after the last; anything else is a damaged log, an error without a report. A log
// that cannot be opened or read tells why.
#include <bzlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/logsum.h"
#include "read/line_source.h"
#include "read/reader.h"
#include "test_util.h"

namespace logsum {
namespace {

using namespace std::string_literals;
using testing::RunResult;
using testing::TempFile;

// ---- Compressing, through the libraries the program reads with ------------------------------

std::string xz(std::string_view bytes) {
  std::string out(lzma_stream_buffer_bound(bytes.size()), '\0');
  size_t len = 0;
  if (lzma_easy_buffer_encode(
          1, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(bytes.data()),
          bytes.size(), reinterpret_cast<uint8_t*>(out.data()), &len, out.size()) != LZMA_OK) {
    ADD_FAILURE() << "xz failed";
    return "";
  }
  out.resize(len);
  return out;
}

std::string bzip2(std::string_view bytes) {
  // Blocks of 100 kB, so that a large log spans several.
  auto len = static_cast<unsigned>(bytes.size() + bytes.size() / 100 + 600);
  std::string out(len, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()), 1, 0, 0) != BZ_OK) {
    ADD_FAILURE() << "bzip2 failed";
    return "";
  }
  out.resize(len);
  return out;
}

std::string zstd(std::string_view bytes) {
  // With the checksum of the content, as zstd(1) writes it.
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);
  size_t len = ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size());
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(len)) {
    ADD_FAILURE() << "zstd failed";
    return "";
  }
  out.resize(len);
  return out;
}

std::string gzip(std::string_view bytes) {
  return testing::gzip(bytes);
}

struct Format {
  const char* name;
  std::string (*compress)(std::string_view);
  const char* damage;  // what a failed read of it tells
};

const Format kGzip{"gzip", gzip, "damaged gzip data"};
const Format kXz{"xz", xz, "damaged xz data"};
const Format kBzip2{"bzip2", bzip2, "damaged bzip2 data"};
const Format kZstd{"zstd", zstd, "damaged zstd data"};
const Format kNewFormats[] = {kXz, kBzip2, kZstd};  // gzip has tests of its own
const Format kAllFormats[] = {kGzip, kXz, kBzip2, kZstd};

// ---- Logs -----------------------------------------------------------------------------------

const char kLog[] =
    "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=512K)\r\n"
    "* 05 Jan 10:00:01 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02\r\n"
    "- 05 Jan 10:00:05 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"
    ": 05 Jan 10:00:20 SQSH    SQUISH         (Toss=0014  Sent=0002  Dupe=0001)\r\n"
    "  05 Jan 10:00:40 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n"
    "+ 05 Jan 10:01:00 SQSH End.  Toss=14 (1/s), sent=0 (0/s), mem=500K\r\n"
    "short line\r\n";

// A log of at least `size` bytes of tosser runs whose names and numbers vary at random, so that
// it compresses only a few times over and its compressed form spans several reads.
std::string varied_log(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string log;
  char line[200];
  while (log.size() < size) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02u Jan %02u:%02u:%02u",
                  static_cast<unsigned>(1 + rng() % 28), static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 60));
    switch (rng() % 4) {
      case 0:
        std::snprintf(line, sizeof line, "+ %s SQSH Begin, Squish/2 v1.11 (mem=%uK)\r\n", stamp,
                      static_cast<unsigned>(rng() % 20000));
        break;
      case 1:
        std::snprintf(line, sizeof line, "- %s SQSH  Orig=2:%u/%u.0, Dest=2:1819/97.0, Type=2+\n",
                      stamp, static_cast<unsigned>(rng() % 9000),
                      static_cast<unsigned>(rng() % 900));
        break;
      case 2:
        std::snprintf(line, sizeof line, ": %s SQSH    A%08X      (Toss=%04u  Sent=%04u)\r\n",
                      stamp, static_cast<unsigned>(rng()), static_cast<unsigned>(rng() % 100),
                      static_cast<unsigned>(rng() % 100));
        break;
      default:
        std::snprintf(line, sizeof line, "  %s BINK %08x%08x no tosser wrote\r\n", stamp,
                      static_cast<unsigned>(rng()), static_cast<unsigned>(rng()));
        break;
    }
    log += line;
  }
  return log;
}

// `plain` compressed as three streams one after another, cut inside lines.
std::string three_streams(const Format& f, const std::string& plain) {
  const size_t third = plain.size() / 3 + 17;
  return f.compress(plain.substr(0, third)) + f.compress(plain.substr(third, third)) +
         f.compress(plain.substr(2 * third));
}

// ---- Running the program on a file or a pipe --------------------------------------------------

enum class Delivery { kFile, kPipe };

const char* name_of(Delivery how) {
  return how == Delivery::kFile ? "from a file" : "in a pipe";
}

// Writes `bytes` into a pipe on a thread of its own, `first` of them one at a time.
class PipeWriter {
 public:
  explicit PipeWriter(const std::string& bytes, size_t first = 0) {
    if (pipe(fds_) != 0) {
      ADD_FAILURE() << "no pipe";
      return;
    }
    writer_ = std::thread([this, &bytes, first] {
      for (size_t at = 0; at < bytes.size();) {
        size_t n = at < first ? 1 : std::min<size_t>(65536, bytes.size() - at);
        ssize_t put = write(fds_[1], bytes.data() + at, n);
        if (put <= 0) break;
        at += static_cast<size_t>(put);
      }
      close(fds_[1]);
    });
  }
  ~PipeWriter() {
    if (!writer_.joinable()) return;
    // A reader that stops early leaves bytes in the pipe: take them, so that the writer ends.
    char sink[65536];
    while (read(fds_[0], sink, sizeof sink) > 0) {
    }
    writer_.join();
    close(fds_[0]);
  }
  std::string path() const { return "/dev/fd/" + std::to_string(fds_[0]); }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

struct Delivered {
  RunResult r;
  std::string path;  // the log's path as the program was given it
  State state;
};

Delivered run_delivered(const std::string& bytes, std::vector<std::string> args, Delivery how) {
  Delivered run;
  if (how == Delivery::kFile) {
    TempFile file(bytes);
    run.path = file.path();
    args.push_back(run.path);
    run.r = testing::run_program(args, &run.state);
  } else {
    PipeWriter writer(bytes);
    run.path = writer.path();
    args.push_back(run.path);
    run.r = testing::run_program(args, &run.state);
  }
  return run;
}

class GzipLikeCompression : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(GzipLikeCompression, LogGivesTheReportOfThePlainLogFromAFileOrAPipe) {
  std::string repeated;  // compresses to a few KiB: much output from little input
  while (repeated.size() < 600 * 1024) repeated += kLog;
  const std::pair<const char*, std::string> logs[] = {
      {"small", kLog},
      {"600 KiB, repeated", repeated},
      {"1.5 MiB, varied", varied_log(3 << 19, 1)},
  };
  for (const auto& [log_name, plain] : logs) {
    SCOPED_TRACE(log_name);
    const auto lines = static_cast<uint64_t>(std::count(plain.begin(), plain.end(), '\n'));
    Delivered expected = run_delivered(plain, {"-q", "-u", "-rsnapd"}, Delivery::kFile);
    ASSERT_EQ(expected.r.status, 0);
    ASSERT_EQ(expected.r.err, "\n");
    ASSERT_EQ(expected.state.totals.Lines, lines);
    for (const Format& f : kNewFormats) {
      SCOPED_TRACE(f.name);
      const std::string one = f.compress(plain);
      const std::string three = three_streams(f, plain);
      if (plain.size() > (1 << 20)) {
        // Its compressed form takes several reads, and streams end inside them.
        ASSERT_GT(three.size(), 2 * LogReader::kBufferSize);
      }
      const std::pair<const char*, std::string> forms[] = {
          {"one stream", one},
          {"three streams", three},
          {"one stream and a NUL", one + '\0'},
          {"three streams and 5000 NULs", three + std::string(5000, '\0')},
      };
      for (const auto& [form, bytes] : forms) {
        for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
          SCOPED_TRACE(std::string(form) + " " + name_of(how));
          Delivered got = run_delivered(bytes, {"-q", "-u", "-rsnapd"}, how);
          EXPECT_EQ(got.r.status, 0);
          EXPECT_EQ(got.r.err, "\n");
          EXPECT_EQ(got.state.totals.Lines, lines);
          EXPECT_TRUE(got.r.out == expected.r.out) << "reports differ";
        }
      }
    }
  }
}

TEST_F(GzipLikeCompression, DamagedCutOrFollowedByAnythingButAStreamOrNulsIsAReadError) {
  const std::string two_logs = std::string(kLog) + kLog;
  for (const Format& f : kNewFormats) {
    SCOPED_TRACE(f.name);
    const std::string first = f.compress(two_logs);
    const std::string second = f.compress(kLog);
    std::string bad_magic = second;
    bad_magic[0] = 'x';
    std::string bad_last_magic = second;
    bad_last_magic[3] = '\x01';
    std::string inverted = first;  // its magic bytes kept
    for (size_t i = 8; i < inverted.size() - 8; ++i) inverted[i] = static_cast<char>(~inverted[i]);
    const std::string other_format = f.compress == xz ? gzip(kLog) : xz(kLog);
    const std::pair<const char*, std::string> cases[] = {
        {"the data inverted", inverted},
        {"cut in half", first.substr(0, first.size() / 2)},
        {"its last byte missing", first.substr(0, first.size() - 1)},
        {"its first six bytes alone", second.substr(0, 6)},
        {"a second stream with its first byte changed", first + bad_magic},
        {"a second stream with its fourth byte changed", first + bad_last_magic},
        {"a second stream cut short", first + second.substr(0, second.size() - 3)},
        {"plain text after the stream", first + kLog},
        {"a line feed after the stream", first + "\n"},
        {"the first magic byte alone after the stream", first + second[0]},
        {"NUL padding, then text", first + "\0\0\0\0more text\r\n"s},
        {"NUL padding, then another stream", first + std::string(8, '\0') + second},
        {"a stream of another format after the stream", first + other_format},
    };
    for (const auto& [name, bytes] : cases) {
      for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
        SCOPED_TRACE(std::string(name) + " " + name_of(how));
        Delivered got = run_delivered(bytes, {"-q", "-rsnapd"}, how);
        EXPECT_EQ(got.r.status, 1);
        EXPECT_EQ(got.r.out, "");
        EXPECT_EQ(got.r.err,
                  "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(" + got.path + ")\n");
      }
    }
  }
}

// ---- The reader on its own ------------------------------------------------------------------

struct ReadAll {
  std::string text;  // the pieces joined
  LogReader::Result last = LogReader::kError;
};

ReadAll read_all(const std::string& path) {
  ReadAll r;
  testing::BufferedReader reader;
  if (!reader.open(path.c_str())) {
    ADD_FAILURE() << "cannot open " << path;
    return r;
  }
  std::string_view text;
  while ((r.last = reader.next(text)) == LogReader::kPiece) r.text += text;
  return r;
}

TEST(GzipLikeCompressionReader, LogBeginningWithPartOfSomeMagicBytesIsPlain) {
  // None holds a NUL byte or a line longer than a piece: the pieces join to the log.
  const std::string logs[] = {
      "\xfd",
      "\xfd"
      "7zXZ",  // xz's but the last, which is a NUL
      "\xfd"
      "7zXZ\n"s +
          kLog,  // a line feed in its place
      "BZh",
      "BZh0\n",  // bzip2 blocks are of 1 to 9 times 100 kB
      "BZh:\n",
      "BZ\n"s + kLog,
      "\x28\xb5\x2f",
      "\x28\xb5\x2f\xfc\n",
      "\x5f\x2a\x4d\x19\n",  // a zstd skippable frame's but the last
      "\xb5\x28\x2f\xfd\n",
  };
  for (const std::string& log : logs) {
    for (Delivery how : {Delivery::kFile, Delivery::kPipe}) {
      SCOPED_TRACE(::testing::PrintToString(log.substr(0, 8)) + " " + name_of(how));
      ReadAll r;
      if (how == Delivery::kFile) {
        TempFile file(log);
        r = read_all(file.path());
      } else {
        PipeWriter writer(log, log.size());  // a byte at a time
        r = read_all(writer.path());
      }
      EXPECT_EQ(r.last, LogReader::kEnd);
      EXPECT_EQ(r.text, log);
    }
  }
}

TEST(GzipLikeCompressionReader, MagicBytesArrivingOneAtATimeThroughAPipeAreRecognised) {
  const std::string plain = std::string(kLog) + std::string(300, 'x') + "\r\n" + kLog;
  for (const Format& f : kNewFormats) {
    SCOPED_TRACE(f.name);
    const std::string packed = f.compress(plain) + f.compress(kLog) + std::string(3, '\0');
    PipeWriter writer(packed, 12);
    ReadAll r = read_all(writer.path());
    EXPECT_EQ(r.last, LogReader::kEnd);
    EXPECT_EQ(r.text, plain + kLog);
  }
}

TEST(GzipLikeCompressionReader, ZstdSkippableFramesAreReadOver) {
  // A skippable frame: its magic number (0x184d2a50 to 0x184d2a5f), the length of what it
  // holds, and that; pzstd writes one ahead of each frame.
  const std::string skippable = "\x53\x2a\x4d\x18\x05\x00\x00\x00hello"s;
  const std::string packed = skippable + zstd(kLog) + skippable + zstd(kLog) + skippable;
  TempFile file(packed);
  ReadAll r = read_all(file.path());
  EXPECT_EQ(r.last, LogReader::kEnd);
  EXPECT_EQ(r.text, std::string(kLog) + kLog);
}

// ---- Inputs of logsum-export: several logs, ordered by date -------------------------------

TEST_F(GzipLikeCompression, RotatedPiecesInEveryFormatAreReadOldestFirstAsOneLog) {
  const std::string pieces[] = {
      "+ 10 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=500K)\n"
      ": 10 Jan 10:00:06 SQSH    AREA.ONE       (Toss=0003)\n"
      "+ 10 Jan 10:01:00 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=500K\n",
      "+ 11 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=400K)\n"
      "- 11 Jan 10:00:05 SQSH  Orig=2:5020/3.0, Dest=2:5020/2.0, Type=2+\n"
      ": 11 Jan 10:00:06 SQSH    AREA.TWO       (Toss=0011  Sent=0002)\n",
      "+ 12 Jan 00:00:00 SQSH Begin, Squish/2 v1.11 (mem=300K)\n"
      ": 12 Jan 00:00:06 SQSH    AREA.ONE       (Toss=0005)\n",
      "+ 13 Jan 08:00:00 SQSH Begin, Squish/2 v1.11 (mem=200K)\n"
      ": 13 Jan 08:00:06 SQSH    AREA.THREE     (Toss=0017)\n",
  };
  // Reads `inputs`, ordered by date, and prints every report.
  auto report = [](const std::vector<LogInput>& inputs, ReadResult& result) {
    testing::Capture capture;
    State stats;
    stats.out = capture.file();
    stats.options.Quiet = 1;
    stats.options.Reports = "snapd";
    ReadOptions options;
    options.order_by_date = true;
    result = read_logs(stats, inputs, options);
    finish(stats);
    print_reports(stats);
    stats.out = stdout;
    return capture.text();
  };
  TempFile whole(pieces[0] + pieces[1] + pieces[2] + pieces[3]);
  ReadResult whole_result;
  const std::string expected = report({LogInput{whole.path()}}, whole_result);
  ASSERT_TRUE(whole_result.ok());
  ASSERT_NE(expected.find("AREA.THREE"), std::string::npos);

  // Newest first; each piece in a format of its own, and the oldest through a pipe, which is
  // looked at for its date and then read from what the look kept.
  TempFile newest(bzip2(pieces[3]));
  TempFile newer(zstd(pieces[2]));
  TempFile older(gzip(pieces[1]));
  const std::string oldest = xz(pieces[0]);
  PipeWriter pipe(oldest);
  ReadResult result;
  std::string got = report({LogInput{newest.path()}, LogInput{newer.path()}, LogInput{older.path()},
                            LogInput{pipe.path()}},
                           result);
  ASSERT_TRUE(result.ok()) << result.failed;
  EXPECT_EQ(result.read_order, (std::vector<size_t>{3, 2, 1, 0}));
  EXPECT_EQ(got, expected);
}

// ---- Why a log could not be read ------------------------------------------------------------

TEST(LineSourceFailure, TellsWhyTheLogCouldNotBeOpenedOrRead) {
  char dir[] = "/tmp/logsum_compression_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  struct Case {
    std::string name;
    std::string path;   // opened, when `bytes` is empty
    std::string bytes;  // the log's, in a file
    bool opens;
    std::string failure;
  };
  std::vector<Case> cases = {
      {"a missing file", "/no/such/dir/squish.log", "", false, "No such file or directory"},
      {"an empty name", "", "", false, "No such file or directory"},
      {"a directory", dir, "", false, "Is a directory"},
      {"a device: an empty log", "/dev/null", "", true, ""},
      {"a plain log", "", kLog, true, ""},
  };
  for (const Format& f : kAllFormats) {
    const std::string packed = f.compress(std::string(kLog) + kLog);
    std::string damaged = packed;
    for (size_t i = 8; i < damaged.size() - 8; ++i) damaged[i] = static_cast<char>(~damaged[i]);
    cases.push_back({f.name + " log"s, "", packed + '\0', true, ""});
    cases.push_back({f.name + " data damaged"s, "", damaged, true, f.damage});
    cases.push_back(
        {f.name + " stream cut short"s, "", packed.substr(0, packed.size() - 5), true, f.damage});
    cases.push_back({f.name + " stream followed by text"s, "", packed + kLog, true, f.damage});
  }
  for (const Case& c : cases) {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(c.name + (threaded ? ", on a thread" : ", in turn"));
      std::optional<TempFile> file;
      if (!c.bytes.empty()) file.emplace(c.bytes);
      LineSource source;
      EXPECT_EQ(source.failure(), "");
      bool opened = source.open(file ? file->path().c_str() : c.path.c_str());
      ASSERT_EQ(opened, c.opens);
      if (opened) {
        EXPECT_EQ(source.failure(), "");
        source.start(0, threaded);
        const Block* b = &source.next();
        while (!b->last) b = &source.next();
        EXPECT_EQ(b->failed, !c.failure.empty());
      }
      EXPECT_EQ(source.failure(), c.failure);
    }
  }
  rmdir(dir);
}

TEST(LineSourceFailure, SocketAndTerminalAreReadAsLogs) {
  // What a socket brings is read, as a pipe's.
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  const std::string log = std::string(kLog) + kLog;
  ASSERT_EQ(write(fds[1], log.data(), log.size()), static_cast<ssize_t>(log.size()));
  close(fds[1]);
  LineSource socket;
  ASSERT_TRUE(socket.open_fd(fds[0]));
  socket.start(0, false);
  const Block& b = socket.next();
  EXPECT_TRUE(b.last);
  EXPECT_FALSE(b.failed);
  EXPECT_EQ(b.count, 14u);

  // A terminal (here a pseudo-terminal's) opens: someone may type the log.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    GTEST_SKIP() << "no pseudo-terminal";
  }
  int terminal = open(ptsname(master), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  LineSource typed;
  EXPECT_TRUE(typed.open_fd(terminal));
  EXPECT_EQ(typed.failure(), "");
  close(master);
}

}  // namespace
}  // namespace logsum
