// The statistics tables: one entry per network address, per calendar day and per echomail
// area, each found or appended by its key, plus the per-area busiest/quietest day figures.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "interpret/counter.h"
#include "interpret/hash_index.h"
#include "interpret/table_memory.h"

namespace logsum {

struct NodeEntry {
  int16_t Zone = 0;
  int16_t Net = 0;
  int16_t Node = 0;
  int16_t Point = 0;
  uint64_t Pkts = 0;
  uint64_t TossSecs = 0;
  uint64_t MsgsIn = 0;
  uint64_t Dupes = 0;
  uint64_t BytesOut = 0;
  std::optional<std::string> LastPktProcessor;  // absent until a typed packet arrives
  std::optional<std::string> LastPktType;
  std::optional<std::string> OutArchiver;  // absent until outbound mail is packed
};

struct DayEntry {
  char Date[7] = {};  // day label as the log writes it, "10 Jan"
  time_t FirstTime = 0;
  uint64_t Pkts = 0;
  uint64_t TossSecs = 0;
  uint64_t MsgsIn = 0;
  uint64_t MsgsOut = 0;
  uint64_t Dupes = 0;
};

struct AreaEntry {
  std::string AreaName;  // the tag as first seen
  uint64_t MsgsIn = 0;
  uint64_t MsgsOut = 0;
  uint64_t Dupes = 0;
  uint64_t MaxPerDay = 0;
  uint64_t MinPerDay = UINT64_MAX;
  uint64_t Today = 0;  // tossed since the last roll-over; use add_today() to change it
};

// The address key of the tables (parts as signed 16-bit numbers).
struct Address {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
};

// Day key that no line can give: the final roll-over after the last line always folds.
constexpr int kFinalDay = 99 * 1000;

// The three tables. Entries are addressed by index: a table may move when it grows.
// Appending when memory runs out throws TableMemoryError naming the table (or "AreaName").
// The tables keep their entries in the order first seen, whatever the key of their hashes.
struct Tables {
  // The key of the indexes' hashes, to be changed (for a test) before the first lookup if at
  // all. The keys that the reading thread works out ahead are hashed with run_hash_key():
  // reading ahead does not help tables with another.
  HashKey hash_key = run_hash_key();
  TableVector<NodeEntry> Nodes;
  TableVector<DayEntry> Days;
  TableVector<AreaEntry> Areas;
  int LastMday = 0;  // day key of the day whose tosses the Today counters hold
  // The day find_day found last, when its label is six bytes long: lines of a day come
  // together, and one comparison then settles most lookups. Checked before use (the report
  // sorts the days).
  uint32_t last_day = UINT32_MAX;

  HashIndex node_index;
  HashIndex day_index;
  HashIndex area_index;
  // Roll-over bookkeeping, so that a roll-over costs the areas that changed, not all areas:
  TableVector<uint32_t> tossed_today;  // areas whose Today is above 0
  TableVector<uint32_t> min_pending;   // areas whose MinPerDay is still above 0

  // Area names as the log spells them (up to 16 bytes) and the area each names, so that a
  // name seen before needs neither folding nor the index. Made on the first lookup.
  template <size_t Words>
  struct Spelling {
    uint64_t text[Words];  // the name, zero-filled to whole words
    uint32_t size;         // 0: empty slot
    uint32_t area;
  };
  using SpellingSlot = Spelling<2>;
  static constexpr size_t kSpellings = 65536;
  ZeroedArray<SpellingSlot> spellings;
  // The same for names of 17 to 32 bytes, which some networks give their areas.
  using LongSpellingSlot = Spelling<4>;
  static constexpr size_t kLongSpellings = 1024;
  ZeroedArray<LongSpellingSlot> long_spellings;

  // Addresses looked up before and their entries, so that an address seen before needs neither
  // the keyed hash nor the index. Made on the first lookup.
  struct AddressSlot {
    uint64_t key;    // the address as one word, its bytes as they lie
    uint32_t entry;  // the node's position + 1; 0: empty slot
  };
  static constexpr size_t kAddressSlots = 65536;
  ZeroedArray<AddressSlot> addresses;

  // Addresses as lines spell them (up to 16 bytes: "2:250/10.1") and how they read, so that an
  // address met before needs no reading of its digits. Made on the first lookup.
  struct AddressSpelling {
    uint64_t text[2];  // the spelling, zero-filled to whole words
    int16_t parts[4];  // as read: zone, net, node, point (0 when it has none)
    uint8_t size;      // 0: empty slot
    bool point;        // it has a fourth part
  };
  static constexpr size_t kAddressSpellings = 65536;
  ZeroedArray<AddressSpelling> address_spellings;
};

uint32_t find_node(Tables& tables, Address address);
uint32_t find_day(Tables& tables, std::string_view text, time_t time);
// The area named at the start of `text`. `hash`, when not 0, is area_hash(run_hash_key(), text)
// worked out before (Lookahead::key_of): the index then need not hash the name again.
uint32_t find_area(Tables& tables, std::string_view text, uint64_t hash = 0);

// Adds n messages tossed today to an area. (Called for every count line: in line.)
inline void add_today(Tables& tables, uint32_t area, uint64_t n) {
  AreaEntry& entry = tables.Areas[area];
  if (entry.Today == 0 && n > 0) tables.tossed_today.push_back(area);  // room reserved
  add_sat(entry.Today, n);
}

// When `day` differs from LastMday, folds every area's Today into MaxPerDay and MinPerDay
// and clears it; then LastMday = day.
void roll_day(Tables& tables, int day);

// ASCII case-insensitive three-way comparison (A-Z as a-z, other bytes unsigned).
int compare_folded(std::string_view a, std::string_view b);

}  // namespace logsum
