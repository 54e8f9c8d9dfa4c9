#include "logsum/driver.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "test_util.h"

namespace logsum {
namespace {

using testing::run_on_log;
using testing::RunResult;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
  void TearDown() override { testing::pin_clock(); }
};

const std::string kHeading = "       U N P R O C E S S E D   L I N E S   R E P O R T\n\n";
const std::string kReportStart = "LOGSUM (1.0b) Report generated  ";
const std::string kBanner =
    "LOGSUM: Produce summary information from Squish logs\n"
    "        Copyright (c) the LOGSUM authors; free to use, copy and share.\n"
    "        Release 1.0b [OS/2 16bit] (10th January 1993, 21:38) {-? for help}\n"
    "\n";
const std::string kWriteError = "LOGSUM: *** Error writing to standard output ***\n";

const std::string kBegin = "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=13228K)";

// `start` filled up with dots to `length` characters, `end` (the line end) included.
std::string line_of(const std::string& start, size_t length, const std::string& end = "\r\n") {
  std::string s = start;
  s.resize(length - end.size(), '.');
  return s + end;
}

TEST_F(DriverTest, EmptyLogCountsNothingAndEndsStandardErrorWithOneLineFeed) {
  State state;
  auto r = run_on_log("", {"-q", "-r"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Lines, 0u);
  EXPECT_EQ(state.totals.Unprocessed, 0u);
}

// ---------------------------------------------------------------------------------------------
// Routing of each read by its length and its tag.

struct RouteCase {
  const char* name;
  std::string log;
  uint64_t lines;
  uint64_t unprocessed;
  uint64_t runs;
  bool interpreted;     // some line reached the interpreter (it dates the report period)
  std::string listing;  // standard output with -u, before the reports
};

void check_routes(const std::vector<RouteCase>& cases) {
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      State state;
      RunResult r = run_on_log(c.log, {"-q", "-r"}, &state);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "\n");
      EXPECT_EQ(state.totals.Lines, c.lines);
      EXPECT_EQ(state.totals.Unprocessed, c.unprocessed);
      EXPECT_EQ(state.totals.Runs, c.runs);
      EXPECT_EQ(state.totals.FirstTime != 0, c.interpreted);
      // Without -u nothing is listed and no heading is printed.
      EXPECT_EQ(r.out.substr(0, kReportStart.size()), kReportStart);
    }
    {
      State state;
      RunResult r = run_on_log(c.log, {"-q", "-u", "-r"}, &state);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(state.totals.Unprocessed, c.unprocessed);
      std::string expected = c.listing + "\n\n" + kReportStart;
      EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    }
  }
}

TEST_F(DriverTest, ShortLinesAreCountedAndFromFourCharactersListedFromFifteenPrinted) {
  check_routes({
      {"line end only", "\r\n", 1, 0, 0, false, ""},
      {"line feed only", "\n", 1, 0, 0, false, ""},
      {"3 characters", "a\r\n", 1, 0, 0, false, ""},
      {"3 characters, no terminator", "abc", 1, 0, 0, false, ""},
      {"4 characters", "ab\r\n", 1, 1, 0, false, kHeading},
      {"4 characters, no terminator", "abcd", 1, 1, 0, false, kHeading},
      {"14 characters", "abcdefghijkl\r\n", 1, 1, 0, false, kHeading},
      {"15 characters", "abcdefghijklm\r\n", 1, 1, 0, false, kHeading + "abcdefghijklm\r\n\n"},
      {"15 characters, no terminator", "abcdefghijklmno", 1, 1, 0, false,
       kHeading + "abcdefghijklmno\n"},
      {"20 characters", "abcdefghijklmnopqr\r\n", 1, 1, 0, false,
       kHeading + "abcdefghijklmnopqr\r\n\n"},
      {"21 characters", "abcdefghijklmnopqrs\r\n", 1, 1, 0, false,
       kHeading + "abcdefghijklmnopqrs\r\n\n"},
      {"22 characters", "abcdefghijklmnopqrst\r\n", 1, 1, 0, false,
       kHeading + "abcdefghijklmnopqrst\r\n\n"},
      {"empty lines between", "\r\n\r\nab\r\n\r\n", 4, 1, 0, false, kHeading},
  });
}

TEST_F(DriverTest, OnlyTheUpperCaseTagInColumnsEighteenToTwentyOneReachesTheInterpreter) {
  check_routes({
      {"tosser line", kBegin + "\r\n", 1, 0, 1, true, ""},
      {"tosser line, last without terminator", kBegin, 1, 0, 1, true, ""},
      {"tosser line, line feed only", kBegin + "\n", 1, 0, 1, true, ""},
      {"lower-case tag", "+ 01 Dec 03:28:25 sqsh Begin, Squish/2\r\n", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25 sqsh Begin, Squish/2\r\n\n"},
      {"mixed-case tag", "+ 01 Dec 03:28:25 SqSH Begin, Squish/2\r\n", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25 SqSH Begin, Squish/2\r\n\n"},
      {"tag a column early", "+ 01 Dec 03:28:25SQSH Begin, Squish/2\r\n", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25SQSH Begin, Squish/2\r\n\n"},
      {"tag a column late", "+ 01 Dec 03:28:25  SQSH Begin, Squish/2\r\n", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25  SQSH Begin, Squish/2\r\n\n"},
      // 21 characters: the tag would need column 21, which the line does not have.
      {"21 characters ending in SQS", "+ 01 Dec 03:28:25 SQS", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25 SQS\n"},
      {"21 characters with line end", "+ 01 Dec 03:28:25 S\r\n", 1, 1, 0, false,
       kHeading + "+ 01 Dec 03:28:25 S\r\n\n"},
      // 22 characters: the shortest tosser line; the interpreter lists it without line end.
      {"22 characters, tag last", "+ 01 Dec 03:28:25 SQSH", 1, 1, 0, true,
       kHeading + "+ 01 Dec 03:28:25 SQSH\n"},
      {"23 characters, tag and line feed", "+ 01 Dec 03:28:25 SQSH\n", 1, 1, 0, true,
       kHeading + "+ 01 Dec 03:28:25 SQSH\n"},
      {"24 characters, tag and line end", "+ 01 Dec 03:28:25 SQSH\r\n", 1, 1, 0, true,
       kHeading + "+ 01 Dec 03:28:25 SQSH\n"},
      {"unrecognised tosser line", "+ 01 Dec 03:28:25 SQSH Something else happened\r\n", 1, 1, 0,
       true, kHeading + "+ 01 Dec 03:28:25 SQSH Something else happened\n"},
  });
}

TEST_F(DriverTest, LongLineIsReadInPiecesOfAtMost254CharactersEachRoutedOnItsOwn) {
  const std::string piece1 = line_of(kBegin, 254, "");
  const std::string text_piece = line_of("0123456789abcdefghijklmnopqrstuvwxyz", 46);
  const std::string tosser_piece = line_of("+ 02 Dec 04:00:00 SQSH Begin, Squish/2", 46);
  const std::string text_254 = line_of("some text that is no tosser line", 254, "");
  check_routes({
      {"254 characters with line end", line_of(kBegin, 254), 1, 0, 1, true, ""},
      // 255 with CR LF: 254 characters ending in the CR, then the LF alone.
      {"255 characters with line end", line_of(kBegin, 255), 2, 0, 1, true, ""},
      {"254 characters and a line feed", piece1 + "\n", 2, 0, 1, true, ""},
      {"255 characters of text", line_of("some text", 255), 2, 1, 0, false,
       kHeading + line_of("some text", 254, "\r") + "\n"},
      {"300 characters, text in the second piece", piece1 + text_piece, 2, 1, 1, true,
       kHeading + text_piece + "\n"},
      {"300 characters, tag in the second piece", piece1 + tosser_piece, 2, 0, 2, true, ""},
      {"300 characters of text", text_254 + text_piece, 2, 2, 0, false,
       kHeading + text_254 + "\n" + text_piece + "\n"},
      {"600 characters", text_254 + text_254 + line_of("end", 92), 3, 3, 0, false,
       kHeading + text_254 + "\n" + text_254 + "\n" + line_of("end", 92) + "\n"},
      {"508 characters then 3", text_254 + text_254 + "ab\n", 3, 2, 0, false,
       kHeading + text_254 + "\n" + text_254 + "\n"},
      {"last line of 300 characters without terminator", piece1 + line_of("tail", 46, ""), 2, 1, 1,
       true, kHeading + line_of("tail", 46, "") + "\n"},
  });
}

TEST_F(DriverTest, NulByteEndsTheTextOfItsReadAndTheRestOfThatReadIsDropped) {
  using namespace std::string_literals;
  const std::string text_254 = line_of("0123456789abcdef\0rest"s, 254, "");
  const std::string text_piece = line_of("0123456789abcdefghijklmnopqrstuvwxyz", 46);
  check_routes({
      {"text of 2 before the NUL", "ab\0cdefghijklmnopqrstuvwxyz\r\n"s, 1, 0, 0, false, ""},
      {"empty text", "\0cdefghijklmnopqrstuvwxyz\r\n"s, 1, 0, 0, false, ""},
      {"NUL alone", "\0"s, 1, 0, 0, false, ""},
      {"NUL and line end", "\0\r\n"s, 1, 0, 0, false, ""},
      {"text of 18 before the NUL", "0123456789abcdefgh\0rest of the line\r\n"s, 1, 1, 0, false,
       kHeading + "0123456789abcdefgh\n"},
      {"tosser line cut after the tag", "+ 01 Dec 03:28:25 SQSH Beg\0in, Squish/2\r\n"s, 1, 1, 0,
       true, kHeading + "+ 01 Dec 03:28:25 SQSH Beg\n"},
      {"tosser line cut inside the tag", "+ 01 Dec 03:28:25 SQS\0H Begin, Squish/2\r\n"s, 1, 1, 0,
       false, kHeading + "+ 01 Dec 03:28:25 SQS\n"},
      {"the next read starts after the line feed",
       "abcd\0\r\nnext line of text\r\n"s + kBegin + "\r\n", 3, 2, 1, true,
       kHeading + "next line of text\r\n\n"},
      {"NUL in the first piece of a long line", text_254 + text_piece, 2, 2, 0, false,
       kHeading + "0123456789abcdef\n" + text_piece + "\n"},
      {"NUL after the tosser text", kBegin + "\0 trailing\r\n"s, 1, 0, 1, true, ""},
  });
}

TEST_F(DriverTest, UnprocessedListingHasOneHeadingAndPrintsDriverLinesWithTheirLineEnd) {
  const std::string log =
      "first unprocessed line\r\n"
      "ab\r\n"
      "+ 01 Dec 03:28:25 SQSH Something else happened\r\n" +
      kBegin +
      "\r\n"
      "third one, long enough\r\n"
      "\r\n"
      "short line12\r\n"
      "fifteen chars\r\n";
  State state;
  RunResult r = run_on_log(log, {"-q", "-u", "-r"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(state.totals.Lines, 8u);
  EXPECT_EQ(state.totals.Unprocessed, 6u);
  EXPECT_EQ(r.out, kHeading +
                       "first unprocessed line\r\n\n"
                       "+ 01 Dec 03:28:25 SQSH Something else happened\n"
                       "third one, long enough\r\n\n"
                       "fifteen chars\r\n\n"
                       "\n\n" +
                       kReportStart + "2026/01/20 - 12:00:00\n" + kNotice +
                       "\n\n"
                       "Covering the period 2025/12/01 (03:28) to 2025/12/01 (03:28)\n"
                       "        ...which is 0.0 days or 0.00 weeks...\n\n\n");
}

TEST_F(DriverTest, ShowUnprocessedWithoutAnyUnprocessedLinePrintsNoHeading) {
  State state;
  RunResult r = run_on_log(kBegin + "\r\n\r\na\r\n" + kBegin + "\r\n", {"-q", "-u", "-r"}, &state);
  EXPECT_EQ(state.totals.Lines, 4u);
  EXPECT_EQ(state.totals.Unprocessed, 0u);
  EXPECT_EQ(r.out.substr(0, 2 + kReportStart.size()), "\n\n" + kReportStart);
}

TEST_F(DriverTest, SecondNonSwitchWordIsIgnored) {
  testing::TempFile log(kBegin + "\r\n");
  State state;
  RunResult r = testing::run_program({"-q", "-r", log.path(), "/no/such/file.log"}, &state);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "\n");
  EXPECT_EQ(state.totals.Runs, 1u);
}

// ---------------------------------------------------------------------------------------------
// Progress display on standard error.

struct ProgressCase {
  const char* name;
  std::string log;
  std::string shown;  // what the display writes between the banner and the final "\n"
};

TEST_F(DriverTest, ProgressShowsColumnsTwoToThirteenOnlyWhenTheyChange) {
  using namespace std::string_literals;
  const std::string a1 = "+ 01 Dec 03:28:25 SQSH Tossing msgs\r\n";
  const std::string a2 = "+ 01 Dec 03:28:59 SQSH Packing from D:\\NET\r\n";
  const std::string b = "+ 01 Dec 03:29:00 SQSH Packing from D:\\NET\r\n";
  const std::string c = "+ 02 Dec 03:29:00 SQSH Packing from D:\\NET\r\n";
  const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz\r\n";
  const std::string piece1 = line_of(kBegin, 254, "");
  const std::vector<ProgressCase> cases = {
      {"empty log", "", ""},
      {"one tosser line", a1, "01 Dec 03:28\r"},
      {"same minute", a1 + a2 + a1, "01 Dec 03:28\r"},
      {"minute changes", a1 + b + b, "01 Dec 03:28\r01 Dec 03:29\r"},
      {"day changes", b + c, "01 Dec 03:29\r02 Dec 03:29\r"},
      {"back to an earlier minute", a1 + b + a2, "01 Dec 03:28\r01 Dec 03:29\r01 Dec 03:28\r"},
      {"case matters", a1 + "+ 01 DEC 03:28:25 SQSH Tossing msgs\r\n",
       "01 Dec 03:28\r01 DEC 03:28\r"},
      {"line of 20 characters shows nothing", "abcdefghijklmnopqr\r\n", ""},
      {"short lines leave the display alone", a1 + "abcdefghijklmnopqr\r\n" + a2, "01 Dec 03:28\r"},
      {"line of 21 characters", "abcdefghijklmnopqrs\r\n", "cdefghijklmn\r"},
      {"other long line shows its own columns", a1 + text + a2,
       "01 Dec 03:28\r23456789abcd\r01 Dec 03:28\r"},
      {"other long line with the same columns", "xx01 Dec 03:28 is not a tosser line\r\n" + a1,
       "01 Dec 03:28\r"},
      {"second piece of a long line", piece1 + line_of("0123456789abcdefghijklmnop", 46),
       "01 Dec 03:28\r23456789abcd\r"},
      {"text cut short by a NUL", "abc\0defghijklmnopqrstuvwxyz\r\n"s, ""},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = run_on_log(c.log, {"-r"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + c.shown + "\n");
    RunResult quiet = run_on_log(c.log, {"-q", "-r"});
    EXPECT_EQ(quiet.err, "\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Text of the log echoed to a terminal.

// Where the program writes: a pseudo-terminal in raw mode (so that the bytes arrive as written)
// or a pipe, with a thread that collects what arrives.
class Sink {
 public:
  explicit Sink(bool terminal) : terminal_(terminal) {
    int fds[2];
    if (terminal) {
      if (openpty(&fds[0], &fds[1], nullptr, nullptr, nullptr) != 0) return;
      termios mode;
      tcgetattr(fds[1], &mode);
      cfmakeraw(&mode);
      tcsetattr(fds[1], TCSANOW, &mode);
    } else if (pipe(fds) != 0) {
      return;
    }
    read_fd_ = fds[0];
    file_ = fdopen(fds[1], "w");
    collector_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      // A terminal does not end when the writer closes it: it ends at the mark.
      while (!(terminal_ && text_.ends_with(kEndMark)) &&
             (n = read(read_fd_, buf, sizeof buf)) > 0) {
        text_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~Sink() { finish(); }
  FILE* file() { return file_; }

  // Everything written to file().
  std::string finish() {
    if (file_ == nullptr) return text_;
    if (terminal_) std::fputs(kEndMark, file_);
    std::fclose(file_);
    file_ = nullptr;
    collector_.join();
    close(read_fd_);
    if (terminal_ && text_.ends_with(kEndMark)) text_.resize(text_.size() - strlen(kEndMark));
    return text_;
  }

 private:
  static constexpr const char* kEndMark = "<end of the run>";
  bool terminal_;
  int read_fd_ = -1;
  FILE* file_ = nullptr;
  std::string text_;
  std::thread collector_;
};

TEST_F(DriverTest, ControlBytesOfTheLogReachATerminalAsQuestionMarksAndOtherStreamsUnchanged) {
  using namespace std::string_literals;
  // Columns 2-13: ESC [ 2 J, ESC ] 0 ; t BEL, CSI, DEL. TAB, CR, LF and bytes from 0xA0 up stay.
  const std::string other = "xx\x1b[2J\x1b]0;t\x07\x9b\x7f \x01\x08\tmore\xc3\xa9 text\r\n";
  const std::string other_shown = "xx?[2J?]0;t??? ??\tmore\xc3\xa9 text\r\n";
  // An unknown tosser line, listed without its line end; then a short line, not shown in the
  // progress display.
  const std::string tosser = "+ 01 Dec 03:28:25 SQSH \x1b]2;owned\x07 title\r\n";
  const std::string tosser_shown = "+ 01 Dec 03:28:25 SQSH ?]2;owned? title";
  const std::string short_line = "\x1b[31mred\x1b[0m!\x1f\r\n";
  const std::string short_shown = "?[31mred?[0m!?\r\n";
  const std::string log = other + tosser + short_line;

  const std::string progress_raw = "\x1b[2J\x1b]0;t\x07\x9b\x7f\r01 Dec 03:28\r";
  const std::string progress_shown = "?[2J?]0;t???\r01 Dec 03:28\r";
  const std::string listing_raw =
      kHeading + other + "\n" + tosser.substr(0, tosser.size() - 2) + "\n" + short_line + "\n";
  const std::string listing_shown =
      kHeading + other_shown + "\n" + tosser_shown + "\n" + short_shown + "\n";

  RunResult plain = run_on_log(log, {"-u", "-r"});
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(plain.out.substr(0, listing_raw.size()), listing_raw);
  const std::string reports = plain.out.substr(listing_raw.size());

  // Each stream is looked at on its own.
  for (bool out_terminal : {false, true}) {
    for (bool err_terminal : {false, true}) {
      SCOPED_TRACE(std::string("output to a ") + (out_terminal ? "terminal" : "pipe") +
                   ", errors to a " + (err_terminal ? "terminal" : "pipe"));
      testing::TempFile file(log);
      std::vector<std::string> words = {"logsum", "-u", "-r", file.path()};
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      Sink out(out_terminal), err(err_terminal);
      ASSERT_NE(out.file(), nullptr);
      ASSERT_NE(err.file(), nullptr);
      State state;
      state.out = out.file();
      state.err = err.file();
      int status = run(static_cast<int>(words.size()), argv.data(), state);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out.finish(), (out_terminal ? listing_shown : listing_raw) + reports);
      EXPECT_EQ(err.finish(), kBanner + (err_terminal ? progress_shown : progress_raw) + "\n");
    }
  }
}

// The reports print texts of the log too: area names, archivers, the processor and type of a
// packet, day labels. On a terminal their controlling bytes are '?' as well, column for column;
// into a pipe they pass unchanged.
TEST_F(DriverTest, LogTextInTheReportsReachesATerminalWithoutItsControlBytes) {
  const std::string log =
      "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=100K)\r\n"
      "* 01 Dec 03:28:25 SQSH  64dbc8d3.Pkt, 12/01/26, 03:03:31, by Squ\x1b[2Jish 1.01\r\n"
      "- 01 Dec 03:28:25 SQSH  Orig=3:575/2.108, Dest=3:575/2.0, Type=2\x9b+\r\n"
      ": 01 Dec 03:28:26 SQSH    AREA\x1b]0;t\x07        (Toss=0003)\r\n"
      "  01 Dec 03:28:27 SQSH \x1b[31mZIPing mail for 3:575/2.108 (3683 bytes)\r\n"
      "+ 01 Dec 03:28:38 SQSH End.  Toss=3 (0/s), sent=0 (0/s), mem=100K\r\n";
  RunResult plain = run_on_log(log, {"-q", "-rsnapd"});
  ASSERT_EQ(plain.status, 0);
  // The raw texts reach the pipe, each of them in its report.
  for (const char* raw : {"Squ\x1b[2Jish", "2\x9b+", "AREA\x1b]0;t\x07", "\x1b[31mZIP"}) {
    EXPECT_NE(plain.out.find(raw), std::string::npos) << raw;
  }
  // The reports' own text holds no control byte but LF: on a terminal, the output is the
  // pipe's with every other control byte shown as '?'.
  std::string shown = plain.out;
  for (char& c : shown) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n' && c != '\t' && c != '\r') || b == 0x7f || b == 0x9b) c = '?';
  }
  ASSERT_NE(shown, plain.out);
  testing::TempFile file(log);
  std::vector<std::string> words = {"logsum", "-q", "-rsnapd", file.path()};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Sink out(true);
  ASSERT_NE(out.file(), nullptr);
  State state;
  state.out = out.file();
  EXPECT_EQ(run(static_cast<int>(words.size()), argv.data(), state), 0);
  EXPECT_EQ(out.finish(), shown);
}

// ---------------------------------------------------------------------------------------------
// Standard output that cannot be written.

// Runs the program in-process with standard output going to /dev/full.
RunResult run_to_full_device(std::vector<std::string> args) {
  args.insert(args.begin(), "logsum");
  std::vector<char*> argv;
  for (std::string& w : args) argv.push_back(w.data());
  argv.push_back(nullptr);
  testing::Capture err;
  State state;
  state.out = std::fopen("/dev/full", "w");
  state.err = err.file();
  RunResult r;
  if (state.out == nullptr) return r;
  r.status = run(static_cast<int>(args.size()), argv.data(), state);
  std::fclose(state.out);
  r.err = err.text();
  return r;
}

TEST_F(DriverTest, StandardOutputThatCannotBeWrittenEndsWithStatusOne) {
  testing::TempFile log(kBegin + "\r\n");
  // Enough unprocessed lines to fill any output buffer while the log is read.
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "an unprocessed line of text\r\n";
  testing::TempFile big(many);

  RunResult reports = run_to_full_device({"-q", log.path()});
  EXPECT_EQ(reports.status, 1);
  EXPECT_EQ(reports.err, "\n" + kWriteError);

  RunResult usage = run_to_full_device({"-q"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, kWriteError);

  RunResult help = run_to_full_device({"-?", log.path()});
  EXPECT_EQ(help.status, 1);
  EXPECT_EQ(help.err, kBanner + kWriteError);

  RunResult listing = run_to_full_device({"-q", "-u", "-rsnapd", big.path()});
  EXPECT_EQ(listing.status, 1);
  ASSERT_GE(listing.err.size(), kWriteError.size());
  EXPECT_EQ(listing.err.substr(listing.err.size() - kWriteError.size()), kWriteError);
  EXPECT_EQ(listing.err.find(kWriteError), listing.err.size() - kWriteError.size());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the built program through the shell; returns its exit status, standard error in `err`.
int shell_status(const std::string& args_and_redirection, std::string* err) {
  testing::TempFile err_file("");
  std::string command =
      std::string(LOGSUM_BINARY) + " " + args_and_redirection + " 2>" + err_file.path();
  int raw = std::system(command.c_str());
  *err = read_file(err_file.path());
  if (raw == -1 || !WIFEXITED(raw)) return -1;
  return WEXITSTATUS(raw);
}

TEST_F(DriverTest, ProgramWritingToFullDeviceOrClosedOutputExitsWithStatusOne) {
  testing::TempFile log(kBegin + "\r\n");
  std::string err;
  EXPECT_EQ(shell_status("-q " + log.path() + " >/dev/null", &err), 0);
  EXPECT_EQ(err, "\n");

  EXPECT_EQ(shell_status("-q " + log.path() + " >/dev/full", &err), 1);
  EXPECT_EQ(err, "\n" + kWriteError);

  EXPECT_EQ(shell_status("-q -rsnapd -u " + log.path() + " >/dev/full", &err), 1);
  EXPECT_EQ(err, "\n" + kWriteError);

  EXPECT_EQ(shell_status("-q >/dev/full", &err), 1);  // the usage text
  EXPECT_EQ(err, kWriteError);

  EXPECT_EQ(shell_status("-? " + log.path() + " >/dev/full", &err), 1);
  EXPECT_EQ(err, kBanner + kWriteError);

  EXPECT_EQ(shell_status("-q >&-", &err), 1);
  EXPECT_EQ(err, kWriteError);

  EXPECT_EQ(shell_status("-q " + log.path() + " >&-", &err), 1);
  EXPECT_EQ(err.substr(err.size() - kWriteError.size()), kWriteError);
}

// ---------------------------------------------------------------------------------------------
// A log that shrinks while it is read.

// An output stream that does something to the log the first time the program writes to it:
// the program has then read the log's first blocks and not yet the rest.
struct Tripwire {
  std::function<void()> act;
  std::string written;
  bool tripped = false;
};

ssize_t write_through_tripwire(void* cookie, const char* buf, size_t n) {
  auto* t = static_cast<Tripwire*>(cookie);
  if (!t->tripped) {
    t->tripped = true;
    t->act();
  }
  t->written.append(buf, n);
  return static_cast<ssize_t>(n);
}

// Runs the program on the log at `path`, reading in turn, with standard output going through
// `wire` unbuffered; the state after the run is left in `state`.
RunResult run_with_tripwire(const std::string& path, Tripwire& wire, State& state) {
  std::vector<std::string> words = {"logsum", "-q", "-u", "-rsnapd", path};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  testing::Capture err;
  cookie_io_functions_t io{nullptr, write_through_tripwire, nullptr, nullptr};
  state.out = fopencookie(&wire, "w", io);
  state.err = err.file();
  state.threaded_reading = false;  // what is read before the first write is then known
  RunResult r;
  if (state.out == nullptr) return r;
  std::setvbuf(state.out, nullptr, _IONBF, 0);
  r.status = run(static_cast<int>(words.size()), argv.data(), state);
  std::fclose(state.out);
  r.out = wire.written;
  r.err = err.text();
  return r;
}

TEST_F(DriverTest, LogThatShrankWhileItWasReadIsReportedAsFarAsItWasReadWithAWarning) {
  // Lines of 64 bytes, so that the lines read make up the first Lines * 64 bytes. The first is
  // listed as unprocessed, which trips the wire once the first blocks have been read.
  constexpr size_t kLineLength = 64;
  constexpr size_t kLines = 20000;  // 1.25 MB, several blocks
  std::string log = line_of("this line is not a tosser line", kLineLength);
  for (size_t i = 1; i < kLines; ++i) {
    char line[80];
    std::snprintf(line, sizeof line, ": 05 Jan %02zu:%02zu:20 SQSH    AREA%02zu (Toss=%04zu)",
                  i / 60 % 24, i % 60, i % 37, i % 1000);
    log += line_of(line, kLineLength);
  }
  ASSERT_EQ(log.size(), kLines * kLineLength);
  const std::string appended = line_of("appended while read", kLineLength);

  struct Case {
    const char* name;
    std::function<void(const std::string&)> act;
    bool shrank;
  };
  const Case cases[] = {
      {"emptied", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 0), 0); }, true},
      {"cut to 100 bytes",
       [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), 100), 0); }, true},
      {"left alone", [](const std::string&) {}, false},
      {"appended to",
       [&](const std::string& path) {
         std::ofstream(path, std::ios::binary | std::ios::app) << appended;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempFile file(log);
    Tripwire wire;
    wire.act = [&] { c.act(file.path()); };
    State state;
    RunResult r = run_with_tripwire(file.path(), wire, state);
    EXPECT_EQ(r.status, 0);
    const uint64_t lines = state.totals.Lines;
    if (c.shrank) {
      EXPECT_EQ(r.err, "LOGSUM: warning: " + file.path() +
                           " shrank while it was read; the report covers the lines read\n\n");
      EXPECT_GT(lines, 0u);
      EXPECT_LT(lines, kLines);
    } else {
      EXPECT_EQ(r.err, "\n");
      EXPECT_GE(lines, kLines);
    }
    // The report is that of the lines read, as if the log had ended after them.
    std::string whole = log + (lines > kLines ? appended : "");
    RunResult prefix = run_on_log(whole.substr(0, lines * kLineLength), {"-q", "-u", "-rsnapd"});
    EXPECT_EQ(prefix.err, "\n");
    EXPECT_TRUE(r.out == prefix.out) << "the report is not that of the first " << lines << " lines";
  }
}

// ---------------------------------------------------------------------------------------------
// The clock: SOURCE_DATE_EPOCH when it is all digits and the C library can give its local
// time, else the system clock.

TEST_F(DriverTest, SourceDateEpochOfDigitsIsNowAndAnythingElseMeansTheClock) {
  struct Case {
    const char* value;  // nullptr: unset
    bool from_clock;
    time_t expected;
  };
  const std::vector<Case> cases = {
      {"1768910400", false, 1768910400},
      {"0", false, 0},
      {"7", false, 7},
      {"0001768910400", false, 1768910400},
      {"00000000000000000000000000042", false, 42},
      {"4102444800", false, 4102444800},  // 2100-01-01: past 2038
      // The last second whose local time (in UTC) the C library gives: 2147485547-12-31.
      {"67768036191676799", false, 67768036191676799},
      {"67768036191676800", true, 0},
      {"9223372036854775807", true, 0},
      {nullptr, true, 0},
      {"", true, 0},
      {"-5", true, 0},
      {"+5", true, 0},
      {" 5", true, 0},
      {"5 ", true, 0},
      {"\t5", true, 0},
      {"12a", true, 0},
      {"abc", true, 0},
      {"1.5", true, 0},
      {"0x10", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("[") + c.value + "]" : std::string("unset"));
    if (c.value != nullptr) {
      setenv("SOURCE_DATE_EPOCH", c.value, 1);
    } else {
      unsetenv("SOURCE_DATE_EPOCH");
    }
    State state;
    time_t before = std::time(nullptr);
    RunResult r = run_on_log("", {"-q", "-r"}, &state);
    time_t after = std::time(nullptr);
    EXPECT_EQ(r.status, 0);
    if (c.from_clock) {
      EXPECT_GE(state.totals.StartTime, before);
      EXPECT_LE(state.totals.StartTime, after);
    } else {
      EXPECT_EQ(state.totals.StartTime, c.expected);
    }
  }
}

TEST_F(DriverTest, SourceDateEpochOfTwoToTheSixtyThreeOrMoreMeansTheClock) {
  for (const char* value : {"9223372036854775808",   // 2^63
                            "18446744073709551615",  // 2^64 - 1
                            "18446744073709551617",  // 2^64 + 1: not to be read as 1
                            "18446744073709551716",  // 2^64 + 100
                            "99999999999999999999",  // 20 nines
                            "99999999999999999999999"}) {
    SCOPED_TRACE(value);
    setenv("SOURCE_DATE_EPOCH", value, 1);
    State state;
    time_t before = std::time(nullptr);
    RunResult r = run_on_log("", {"-q", "-r"}, &state);
    time_t after = std::time(nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_GE(state.totals.StartTime, before);
    EXPECT_LE(state.totals.StartTime, after);
  }
}

// Every stamp of a log read with "now" at the far ends of the clock: the years around the
// last one the C library can give, days past the end of the month and year, and a year before
// that has no number.
TEST_F(DriverTest, ClockAtItsFarEndsDatesEveryLineWithoutFault) {
  const std::string log =
      "+ 31 Dec 23:59:59 SQSH Begin, Squish/2 v1.11 (mem=13228K)\r\n"
      "+ 99 Dec 23:59:59 SQSH Tossing msgs\r\n"
      "+ 00 Jan 00:00:00 SQSH Tossing msgs\r\n"
      "+ 15 Jan 10:00:00 SQSH Tossing msgs\r\n"
      "+ 29 Feb 99:99:99 SQSH End, Squish/2 v1.11\r\n";
  struct Case {
    const char* tz;
    const char* epoch;
  };
  const Case cases[] = {
      {"UTC", "67768036191676799"},   // 2147485547-12-31 23:59:59, the last
      {"UTC", "67767976233532799"},   // 2147483647-12-31 23:59:59, the year INT_MAX
      {"UTC", "67767976233532800"},   // and the second after
      {"EST5", "67768036191676799"},  // 18:59:59 the same day, a year that fits
      {"<-14>14", "67768036191676799"}, {"<+14>-14", "67768036191630000"}, {"UTC", "0"},
      {"UTC", "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + c.epoch);
    testing::pin_clock(c.tz, c.epoch);
    State state;
    RunResult r = run_on_log(log, {"-q", "-rsnapd"}, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.compare(0, kReportStart.size(), kReportStart), 0);
  }
}

TEST_F(DriverTest, StartTimeGivesTheLogDatesTheirYear) {
  // Now is 2026-01-20 12:00 UTC: 1 December lies in the year before, 15 January in this one.
  State state;
  run_on_log(kBegin + "\r\n+ 15 Jan 10:00:00 SQSH Tossing msgs\r\n", {"-q", "-r"}, &state);
  EXPECT_EQ(state.totals.StartTime, 1768910400);
  EXPECT_EQ(state.totals.FirstTime, 1764559705);  // 2025-12-01 03:28:25 UTC
  EXPECT_EQ(state.totals.LastTime, 1768471200);   // 2026-01-15 10:00:00 UTC
}

}  // namespace
}  // namespace logsum
