#include "interpret/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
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
