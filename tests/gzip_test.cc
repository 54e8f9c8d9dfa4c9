// A gzip-compressed log reads exactly like the plain one; a damaged one is a read error.
#include <gtest/gtest.h>
#include <zlib.h>

#include "test_util.h"

namespace logsum {
namespace {

using testing::run_program;
using testing::TempFile;

const char kLog[] =
    "+ 05 Jan 10:00:00 SQSH Begin, Squish/2 v1.11 (mem=512K)\r\n"
    "* 05 Jan 10:00:01 SQSH  8ad6c1c4.Pkt, 12/31/95, 23:02:09, by FrontDoor 2.02\r\n"
    "- 05 Jan 10:00:05 SQSH  Orig=2:1892/0.0, Dest=2:1819/97.0, Type=StoneAge\r\n"
    ": 05 Jan 10:00:20 SQSH    SQUISH         (Toss=0014  Sent=0002  Dupe=0001)\r\n"
    "  05 Jan 10:00:40 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n"
    "+ 05 Jan 10:01:00 SQSH End.  Toss=14 (1/s), sent=0 (0/s), mem=500K\r\n"
    "short line\r\n";

std::string gzip(std::string_view bytes) {
  TempFile file("");
  gzFile gz = gzopen(file.path().c_str(), "wb");
  gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(gz);
  FILE* f = std::fopen(file.path().c_str(), "rb");
  std::string out;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

class Gzip : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(Gzip, CompressedLogGivesTheReportOfThePlainLog) {
  // A log longer than the reader's block, so the stream is read in several parts.
  std::string big;
  while (big.size() < 600 * 1024) big += kLog;
  for (const std::string& log : {std::string(kLog), big}) {
    TempFile plain(log);
    TempFile packed(gzip(log));
    auto a = run_program({"-q", "-rsnapd", plain.path()});
    auto b = run_program({"-q", "-rsnapd", packed.path()});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
  }
}

TEST_F(Gzip, DamagedOrTruncatedStreamIsAReadError) {
  std::string packed = gzip(std::string(kLog) + kLog + kLog);
  std::string damaged = packed;
  for (size_t i = 12; i < damaged.size() - 8; ++i) damaged[i] = static_cast<char>(~damaged[i]);
  const std::string cases[] = {packed.substr(0, packed.size() / 2), damaged, "\x1f\x8bgarbage"};
  for (const std::string& bytes : cases) {
    TempFile file(bytes);
    auto r = run_program({"-q", file.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(" + file.path() + ")\n");
  }
}

TEST_F(Gzip, LogStartingWithOnlyTheFirstMagicByteIsPlain) {
  TempFile file(std::string("\x1f\n") + kLog);
  State state;
  auto r = run_program({"-q", "-r", file.path()}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state.totals.Lines, 8u);
  EXPECT_EQ(state.totals.Runs, 1u);
}

}  // namespace
}  // namespace logsum
