#include "log/hash_index.h"

#include <utility>

namespace logsum {

void HashIndex::place(const Slot& slot) {
  size_t mask = slots_.size() - 1;
  size_t i = slot.tag & mask;
  while (slots_[i].position != kNone) i = (i + 1) & mask;
  slots_[i] = slot;
}

void HashIndex::insert(uint64_t hash, uint32_t position) {
  if ((used_ + 1) * 2 > slots_.size()) {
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
