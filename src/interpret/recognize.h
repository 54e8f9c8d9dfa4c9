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
  // Each marker padded to 32 bytes and the mask of its bytes, side by side: one address for both.
  struct Whole {
    alignas(16) unsigned char text[32];
    alignas(16) unsigned char mask[32];

    // Whether the marker stands at p, which has 32 readable bytes.
    bool at(const char* p) const {
      // The mask by its distance from the text: a pointer of its own would take a register.
      return port::equal_masked32(p, text, text + sizeof text);
    }
  };
  Whole whole[kLineKinds] = {};
  uint32_t kinds_at[port::Fingerprints::kBytes][256] = {};  // [k][c]: byte k of their print is c
  uint8_t offset[kLineKinds] = {};                          // of each kind's fingerprint
  uint8_t size[kLineKinds] = {};                            // of each kind's marker
  uint8_t tail[kLineKinds] = {};                            // of each marker after its print
  uint32_t before[kLineKinds] = {};                         // the kinds before each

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
      if (c.size[kind] <= n - i && c.whole[kind].at(p + i)) {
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

  // Where a line lies in the text given to find().
  struct Span {
    size_t offset;
    size_t size;
  };

  // recognize() for each item of [first, last) that wants(item), its line being at span(item):
  // take(item, kind, at) once or more for each, the last call giving its recognition. The
  // items' lines lie in the text in the items' order and do not overlap, as the lines of a block
  // do. Inline with the calls: it runs for each tosser line, and most lines hold one or two
  // positions.
  template <class Item, class Wants, class SpanOf, class Take>
  [[gnu::always_inline]] void recognize_each(Item* first, Item* last, Wants wants, SpanOf span,
                                             Take take) const {
    const detail::MarkerChecks& c = detail::kMarkerChecks;
    // Locals, not members: the items are written between positions, and a byte written may be
    // any object for all the compiler knows.
    const char* const text = text_;
    const uint64_t* const bits = bits_;
    if (!c.exact) [[unlikely]] {
      for (Item* it = first; it != last; ++it) {
        if (!wants(*it)) continue;
        const Span line = span(*it);
        const Recognition r = recognize_at({text + line.offset, line.size});
        take(*it, r.kind, r.at);
      }
      return;
    }
    // Places in the text as addresses, and the words of bits by a pointer of their own: in the
    // loop over a line's positions, the text and the bits then take no register. One walk over
    // the positions serves all the lines: a position past a line stays in hand for the lines
    // after it, and one before a line (in a line not wanted, or the line end) is passed over.
    const auto address = reinterpret_cast<uintptr_t>(text);
    if (first == last) return;
    const size_t begin = span(*first).offset;
    const uint64_t* word = bits + begin / 64;
    uintptr_t base = address + begin - begin % 64;  // where the bits of *word begin
    uint64_t found = *word & (~uint64_t{0} << (begin % 64));
    for (Item* it = first; it != last; ++it) {
      if (!wants(*it)) continue;
      const Span line = span(*it);
      const uintptr_t start = address + line.offset;
      // A fingerprint lies inside its marker: the last position to try is n - 3, which for a
      // line shorter than a fingerprint is before the line.
      const uintptr_t last_at = start + line.size - 3;
      uint32_t wanted = ~uint32_t{1};
      for (;;) {
        while (found == 0) {
          // The word after the text's is 0 and begins past every line: never read beyond it.
          if (base + 64 > last_at) goto done;
          base += 64;
          found = *++word;
        }
        const uintptr_t at = base + static_cast<unsigned>(__builtin_ctzll(found));
        if (at > last_at) break;
        found &= found - 1;
        // A position before the line (in one not wanted, or a line end) begins no marker in it:
        // the test of `from` below turns it down.
        for (uint32_t kinds = c.kinds_printed_at(reinterpret_cast<const char*>(at)) & wanted;
             kinds != 0; kinds &= kinds - 1) {
          const int kind = __builtin_ctz(kinds);
          // The marker, if there, begins at `from` and ends as many bytes after its fingerprint
          // as its tail: both ends must lie inside the line.
          const uintptr_t from = at - c.offset[kind];
          if (from >= start && at + c.tail[kind] <= last_at &&
              c.whole[kind].at(reinterpret_cast<const char*>(from))) {
            take(*it, static_cast<LineKind>(kind), from - start);
            wanted &= c.before[kind];  // only earlier kinds can still win
            if (wanted == 0) goto done;
            break;  // the other kinds here are later ones
          }
        }
      }
    done:
      // No marker taken: the line is unrecognised.
      if (wanted == ~uint32_t{1}) take(*it, kUnrecognised, 0);
    }
  }

  // recognize_padded(line), for a line that lies inside the text given to find().
  Recognition recognize(std::string_view line) const {
    Recognition r{kUnrecognised, 0};
    recognize_each(
        &r, &r + 1, [](const Recognition&) { return true; },
        [&](const Recognition&) {
          return Span{static_cast<size_t>(line.data() - text_), line.size()};
        },
        [](Recognition& to, LineKind kind, size_t at) {
          to = {kind, at};
        });
    return r;
  }

 private:
  const char* text_ = nullptr;
  // Bit k % 64 of bits_[k / 64]: position k of the text; the word after the text's words is 0,
  // for a line that begins where the text ends.
  uint64_t bits_[kMaxText / 64 + 1];
};

}  // namespace logsum
