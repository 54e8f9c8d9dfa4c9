// Recognition of a tosser line: which of the fixed markers decides what the line means. The
// markers are tried in a fixed order and the first one found anywhere in the line wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "port/bytes.h"

namespace logsum {

// The recognised kinds of line, in the order they are tested; the first found decides.
enum LineKind {
  kUnrecognised = 0,
  kBegin = 1,
  kEndDot,
  kEndComma,
  kOrig,
  kTossingFrom,
  kScanning,
  kBy,
  kTossingMsgs,
  kTossScanMsgs,
  kPackingFrom,
  kLinking,
  kPacked,
  kResuming,
  kMailFor,
  kToss,
  kSent,
  kDupe,
  kSqshUn,
  kSentKilled,
  kCantRead,
  kRemapped,
  kPacketQueued,
};
constexpr int kLineKinds = 23;

// The substring that marks each kind (index = LineKind; [0] is empty).
extern const std::string_view kMarkers[kLineKinds];

// The kind of `line`: the first marker, in kind order, found anywhere in it.
LineKind recognize(std::string_view line);

// The kind and the position of the first occurrence of its marker (0 when unrecognised).
struct Recognition {
  LineKind kind;
  size_t at;
};
Recognition recognize_at(std::string_view line);

// recognize_at for a line followed in memory by at least kLinePadding readable bytes, which
// it reads and ignores: the scan then needs no care at the line's end.
constexpr size_t kLinePadding = 64;
Recognition recognize_padded(std::string_view line);

namespace detail {

// The length of the longest marker.
constexpr size_t kLongestMarker = 21;

// The markers as the scans of padded lines look for them: each by a fingerprint, three of its
// bytes at a fixed offset, which a vector kernel finds at many positions at once; then, at a
// position found, by three table lookups that tell exactly which markers have their fingerprint
// there; then whole, padded to 32 bytes with a mask of its bytes. The one instance,
// kMarkerChecks, is made before main and never changes.
struct MarkerChecks {
  MarkerChecks();

  port::Fingerprints prints;  // for port::fingerprint_bits: a superset of the positions
  bool exact = true;          // every kind has a fingerprint, filed under one bucket of prints
  alignas(16) unsigned char text[kLineKinds][32] = {};
  alignas(16) unsigned char mask[kLineKinds][32] = {};
  uint32_t kinds_at[port::Fingerprints::kBytes][256] = {};  // [k][c]: byte k of their print is c
  uint8_t offset[kLineKinds] = {};                          // of each kind's fingerprint
  uint8_t size[kLineKinds] = {};                            // of each kind's marker

  // The kinds whose fingerprint is the three bytes at p.
  uint32_t kinds_printed_at(const char* p) const {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return kinds_at[0][u[0]] & kinds_at[1][u[1]] & kinds_at[2][u[2]];
  }
};
extern const MarkerChecks kMarkerChecks;

// The scan of one padded line: the best kind found so far and the kinds that could still beat
// it. Positions are tried in increasing order; a kind's fingerprint stands at the same offset in
// every occurrence, so they meet each kind's occurrences in order.
struct PrintScan {
  const char* p;  // the line, followed by kLinePadding readable bytes
  size_t n;
  Recognition best{kUnrecognised, 0};
  uint32_t wanted = ~uint32_t{1};

  // Tries the markers in `kinds` (a subset of wanted) whose fingerprints stand at position j
  // (j + 3 <= n); true when nothing can beat what was found.
  bool try_kinds(size_t j, uint32_t kinds) {
    const MarkerChecks& c = kMarkerChecks;
    do {
      const int kind = __builtin_ctz(kinds);
      kinds &= kinds - 1;
      const size_t offset = c.offset[kind];
      if (j < offset) continue;
      const size_t i = j - offset;
      if (c.size[kind] <= n - i && port::equal_masked32(p + i, c.text[kind], c.mask[kind])) {
        best = {static_cast<LineKind>(kind), i};
        wanted &= (uint32_t{1} << kind) - 1;  // only earlier kinds can still win
        return wanted == 0;                   // the other kinds here are later ones
      }
    } while (kinds != 0);
    return false;
  }

  // try_kinds for every wanted marker whose fingerprint stands at position j (j + 3 <= n).
  bool try_position(size_t j) {
    const uint32_t kinds = kMarkerChecks.kinds_printed_at(p + j) & wanted;
    return kinds != 0 && try_kinds(j, kinds);
  }
};

}  // namespace detail

// The positions of a text of many lines where a marker may begin, found in one pass over the
// whole text, so that the recognition of each line looks only at those of its own. Large
// (kMaxText / 8 bytes): meant for the stack of the thread that recognises a block of lines.
class MarkerPositions {
 public:
  static constexpr size_t kMaxText = 256 * 1024;

  // Finds the positions in text[0, n) (n <= kMaxText), which kLinePadding readable bytes
  // follow. The text must stay as it is while recognize() is used.
  void find(const char* text, size_t n);

  // recognize_padded(line), for a line that lies inside the text given to find(). Inline: it
  // runs for each tosser line, and most lines hold one or two positions.
  [[gnu::always_inline]] Recognition recognize(std::string_view line) const {
    const detail::MarkerChecks& c = detail::kMarkerChecks;
    if (!c.exact) return recognize_at(line);
    // Shorter lines, which are not tosser lines, are left to the search that takes care at
    // their end.
    if (line.size() < detail::kLongestMarker) return recognize_padded(line);
    const size_t start = static_cast<size_t>(line.data() - text_);
    // A fingerprint lies inside its marker: the last position to try is n - 3.
    const size_t last = start + line.size() - 3;
    size_t word = start / 64;
    uint64_t found = bits_[word] & (~uint64_t{0} << (start % 64));
    // Plain locals rather than a PrintScan: the compiler keeps them in registers.
    uint32_t wanted = ~uint32_t{1};
    uint32_t best = kUnrecognised;
    size_t best_at = 0;
    for (;;) {
      while (found == 0) {
        if (++word > last / 64) return {static_cast<LineKind>(best), best_at};
        found = bits_[word];
      }
      const size_t pos = word * 64 + static_cast<size_t>(__builtin_ctzll(found));
      if (pos > last) break;
      found &= found - 1;
      for (uint32_t kinds = c.kinds_printed_at(text_ + pos) & wanted; kinds != 0;
           kinds &= kinds - 1) {
        const int kind = __builtin_ctz(kinds);
        // Where the marker would begin in the line; before it, the subtraction wraps and the
        // one test refuses it too, as the line is as long as any marker.
        const size_t i = pos - start - c.offset[kind];
        if (i <= line.size() - c.size[kind] &&
            port::equal_masked32(line.data() + i, c.text[kind], c.mask[kind])) {
          best = static_cast<uint32_t>(kind);
          best_at = i;
          wanted &= (uint32_t{1} << kind) - 1;  // only earlier kinds can still win
          if (wanted == 0) return {static_cast<LineKind>(best), best_at};
          break;  // the other kinds here are later ones
        }
      }
    }
    return {static_cast<LineKind>(best), best_at};
  }

 private:
  const char* text_ = nullptr;
  // Bit k % 64 of bits_[k / 64]: position k of the text.
  uint64_t bits_[kMaxText / 64];
};

}  // namespace logsum
