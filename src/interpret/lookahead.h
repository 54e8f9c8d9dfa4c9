// Reads ahead of the interpreter's table lookups when the tables have outgrown the caches: a
// lookup would otherwise wait for memory twice, for the index slot and then for the entry. Some
// lines before a line is applied, its slot is brought into the cache; closer to it, its entry.
// Nothing but the cache changes, so a wrong guess only costs time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "interpret/recognize.h"
#include "interpret/tables.h"

namespace logsum {

// The hashes of area names worked out before, by the name's spelling: with many areas, each met
// again and again, most names need no hash of their own. One for each thread that uses it. Its
// zero bytes are an empty cache (value-initialised, or zeroed_array()).
class AreaKeys {
 public:
  // area_hash(run_hash_key(), text), of the area `text` begins with.
  uint64_t of(std::string_view text);

 private:
  static constexpr size_t kSlots = 8192;
  struct Slot {
    uint64_t text[2];  // the name, zero-filled to whole words
    uint64_t hash;
    size_t size;  // 0: empty
  };
  Slot slots_[kSlots];
};

class Lookahead {
 public:
  // The hash, with run_hash_key(), of the area or address that a line (as apply_line will get
  // it, or with its line end) looks up; 0 for a line that looks up neither. Touches no state
  // but `areas`, if given, so that the thread that reads the log can work it out.
  static uint64_t key_of(std::string_view line, Recognition r, AreaKeys* areas = nullptr);
  // Whether key_of can give a line of `kind` (a LineKind, or kLineKinds or more for a line the
  // interpreter does not see) a key other than 0: the lines of other kinds need no call.
  static constexpr bool has_key(unsigned kind) {
    constexpr uint32_t kKeyed = uint32_t{1} << kToss | uint32_t{1} << kSent | uint32_t{1} << kDupe |
                                uint32_t{1} << kOrig | uint32_t{1} << kMailFor;
    return kind < kLineKinds && (kKeyed >> kind & 1) != 0;
  }

  // Called before each block of lines. Returns whether the tables are now large enough to be
  // worth reading ahead of; from then on the lines need their key_of, and a line without one
  // (key 0) is not read ahead of.
  bool start_block(const Tables& tables);
  // What start_block() answered last: before_line() does nothing while it is false.
  bool active() const { return active_; }

  // Called before line i of a block, in order, with the block's `count` lines. Each line has a
  // `kind` (its LineKind, or kLineKinds or more for a line the interpreter does not see) and,
  // for a line of a LineKind, a `key`: key_of the line, or 0.
  template <class Line>
  void before_line(const Tables& tables, const Line* lines, size_t count, size_t i) {
    if (!active_) return;
    // The tests that most lines fail are made here, not in a call.
    if (size_t j = i + kAsk; j < count && lines[j].kind < kLineKinds && lines[j].key != 0) {
      ask(tables, static_cast<uint32_t>(j), static_cast<LineKind>(lines[j].kind), lines[j].key);
    }
    const auto n = static_cast<uint32_t>(i + kBring);
    if (asked_[n % std::size(asked_)].n == n) bring(tables, n);
  }

 private:
  static constexpr uint32_t kAsk = 16;   // lines ahead for the slot
  static constexpr uint32_t kBring = 8;  // lines ahead for the entry

  // Line number n (a count that grows by one per line; an old line of the same number only
  // costs a wasted hint), of kind `kind` and key_of `key`.
  void ask(const Tables& tables, uint32_t n, LineKind kind, uint64_t key);
  void bring(const Tables& tables, uint32_t n) const;

  struct Ask {
    uint32_t n = UINT32_MAX;
    bool node = false;  // the line looks up an address, not an area
    uint64_t hash = 0;  // of the key it looks up
  };
  bool active_ = false;
  Ask asked_[32];  // by n, for the lines between ask() and bring()
};

}  // namespace logsum
