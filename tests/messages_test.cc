/*
 * Checks the banner, the usage text and the fatal error report, first by calling banner, usage and
 * fatal_error on captured streams, then by running the whole program through run_program. Usage
 * and fatal errors end by throwing ProgramExit, so the direct tests catch it to read the status,
 * while the program runs find it in RunResult. The banner and fatal reports belong on the error
 * stream; usage and the log reports belong on standard output. Texts are compared whole, so a
 * changed blank line, tab or bell character fails a test. Several runs also look into State to see
 * whether the log was read.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace logsum {
namespace {

using testing::run_program;
using testing::RunResult;

using testing::Capture;

const std::string kBanner =
    "LOGSUM: Produce summary information from Squish logs\n"
    "        Copyright (c) the LOGSUM authors; free to use, copy and share.\n"
    "        Release 1.0b [OS/2 16bit] (10th January 1993, 21:38) {-? for help}\n"
    "\n";

const std::string kUsage =
    "Usage...\n"
    "\n"
    "\tLOGSUM {options} filename.ext\n"
    "\n"
    "Where 'filename.ext' is your SQUISH.LOG and {options} are...\n"
    "\n"
    "\t-n[m|a|s|p]    - Sort Address (Node) report by..\n"
    "\t                   m = messages imported (default)\n"
    "\t                   a = address\n"
    "\t                   s = messages per second\n"
    "\t                   p = packet information\n"
    "\t-a[m|a]        - Sort Area report by..\n"
    "\t                   m = messages imported (default)\n"
    "\t                   a = area name\n"
    "\t-r[snapd]      - Produce report..\n"
    "\t                   s = summary report\n"
    "\t                   n = address report\n"
    "\t                   a = area report\n"
    "\t                   p = address report with packet info\n"
    "\t                   d = day report\n"
    "\t-d             - Give more detailed reports. /not implemented/\n"
    "\t-u             - Show 'unprocessed' log lines.\n"
    "\n"
    "To save the report to a file, use the operating systems redirection\n"
    "facility, eg..\n"
    "\n"
    "\tLOGSUM -np -aa -rsna c:\\squish\\squish.log >logsumry.rpt\n"
    "\n";

// The start of the report header (the generation time follows).
const std::string kReportStart = "LOGSUM (1.0b) Report generated  ";

// One line that begins a tosser run. The tests that let the program read it expect one line and
// one run in the totals, and a progress display of its date and time without the seconds.
const char kTosserLine[] = "+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=13228K)\r\n";

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(MessagesTest, BannerGoesToStandardErrorAndReturns) {
  Options o;
  Capture out, err;
  EXPECT_NO_THROW(banner(o, out.file(), err.file()));
  EXPECT_EQ(err.text(), kBanner);
  EXPECT_EQ(out.text(), "");
}

TEST_F(MessagesTest, QuietBannerPrintsNothingEvenWithHelp) {
  // Quiet takes precedence over help. With Quiet and Help both 1, banner must return without going
  // on to usage, because usage would throw ProgramExit and the caller could never reach the log.
  for (int16_t help : {0, 1}) {
    SCOPED_TRACE(help);
    Options o;
    o.Quiet = 1;
    o.Help = help;
    Capture out, err;
    EXPECT_NO_THROW(banner(o, out.file(), err.file()));
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(out.text(), "");
  }
}

TEST_F(MessagesTest, BannerWithHelpGoesOnToUsageAndEndsWithStatusZero) {
  Options o;
  o.Help = 1;
  Capture out, err;
  // The status starts at -1, which neither usage nor fatal_error ends with, so a call that returns
  // instead of throwing fails the status check below.
  int status = -1;
  try {
    banner(o, out.file(), err.file());
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(err.text(), kBanner);
  EXPECT_EQ(out.text(), kUsage);
}

TEST_F(MessagesTest, UsageWritesTheTextOnStandardOutputAndEndsWithStatusZero) {
  Capture out;
  int status = -1;
  try {
    usage(out.file());
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.text(), kUsage);
}

// One call of fatal_error and the text it must write. The line and file appear when verbose is not
// 0. A null detail leaves out the last line, whereas an empty one still prints as "()".
struct FatalCase {
  const char* name;
  int16_t verbose;
  int code;
  unsigned line;
  const char* file;
  const char* detail;
  std::string expected;
};

TEST_F(MessagesTest, FatalErrorReportsCodeLocationAndDetailAndEndsWithStatusOne) {
  // The code is padded with zeros to three digits, so 5 gives 005, but a longer code such as 1234
  // is not cut. Code 1 has a message of its own and drops the detail even when one is passed; the
  // other codes here share one message.
  const std::vector<FatalCase> cases = {
      {"log not opened", 0, 99, 1796, "logsum", "/no/such.log",
       "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(/no/such.log)\n"},
      {"log not opened, verbose", 1, 99, 1796, "logsum", "/no/such.log",
       "LOGSUM: *** Error 099\a *** at line 1796 in file logsum.\nUnrecognised Problem.\n"
       "(/no/such.log)\n"},
      {"code 1 prints no detail", 0, 1, 10, "x", "detail",
       "LOGSUM: *** Error 001\a ***\nUsage is ... \n"},
      {"code 1, verbose", 1, 1, 10, "x.c", nullptr,
       "LOGSUM: *** Error 001\a *** at line 10 in file x.c.\nUsage is ... \n"},
      {"no detail", 0, 5, 1, "f", nullptr, "LOGSUM: *** Error 005\a ***\nUnrecognised Problem.\n"},
      {"empty detail", 0, 7, 1, "f", "",
       "LOGSUM: *** Error 007\a ***\nUnrecognised Problem.\n()\n"},
      {"code of four digits", 0, 1234, 65535, "f", "d",
       "LOGSUM: *** Error 1234\a ***\nUnrecognised Problem.\n(d)\n"},
      {"largest line number", 1, 0, 65535, "f", "d",
       "LOGSUM: *** Error 000\a *** at line 65535 in file f.\nUnrecognised Problem.\n(d)\n"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.Verbose = c.verbose;
    Capture err;
    int status = -1;
    try {
      fatal_error(o, err.file(), c.code, c.line, c.file, c.detail);
    } catch (const ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.text(), c.expected);
  }
}

// Runs of the whole program: which console texts appear, on which stream, with which status.

TEST_F(MessagesTest, HelpShowsBannerAndUsageAndDoesNotOpenTheLog) {
  // This log exists and holds a line that would be counted, so zero totals in the cases that name
  // it show that help ended the program before reading, not that there was nothing to read.
  testing::TempFile log(kTosserLine);
  const std::vector<std::vector<std::string>> cases = {
      {"-?"},
      {"-?", log.path()},
      {log.path(), "-?"},
      {"-?", "/no/such/dir/squish.log"},
      {"/?", log.path()},
      {"-?", "-rd", "-u", log.path()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    State state;
    RunResult r = run_program(args, &state);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(state.totals.Lines, 0u);
    EXPECT_EQ(state.totals.Runs, 0u);
    EXPECT_EQ(state.totals.StartTime, 0);
  }
}

TEST_F(MessagesTest, HelpTwiceIsOffAgainAndTheLogIsRead) {
  testing::TempFile log(kTosserLine);
  State state;
  // Each -? flips the help option, so a second one cancels the first and the program goes on to
  // the log.
  RunResult r = run_program({"-?", "-?", "-r", log.path()}, &state);
  EXPECT_EQ(r.status, 0);
  // Banner, the progress display of the one line, the line feed after the last line.
  EXPECT_EQ(r.err, kBanner + "01 Dec 03:28\r\n");
  EXPECT_EQ(r.out.substr(0, kReportStart.size()), kReportStart);
  EXPECT_EQ(r.out.find("Usage"), std::string::npos);
  EXPECT_EQ(state.totals.Lines, 1u);
  EXPECT_EQ(state.totals.Runs, 1u);
}

TEST_F(MessagesTest, NoLogNamedShowsUsageWithStatusZero) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Usage appears here for want of a log name, not because of help, so it is printed even under
  // -q, which holds back just the banner. A bare "-" or "/" counts as an option without letters
  // and not as a file name.
  const std::vector<Case> cases = {
      {{}, kBanner},      {{"-?", "-?"}, kBanner},  // Help is off, but there is no log
      {{"-"}, kBanner},   {{"-", "/", "-rd"}, kBanner}, {{"-q"}, ""},
      {{"-q", "-?"}, ""}, {{"-?", "-q"}, ""},           {{"-q", "-", "-nA"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    RunResult r = run_program(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, kUsage);
  }
}

TEST_F(MessagesTest, QuietWithHelpAndALogPrintsTheReportsWithoutUsage) {
  testing::TempFile log(kTosserLine);
  for (const auto& args : std::vector<std::vector<std::string>>{{"-q", "-?", "-r", log.path()},
                                                                {"-?q", "-r", log.path()},
                                                                {log.path(), "-r", "-?", "-q"}}) {
    SCOPED_TRACE(args[0]);
    State state;
    RunResult r = run_program(args, &state);
    EXPECT_EQ(r.status, 0);
    // Under -q the date display is gone as well as the banner. What stays is the line feed after
    // the last line, so the error stream is not quite empty.
    EXPECT_EQ(r.err, "\n");
    EXPECT_EQ(r.out.substr(0, kReportStart.size()), kReportStart);
    EXPECT_EQ(r.out.find("Usage"), std::string::npos);
    EXPECT_EQ(state.totals.Runs, 1u);
  }
}

TEST_F(MessagesTest, LogThatCannotBeOpenedGivesTheFatalReportAndStatusOne) {
  const std::string path = "/no/such/dir/squish.log";
  const std::string plain = "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(" + path + ")\n";
  const std::string verbose =
      "LOGSUM: *** Error 099\a *** at line 1796 in file logsum.\nUnrecognised Problem.\n(" + path +
      ")\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Options count wherever they stand, so -v after the path still adds the location. A second -v
  // switches it off again, and a further word after the log name does not replace that name in the
  // report.
  const std::vector<Case> cases = {
      {{path}, kBanner + plain},
      {{"-q", path}, plain},
      {{"-v", path}, kBanner + verbose},
      {{"-qv", path}, verbose},
      {{"-v", "-v", "-q", path}, plain},
      {{"-q", path, "-v"}, verbose},
      {{"-q", path, "second-word-ignored"}, plain},
      {{"-q", "-u", "-rsnapd", path}, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    State state;
    RunResult r = run_program(c.args, &state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(state.totals.Lines, 0u);
  }
}

TEST_F(MessagesTest, FatalReportNamesThePathAsTyped) {
  // A relative name must reach the report unchanged, without being expanded to a full path.
  RunResult r = run_program({"-q", "no-such-file-here.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "LOGSUM: *** Error 099\a ***\nUnrecognised Problem.\n(no-such-file-here.log)\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(MessagesTest, DirectoryAsTheLogIsAReadErrorWithTheFatalReport) {
  // mkdtemp writes the name it chose over the X characters, so this must be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/logsum_dir_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = dir;
  for (int16_t verbose : {0, 1}) {
    SCOPED_TRACE(verbose);
    std::vector<std::string> args = {"-q", "-rsnapd", path};
    if (verbose) args.insert(args.begin(), "-v");
    State state;
    // On Linux a directory can be opened for reading and the failure comes with the first read.
    // The outcome must match that of a missing log: the same code and location, and none of the
    // reports asked for with -rsnapd.
    RunResult r = run_program(args, &state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("LOGSUM: *** Error 099\a ***") +
                         (verbose ? " at line 1796 in file logsum.\n" : "\n") +
                         "Unrecognised Problem.\n(" + path + ")\n");
    EXPECT_EQ(r.out, "");
  }
  // A failed EXPECT does not leave the test, so the directory is still removed after a mismatch
  // above.
  rmdir(dir);
}

}  // namespace
}  // namespace logsum
