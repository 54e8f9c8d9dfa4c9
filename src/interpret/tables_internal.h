// What the look-ahead, the interpreter's caches of spellings and the tests need of the tables'
// insides: the hash a lookup of find_area or find_node files its key under, and hints that bring
// the index slot, and later the entry, of a hash into the cache. The hints change nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "interpret/hash_index.h"
#include "interpret/tables.h"

namespace logsum {

uint64_t area_hash(const HashKey& key, std::string_view text);  // of the area `text` begins with
uint64_t node_hash(const HashKey& key, Address address);

// Names and the spellings of addresses are read eight bytes at a time.
namespace words {

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The first `count` bytes of w (all of it from 8 on), zeros above them.
inline uint64_t low_bytes(uint64_t w, size_t count) {
  return count >= 8 ? w : w & ((uint64_t{1} << (8 * count)) - 1);
}

// The high bit of each byte of w that is c: exact up to the first one, which is all that counts.
inline uint64_t byte_bits(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHigh;
}

// The high bit of each byte of w that is a blank or a '(': exact up to the first one, which is
// all that counts. The two differ in one bit only, which setting it makes equal.
inline uint64_t name_stops(uint64_t w) {
  return byte_bits(w | (kOnes * 0x08), '(');
}

}  // namespace words

// The area name at the start of `text`, when it has from 1 to 16 bytes and the text 16 bytes or
// more, as two words with zeros past its end, and its size; false for any other. In line: both
// the interpreter's lookups and the reading side's keys begin with it, for every area line.
[[gnu::always_inline]] inline bool short_area_name(std::string_view text, uint64_t& w0,
                                                   uint64_t& w1, size_t& size) {
  if (text.size() < 16) return false;
  w0 = words::load8(text.data());
  if (uint64_t stops = words::name_stops(w0)) {
    size = static_cast<size_t>(__builtin_ctzll(stops)) / 8;
    w0 = words::low_bytes(w0, size);
    w1 = 0;
    return size != 0;
  }
  w1 = words::load8(text.data() + 8);
  uint64_t stops = words::name_stops(w1);
  if (stops == 0) return false;
  size = 8 + static_cast<size_t>(__builtin_ctzll(stops)) / 8;
  w1 = words::low_bytes(w1, size - 8);
  return true;
}
// The two words of such a name (or of an address's spelling) mixed into one, whose top bits
// pick a slot for the spelling.
inline uint64_t spelling_mix(uint64_t w0, uint64_t w1) {
  return (w0 ^ (w1 * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL;
}
void prefetch_area_slot(const Tables& tables, uint64_t hash);
void prefetch_area_entry(const Tables& tables, uint64_t hash);
void prefetch_node_slot(const Tables& tables, uint64_t hash);
void prefetch_node_entry(const Tables& tables, uint64_t hash);

}  // namespace logsum
