// What the look-ahead and the tests need of the tables' insides: the hash a lookup of
// find_area or find_node files its key under, and hints that bring the index slot, and later
// the entry, of a hash into the cache. The hints change nothing.
#pragma once

#include <cstdint>
#include <string_view>

#include "interpret/hash_index.h"
#include "interpret/tables.h"

namespace logsum {

uint64_t area_hash(const HashKey& key, std::string_view text);  // of the area `text` begins with
uint64_t node_hash(const HashKey& key, Address address);
// The area name at the start of `text`, when it has from 1 to 16 bytes and the text 16 bytes or
// more, as two words with zeros past its end, and its size; false for any other.
bool short_area_name(std::string_view text, uint64_t& w0, uint64_t& w1, size_t& size);
// The two words of such a name mixed into one, whose top bits pick a slot for the spelling.
inline uint64_t spelling_mix(uint64_t w0, uint64_t w1) {
  return (w0 ^ (w1 * 0xc2b2ae3d27d4eb4fULL)) * 0x9e3779b97f4a7c15ULL;
}
void prefetch_area_slot(const Tables& tables, uint64_t hash);
void prefetch_area_entry(const Tables& tables, uint64_t hash);
void prefetch_node_slot(const Tables& tables, uint64_t hash);
void prefetch_node_entry(const Tables& tables, uint64_t hash);

}  // namespace logsum
