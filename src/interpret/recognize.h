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
// whole text, so that the recognition of each line looks only at those, and taken in order as
// the lines are. Large (kMaxText / 8 bytes): meant for the stack of the thread that recognises a
// block of lines.
class MarkerPositions {
 public:
  static constexpr size_t kMaxText = 256 * 1024;

  // Finds the positions in text[0, n) (n <= kMaxText), which kLinePadding readable bytes
  // follow. The text must stay as it is while recognize() is used.
  void find(const char* text, size_t n);

  // recognize_padded(line), for a line that lies inside the text given to find() and after every
  // line asked for since (lines may be passed over). Inline: it runs for each tosser line, and
  // most lines hold one or two positions.
  [[gnu::always_inline]] Recognition recognize(std::string_view line) {
    if (!detail::kMarkerChecks.exact) return recognize_at(line);
    const size_t start = static_cast<size_t>(line.data() - text_);
    const size_t stop = start + line.size();
    Cursor at = at_;
    // What is left before the line lies in line ends and lines passed over.
    while (at.pos < start) advance(at);
    detail::PrintScan scan{line.data(), line.size()};
    // A fingerprint lies inside its marker: the last position to try is n - 3.
    while (at.pos + 3 <= stop && !scan.try_position(at.pos - start)) advance(at);
    at_ = at;
    return scan.best;
  }

 private:
  struct Cursor {
    size_t pos;   // the next position to try
    size_t word;  // where it lies: bits_[word], whose bits below it are cleared, is found
    uint64_t found;
  };
  // To the next position; there is one, as a word of one position follows the text's.
  void advance(Cursor& at) const {
    at.found &= at.found - 1;
    settle(at);
  }
  // To the first position of `found` or the words after it.
  void settle(Cursor& at) const {
    while (at.found == 0) at.found = bits_[++at.word];
    at.pos = at.word * 64 + static_cast<size_t>(__builtin_ctzll(at.found));
  }

  const char* text_ = nullptr;
  Cursor at_ = {};
  // Bit k % 64 of bits_[k / 64]: position k of the text; then a word whose first position,
  // beyond the text, stops the search.
  uint64_t bits_[kMaxText / 64 + 1];
};

}  // namespace logsum
