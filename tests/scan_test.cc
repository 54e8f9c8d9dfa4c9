#include "interpret/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace logsum {
namespace {

constexpr uint64_t kMax = UINT64_MAX;
constexpr uint64_t kUnset = 777;  // what a field not reached keeps

struct Case {
  std::string text;
  const char* pattern;
  int count;
  std::vector<uint64_t> fields;  // the first `count` fields
};

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text) + " with " + c.pattern);
    uint64_t fields[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
    ASSERT_EQ(scan_fields(c.text, c.pattern, fields), c.count);
    ASSERT_EQ(c.fields.size(), static_cast<size_t>(c.count));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fields[i], i < c.count ? c.fields[i] : kUnset);
    }
  }
}

TEST(ScanFieldsTest, LiteralCharactersMustMatchExactly) {
  check({
      {"Orig=1:2/3.4,", "Orig=%u:%u/%u.%u,", 4, {1, 2, 3, 4}},
      {"Orig=1:2/3.4", "Orig=%u:%u/%u.%u,", 4, {1, 2, 3, 4}},
      {"orig=1:2/3.4,", "Orig=%u:%u/%u.%u,", 0, {}},
      {"Orig=1;2/3.4,", "Orig=%u:%u/%u.%u,", 1, {1}},
      // A literal does not skip white space in front of it.
      {"Orig=1 :2/3.4,", "Orig=%u:%u/%u.%u,", 1, {1}},
      {"", "Orig=%u", 0, {}},
      {"Orig", "Orig=%u", 0, {}},
      {"Packed=3)", "Packed=%u)", 1, {3}},
      {"Packed=3", "Packed=%u)", 1, {3}},
  });
}

TEST(ScanFieldsTest, ReadingStopsAtFirstMismatchAndKeepsEarlierFields) {
  check({
      // An address without point: the point is not assigned.
      {"Orig=1:2/3, Dest=1:3943/2.0", "Orig=%u:%u/%u.%u,", 3, {1, 2, 3}},
      {"Orig=1:x/3.4,", "Orig=%u:%u/%u.%u,", 1, {1}},
      {"Orig=1:", "Orig=%u:%u/%u.%u,", 1, {1}},
      {"Orig=:2/3.4", "Orig=%u:%u/%u.%u,", 0, {}},
      {"ing mail for 1:2/3 (x bytes)", "ing mail for %u:%u/%u (%lu bytes)", 3, {1, 2, 3}},
  });
}

TEST(ScanFieldsTest, BlankInPatternMatchesAnyRunOfWhiteSpaceIncludingNone) {
  check({
      {" (12 bytes), via 1:2/3", " (%lu bytes), via %u:%u/%u", 4, {12, 1, 2, 3}},
      {"(12 bytes),via 1:2/3", " (%lu bytes), via %u:%u/%u", 4, {12, 1, 2, 3}},
      {" \t\r\n(12   bytes),\v\fvia 1:2/3", " (%lu bytes), via %u:%u/%u", 4, {12, 1, 2, 3}},
      {"(12bytes), via 1:2/3", " (%lu bytes), via %u:%u/%u", 4, {12, 1, 2, 3}},
      {" (12 bytes) via 1:2/3", " (%lu bytes), via %u:%u/%u", 1, {12}},
      {"ing mail for 2:250/10(1234 bytes)",
       "ing mail for %u:%u/%u (%lu bytes)",
       4,
       {2, 250, 10, 1234}},
      {"ing mail for2:250/10 (1234 bytes)",
       "ing mail for %u:%u/%u (%lu bytes)",
       4,
       {2, 250, 10, 1234}},
  });
}

TEST(ScanFieldsTest, NumberFieldSkipsLeadingWhiteSpace) {
  check({
      {"Sent= 5", "Sent=%u", 1, {5}},
      {"Orig= 1:\t2/\n3.\v4,", "Orig=%u:%u/%u.%u,", 4, {1, 2, 3, 4}},
      {"(Toss=\r\f7", "(Toss=%u", 1, {7}},
      {"(Toss=    ", "(Toss=%u", 0, {}},
      {"(Toss=0007", "(Toss=%u", 1, {7}},
  });
}

TEST(ScanFieldsTest, SignIsTakenAndMinusNegatesModulo2To64) {
  check({
      {"(Toss=+7", "(Toss=%u", 1, {7}},
      {"(Toss=-7", "(Toss=%u", 1, {kMax - 6}},
      {"(Toss=-1", "(Toss=%u", 1, {kMax}},
      {"(Toss=-0", "(Toss=%u", 1, {0}},
      {"(Toss= -3)", "(Toss=%u", 1, {kMax - 2}},
      {"(Toss=- 7", "(Toss=%u", 0, {}},
      {"(Toss=+", "(Toss=%u", 0, {}},
      {"(Toss=+-7", "(Toss=%u", 0, {}},
      {"(Toss=--7", "(Toss=%u", 0, {}},
      {"(Toss=-18446744073709551615", "(Toss=%u", 1, {1}},
      {"Orig=-1:2/3.4,", "Orig=%u:%u/%u.%u,", 4, {kMax, 2, 3, 4}},
  });
}

TEST(ScanFieldsTest, TooLargeNumberGivesTheLargestValue) {
  check({
      {"(Toss=18446744073709551615", "(Toss=%u", 1, {kMax}},
      {"(Toss=18446744073709551614", "(Toss=%u", 1, {kMax - 1}},
      {"(Toss=18446744073709551616", "(Toss=%u", 1, {kMax}},
      {"(Toss=99999999999999999999999999)", "(Toss=%u", 1, {kMax}},
      {"(Toss=-18446744073709551616", "(Toss=%u", 1, {kMax}},
      {"(Toss=-99999999999999999999999999", "(Toss=%u", 1, {kMax}},
      // The whole number is consumed: the literal after it still matches.
      {" (99999999999999999999999 bytes), via 1:2/3",
       " (%lu bytes), via %u:%u/%u",
       4,
       {kMax, 1, 2, 3}},
  });
}

TEST(ScanNumberTest, NumbersOfEveryLengthStopAtTheirEndAndAtTheTextsEnd) {
  // Short numbers are read without a test of the end per digit: lengths around four digits,
  // with nothing, one byte and several bytes after them.
  struct Number {
    std::string text;
    bool found;
    uint64_t value;
    size_t pos;  // where reading ends
  };
  const std::vector<Number> numbers = {
      {"7", true, 7, 1},
      {"7)", true, 7, 1},
      {"7)xxxx", true, 7, 1},
      {"42", true, 42, 2},
      {"42)xxx", true, 42, 2},
      {"042)", true, 42, 3},
      {"123)x", true, 123, 3},
      {"1234", true, 1234, 4},
      {"1234)", true, 1234, 4},
      {"1234)xxxx", true, 1234, 4},
      {"12345", true, 12345, 5},
      {"12345)", true, 12345, 5},
      {"123456)xxx", true, 123456, 6},
      {"00000000000000000000000000007)", true, 7, 29},
      {"4294967296)", true, 4294967296, 10},
      {")1234", false, 0, 0},
      {"x1234", false, 0, 0},
      {" 1234)", true, 1234, 5},
      // Four bytes or fewer left: digits to the end, or a byte after them.
      {"0", true, 0, 1},
      {"42)", true, 42, 2},
      {"123)", true, 123, 3},
      {"9)xx", true, 9, 1},
      {"7\xb9", true, 7, 1},
      {"00012", true, 12, 5},
      {"", false, 0, 0},
      {")", false, 0, 0},
      {"\xb7", false, 0, 0},
      {" 12", true, 12, 3},
      {"-12", true, kMax - 11, 3},
      {"+", false, 0, 0},
  };
  for (const Number& n : numbers) {
    SCOPED_TRACE(n.text);
    size_t pos = 0;
    uint64_t value = kUnset;
    EXPECT_EQ(scan_number(n.text, pos, value), n.found);
    EXPECT_EQ(pos, n.pos);
    EXPECT_EQ(value, n.found ? n.value : kUnset);
  }
}

TEST(ScanNumberTest, DigitsPastTheEndOfTheTextAreNotRead) {
  // The text is a prefix of a longer buffer of digits: each length reads only its own.
  const std::string buffer = "=123456789";
  for (size_t size = 2; size <= buffer.size(); ++size) {
    SCOPED_TRACE(size);
    std::string_view text(buffer.data(), size);
    size_t pos = 1;
    uint64_t value = 0;
    ASSERT_TRUE(scan_number(text, pos, value));
    EXPECT_EQ(pos, size);
    EXPECT_EQ(value, std::stoull(buffer.substr(1, size - 1)));
  }
}

// The pattern read at run time and laid out when compiling give the same count and fields.
template <ScanPattern P>
void same_as_run_time(const std::string& text) {
  uint64_t at_run_time[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
  uint64_t compiled[6] = {kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
  ASSERT_EQ(scan_fields<P>(text, compiled), scan_fields(text, P.text, at_run_time))
      << ::testing::PrintToString(text) << " with " << P.text;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(compiled[i], at_run_time[i]) << ::testing::PrintToString(text) << " field " << i;
  }
}

TEST(ScanFieldsTest, PatternKnownWhenCompilingReadsAsTheSamePatternReadAtRunTime) {
  // The patterns the interpreter uses, on texts that match them, break off anywhere, and have
  // blanks, signs, long numbers and other bytes where the pattern wants something else.
  const std::vector<std::string> seeds = {
      "(mem=10026K - main=31A6:08F0)", "2:622/160.0, Dest=2:622/15.0, Type=2+",
      " 2:622/15.53 (1294 bytes)",     " 2:622/13 (1868 bytes)",
      " (1868 bytes), via 2:622/1.5",  " (1868 bytes), via 2:622/1",
      " ( -12 bytes),via\t+3:4/5.6",   "99999999999999999999:1/2.3,",
  };
  const std::string pieces = " \t\n(),.:/%-+0123456789bytesvia=mKl";
  std::mt19937 rng(5);
  std::vector<std::string> texts = {""};
  for (const std::string& seed : seeds) {
    for (size_t cut = 0; cut <= seed.size(); ++cut) texts.push_back(seed.substr(0, cut));
    for (int round = 0; round < 200; ++round) {
      std::string text = seed;
      for (int k = rng() % 3; k >= 0; --k)
        text[rng() % text.size()] = pieces[rng() % pieces.size()];
      texts.push_back(text);
    }
  }
  for (const std::string& text : texts) {
    same_as_run_time<"(mem=%lu)">(text);
    same_as_run_time<"%u:%u/%u.%u,">(text);
    same_as_run_time<" (%lu bytes), via %u:%u/%u.%u">(text);
    same_as_run_time<" (%lu bytes), via %u:%u/%u">(text);
    same_as_run_time<" %u:%u/%u.%u (%lu bytes)">(text);
    same_as_run_time<" %u:%u/%u (%lu bytes)">(text);
  }
}

TEST(ScanFieldsTest, PatternKnownWhenCompilingReadsFieldsAsWorkedOut) {
  uint64_t f[5] = {};
  EXPECT_EQ((scan_fields<" %u:%u/%u.%u (%lu bytes)">(" 2:622/15.53 (1294 bytes)", f)), 5);
  EXPECT_EQ(f[0], 2u);
  EXPECT_EQ(f[1], 622u);
  EXPECT_EQ(f[2], 15u);
  EXPECT_EQ(f[3], 53u);
  EXPECT_EQ(f[4], 1294u);
  EXPECT_EQ((scan_fields<"(mem=%lu)">("(mem= -1K", f)), 1);
  EXPECT_EQ(f[0], kMax);
  EXPECT_EQ((scan_fields<"%u:%u/%u.%u,">("3:x", f)), 1);
  EXPECT_EQ(f[0], 3u);
}

TEST(ScanFieldsTest, PatternKnownWhenCompilingMatchesARunOfLiteralsWholeOrNotAtAll) {
  // "bytes)," and "(mem=" are runs of literal characters: one that differs in any byte, or
  // that the text's end cuts short by one byte, ends the scan with the fields read before it.
  struct Run {
    std::string text;
    int count;
  };
  const std::vector<Run> runs = {
      {" (12 bytes), via 1:2/3", 4},
      {" (12 bytes),via 1:2/3", 4},
      {" (12 bytes),", 1},  // ends right after the run
      {" (12 bytes)", 1},   // one byte short of it
      {" (12 b", 1},
      {" (12 bytes). via 1:2/3", 1},  // its last byte differs
      {" (12 Bytes), via 1:2/3", 1},  // its first byte differs
      {" (12 byt\xe5s), via 1:2/3", 1},
      {" (12 bytes), vi", 1},
      {" (12 bytes), vix 1:2/3", 1},
      {" (12 bytes), via", 1},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(::testing::PrintToString(r.text));
    uint64_t f[4] = {kUnset, kUnset, kUnset, kUnset};
    EXPECT_EQ((scan_fields<" (%lu bytes), via %u:%u/%u">(r.text, f)), r.count);
    EXPECT_EQ(f[0], 12u);
  }
  const std::vector<Run> mem = {
      {"(mem=5)", 1}, {"(mem=5", 1},  {"(mem=", 0},      {"(mem", 0},
      {"(meM=5)", 0}, {"[mem=5)", 0}, {"(m\xe5m=5)", 0}, {"", 0},
  };
  for (const Run& r : mem) {
    SCOPED_TRACE(::testing::PrintToString(r.text));
    uint64_t m = kUnset;
    EXPECT_EQ((scan_fields<"(mem=%lu)">(r.text, &m)), r.count);
    EXPECT_EQ(m, r.count == 1 ? 5u : kUnset);
  }
}

TEST(ScanSpaceTest, OnlyTheSixBlanksOfCFormattedInputAreWhiteSpace) {
  // Every byte value, those at 0x80 and above too: the blanks are tested by a bit of a mask,
  // so bytes 64 or 256 apart from a blank (')', 'I', 0x89, 0xA0) must not pass for one.
  const std::string blanks = " \t\n\v\f\r";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char c = static_cast<char>(b);
    EXPECT_EQ(is_scan_space(c), blanks.find(c) != std::string::npos);
  }
}

TEST(AddressPartTest, NumberIsTakenModulo65536AsSigned16Bit) {
  struct Part {
    uint64_t value;
    int16_t part;
  };
  const std::vector<Part> parts = {
      {0, 0},     {1, 1},     {4096, 4096},  {32767, 32767}, {32768, -32768}, {65535, -1},
      {65536, 0}, {65537, 1}, {70000, 4464}, {kMax, -1},     {kMax - 4, -5},  {4295032832, 0},
  };
  for (const Part& p : parts) {
    SCOPED_TRACE(p.value);
    EXPECT_EQ(address_part(p.value), p.part);
  }
}

}  // namespace
}  // namespace logsum
