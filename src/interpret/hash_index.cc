/*
 * Draws one hash key per process and maintains a linear-probing table whose slot count is a power
 * of two, so a mask wraps each probe. Growth comes before placement, which keeps empty slots to
 * end probes.
 */
#include "interpret/hash_index.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace logsum {

namespace {

HashKey draw_hash_key() {
  HashKey key;
  auto* bytes = reinterpret_cast<unsigned char*>(&key);
  size_t got = 0;
  while (got < sizeof key) {
    // A short read or a signal's EINTR only repeats the loop for the bytes still lacking.
    ssize_t n = getrandom(bytes + got, sizeof key - got, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      break;
    }
  }
  if (got < sizeof key) {
    // No random source (a kernel without getrandom, a sandbox that forbids it): a key the
    // sender of a log cannot know in advance is still better than none.
    auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k0 ^= mix_hash(now ^ reinterpret_cast<uintptr_t>(&key));
    key.k1 ^= mix_hash(key.k0 ^ static_cast<uint64_t>(getpid()));
  }
  return key;
}

}  // namespace

const HashKey& run_hash_key() {
  static const HashKey key = draw_hash_key();
  return key;
}

uint64_t HashIndex::displacement() const {
  uint64_t sum = 0;
  size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    // The mask undoes wraparound: with 16 slots, tag 15 held in slot 1 gives (1 - 15) & 15 = 2.
    if (slots_[i].position != kNone) sum += (i - slots_[i].tag) & mask;
  }
  return sum;
}

void HashIndex::place(const Slot& slot) {
  size_t mask = slots_.size() - 1;
  size_t i = slot.tag & mask;
  while (slots_[i].position != kNone) i = (i + 1) & mask;
  slots_[i] = slot;
}

void HashIndex::insert(uint64_t hash, uint32_t position) {
  // At most half the slots fill: the ninth entry turns 16 slots into 32.
  if ((used_ + 1) * 2 > slots_.size()) {
    // Allocated before the swap, so a bad_alloc leaves the index unchanged.
    TableVector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.position != kNone) place(s);
    }
  }
  place(Slot{tag_of(hash), position});
  ++used_;
}

}  // namespace logsum
