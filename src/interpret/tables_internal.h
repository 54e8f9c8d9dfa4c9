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
void prefetch_area_slot(const Tables& tables, uint64_t hash);
void prefetch_area_entry(const Tables& tables, uint64_t hash);
void prefetch_node_slot(const Tables& tables, uint64_t hash);
void prefetch_node_entry(const Tables& tables, uint64_t hash);

}  // namespace logsum
