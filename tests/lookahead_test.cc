// The look-ahead reads the tables ahead of the interpreter; what it works out must match what
// the tables do.
#include "interpret/lookahead.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/interpret.h"
#include "interpret/state.h"
#include "testing/line_interpreter.h"

namespace logsum {
namespace {

const std::string kBeginLine = "Begin, Squish/2 v1.11 (mem=512K - main=26ED:10B0)";

// The key worked out ahead of a line is only a hint, but a wrong one would make every hint
// miss: it must be the hash under which the tables file the area or address the line names.
TEST(LookaheadTest, KeyOfALineIsWhereTheTablesFileWhatItNames) {
  struct Case {
    const char* line;
    const char* area;  // the area the line names, or
    Address node;      // the address, when `area` is null
  };
  const Case cases[] = {
      {": 20 Jan 10:00:00 SQSH    LOCAL.Chat     (Toss=0003)\r\n", "LOCAL.Chat", {}},
      {": 20 Jan 10:00:00 SQSH    UNIX           (Sent=0002  Dupe=0001)", "UNIX", {}},
      {": 20 Jan 10:00:00 SQSH    FIDOGAMES99    (Dupe=0004)\n", "FIDOGAMES99", {}},
      {"- 20 Jan 10:00:00 SQSH  Orig=2:1892/7.3, Dest=2:1819/97.0, Type=2+",
       nullptr,
       {2, 1892, 7, 3}},
      {"- 20 Jan 10:00:00 SQSH  Orig=5000:1/2.0, Dest=2:1819/97.0", nullptr, {0, 1, 2, 0}},
      {"  20 Jan 10:00:00 SQSH ZIPing mail for 2:1819/58 (6665 bytes)\r\n",
       nullptr,
       {2, 1819, 58, 0}},
      {"  20 Jan 10:00:00 SQSH ZIPing mail for 6:3121/382 (1787 bytes), via 2:1892/0",
       nullptr,
       {2, 1892, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    State state;
    testing::LineInterpreter(state).interpret_line(c.line);
    std::string_view line = cut_line_end(c.line);
    uint64_t key = Lookahead::key_of(c.line, recognize_at(line));
    if (c.area != nullptr) {
      // Found by probing from the key's slot: another entry may hold that slot.
      uint32_t filed = state.tables.area_index.find(
          key, [&](uint32_t i) { return state.tables.Areas[i].AreaName == c.area; });
      ASSERT_LT(filed, state.tables.Areas.size());
    } else {
      uint32_t filed = state.tables.node_index.find(key, [&](uint32_t i) {
        const NodeEntry& n = state.tables.Nodes[i];
        return n.Zone == c.node.zone && n.Net == c.node.net && n.Node == c.node.node &&
               n.Point == c.node.point;
      });
      ASSERT_LT(filed, state.tables.Nodes.size());
    }
  }
  EXPECT_EQ(Lookahead::key_of("+ 20 Jan 10:00:00 SQSH " + kBeginLine,
                              recognize_at("+ 20 Jan 10:00:00 SQSH " + kBeginLine)),
            0u)
      << "a line that looks nothing up has no key";
  // The line source works out keys only for the kinds that has_key() names: every kind above
  // must be among them, and every other kind must have no key whatever its line holds.
  for (const Case& c : cases) EXPECT_TRUE(Lookahead::has_key(recognize(c.line))) << c.line;
  for (int kind = 0; kind < kLineKinds; ++kind) {
    if (Lookahead::has_key(kind)) continue;
    EXPECT_EQ(Lookahead::key_of(cases[0].line, {static_cast<LineKind>(kind), 26}), 0u) << kind;
  }
  EXPECT_FALSE(Lookahead::has_key(kLineKinds));
  EXPECT_FALSE(Lookahead::has_key(0xff)) << "a piece that is no tosser line";
}

// The interpreter takes an area line's key as the hash of the area it names instead of hashing
// the name again: with or without the key, each name must come to the same entry, and the key
// must be ignored by tables hashed with another key.
TEST(LookaheadTest, AreaFoundWithTheKeyOfItsLineIsTheOneFoundWithout) {
  const std::string names[] = {
      "UNIX",                                  // short
      "Unix",                                  // the same area in another spelling
      "FIDONET.SYSOPS.OF.THE.WORLD",           // 17 to 32 bytes
      "AN.AREA.NAME.OF.MORE.THAN.32.BYTES.X",  // longer
      "LOCAL.Chat",
      "unix",
      "fidonet.sysops.of.the.world",
  };
  State with_keys, without, other_key;
  other_key.tables.hash_key = {1, 2};
  for (int round = 0; round < 2; ++round) {  // the second round finds what the first added
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      std::string line = ": 20 Jan 10:00:00 SQSH    " + name + "     (Toss=0003)\r\n";
      uint64_t key = Lookahead::key_of(line, recognize_at(cut_line_end(line)));
      ASSERT_NE(key, 0u);
      std::string_view text = cut_line_end(line).substr(26);
      uint32_t a = find_area(with_keys.tables, text, key);
      uint32_t b = find_area(without.tables, text);
      uint32_t c = find_area(other_key.tables, text, key);
      EXPECT_EQ(a, b);
      EXPECT_EQ(c, b);
      EXPECT_EQ(find_area(with_keys.tables, text), a) << "filed under another hash";
      EXPECT_EQ(find_area(other_key.tables, text), c) << "filed under the run's hash";
    }
  }
  EXPECT_EQ(with_keys.tables.Areas.size(), 4u);
  EXPECT_EQ(other_key.tables.Areas.size(), 4u);
}

// The reading side keeps the hashes of the names it met: a name met again, or another one in
// the same slot, or one the cache does not take (longer than 16 bytes, at the end of a short
// line), must get the key it would get without the cache.
TEST(LookaheadTest, AreaKeysRememberedGiveTheKeysWorkedOutAfresh) {
  auto areas = std::make_unique<AreaKeys>();
  std::vector<std::string> lines;
  for (int n = 0; n < 20000; ++n) {  // more names than the cache has slots
    lines.push_back(": 20 Jan 10:00:00 SQSH    AREA." + std::to_string(n % 12000) +
                    "     (Toss=0003)\r\n");
  }
  lines.push_back(": 20 Jan 10:00:00 SQSH    A.NAME.LONGER.THAN.16 (Toss=1)");
  lines.push_back(": 20 Jan 10:00:00 SQSH    Area.4 (Toss=1)\n");  // another spelling
  lines.push_back(": 20 Jan 10:00:00 SQSH    SHORT (Sent=1)");     // fewer than 16 bytes left
  lines.push_back(": 20 Jan 10:00:00 SQSH    AREA.4");
  for (int round = 0; round < 2; ++round) {
    for (const std::string& line : lines) {
      const Recognition r = recognize_at(cut_line_end(line));
      ASSERT_EQ(Lookahead::key_of(line, r, areas.get()), Lookahead::key_of(line, r)) << line;
    }
  }
}

}  // namespace
}  // namespace logsum
