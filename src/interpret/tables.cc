#include "interpret/tables.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "interpret/counter.h"
#include "interpret/tables_internal.h"

namespace logsum {

static_assert(std::endian::native == std::endian::little, "keys are read a word at a time");

namespace {

unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

using words::kHigh;
using words::kOnes;
using words::load8;
using words::low_bytes;
using words::name_stops;

// Up to eight bytes of `text` from `at` (little-endian), zeros past its end.
uint64_t word_at(std::string_view text, size_t at) {
  size_t left = text.size() - at;
  if (left >= 8) return load8(text.data() + at);
  if (text.size() >= 8) return load8(text.data() + text.size() - 8) >> (8 * (8 - left));
  uint64_t w = 0;
  for (size_t i = 0; i < left; ++i)
    w |= uint64_t{static_cast<unsigned char>(text[at + i])} << (8 * i);
  return w;
}

// fold() on each byte of the word.
uint64_t fold8(uint64_t x) {
  uint64_t low7 = x & ~kHigh;
  uint64_t from_a = low7 + kOnes * (0x80 - 'A');      // high bit: byte >= 'A'
  uint64_t past_z = low7 + kOnes * (0x80 - 'Z' - 1);  // high bit: byte > 'Z'
  uint64_t upper = from_a & ~past_z & ~x & kHigh;
  return x | (upper >> 2);
}

bool equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i += 8) {
    if (fold8(word_at(a, i)) != fold8(word_at(b, i))) return false;
  }
  return true;
}

// The keyed hash of fold(text): the same for spellings that differ in case only.
uint64_t hash_folded(const HashKey& key, std::string_view text) {
  SipHash13 h(key);
  size_t whole = text.size() & ~size_t{7};
  for (size_t i = 0; i < whole; i += 8) h.add(fold8(load8(text.data() + i)));
  uint64_t rest = whole < text.size() ? fold8(word_at(text, whole)) : 0;
  return h.finish(rest | uint64_t{text.size()} << 56);
}

// The length of the area name at the start of `text`: up to a blank or a '('.
size_t area_name_length(std::string_view text) {
  size_t i = 0;
  // Names are short and the count follows them in the line: whole words first.
  for (; i + 8 <= text.size(); i += 8) {
    if (uint64_t stops = name_stops(load8(text.data() + i))) {
      return i + __builtin_ctzll(stops) / 8;
    }
  }
  if (i < text.size()) {
    if (uint64_t stops = name_stops(word_at(text, i))) {
      return std::min(text.size(), i + __builtin_ctzll(stops) / 8);
    }
  }
  return text.size();
}

uint64_t node_key(Address a) {
  return (uint64_t{static_cast<uint16_t>(a.zone)} << 48) |
         (uint64_t{static_cast<uint16_t>(a.net)} << 32) |
         (uint64_t{static_cast<uint16_t>(a.node)} << 16) | uint64_t{static_cast<uint16_t>(a.point)};
}

// Appends `entry` to `table` and files it in `index`.
template <class Entry>
uint32_t append(TableVector<Entry>& table, HashIndex& index, Entry&& entry, uint64_t hash,
                const char* what) {
  auto position = static_cast<uint32_t>(table.size());
  if (table.size() == table.capacity()) {
    try {
      table.reserve(next_capacity(table.capacity(), sizeof(Entry)));
    } catch (const std::bad_alloc&) {
      // Then push_back asks for the usual doubling.
    }
  }
  try {
    table.push_back(std::move(entry));
    index.insert(hash, position);
  } catch (const std::bad_alloc&) {
    throw TableMemoryError{(table.size() + 1) * sizeof(Entry), what};
  }
  return position;
}

// The appends behind find_node, find_day and find_area: a key not found gets a new entry, filed
// under the hash the lookup worked out.
uint32_t add_node(Tables& tables, Address key, uint64_t hash) {
  NodeEntry entry;
  entry.Zone = key.zone;
  entry.Net = key.net;
  entry.Node = key.node;
  entry.Point = key.point;
  return append(tables.Nodes, tables.node_index, std::move(entry), hash, "Nodes");
}

uint32_t add_day(Tables& tables, std::string_view key, time_t time, uint64_t hash) {
  DayEntry entry;
  key.copy(entry.Date, key.size());
  entry.FirstTime = time;
  return append(tables.Days, tables.day_index, std::move(entry), hash, "Days");
}

uint32_t add_area(Tables& tables, std::string_view key, uint64_t hash) {
  AreaEntry entry;
  try {
    entry.AreaName.assign(key);
  } catch (const std::bad_alloc&) {
    throw TableMemoryError{key.size() + 1, "AreaName"};
  }
  size_t count = tables.Areas.size() + 1;
  try {
    // Each area sits at most once in either list, so add_today and roll_day never allocate.
    for (auto* list : {&tables.min_pending, &tables.tossed_today}) {
      if (list->capacity() < count) list->reserve(std::max(count, 2 * list->capacity()));
    }
  } catch (const std::bad_alloc&) {
    throw TableMemoryError{count * sizeof(AreaEntry), "Areas"};
  }
  uint32_t position = append(tables.Areas, tables.area_index, std::move(entry), hash, "Areas");
  tables.min_pending.push_back(position);
  return position;
}

}  // namespace

int compare_folded(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = fold(a[i]) - fold(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

namespace {

// The word an address is known by in Tables::addresses: its bytes as they lie.
uint64_t address_word(Address address) {
  static_assert(sizeof(Address) == sizeof(uint64_t));
  return std::bit_cast<uint64_t>(address);
}

// One multiplication spreads the parts well enough over the slots: a slot missed only costs
// the index.
size_t address_slot(uint64_t word) {
  static_assert(Tables::kAddressSlots == 65536);
  return (word * 0x9e3779b97f4a7c15ULL) >> 48;
}

// find_node for an address not in its slot: the index, and then the slot.
[[gnu::noinline]] uint32_t find_node_by_index(Tables& tables, Address address) {
  if (!tables.addresses) make_zeroed(tables.addresses, Tables::kAddressSlots, "Nodes");
  uint64_t hash = node_hash(tables.hash_key, address);
  uint32_t found = tables.node_index.find(hash, [&](uint32_t i) {
    const NodeEntry& e = tables.Nodes[i];
    return e.Zone == address.zone && e.Net == address.net && e.Node == address.node &&
           e.Point == address.point;
  });
  if (found == HashIndex::kNone) found = add_node(tables, address, hash);
  const uint64_t word = address_word(address);
  tables.addresses[address_slot(word)] = {word, found + 1};
  return found;
}

}  // namespace

uint32_t find_node(Tables& tables, Address address) {
  if (address.zone > 4096) address.zone = 0;
  if (tables.addresses) [[likely]] {
    const uint64_t word = address_word(address);
    const Tables::AddressSlot& slot = tables.addresses[address_slot(word)];
    if (slot.key == word && slot.entry != 0) return slot.entry - 1;
  }
  return find_node_by_index(tables, address);
}

namespace {

// find_day for a day other than the last one found: the index.
[[gnu::noinline]] uint32_t find_day_by_index(Tables& tables, std::string_view key, time_t time) {
  uint64_t hash = hash_folded(tables.hash_key, key);
  uint32_t found = tables.day_index.find(
      hash, [&](uint32_t i) { return equal_folded(tables.Days[i].Date, key); });
  if (found == HashIndex::kNone) found = add_day(tables, key, time, hash);
  if (std::strlen(tables.Days[found].Date) == 6) tables.last_day = found;
  return found;
}

}  // namespace

uint32_t find_day(Tables& tables, std::string_view text, time_t time) {
  std::string_view key = text.substr(0, 6);
  // The same six bytes as a label without NUL bytes: its day, the one the index would find.
  if (uint32_t last = tables.last_day; last < tables.Days.size() && key.size() == 6 &&
                                       std::memcmp(tables.Days[last].Date, key.data(), 6) == 0) {
    return last;
  }
  return find_day_by_index(tables, key, time);
}

namespace {

// The area of a name, by its folded form; a new name gets a new area. `hint`: the name's
// area_hash with run_hash_key(), or 0.
uint32_t find_area_folded(Tables& tables, std::string_view key, uint64_t hint) {
  // A hash worked out ahead is of the run's key, which a test may have changed for the tables.
  const HashKey& run_key = run_hash_key();
  uint64_t hash =
      hint != 0 && tables.hash_key == run_key ? hint : hash_folded(tables.hash_key, key);
  uint32_t found = tables.area_index.find(
      hash, [&](uint32_t i) { return equal_folded(tables.Areas[i].AreaName, key); });
  if (found != HashIndex::kNone) return found;
  return add_area(tables, key, hash);
}

// The slot of a spelling of up to 16 bytes, given as two words with zeros past its end.
size_t spelling_slot(uint64_t w0, uint64_t w1) {
  static_assert(Tables::kSpellings == 65536);
  return spelling_mix(w0, w1) >> 48;
}

// The area of a name of 17 to 32 bytes: by its spelling when met before, else by the index.
uint32_t find_long_area(Tables& tables, std::string_view key, uint64_t hint) {
  if (!tables.long_spellings) make_zeroed(tables.long_spellings, Tables::kLongSpellings, "Areas");
  const uint64_t w[4] = {load8(key.data()), load8(key.data() + 8), word_at(key, 16),
                         key.size() > 24 ? word_at(key, 24) : 0};
  static_assert(Tables::kLongSpellings == 1024);
  const size_t at = ((w[0] ^ (w[1] * 0xc2b2ae3d27d4eb4fULL) ^ (w[2] * 0x165667b19e3779f9ULL) ^
                      (w[3] * 0x27d4eb2f165667c5ULL)) *
                     0x9e3779b97f4a7c15ULL) >>
                    54;
  Tables::LongSpellingSlot& slot = tables.long_spellings[at];
  if (slot.size == key.size() && slot.text[0] == w[0] && slot.text[1] == w[1] &&
      slot.text[2] == w[2] && slot.text[3] == w[3]) {
    return slot.area;
  }
  uint32_t area = find_area_folded(tables, key, hint);
  slot = {{w[0], w[1], w[2], w[3]}, static_cast<uint32_t>(key.size()), area};
  return area;
}

// find_area for a spelling not met before, or a name that short_area_name() does not take: the
// index, and then the spellings for a name of 1 to 16 bytes.
[[gnu::noinline]] uint32_t find_area_by_index(Tables& tables, std::string_view text,
                                              uint64_t hint) {
  std::string_view key = text.substr(0, area_name_length(text));
  if (key.size() > 16 && key.size() <= 32) return find_long_area(tables, key, hint);
  if (key.empty() || key.size() > 16) return find_area_folded(tables, key, hint);
  if (!tables.spellings) make_zeroed(tables.spellings, Tables::kSpellings, "Areas");
  uint64_t w0 = word_at(key, 0);
  uint64_t w1 = key.size() > 8 ? word_at(key, 8) : 0;
  uint32_t area = find_area_folded(tables, key, hint);
  tables.spellings[spelling_slot(w0, w1)] = {{w0, w1}, static_cast<uint32_t>(key.size()), area};
  return area;
}

}  // namespace

uint32_t find_area(Tables& tables, std::string_view text, uint64_t hash) {
  // The usual case: a name met before in the same spelling, which the first two words of the
  // text show, with its length, in one pass.
  uint64_t w0, w1;
  size_t size;
  if (tables.spellings && short_area_name(text, w0, w1, size)) {
    const Tables::SpellingSlot& spelling = tables.spellings[spelling_slot(w0, w1)];
    if (spelling.size == size && spelling.text[0] == w0 && spelling.text[1] == w1) {
      return spelling.area;
    }
  }
  return find_area_by_index(tables, text, hash);
}

uint64_t area_hash(const HashKey& key, std::string_view text) {
  return hash_folded(key, text.substr(0, area_name_length(text)));
}

uint64_t node_hash(const HashKey& key, Address address) {
  if (address.zone > 4096) address.zone = 0;
  SipHash13 h(key);
  h.add(node_key(address));
  return h.finish(uint64_t{8} << 56);
}

namespace {

void prefetch_slot(const HashIndex& index, uint64_t hash) {
  if (const void* slot = index.slot_of(hash)) __builtin_prefetch(slot);
}

// The entry a lookup of `hash` would probably find; null when none is likely.
template <class Entry>
const char* guess_entry(const TableVector<Entry>& table, const HashIndex& index, uint64_t hash) {
  uint32_t i = index.guess(hash);
  return i == HashIndex::kNone ? nullptr : reinterpret_cast<const char*>(&table[i]);
}

}  // namespace

// (The prefetches are written out here: in a helper function of their own the compiler takes
// them for code without effect and drops the call.)
void prefetch_area_slot(const Tables& tables, uint64_t hash) {
  prefetch_slot(tables.area_index, hash);
}

void prefetch_area_entry(const Tables& tables, uint64_t hash) {
  static_assert(sizeof(AreaEntry) <= 128);
  if (const char* entry = guess_entry(tables.Areas, tables.area_index, hash)) {
    __builtin_prefetch(entry);
    __builtin_prefetch(entry + sizeof(AreaEntry) - 1);
  }
}

void prefetch_node_slot(const Tables& tables, uint64_t hash) {
  prefetch_slot(tables.node_index, hash);
}

void prefetch_node_entry(const Tables& tables, uint64_t hash) {
  if (const char* entry = guess_entry(tables.Nodes, tables.node_index, hash)) {
    for (size_t at = 0; at < sizeof(NodeEntry); at += 64) __builtin_prefetch(entry + at);
    __builtin_prefetch(entry + sizeof(NodeEntry) - 1);
  }
}

void roll_day(Tables& tables, int day) {
  if (day == tables.LastMday) return;
  // An area with nothing tossed today keeps its maximum and gets a minimum of 0; only the
  // areas tossed into and those whose minimum is still above 0 need a look.
  auto& pending = tables.min_pending;
  pending.erase(std::remove_if(pending.begin(), pending.end(),
                               [&](uint32_t i) {
                                 AreaEntry& a = tables.Areas[i];
                                 if (a.Today != 0) return false;
                                 a.MinPerDay = 0;
                                 return true;
                               }),
                pending.end());
  for (uint32_t i : tables.tossed_today) {
    AreaEntry& a = tables.Areas[i];
    a.MaxPerDay = std::max(a.MaxPerDay, a.Today);
    a.MinPerDay = std::min(a.MinPerDay, a.Today);
    a.Today = 0;
  }
  tables.tossed_today.clear();
  tables.LastMday = day;
}

}  // namespace logsum
