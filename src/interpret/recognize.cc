#include "interpret/recognize.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// A vector filter for the scan: a position can begin a marker only when its byte is the first
// byte of some marker and the next byte the second byte of some marker. Byte sets are tested
// 16 at a time by nibble lookups: byte c is in a set when lo[c & 15] & hi[c >> 4] != 0.
struct NibbleSet {
  alignas(16) uint8_t lo[16] = {};
  alignas(16) uint8_t hi[16] = {};
  bool exact = true;  // false when the set needs more than 8 high nibbles (never, here)
  explicit NibbleSet(size_t offset) {
    int bit_of_hi[16];
    int bits = 0;
    for (int& b : bit_of_hi) b = -1;
    for (int kind = 1; kind < kLineKinds; ++kind) {
      auto c = static_cast<unsigned char>(kMarkers[kind][offset]);
      int h = c >> 4;
      if (bit_of_hi[h] < 0) {
        if (bits == 8) {
          exact = false;
          return;
        }
        bit_of_hi[h] = bits++;
        hi[h] = static_cast<uint8_t>(1u << bit_of_hi[h]);
      }
      lo[c & 15] |= static_cast<uint8_t>(1u << bit_of_hi[h]);
    }
  }
};
const NibbleSet kFirstBytes(0);
const NibbleSet kSecondBytes(1);

#if defined(__x86_64__)
bool vector_scan_available() {
  __builtin_cpu_init();  // this runs among the static initialisers, perhaps before the library's
  return __builtin_cpu_supports("ssse3") && kFirstBytes.exact && kSecondBytes.exact;
}
const bool kVectorScan = vector_scan_available();

// Bit j set: position j of the 16 at p may begin a marker. Reads p[0..16].
__attribute__((target("ssse3"))) uint32_t marker_starts(const char* p) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  __m128i first = _mm_and_si128(
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstBytes.lo)),
                       _mm_and_si128(v0, nibble)),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kFirstBytes.hi)),
                       _mm_and_si128(_mm_srli_epi16(v0, 4), nibble)));
  __m128i second = _mm_and_si128(
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kSecondBytes.lo)),
                       _mm_and_si128(v1, nibble)),
      _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(kSecondBytes.hi)),
                       _mm_and_si128(_mm_srli_epi16(v1, 4), nibble)));
  __m128i none = _mm_or_si128(_mm_cmpeq_epi8(first, _mm_setzero_si128()),
                              _mm_cmpeq_epi8(second, _mm_setzero_si128()));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(none)) & 0xffff;
}
bool wide_scan_available() {
  __builtin_cpu_init();
  return kVectorScan && __builtin_cpu_supports("avx2");
}
const bool kWideScan = wide_scan_available();

#else
const bool kVectorScan = false;
const bool kWideScan = false;
uint32_t marker_starts(const char*) {
  return 0xffff;
}
#endif

}  // namespace

namespace {

// The scan's state over one line: the best kind found so far and the kinds that could still
// beat it.
class MarkerScan {
 public:
  explicit MarkerScan(std::string_view line) : p_(line.data()), n_(line.size()) {}

#if defined(__x86_64__)
  // try_at for a line followed by kLinePadding readable bytes.
  bool try_at_padded(size_t i) {
    uint32_t word;
    std::memcpy(&word, p_ + i, sizeof word);
    const HeadTable::Slot& s = kHeads.slot[kHeads.hash(word)];
    if (s.head != word) return false;
    uint32_t candidates = s.kinds & wanted_;
    if (candidates == 0) return false;
    const auto* at = reinterpret_cast<const __m128i*>(p_ + i);
    __m128i a = _mm_loadu_si128(at);
    __m128i b = _mm_loadu_si128(at + 1);
    do {
      int kind = __builtin_ctz(candidates);
      candidates &= candidates - 1;
      const auto* text = reinterpret_cast<const __m128i*>(kHeads.text[kind]);
      const auto* mask = reinterpret_cast<const __m128i*>(kHeads.mask[kind]);
      __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(a, mask[0]), text[0]),
                                   _mm_cmpeq_epi8(_mm_and_si128(b, mask[1]), text[1]));
      if (_mm_movemask_epi8(same) == 0xffff && kMarkers[kind].size() <= n_ - i) {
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
#endif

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

  Recognition best() const {
    return best_;
  }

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
  if (kVectorScan && n >= 17) {
    for (; i + 17 <= n; i += 16) {
      for (uint32_t starts = marker_starts(p + i); starts != 0; starts &= starts - 1) {
        if (scan.try_at(i + __builtin_ctz(starts))) return scan.best();
      }
    }
    // The rest of the line, as the last 16 positions that can be read, less those done.
    size_t last = n - 17;
    uint32_t starts = marker_starts(p + last) & (0xffffu << (i - last));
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

#if defined(__x86_64__)
namespace {

// A byte set of 32 bytes at once, as in marker_starts: the tables come broadcast to both halves.
__attribute__((target("avx2"))) inline __m256i in_set_wide(__m256i lo, __m256i hi, __m256i v) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  return _mm256_and_si256(
      _mm256_shuffle_epi8(lo, _mm256_and_si256(v, nibble)),
      _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble)));
}

__attribute__((target("avx2"))) __m256i broadcast(const uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// recognize_padded, 32 positions a step.
__attribute__((target("avx2"))) Recognition scan_padded_wide(std::string_view line) {
  const __m256i first_lo = broadcast(kFirstBytes.lo), first_hi = broadcast(kFirstBytes.hi);
  const __m256i second_lo = broadcast(kSecondBytes.lo), second_hi = broadcast(kSecondBytes.hi);
  const __m256i zero = _mm256_setzero_si256();
  MarkerScan scan(line);
  const char* p = line.data();
  // Positions from n - 3 on cannot begin a marker; the bits past them are dropped.
  size_t stop = line.size() >= 4 ? line.size() - 3 : 0;
  bool tag = line.size() >= 22 && std::memcmp(p + 18, "SQSH", 4) == 0;
  for (size_t i = 0; i < stop; i += 32) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
    __m256i none = _mm256_or_si256(_mm256_cmpeq_epi8(in_set_wide(first_lo, first_hi, v0), zero),
                                   _mm256_cmpeq_epi8(in_set_wide(second_lo, second_hi, v1), zero));
    auto starts = ~static_cast<uint32_t>(_mm256_movemask_epi8(none));
    if (stop - i < 32) starts &= (uint32_t{1} << (stop - i)) - 1;
    if (i == 0 && tag) {
      // Every tosser line has the tag at column 18: the positions before it, the tag, then
      // the rest.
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

}  // namespace
#endif

Recognition recognize_padded(std::string_view line) {
#if defined(__x86_64__)
  if (kWideScan) return scan_padded_wide(line);
  if (!kVectorScan) return recognize_at(line);
  MarkerScan scan(line);
  const char* p = line.data();
  size_t stop = line.size() >= 4 ? line.size() - 3 : 0;
  for (size_t i = 0; i < stop; i += 16) {
    uint32_t starts = marker_starts(p + i);
    if (stop - i < 16) starts &= (uint32_t{1} << (stop - i)) - 1;
    for (; starts != 0; starts &= starts - 1) {
      if (scan.try_at_padded(i + __builtin_ctz(starts))) return scan.best();
    }
  }
  return scan.best();
#else
  return recognize_at(line);
#endif
}

LineKind recognize(std::string_view line) {
  return recognize_at(line).kind;
}

}  // namespace logsum
