// An open-addressing index from a key's hash to a table position, kept beside a table whose
// entries hold the keys. Lookups do not allocate; the caller's predicate confirms a match,
// since a slot keeps only half of the hash (the slots are half the size, and the cache holds
// twice as many).
#pragma once

#include <cstddef>
#include <cstdint>

#include "log/table_memory.h"

namespace logsum {

class HashIndex {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  // The position whose entry `matches`, among those filed under `hash`; kNone if none.
  template <class Matches>
  uint32_t find(uint64_t hash, Matches matches) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    uint32_t tag = tag_of(hash);
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.position == kNone) return kNone;
      if (s.tag == tag && matches(s.position)) return s.position;
    }
  }

  // For reading ahead: the slot where a lookup of `hash` starts, and the position filed
  // there when it was filed under a hash like `hash` (kNone otherwise; only a guess).
  const void* slot_of(uint64_t hash) const {
    return slots_.empty() ? nullptr : &slots_[tag_of(hash) & (slots_.size() - 1)];
  }
  uint32_t guess(uint64_t hash) const {
    if (slots_.empty()) return kNone;
    const Slot& s = slots_[tag_of(hash) & (slots_.size() - 1)];
    return s.tag == tag_of(hash) ? s.position : kNone;
  }

  // Files `position` under `hash`; may throw std::bad_alloc when the index grows.
  void insert(uint64_t hash, uint32_t position);

 private:
  // A slot keeps the high half of a hash: its low bits choose the slot, all of it is compared.
  // (Kept whole, it places the slot again when the index grows.)
  struct Slot {
    uint32_t tag = 0;
    uint32_t position = kNone;
  };
  static uint32_t tag_of(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  void place(const Slot& slot);

  TableVector<Slot> slots_;
  size_t used_ = 0;
};

// Spreads the bits of a key so that near keys land in distant slots. A bijection: different
// keys never share a hash.
inline uint64_t mix_hash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace logsum
