#include "interpret/recognize.h"

#include <cstring>

#include "port/bytes.h"

namespace logsum {

const std::string_view kMarkers[kLineKinds] = {
    "",
    "Begin, Squish",
    "End. ",
    "End, ",
    "Orig=",
    "Tossing from",
    "Scanning messages",
    " by ",
    "Tossing msgs",
    "Tossing/scanning msgs",
    "Packing from",
    "Linking mess",
    "Packed=",
    "Resuming toss",
    "ing mail for",
    "(Toss=",
    "Sent=",
    "Dupe=",
    "SQSH Un",
    "Sent/killed",
    "Can't read echotoss",
    " remapped to ",
    "packet queued",
};

namespace {

// For the first three bytes of a marker, which kinds have which byte there (bit k for kind k),
// and the first four bytes of each marker as one word, which settles most comparisons.
struct MarkerTable {
  uint32_t byte_at[3][256] = {};  // [k][c]: the kinds whose marker has c at offset k
  uint32_t head[kLineKinds] = {};
  MarkerTable() {
    for (int kind = 1; kind < kLineKinds; ++kind) {
      for (int k = 0; k < 3; ++k) {
        byte_at[k][static_cast<unsigned char>(kMarkers[kind][k])] |= uint32_t{1} << kind;
      }
      std::memcpy(&head[kind], kMarkers[kind].data(), sizeof head[kind]);  // all are 4 or longer
    }
  }
};
const MarkerTable kMarkerTable;

// For lines with padding: the first four bytes of a marker, hashed into a table without
// collisions, give the kinds with that head; each marker whole, padded to 32 bytes, with a mask
// of its bytes, compares in two vector steps.
struct HeadTable {
  static constexpr int kBits = 7;
  struct Slot {
    uint32_t head = 0;   // no marker begins with four NUL bytes
    uint32_t kinds = 0;  // bit k: kind k has this head
  };
  uint32_t multiplier = 0;
  Slot slot[1 << kBits];
  alignas(16) unsigned char text[kLineKinds][32] = {};
  alignas(16) unsigned char mask[kLineKinds][32] = {};

  uint32_t hash(uint32_t head) const { return (head * multiplier) >> (32 - kBits); }

  HeadTable() {
    for (int kind = 1; kind < kLineKinds; ++kind) {
      std::memcpy(text[kind], kMarkers[kind].data(), kMarkers[kind].size());  // all fit in 32
      std::memset(mask[kind], 0xff, kMarkers[kind].size());
    }
    for (uint32_t m = 0x9e3779b1;; m += 2) {  // odd multipliers until one spreads the heads
      multiplier = m;
      if (fill()) return;
    }
  }
  bool fill() {
    for (Slot& s : slot) s = Slot{};
    for (int kind = 1; kind < kLineKinds; ++kind) {
      uint32_t head;
      std::memcpy(&head, kMarkers[kind].data(), sizeof head);
      Slot& s = slot[hash(head)];
      if (s.kinds != 0 && s.head != head) return false;
      s.head = head;
      s.kinds |= uint32_t{1} << kind;
    }
    return true;
  }
};
const HeadTable kHeads;

// A filter for the scan: a position can begin a marker only when its byte is the first byte of
// some marker and the next byte the second byte of some marker.
struct MarkerBytes {
  port::NibbleSet set;
  bool exact = true;  // false when the set cannot hold them all (never, here)
  explicit MarkerBytes(size_t offset) {
    for (int kind = 1; kind < kLineKinds; ++kind) {
      exact &= set.add(static_cast<unsigned char>(kMarkers[kind][offset]));
    }
  }
};
const MarkerBytes kFirstBytes(0);
const MarkerBytes kSecondBytes(1);
const bool kFilter = kFirstBytes.exact && kSecondBytes.exact;

// Bit j set: position j of the 16 at p may begin a marker. Reads p[0..16].
uint32_t pair_starts(const char* p) {
  return port::pair_starts16(p, kFirstBytes.set, kSecondBytes.set);
}

}  // namespace

namespace {

// The scan's state over one line: the best kind found so far and the kinds that could still
// beat it.
class MarkerScan {
 public:
  explicit MarkerScan(std::string_view line) : p_(line.data()), n_(line.size()) {}

  // try_at for a line followed by kLinePadding readable bytes.
  bool try_at_padded(size_t i) {
    uint32_t word;
    std::memcpy(&word, p_ + i, sizeof word);
    const HeadTable::Slot& s = kHeads.slot[kHeads.hash(word)];
    if (s.head != word) return false;
    uint32_t candidates = s.kinds & wanted_;
    if (candidates == 0) return false;
    do {
      int kind = __builtin_ctz(candidates);
      candidates &= candidates - 1;
      if (port::equal_masked32(p_ + i, kHeads.text[kind], kHeads.mask[kind]) &&
          kMarkers[kind].size() <= n_ - i) {
        best_ = {static_cast<LineKind>(kind), i};
        wanted_ &= (uint32_t{1} << kind) - 1;
        return kind == kBegin;
      }
    } while (candidates != 0);
    return false;
  }

  // try_at_padded at column 18 of a line that holds the tag "SQSH" there: only "SQSH Un" can
  // begin at the tag, so only its last three bytes need a look.
  void try_tag() {
    if ((wanted_ >> kSqshUn & 1) != 0 && n_ >= 18 + 7 && std::memcmp(p_ + 22, " Un", 3) == 0) {
      best_ = {kSqshUn, 18};
      wanted_ &= (uint32_t{1} << kSqshUn) - 1;
    }
  }

  // Tries the markers at position i (i + 4 <= n); true when nothing can beat what was found.
  bool try_at(size_t i) {
    const auto* u = reinterpret_cast<const unsigned char*>(p_ + i);
    uint32_t candidates = kMarkerTable.byte_at[0][u[0]] & wanted_;
    if (candidates == 0) return false;
    candidates &= kMarkerTable.byte_at[1][u[1]] & kMarkerTable.byte_at[2][u[2]];
    if (candidates == 0) return false;
    uint32_t word;
    std::memcpy(&word, p_ + i, sizeof word);
    do {
      int kind = __builtin_ctz(candidates);
      candidates &= candidates - 1;
      if (word != kMarkerTable.head[kind]) continue;
      std::string_view marker = kMarkers[kind];
      if (marker.size() <= n_ - i && same_tail(p_ + i, marker)) {
        best_ = {static_cast<LineKind>(kind), i};
        wanted_ &= (uint32_t{1} << kind) - 1;  // only earlier kinds can still win
        return kind == kBegin;                 // the other candidates here are later kinds
      }
    } while (candidates != 0);
    return false;
  }

  Recognition best() const { return best_; }

 private:
  // The marker's bytes after its first four are at p (markers are short: no call for them).
  static bool same_tail(const char* p, std::string_view marker) {
    for (size_t k = 4; k < marker.size(); ++k) {
      if (p[k] != marker[k]) return false;
    }
    return true;
  }

  const char* p_;
  size_t n_;
  Recognition best_{kUnrecognised, 0};
  uint32_t wanted_ = ~uint32_t{1};
};

}  // namespace

Recognition recognize_at(std::string_view line) {
  // One pass over the line: at each position, try the markers that begin there and are more
  // urgent than the best found so far; the first occurrence of the winner is where it was met.
  MarkerScan scan(line);
  const char* p = line.data();
  size_t n = line.size();
  size_t i = 0;
  if (kFilter && n >= 17) {
    for (; i + 17 <= n; i += 16) {
      for (uint32_t starts = pair_starts(p + i); starts != 0; starts &= starts - 1) {
        if (scan.try_at(i + __builtin_ctz(starts))) return scan.best();
      }
    }
    // The rest of the line, as the last 16 positions that can be read, less those done.
    size_t last = n - 17;
    uint32_t starts = pair_starts(p + last) & (0xffffu << (i - last));
    for (; starts != 0; starts &= starts - 1) {
      size_t at = last + __builtin_ctz(starts);
      if (at + 4 <= n && scan.try_at(at)) return scan.best();
    }
    i = n;
  }
  for (; i + 4 <= n; ++i) {
    if (scan.try_at(i)) return scan.best();
  }
  return scan.best();
}

Recognition recognize_padded(std::string_view line) {
  if (!kFilter) return recognize_at(line);
  MarkerScan scan(line);
  const char* p = line.data();
  // Positions from n - 3 on cannot begin a marker; the bits past them are dropped.
  size_t stop = line.size() >= 4 ? line.size() - 3 : 0;
  // Every tosser line has the tag "SQSH" at column 18, where only one marker can begin.
  bool tag = line.size() >= 22 && std::memcmp(p + 18, "SQSH", 4) == 0;
  for (size_t i = 0; i < stop; i += 32) {
    uint32_t starts = port::pair_starts32(p + i, kFirstBytes.set, kSecondBytes.set);
    if (stop - i < 32) starts &= (uint32_t{1} << (stop - i)) - 1;
    if (i == 0 && tag) {
      constexpr uint32_t kBeforeTag = (uint32_t{1} << 18) - 1;
      for (uint32_t before = starts & kBeforeTag; before != 0; before &= before - 1) {
        if (scan.try_at_padded(__builtin_ctz(before))) return scan.best();
      }
      scan.try_tag();
      starts &= ~(kBeforeTag | uint32_t{1} << 18);
    }
    for (; starts != 0; starts &= starts - 1) {
      if (scan.try_at_padded(i + __builtin_ctz(starts))) return scan.best();
    }
  }
  return scan.best();
}

LineKind recognize(std::string_view line) {
  return recognize_at(line).kind;
}

}  // namespace logsum
