// An open-addressing index from a key's hash to a table position, kept beside a table whose
// entries hold the keys. Lookups do not allocate; the caller's predicate confirms a match,
// since a slot keeps only half of the hash (the slots are half the size, and the cache holds
// twice as many). And the keyed hash that the tables file their keys under.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interpret/table_memory.h"

namespace logsum {

// The secret of a keyed hash. Area tags and addresses come in mail from other systems: were
// their hashes known, a sender could choose thousands that share a slot, and every lookup
// would probe past all of them.
struct HashKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
  bool operator==(const HashKey&) const = default;
};

// This run's key: 128 bits from the system's random source, drawn on the first call and the
// same for every later call, from any thread.
const HashKey& run_hash_key();

// SipHash-1-3, a keyed hash made to withstand such flooding, fed eight bytes at a time: add()
// each whole eight bytes of the message (little-endian), then finish() with the bytes left
// over (fewer than eight, little-endian) and the message's length in the top byte.
class SipHash13 {
 public:
  explicit SipHash13(const HashKey& key)
      : v0_(key.k0 ^ 0x736f6d6570736575ULL),
        v1_(key.k1 ^ 0x646f72616e646f6dULL),
        v2_(key.k0 ^ 0x6c7967656e657261ULL),
        v3_(key.k1 ^ 0x7465646279746573ULL) {}

  void add(uint64_t word) {
    v3_ ^= word;
    round();
    v0_ ^= word;
  }
  uint64_t finish(uint64_t last_word) {
    add(last_word);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }

  uint64_t v0_, v1_, v2_, v3_;
};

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

  // For reading ahead: the slot where a lookup of `hash` starts, and the position filed under
  // a hash like `hash` there or in the slots after it up to the end of its group of eight
  // (kNone otherwise; only a guess).
  const void* slot_of(uint64_t hash) const {
    return slots_.empty() ? nullptr : &slots_[tag_of(hash) & (slots_.size() - 1)];
  }
  uint32_t guess(uint64_t hash) const {
    if (slots_.empty()) return kNone;
    uint32_t tag = tag_of(hash);
    // A probe goes on past slots that other hashes hold. Within the group of eight (an index
    // has sixteen slots or more), following it costs no more memory when the group is one cache
    // line, which the hint for the slot brought in. So it is in a mapped index (32,768 slots or
    // more), whose slots start on a huge page; in a smaller one a group may span two lines.
    for (size_t i = tag & (slots_.size() - 1), end = (i | 7) + 1; i < end; ++i) {
      const Slot& s = slots_[i];
      if (s.position == kNone) return kNone;
      if (s.tag == tag) return s.position;
    }
    return kNone;
  }

  // Files `position` under `hash`; may throw std::bad_alloc when the index grows.
  void insert(uint64_t hash, uint32_t position);

  // How many slots, summed over every filed position, a lookup of it probes past the slot
  // where it starts: about half the positions when their hashes are spread, and about half
  // their square when they all start in one slot.
  uint64_t displacement() const;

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

// Spreads the bits of a word so that near words land in distant slots. A bijection, and not
// keyed: for a cache, where a word that collides with another only misses.
inline uint64_t mix_hash(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace logsum
