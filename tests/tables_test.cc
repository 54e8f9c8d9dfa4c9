#include "interpret/tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "interpret/hash_index.h"
#include "interpret/tables_internal.h"

namespace logsum {
namespace {

constexpr uint64_t kUnsetMin = UINT64_MAX;

class TablesTest : public ::testing::Test {
 protected:
  Tables t;

  uint32_t node(int zone, int net, int node_no, int point) {
    return find_node(t, Address{static_cast<int16_t>(zone), static_cast<int16_t>(net),
                                static_cast<int16_t>(node_no), static_cast<int16_t>(point)});
  }
  uint32_t area(std::string_view text) { return find_area(t, text); }
  void expect_area(uint32_t i, uint64_t max, uint64_t min, uint64_t today) {
    SCOPED_TRACE(t.Areas[i].AreaName);
    EXPECT_EQ(t.Areas[i].MaxPerDay, max);
    EXPECT_EQ(t.Areas[i].MinPerDay, min);
    EXPECT_EQ(t.Areas[i].Today, today);
  }
};

TEST_F(TablesTest, LookupOnEmptyTableAppendsEntryZero) {
  EXPECT_EQ(node(1, 2, 3, 4), 0u);
  EXPECT_EQ(find_day(t, "10 Jan 12:00:00 SQSH", 1000), 0u);
  EXPECT_EQ(area("LOCAL.CHAT (Toss=3)"), 0u);
  ASSERT_EQ(t.Nodes.size(), 1u);
  ASSERT_EQ(t.Days.size(), 1u);
  ASSERT_EQ(t.Areas.size(), 1u);

  const NodeEntry& n = t.Nodes[0];
  EXPECT_EQ(n.Zone, 1);
  EXPECT_EQ(n.Net, 2);
  EXPECT_EQ(n.Node, 3);
  EXPECT_EQ(n.Point, 4);
  EXPECT_EQ(n.Pkts + n.TossSecs + n.MsgsIn + n.Dupes + n.BytesOut, 0u);
  EXPECT_FALSE(n.LastPktProcessor.has_value());
  EXPECT_FALSE(n.LastPktType.has_value());
  EXPECT_FALSE(n.OutArchiver.has_value());

  const DayEntry& d = t.Days[0];
  EXPECT_STREQ(d.Date, "10 Jan");
  EXPECT_EQ(d.FirstTime, 1000);
  EXPECT_EQ(d.Pkts + d.TossSecs + d.MsgsIn + d.MsgsOut + d.Dupes, 0u);

  const AreaEntry& a = t.Areas[0];
  EXPECT_EQ(a.AreaName, "LOCAL.CHAT");
  EXPECT_EQ(a.MsgsIn + a.MsgsOut + a.Dupes + a.MaxPerDay + a.Today, 0u);
  EXPECT_EQ(a.MinPerDay, kUnsetMin);
}

TEST_F(TablesTest, ZoneAbove4096CountsAsZero) {
  EXPECT_EQ(node(4097, 2, 3, 0), 0u);
  EXPECT_EQ(t.Nodes[0].Zone, 0);
  EXPECT_EQ(node(5000, 2, 3, 0), 0u);
  EXPECT_EQ(node(0, 2, 3, 0), 0u);
  EXPECT_EQ(node(32767, 2, 3, 0), 0u);
  // 4096 itself is kept.
  EXPECT_EQ(node(4096, 2, 3, 0), 1u);
  EXPECT_EQ(t.Nodes[1].Zone, 4096);
  // A negative zone is not above 4096 and is kept.
  EXPECT_EQ(node(-1, 2, 3, 0), 2u);
  EXPECT_EQ(t.Nodes[2].Zone, -1);
  EXPECT_EQ(node(-32768, 2, 3, 0), 3u);
  EXPECT_EQ(t.Nodes[3].Zone, -32768);
  EXPECT_EQ(t.Nodes.size(), 4u);
}

TEST_F(TablesTest, NodesDifferingInAnyPartAreSeparate) {
  EXPECT_EQ(node(1, 2, 3, 4), 0u);
  EXPECT_EQ(node(1, 2, 3, 0), 1u);
  EXPECT_EQ(node(1, 2, 4, 4), 2u);
  EXPECT_EQ(node(1, 3, 3, 4), 3u);
  EXPECT_EQ(node(2, 2, 3, 4), 4u);
  EXPECT_EQ(node(1, 2, 3, -4), 5u);
  EXPECT_EQ(node(0, 0, 0, 0), 6u);
  EXPECT_EQ(node(1, 2, 3, 4), 0u);
  EXPECT_EQ(node(1, 2, 3, -4), 5u);
  EXPECT_EQ(node(0, 0, 0, 0), 6u);
  EXPECT_EQ(t.Nodes.size(), 7u);
}

TEST_F(TablesTest, ManyAddressesAskedForAgainInAnotherOrderFindTheirOwnEntries) {
  // More addresses than the lookups remember, so that they share slots: each still finds the
  // entry made for it, and a zone above 4096 is zone 0 however often it is asked for.
  constexpr int kCount = 10000;
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(node(1 + i % 7, i / 7, i % 300, i % 3), i);
  for (int i = kCount - 1; i >= 0; --i) ASSERT_EQ(node(1 + i % 7, i / 7, i % 300, i % 3), i);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(node(5000, 1, 2, 3), static_cast<uint32_t>(kCount));
    EXPECT_EQ(node(0, 1, 2, 3), static_cast<uint32_t>(kCount));
  }
  EXPECT_EQ(t.Nodes.size(), static_cast<size_t>(kCount) + 1);
}

TEST_F(TablesTest, DayKeyIsSixCharactersCaseInsensitiveAndKeepsFirstTime) {
  EXPECT_EQ(find_day(t, "10 Jan 12:00:00 SQSH Begin", 100), 0u);
  EXPECT_EQ(find_day(t, "10 JAN 13:00:00 SQSH Begin", 200), 0u);
  EXPECT_EQ(find_day(t, "10 jan", 300), 0u);
  EXPECT_STREQ(t.Days[0].Date, "10 Jan");
  EXPECT_EQ(t.Days[0].FirstTime, 100);
  EXPECT_EQ(find_day(t, "11 Jan 12:00:00", 400), 1u);
  EXPECT_EQ(find_day(t, " 1 Jan 12:00:00", 500), 2u);
  EXPECT_EQ(find_day(t, "01 Jan 12:00:00", 600), 3u);
  // A shorter text is the whole key.
  EXPECT_EQ(find_day(t, "10 Ja", 700), 4u);
  EXPECT_EQ(find_day(t, "10 JA", 800), 4u);
  EXPECT_EQ(find_day(t, "", 900), 5u);
  EXPECT_STREQ(t.Days[5].Date, "");
  EXPECT_EQ(t.Days[5].FirstTime, 900);
  EXPECT_EQ(t.Days.size(), 6u);
}

TEST_F(TablesTest, DayAskedForAgainFindsItsOwnEntryWhateverWasAskedBefore) {
  // Runs of one day, spellings that fold alike, a shorter label and back: each text finds the
  // entry of its label, never merely the day asked for last.
  const std::vector<std::pair<std::string, uint32_t>> asks = {
      {"10 Jan 12:00:00", 0}, {"10 Jan 12:00:01", 0}, {"10 JAN", 0}, {"11 Jan", 1},
      {"10 jan", 0},          {"11 Jan", 1},          {"11 Ja", 2},  {"11 Jan", 1},
      {"11 Ja", 2},           {"11 JA", 2},           {"10 Jan", 0}, {"", 3},
      {"10 Jan", 0},
  };
  for (const auto& [text, day] : asks) EXPECT_EQ(find_day(t, text, 1), day) << text;
  EXPECT_EQ(t.Days.size(), 4u);
}

TEST_F(TablesTest, DayKeyFoldsOnlyAsciiLettersAndKeepsHighBytes) {
  EXPECT_EQ(find_day(t, "3\x80 JAN", 1), 0u);
  EXPECT_EQ(find_day(t, "3\x80 jan", 2), 0u);
  EXPECT_STREQ(t.Days[0].Date, "3\x80 JAN");
  // 0xC4 and 0xE4 (Latin-1 capital and small a-umlaut) are different bytes.
  EXPECT_EQ(find_day(t, "\xC4\xC4 Jan", 3), 1u);
  EXPECT_EQ(find_day(t, "\xE4\xE4 Jan", 4), 2u);
  // '[' is not a folded letter.
  EXPECT_EQ(find_day(t, "[[ Jan", 5), 3u);
  EXPECT_EQ(find_day(t, "{{ Jan", 6), 4u);
  EXPECT_EQ(t.Days.size(), 5u);
}

TEST_F(TablesTest, AreaKeyEndsAtFirstSpaceOrParenthesis) {
  struct Case {
    std::string text;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"LOCAL.CHAT      (Toss=3)", "LOCAL.CHAT"},
      {"LOCAL.CHAT(Toss=3)", "LOCAL.CHAT"},
      {"OTHER", "OTHER"},
      {"A(B C", "A"},
      {"B C(D", "B"},
      {"TAB\tAREA (Toss=1)", "TAB\tAREA"},  // a tab is not a space
      {"(Toss=3)", ""},
      {" LOCAL.CHAT", ""},
      // Bytes one bit away from a blank or a '(' belong to the name, in either word of it.
      {"A\bB)C!D\xA0\xA8\x08(Toss=1)", "A\bB)C!D\xA0\xA8\x08"},
      {"ABCDEFGHIJ)!(Toss=0005)", "ABCDEFGHIJ)!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    uint32_t i = area(c.text);
    EXPECT_EQ(t.Areas[i].AreaName, c.key);
  }
  // The two LOCAL.CHAT texts name one area, and so do the two with the empty key.
  EXPECT_EQ(t.Areas.size(), 8u);
}

TEST_F(TablesTest, AreaLookupIgnoresCaseAndKeepsFirstSpelling) {
  EXPECT_EQ(area("LOCAL.CHAT (Toss=3)"), 0u);
  EXPECT_EQ(area("local.chat"), 0u);
  EXPECT_EQ(area("Local.Chat(Toss=1)"), 0u);
  EXPECT_EQ(t.Areas[0].AreaName, "LOCAL.CHAT");
  EXPECT_EQ(area("LOCAL.CHATS"), 1u);
  EXPECT_EQ(area("LOCAL.CHA"), 2u);
  // Only A-Z fold: '@' and '`' (one below 'A' and 'a') and Latin-1 letters stay apart.
  EXPECT_EQ(area("@X"), 3u);
  EXPECT_EQ(area("`X"), 4u);
  EXPECT_EQ(area("\xC4RGER"), 5u);
  EXPECT_EQ(area("\xE4rger"), 6u);
  EXPECT_EQ(area("\xC4rger"), 5u);
  EXPECT_EQ(t.Areas.size(), 7u);
}

TEST_F(TablesTest, AreaNamesDifferingInTheirLastByteStayApartWhateverFollowsThem) {
  // Names of 1 to 17 bytes, written as in a toss line (the count after them) and alone, asked
  // for twice, so that the second lookups meet the spellings of the first.
  uint32_t next = 0;
  for (size_t length = 1; length <= 17; ++length) {
    SCOPED_TRACE(length);
    std::string a(length, 'N'), b = a;
    b.back() = 'M';
    const uint32_t first = next;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(area(a + "          (Toss=0005)"), first);
      EXPECT_EQ(area(b + "          (Toss=0005)"), first + 1);
      EXPECT_EQ(area(a), first);
      EXPECT_EQ(area(b), first + 1);
    }
    next += 2;
  }
  EXPECT_EQ(t.Areas.size(), next);
}

TEST_F(TablesTest, LongAreaNamesMetAgainFindTheirAreaWhicheverByteTellsThemApart) {
  // Names of 16 to 33 bytes (17 to 32 are remembered by their spelling), each with names that
  // differ from it in one byte: its first, one in each word and its last. Every name is asked
  // for in three spellings, as in a toss line, alone and in lower case, and twice over.
  uint32_t next = 0;
  for (size_t length = 16; length <= 33; ++length) {
    SCOPED_TRACE(length);
    std::string base(length, 'A');
    for (size_t i = 0; i < length; ++i) base[i] = static_cast<char>('A' + (i * 7 + length) % 26);
    std::vector<std::string> names = {base};
    for (size_t at : std::set<size_t>{0, 8, 15, 16, 24, length - 1}) {
      if (at >= length) continue;
      std::string other = base;
      other[at] = at % 2 == 0 ? '_' : '\xC4';
      names.push_back(other);
    }
    const uint32_t first = next;
    for (int round = 0; round < 2; ++round) {
      for (size_t k = 0; k < names.size(); ++k) {
        SCOPED_TRACE(names[k]);
        std::string lower = names[k];
        for (char& c : lower) {
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        EXPECT_EQ(area(names[k] + "   (Toss=0005)"), first + k);
        EXPECT_EQ(area(names[k]), first + k);
        EXPECT_EQ(area(lower + "(Toss=1)"), first + k);
      }
    }
    next += static_cast<uint32_t>(names.size());
  }
  EXPECT_EQ(t.Areas.size(), next);
}

TEST_F(TablesTest, ManyLongAreaNamesAskedForInTurnEachKeepTheirArea) {
  // More names of 17 to 32 bytes than the spellings have room for: names that share a place
  // take it from each other, and each lookup still finds its own area.
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "COMP.LANG.AREA.%0*d", 2 + i % 16, i);
    names.push_back(buffer);
  }
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < names.size(); ++i) {
      ASSERT_EQ(area(names[i] + " (Toss=1)"), i) << names[i];
    }
  }
  EXPECT_EQ(t.Areas.size(), names.size());
}

TEST_F(TablesTest, EmptyAreaKeyIsAnOrdinaryArea) {
  EXPECT_EQ(area(""), 0u);
  EXPECT_EQ(area("(Toss=1)"), 0u);
  EXPECT_EQ(area(" X"), 0u);
  EXPECT_EQ(t.Areas[0].AreaName, "");
  EXPECT_EQ(area("X"), 1u);
  EXPECT_EQ(t.Areas.size(), 2u);
}

TEST_F(TablesTest, VeryLongAreaKeyIsKeptWhole) {
  std::string name(300, 'q');
  name[0] = 'Q';
  EXPECT_EQ(area(name + " (Toss=1)"), 0u);
  EXPECT_EQ(t.Areas[0].AreaName, name);
  std::string lower(300, 'q');
  EXPECT_EQ(area(lower), 0u);
  // Keys that agree in their first 63 or 64 characters are still different.
  std::string other = name;
  other[250] = 'r';
  EXPECT_EQ(area(other), 1u);
  EXPECT_EQ(area(name.substr(0, 63)), 2u);
  EXPECT_EQ(area(name.substr(0, 64)), 3u);
  EXPECT_EQ(t.Areas[1].AreaName, other);
  EXPECT_EQ(t.Areas.size(), 4u);
}

TEST_F(TablesTest, NamesDifferingOnlyInTheirLastByteOrATrailingNulStayApart) {
  // Around the sizes where a name fills one or two words of eight bytes.
  for (size_t size = 1; size <= 18; ++size) {
    SCOPED_TRACE(size);
    std::string a(size, 'n');
    std::string b = a;
    b.back() = 'm';
    std::string with_nul = a + std::string(1, '\0');
    uint32_t ia = area(a), ib = area(b), in = area(with_nul);
    EXPECT_NE(ia, ib);
    EXPECT_NE(ia, in);
    EXPECT_NE(ib, in);
    // Looked up again, in another spelling and in the first, each names its own area.
    for (int round = 0; round < 2; ++round) {
      std::string upper_a(size, 'N');
      EXPECT_EQ(area(upper_a + " (Toss=1)"), ia);
      EXPECT_EQ(area(b), ib);
      EXPECT_EQ(area(with_nul), in);
      EXPECT_EQ(area(a), ia);
    }
  }
  EXPECT_EQ(t.Areas.size(), 3u * 18);
}

TEST_F(TablesTest, ManyAreasAreAllFoundAgainAtTheirIndex) {
  constexpr uint32_t kCount = 100000;
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(area("Area." + std::to_string(i) + " (Toss=1)"), i);
  }
  for (uint32_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(area("AREA." + std::to_string(i)), i);
  }
  EXPECT_EQ(t.Areas.size(), kCount);
  EXPECT_EQ(t.Areas[12345].AreaName, "Area.12345");
}

TEST_F(TablesTest, LargeAreaTableStopsMovingOnceItIsMapped) {
  // 20,000 entries are past the heap's share; from there on the table has room reserved,
  // and growing to 120,000 neither moves nor copies it.
  for (uint32_t i = 0; i < 20000; ++i) area("Grow." + std::to_string(i));
  const AreaEntry* first = &t.Areas[0];
  for (uint32_t i = 20000; i < 120000; ++i) area("Grow." + std::to_string(i));
  EXPECT_EQ(&t.Areas[0], first);
  EXPECT_EQ(t.Areas[119999].AreaName, "Grow.119999");
}

TEST_F(TablesTest, ManyNodesAndDaysAreAllFoundAgainAtTheirIndex) {
  uint32_t expected = 0;
  for (int net = -150; net < 150; ++net) {
    for (int n = 0; n < 300; ++n) ASSERT_EQ(node(net & 7, net, n, n % 3), expected++);
  }
  expected = 0;
  for (int net = -150; net < 150; ++net) {
    for (int n = 0; n < 300; ++n) ASSERT_EQ(node(net & 7, net, n, n % 3), expected++);
  }
  EXPECT_EQ(t.Nodes.size(), 90000u);

  for (uint32_t i = 0; i < 20000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%06u", i);
    ASSERT_EQ(find_day(t, key, i + 1), i);
  }
  for (uint32_t i = 0; i < 20000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "%06u", i);
    ASSERT_EQ(find_day(t, std::string(key) + " later text", 0), i);
    ASSERT_EQ(t.Days[i].FirstTime, i + 1);
  }
}

TEST_F(TablesTest, RollDayOnTheSameDayChangesNothing) {
  roll_day(t, 5);
  uint32_t a = area("A");
  add_today(t, a, 4);
  roll_day(t, 5);
  expect_area(a, 0, kUnsetMin, 4);
  EXPECT_EQ(t.LastMday, 5);
  roll_day(t, 6);
  expect_area(a, 4, 4, 0);
  EXPECT_EQ(t.LastMday, 6);
}

TEST_F(TablesTest, RollDayWithoutAreasOnlySetsTheDay) {
  EXPECT_EQ(t.LastMday, 0);
  roll_day(t, kFinalDay);
  EXPECT_EQ(t.LastMday, kFinalDay);
  EXPECT_TRUE(t.Areas.empty());
}

TEST_F(TablesTest, AreaWithNothingTossedOnADayGetsMinimumZero) {
  uint32_t a = area("A");
  roll_day(t, 3);
  expect_area(a, 0, 0, 0);
  // Zero tossed counts as nothing tossed.
  uint32_t b = area("B");
  add_today(t, b, 0);
  roll_day(t, 4);
  expect_area(b, 0, 0, 0);
}

TEST_F(TablesTest, AreaFirstSeenOnTheLastDayHasMaximumAndMinimumOfThatDay) {
  roll_day(t, 7);
  uint32_t a = area("LATE");
  add_today(t, a, 3);
  add_today(t, a, 4);
  roll_day(t, kFinalDay);
  expect_area(a, 7, 7, 0);
}

TEST_F(TablesTest, SeveralDaysFoldLikeEveryAreaWereVisitedAtEachRollOver) {
  // Hand-worked: each roll-over takes every area's Today into its MaxPerDay and MinPerDay.
  roll_day(t, 1);
  uint32_t a = area("A");
  uint32_t b = area("B");
  add_today(t, a, 5);  // day 1: A 5, B nothing
  roll_day(t, 2);
  expect_area(a, 5, 5, 0);
  expect_area(b, 0, 0, 0);

  add_today(t, a, 3);  // day 2: A 3+4, C 2 (new), B nothing
  add_today(t, a, 4);
  uint32_t c = area("C");
  add_today(t, c, 2);
  roll_day(t, 2);  // same day: nothing
  expect_area(a, 5, 5, 7);
  expect_area(c, 0, kUnsetMin, 2);
  roll_day(t, 3);
  expect_area(a, 7, 5, 0);
  expect_area(b, 0, 0, 0);
  expect_area(c, 2, 2, 0);

  add_today(t, c, 6);  // day 3: C 6, D created with 0, A and B nothing
  uint32_t d = area("D");
  add_today(t, d, 0);
  roll_day(t, 4);
  expect_area(a, 7, 0, 0);
  expect_area(b, 0, 0, 0);
  expect_area(c, 6, 2, 0);
  expect_area(d, 0, 0, 0);

  add_today(t, a, 9);  // day 4: A 9, B 1, E 8 (new); C and D nothing
  add_today(t, b, 1);
  uint32_t e = area("E");
  add_today(t, e, 8);
  roll_day(t, -48);  // a negative key is a day like any other
  expect_area(a, 9, 0, 0);
  expect_area(b, 1, 0, 0);
  expect_area(c, 6, 0, 0);
  expect_area(d, 0, 0, 0);
  expect_area(e, 8, 8, 0);

  add_today(t, e, 10);  // day 5: E 10, F 1 (new) and F again 2
  uint32_t f = area("F");
  add_today(t, f, 1);
  add_today(t, f, 2);
  roll_day(t, kFinalDay);
  expect_area(a, 9, 0, 0);
  expect_area(b, 1, 0, 0);
  expect_area(c, 6, 0, 0);
  expect_area(d, 0, 0, 0);
  expect_area(e, 10, 8, 0);
  expect_area(f, 3, 3, 0);
}

TEST_F(TablesTest, AreaTossedEveryDayNeverGetsMinimumZero) {
  const uint64_t counts[] = {4, 9, 2, 6};
  int day = 10;
  roll_day(t, day);
  uint32_t a = area("A");
  uint32_t b = area("B");
  for (uint64_t n : counts) {
    roll_day(t, day++);  // the first call repeats day 10 and changes nothing
    add_today(t, a, n);
    add_today(t, b, 1);
  }
  roll_day(t, kFinalDay);
  expect_area(a, 9, 2, 0);
  expect_area(b, 1, 1, 0);
}

TEST_F(TablesTest, TodaySaturatesAtTheLargestCount) {
  uint32_t a = area("A");
  add_today(t, a, UINT64_MAX - 1);
  add_today(t, a, 5);
  EXPECT_EQ(t.Areas[a].Today, UINT64_MAX);
  roll_day(t, 9);
  expect_area(a, UINT64_MAX, UINT64_MAX, 0);
}

TEST(CompareFoldedTest, ComparesBytesWithCapitalsTakenAsSmallLetters) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const std::vector<Case> cases = {
      {"abc", "ABC", 0},     {"A_B", "AB", -1}, {"alpha", "BETA", -1}, {"ab", "abc", -1},
      {"ABC", "ab", 1},      {"", "", 0},       {"", "a", -1},         {"Z", "a", 1},
      {"[", "a", -1},        {"[", "A", -1},    {"\xE4", "z", 1},      {"\xC4", "\xE4", -1},
      {"x\x80", "X\x7f", 1},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.a)) + " vs " +
                 ::testing::PrintToString(std::string(c.b)));
    EXPECT_EQ(sign(compare_folded(c.a, c.b)), c.sign);
    EXPECT_EQ(sign(compare_folded(c.b, c.a)), -c.sign);
  }
}

// The tables hash an area's name as SipHash-1-3 of its lower-case form, and an address as
// SipHash-1-3 of its eight bytes (zone, net, node, point from the high end; little-endian).
// Expected values: CPython's hashes of those bytes with PYTHONHASHSEED=1, whose key this is.
TEST(TablesHashTest, AreaAndAddressHashesAreSipHashWithTheTablesKey) {
  const HashKey key{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL};
  EXPECT_EQ(area_hash(key, "LOCAL.Chat (Toss=3)"), 0x8ee5a16237e8e2acULL);
  EXPECT_EQ(area_hash(key, "local.chat"), 0x8ee5a16237e8e2acULL);
  EXPECT_EQ(area_hash(key, "a"), 0xd6300bc9f7cc0e73ULL);
  EXPECT_EQ(area_hash(key, "ABCDEFGH"), 0xfd3011ff3947e7f4ULL);
  EXPECT_EQ(area_hash(key, "abcdefghijklmnopq"), 0x654fe4149055335aULL);
  EXPECT_EQ(node_hash(key, Address{2, 1892, 7, 3}), 0xad41113c108d44c5ULL);
  EXPECT_EQ(node_hash(key, Address{5000, 1892, 7, 3}), node_hash(key, Address{0, 1892, 7, 3}));
  const HashKey other{1, 2};
  EXPECT_NE(area_hash(other, "local.chat"), area_hash(key, "local.chat"));
  EXPECT_NE(node_hash(other, Address{2, 1892, 7, 3}), node_hash(key, Address{2, 1892, 7, 3}));
}

// The slot where a lookup of `hash` starts in an index of up to 2^bits slots.
uint64_t home(uint64_t hash, int bits) {
  return (hash >> 32) & ((uint64_t{1} << bits) - 1);
}

// Area tags and addresses come in mail from other systems. Chosen to share a slot under a
// known key, a thousand of them pile up there (about n*n/2 probes); under the key that the
// tables really have, they spread like any others. Every one is still found again.
TEST(TablesHashTest, TagsAndAddressesCraftedForAKnownKeyDoNotCrowdAnother) {
  constexpr size_t kCount = 1000;
  constexpr int kBits = 11;  // the index of a thousand entries has 2048 slots
  const HashKey known{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  std::vector<std::string> tags;
  for (uint64_t n = 0; tags.size() < kCount; ++n) {
    std::string tag = "AREA." + std::to_string(n);
    if (home(area_hash(known, tag), kBits) == 0) tags.push_back(tag);
  }
  std::vector<Address> addresses;
  for (uint32_t n = 0; addresses.size() < kCount; ++n) {
    Address a{1, static_cast<int16_t>(n >> 15), static_cast<int16_t>(n & 0x7fff), 0};
    if (home(node_hash(known, a), kBits) == 0) addresses.push_back(a);
  }
  struct Run {
    const char* name;
    HashKey key;
    bool crowded;
  };
  for (const Run& run :
       {Run{"the key they were chosen for", known, true},
        Run{"this run's key", run_hash_key(), false}, Run{"another key", HashKey{1, 2}, false}}) {
    SCOPED_TRACE(run.name);
    Tables t;
    t.hash_key = run.key;
    for (uint32_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(find_area(t, tags[i]), i);
      ASSERT_EQ(find_node(t, addresses[i]), i);
    }
    for (uint32_t i = 0; i < kCount; ++i) {
      ASSERT_EQ(find_area(t, tags[i] + " (Toss=1)"), i);
      ASSERT_EQ(find_node(t, addresses[i]), i);
    }
    if (run.crowded) {
      EXPECT_EQ(t.area_index.displacement(), kCount * (kCount - 1) / 2);
      EXPECT_EQ(t.node_index.displacement(), kCount * (kCount - 1) / 2);
    } else {
      // Spread at a load of a half, a lookup probes about half a slot past its first.
      EXPECT_LT(t.area_index.displacement(), 2 * kCount);
      EXPECT_LT(t.node_index.displacement(), 2 * kCount);
    }
  }
}

TEST(HashIndexTest, FindsEveryPositionFiledUnderCollidingHashes) {
  HashIndex index;
  std::vector<uint64_t> keys;
  // Many positions under a handful of hashes, so that the probe chains are long.
  for (uint32_t i = 0; i < 5000; ++i) {
    keys.push_back(i);
    index.insert(i % 7, i);
  }
  for (uint32_t i = 0; i < 5000; ++i) {
    EXPECT_EQ(index.find(i % 7, [&](uint32_t p) { return keys[p] == i; }), i);
  }
  EXPECT_EQ(index.find(3, [](uint32_t) { return false; }), HashIndex::kNone);
  // A hash whose high half differs from every filed one finds nothing whatever the predicate.
  EXPECT_EQ(index.find(uint64_t{8} << 32, [](uint32_t) { return true; }), HashIndex::kNone);
  HashIndex empty;
  EXPECT_EQ(empty.find(0, [](uint32_t) { return true; }), HashIndex::kNone);
}

}  // namespace
}  // namespace logsum
