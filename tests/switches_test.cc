/*
 * Checks how command-line words become switch settings, remaining words or an error. parse()
 * builds a fresh argv, Options and switch table for each case, so no setting carries over, and
 * packs the outcome into a Parsed. check_cases() compares that with the expected values for
 * accepted command lines, while illegal() builds the full text expected for an unknown letter. One
 * test runs the whole program, and the last two call the lookup and the listing directly. Rows are
 * addressed by position, so kListingHeads, kDefaultValues and the indexes written in the tests
 * must all follow the table's order.
 */
#include "args/switches.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "logsum/driver.h"
#include "messages/messages.h"
#include "test_util.h"

namespace logsum {
namespace {

using testing::Capture;

// Either count and front are filled in (parse succeeded) or failed and status are (ProgramExit was
// thrown). The -1 defaults mark the half that was not reached.
struct Parsed {
  Options options;
  std::string reports;  // the text Reports pointed to after the parse
  int count = -1;
  std::vector<std::string> front;  // argv[1] .. argv[count - 1] after the parse
  bool failed = false;
  int status = -1;
  std::string err;
};

// Parses `args` (argv[0] is added) with the program's switch table.
Parsed parse(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"logsum"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only after the last insert: growing the vector moves its strings, and a
  // short string's characters may live inside the string object itself.
  for (std::string& w : words) argv.push_back(w.data());
  // Ends the array as main's argv ends. The count passed on is words.size(), which leaves this
  // entry out.
  argv.push_back(nullptr);

  Parsed p;
  SwitchDef table[kSwitchRows];
  // The rows lead to p.options, which is how parse_switches can set it without being given it. The
  // table must therefore not outlive p.
  make_switches(p.options, table);
  Capture err;
  try {
    p.count = parse_switches(static_cast<int>(words.size()), argv.data(), table, kSwitchRows,
                             switch_error, err.file());
    // Copied while the words are still alive. Entry 0 is the program name, so a count of 1 leaves
    // front empty.
    for (int i = 1; i < p.count; ++i) p.front.emplace_back(argv[i]);
  } catch (const ProgramExit& e) {
    p.failed = true;
    p.status = e.status;
  }
  p.err = err.text();
  // Reports may point into the words, which go out of scope here.
  p.reports = p.options.Reports;
  // Callers compare the copy in reports. Clearing the pointer keeps the returned Options from
  // referring to freed characters.
  p.options.Reports = nullptr;
  return p;
}

// The member defaults are the state after a parse without switches, so a row names only what its
// words change. Designated initializers must follow the declaration order, and a changed program
// default has to be changed here and in kDefaultValues.
struct SwitchCase {
  std::vector<std::string> args;
  int16_t help = 0;
  int16_t quiet = 0;
  int16_t verbose = 0;
  int16_t detail = 0;
  int16_t show_unprocessed = 0;
  std::string reports = "sna";
  int16_t area_sort = 'M';
  int16_t node_sort = 'M';
  // Counts argv[0], so 1 means that no word was left over.
  int count = 1;
  std::vector<std::string> front = {};
};

std::string describe(const std::vector<std::string>& args) {
  std::string s;
  // The brackets keep empty words visible: {"", "-q"} becomes "[] [-q] ".
  for (const std::string& a : args) s += "[" + a + "] ";
  return s;
}

void check_cases(const std::vector<SwitchCase>& cases) {
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    Parsed p = parse(c.args);
    // Returns from check_cases, so rows after a failed parse are not run, while a mismatch in the
    // EXPECT lines below lets the remaining rows go on.
    ASSERT_FALSE(p.failed) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.options.Help, c.help);
    EXPECT_EQ(p.options.Quiet, c.quiet);
    EXPECT_EQ(p.options.Verbose, c.verbose);
    EXPECT_EQ(p.options.Detail, c.detail);
    EXPECT_EQ(p.options.ShowUnprocessed, c.show_unprocessed);
    EXPECT_EQ(p.reports, c.reports);
    EXPECT_EQ(p.options.AreaSort, c.area_sort);
    EXPECT_EQ(p.options.NodeSort, c.node_sort);
    EXPECT_EQ(p.count, c.count);
    EXPECT_EQ(p.front, c.front);
  }
}

// Each occurrence flips the value, within a word or across words: "-q", "-qq" is three flips from
// 0 and ends at 1, while "-vq", "-v" flips verbose twice and quiet once.
TEST(SwitchesTest, BooleanSwitchesToggleAndShareAWord) {
  check_cases({
      {.args = {}},
      {.args = {"-q"}, .quiet = 1},
      {.args = {"-q", "-q"}, .quiet = 0},
      {.args = {"-qq"}, .quiet = 0},
      {.args = {"-qqq"}, .quiet = 1},
      {.args = {"-q", "-qq"}, .quiet = 1},
      {.args = {"-qv"}, .quiet = 1, .verbose = 1},
      {.args = {"-vq", "-v"}, .quiet = 1, .verbose = 0},
      {.args = {"-d"}, .detail = 1},
      {.args = {"-u"}, .show_unprocessed = 1},
      {.args = {"-?"}, .help = 1},
      {.args = {"-?", "-?"}, .help = 0},
      {.args = {"-?qvdu"}, .help = 1, .quiet = 1, .verbose = 1, .detail = 1, .show_unprocessed = 1},
  });
}

TEST(SwitchesTest, LettersMatchInEitherCaseAndSlashActsLikeDash) {
  check_cases({
      {.args = {"-Q"}, .quiet = 1},
      {.args = {"/q"}, .quiet = 1},
      {.args = {"/Q"}, .quiet = 1},
      {.args = {"-Qq"}, .quiet = 0},
      {.args = {"/q", "-Q"}, .quiet = 0},
      {.args = {"-V", "-D", "-U"}, .verbose = 1, .detail = 1, .show_unprocessed = 1},
      {.args = {"/qv"}, .quiet = 1, .verbose = 1},
      {.args = {"/rsna"}, .reports = "sna"},
      {.args = {"/rd"}, .reports = "d"},
      {.args = {"-Rpd"}, .reports = "pd"},
      {.args = {"/npaa"}, .area_sort = 'a', .node_sort = 'p'},
  });
}

// The value character is consumed, not read as a switch, and keeps its case. In "-npaa", n takes
// 'p', then a takes the last 'a'; in "-nq" the q is a value, so quiet stays 0. The byte 0xE9 is
// 233, which as a signed char is 233 - 256 = -23.
TEST(SwitchesTest, CharacterSwitchTakesTheNextCharacterAsTyped) {
  check_cases({
      {.args = {"-npaa"}, .area_sort = 'a', .node_sort = 'p'},
      {.args = {"-nq"}, .quiet = 0, .node_sort = 'q'},
      {.args = {"-nqv"}, .verbose = 1, .node_sort = 'q'},
      {.args = {"-NP"}, .node_sort = 'P'},
      {.args = {"-aA"}, .area_sort = 'A'},
      {.args = {"-a?"}, .help = 0, .area_sort = '?'},
      {.args = {"-n-"}, .node_sort = '-'},
      {.args = {"-n/"}, .node_sort = '/'},
      {.args = {"-nx"}, .node_sort = 'x'},
      {.args = {"-na", "-ns"}, .node_sort = 's'},
      {.args = {"-qnm"}, .quiet = 1, .node_sort = 'm'},
      // A byte above 127 is kept as a signed character code.
      {.args = {"-n\xe9"}, .node_sort = -23},
      {.args = {"-a\xff"}, .area_sort = -1},
  });
}

// The next word is not borrowed as the value: "-n", "-q" sets the node sort to 0 and still turns
// quiet on.
TEST(SwitchesTest, CharacterSwitchAtTheEndOfItsWordSetsZero) {
  check_cases({
      {.args = {"-n"}, .node_sort = 0},
      {.args = {"-a"}, .area_sort = 0},
      {.args = {"-qn"}, .quiet = 1, .node_sort = 0},
      {.args = {"-n", "-q"}, .quiet = 1, .node_sort = 0},
      {.args = {"-n", "-ap"}, .area_sort = 'p', .node_sort = 0},
  });
}

// Letters before the r are still switches, those after it are text: "-qrsn" turns quiet on,
// "-rsnaq" does not. When the switch is repeated the last value wins.
TEST(SwitchesTest, StringSwitchTakesTheRestOfTheWord) {
  check_cases({
      {.args = {"-rsna"}, .reports = "sna"},
      {.args = {"-rsnaq"}, .quiet = 0, .reports = "snaq"},
      {.args = {"-qrsn"}, .quiet = 1, .reports = "sn"},
      {.args = {"-r"}, .reports = ""},
      {.args = {"-r", "-q"}, .quiet = 1, .reports = ""},
      {.args = {"-rxyz-/?"}, .reports = "xyz-/?"},
      {.args = {"-rs", "-rd"}, .reports = "d"},
      {.args = {"-r/tmp/x.log"}, .reports = "/tmp/x.log"},
      // "-r sna": the value is empty and "sna" is the log's path.
      {.args = {"-r", "sna"}, .reports = "", .count = 2, .front = {"sna"}},
  });
}

// A lone "/" also names the root directory, which exists, yet it is expected to be dropped. The
// check for a bare prefix must therefore win over the rule that an existing file is a path.
TEST(SwitchesTest, PrefixAloneIsIgnoredAndNotCounted) {
  check_cases({
      {.args = {"-"}},
      {.args = {"/"}},
      {.args = {"-", "/", "-q"}, .quiet = 1},
      {.args = {"-q", "-", "-q"}, .quiet = 0},
      {.args = {"-", "log", "/"}, .count = 2, .front = {"log"}},
  });
}

// Words that are not switches close up behind argv[0]: "-q a -v b -d c" leaves a, b, c in argv[1]
// to argv[3] and a count of 4. An empty word is kept, and a dash matters only at the start of a
// word.
TEST(SwitchesTest, OtherWordsMoveToTheFrontInTheirOrder) {
  check_cases({
      {.args = {"log"}, .count = 2, .front = {"log"}},
      {.args = {""}, .count = 2, .front = {""}},
      {.args = {"", "-q"}, .quiet = 1, .count = 2, .front = {""}},
      {.args = {"log", "-q"}, .quiet = 1, .count = 2, .front = {"log"}},
      {.args = {"log", "-rd", "-nA"},
       .reports = "d",
       .node_sort = 'A',
       .count = 2,
       .front = {"log"}},
      {.args = {"-q", "a", "-v", "b", "-d", "c"},
       .quiet = 1,
       .verbose = 1,
       .detail = 1,
       .count = 4,
       .front = {"a", "b", "c"}},
      {.args = {"a", "b"}, .count = 3, .front = {"a", "b"}},
      {.args = {"q"}, .quiet = 0, .count = 2, .front = {"q"}},
      {.args = {"x-q"}, .count = 2, .front = {"x-q"}},
  });
}

TEST(SwitchesTest, WordWithSecondSlashOrNamingAnExistingFileIsAPath) {
  struct stat st;
  // The cases below depend on the machine's file system. "/etc" has a single slash, so only its
  // existence makes it a path, and "/qv" and "/rsna" are switch words only while no such files
  // exist.
  ASSERT_EQ(stat("/etc", &st), 0);
  ASSERT_NE(stat("/qv", &st), 0);
  ASSERT_NE(stat("/rsna", &st), 0);
  check_cases({
      {.args = {"/tmp/x.log"}, .count = 2, .front = {"/tmp/x.log"}},
      {.args = {"/q/"}, .quiet = 0, .count = 2, .front = {"/q/"}},
      {.args = {"-q", "/var/log/squish.log"},
       .quiet = 1,
       .count = 2,
       .front = {"/var/log/squish.log"}},
      {.args = {"/etc"}, .count = 2, .front = {"/etc"}},
      {.args = {"/etc", "/q"}, .quiet = 1, .count = 2, .front = {"/etc"}},
      {.args = {"/qv"}, .quiet = 1, .verbose = 1},
      {.args = {"/rsna"}, .reports = "sna"},
      // A word that begins with '-' is a switch word whatever else it holds.
      {.args = {"-r/etc"}, .reports = "/etc"},
  });
}

// Listing lines without their value, in table order.
const char* const kListingHeads[kSwitchRows] = {
    "-a<c>   Area Sort Method.                        (value is ",
    "-d      Give more details in reports.            (value is ",
    "-u      Show 'unprocessed' lines.                (value is ",
    "-n<c>   Node Sort Method.                        (value is ",
    "-r<str> Report Options.                          (value is ",
    "-q      Don't show copyright information.        (value is ",
    "-v      Give details on processing.              (value is ",
    "-?      More detailed help.                      (value is ",
};

// The values of the listing with the default switches (each line is 65 characters and a
// line feed).
const std::vector<std::string> kDefaultValues = {"M    )\n", "FALSE)\n", "FALSE)\n", "M    )\n",
                                                 "<sna>)\n", "FALSE)\n", "FALSE)\n", "FALSE)\n"};

std::string illegal(char c, const std::vector<std::string>& values) {
  std::string s = "Illegal argument <";
  // Appended as a single char, so any byte, including one above 127, appears exactly as typed.
  s += c;
  s += ">.   Legal arguments are:\n\n";
  // values needs one entry for each table row; the index is not checked.
  for (int i = 0; i < kSwitchRows; ++i) s += std::string(kListingHeads[i]) + values[i];
  return s;
}

// letter is the offending character in the case it was typed, and values is the listing as left by
// the letters before it.
struct IllegalCase {
  std::vector<std::string> args;
  char letter;
  std::vector<std::string> values;
};

TEST(SwitchesTest, IllegalLetterListsTheTableWithCurrentValuesAndFails) {
  std::vector<std::string> quiet = kDefaultValues;
  quiet[5] = "TRUE )\n";
  // Result of "-aa", "-dunP", "-v?r", "-qq": r ends its word, so the report string is empty, and
  // the two q's cancel out, so row 5 stays FALSE. The space in the last word is the illegal
  // letter.
  std::vector<std::string> all_set = {"a    )\n", "TRUE )\n", "TRUE )\n", "P    )\n",
                                      "<>)\n",    "FALSE)\n", "TRUE )\n", "TRUE )\n"};
  std::vector<std::string> reports = kDefaultValues;
  reports[4] = "<xyz>)\n";
  std::vector<std::string> node_zero = kDefaultValues;
  // Built by length because a literal starting with a NUL would convert to an empty string.
  node_zero[3] = std::string(1, '\0') + "    )\n";  // "%-5c" with 0 writes a real NUL
  std::vector<std::string> area_high = kDefaultValues;
  area_high[0] = "\xe9    )\n";

  // A prefix character counts only at the start of a word; later in it, as in "--" or "-q/", it is
  // looked up as a letter and rejected.
  const std::vector<IllegalCase> cases = {
      {{"-x"}, 'x', kDefaultValues},
      {{"-X"}, 'X', kDefaultValues},
      {{"/x"}, 'x', kDefaultValues},
      {{"-qx"}, 'x', quiet},
      {{"-q", "-x"}, 'x', quiet},
      {{"-q", "-x", "-q", "-v"}, 'x', quiet},  // nothing after the bad letter is applied
      {{"log", "-qx"}, 'x', quiet},
      {{"--"}, '-', kDefaultValues},
      {{"-q-v"}, '-', quiet},
      {{"-q/"}, '/', quiet},
      {{"-rxyz", "-1"}, '1', reports},
      {{"-n", "-z"}, 'z', node_zero},
      {{"-a\xe9", "-!"}, '!', area_high},
      {{"-aa", "-dunP", "-v?r", "-qq", "- "}, ' ', all_set},
      {{"-\x7f"}, '\x7f', kDefaultValues},
      // Only the letters a-z fold: a byte above 127 never matches a row.
      {{"-\xbf"}, '\xbf', kDefaultValues},
      {{"-\xf1"}, '\xf1', kDefaultValues},
  };
  for (const IllegalCase& c : cases) {
    SCOPED_TRACE(describe(c.args));
    Parsed p = parse(c.args);
    EXPECT_TRUE(p.failed);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, illegal(c.letter, c.values));
  }
}

TEST(SwitchesTest, IllegalLetterEndsTheRunBeforeAnythingElse) {
  testing::pin_clock();
  testing::TempFile log("+ 01 Dec 03:28:25 SQSH Begin, Squish/2 v1.11 (mem=13228K)\r\n");
  const std::vector<std::vector<std::string>> cases = {
      {"-x", log.path()}, {log.path(), "-x"}, {"-x"}, {"-?", "-x"}, {"-x", "/no/such/file.log"},
  };
  std::vector<std::string> help = kDefaultValues;
  help[7] = "TRUE )\n";
  for (const auto& args : cases) {
    SCOPED_TRACE(describe(args));
    State state;
    testing::RunResult r = testing::run_program(args, &state);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // With "-?" first, help is already on when x is met, so only its row changes. The empty
    // standard output above shows that the help itself is not printed.
    EXPECT_EQ(r.err, illegal('x', args[0] == "-?" ? help : kDefaultValues));
    // Untouched totals show that the log was not read, even where its path came before the bad
    // switch.
    EXPECT_EQ(state.totals.Lines, 0u);
    EXPECT_EQ(state.totals.StartTime, 0);
  }
}

TEST(SwitchesTest, FindSwitchFoldsOnlyAsciiLetters) {
  Options o;
  SwitchDef table[kSwitchRows];
  make_switches(o, table);
  EXPECT_EQ(find_switch('q', table, kSwitchRows), &table[5]);
  EXPECT_EQ(find_switch('Q', table, kSwitchRows), &table[5]);
  EXPECT_EQ(find_switch('a', table, kSwitchRows), &table[0]);
  EXPECT_EQ(find_switch('A', table, kSwitchRows), &table[0]);
  EXPECT_EQ(find_switch('?', table, kSwitchRows), &table[7]);
  EXPECT_EQ(find_switch('x', table, kSwitchRows), nullptr);
  EXPECT_EQ(find_switch('-', table, kSwitchRows), nullptr);
  EXPECT_EQ(find_switch('/', table, kSwitchRows), nullptr);
  EXPECT_EQ(find_switch(0xBF, table, kSwitchRows), nullptr);  // '?' + 128
  EXPECT_EQ(find_switch(0xE1, table, kSwitchRows), nullptr);  // 'a' + 128
  // 0x1F is '?' (0x3F) with bit 0x20 cleared, so folding case by setting that bit on every
  // character would wrongly match the help row.
  EXPECT_EQ(find_switch('\x1f', table, kSwitchRows), nullptr);
  // Only the first rows are searched when fewer are given.
  EXPECT_EQ(find_switch('q', table, 5), nullptr);
  // Index 4 is the last row inside a limit of 5, while q at index 5 is just outside it.
  EXPECT_EQ(find_switch('r', table, 5), &table[4]);
}

TEST(SwitchesTest, ListingShowsEveryRowInTableOrder) {
  Options o;
  // Values set before make_switches must still appear in the listing, so building the table may
  // not reset them. An empty string prints as "<>" without padding, which makes that line shorter
  // than the others.
  o.Reports = "";
  o.AreaSort = 'a';
  o.NodeSort = 's';
  o.Verbose = 1;
  SwitchDef table[kSwitchRows];
  make_switches(o, table);
  Capture err;
  print_switches(table, kSwitchRows, err.file());
  std::vector<std::string> values = {"a    )\n", "FALSE)\n", "FALSE)\n", "s    )\n",
                                     "<>)\n",    "FALSE)\n", "TRUE )\n", "FALSE)\n"};
  std::string expected;
  for (int i = 0; i < kSwitchRows; ++i) expected += std::string(kListingHeads[i]) + values[i];
  EXPECT_EQ(err.text(), expected);
}

}  // namespace
}  // namespace logsum
