// An open-addressing index from a key's hash to a table position, kept beside a table whose
// entries hold the keys. Lookups do not allocate; the caller's predicate confirms a match.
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
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.position == kNone) return kNone;
      if (s.hash == hash && matches(s.position)) return s.position;
    }
  }

  // For reading ahead: the slot where a lookup of `hash` starts, and the position filed
  // there when its hash is `hash` (kNone otherwise; unconfirmed, so only a guess).
  const void* slot_of(uint64_t hash) const {
    return slots_.empty() ? nullptr : &slots_[hash & (slots_.size() - 1)];
  }
  uint32_t guess(uint64_t hash) const {
    if (slots_.empty()) return kNone;
    const Slot& s = slots_[hash & (slots_.size() - 1)];
    return s.hash == hash ? s.position : kNone;
  }

  // Files `position` under `hash`; may throw std::bad_alloc when the index grows.
  void insert(uint64_t hash, uint32_t position);

 private:
  struct Slot {
    uint64_t hash = 0;
    uint32_t position = kNone;
  };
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
