#include "interpret/recognize.h"

#include <algorithm>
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

// For lines with padding: the markers in eight buckets, each marker known by three of its bytes
// (its fingerprint), all of a bucket's at the same offset in their markers. The fingerprints
// and buckets are chosen so that tosser lines rarely show a fingerprint where its marker is not:
// " by " is known by "by " (" by" begins " bytes"), "ing mail for" by " ma" ("ing" ends many
// words), "SQSH Un" by "H U" (every tosser line holds "SQSH "), the "Tossing" markers by "sin"
// (every toss line holds "Toss"); markers whose bytes mix into false fingerprints by their nibbles
// sit in different buckets. At a position found, three table lookups tell exactly which markers
// have their fingerprint there, and each of those is checked whole, padded to 32 bytes with a mask
// of its bytes, in two vector steps.
constexpr uint32_t bit(LineKind kind) {
  return uint32_t{1} << kind;
}
struct Bucket {
  size_t offset;   // of the fingerprint in each marker of the bucket
  uint32_t kinds;  // bit k: kind k is in the bucket
};
constexpr Bucket kBuckets[8] = {
    {0, bit(kBegin) | bit(kEndDot) | bit(kEndComma) | bit(kDupe)},
    {0, bit(kOrig) | bit(kLinking) | bit(kResuming)},
    {3, bit(kTossingFrom) | bit(kTossingMsgs) | bit(kTossScanMsgs) | bit(kSqshUn)},
    {0, bit(kScanning) | bit(kSent) | bit(kSentKilled)},
    {1, bit(kBy) | bit(kRemapped)},
    {0, bit(kPackingFrom) | bit(kPacked) | bit(kPacketQueued)},
    {0, bit(kToss) | bit(kCantRead)},
    {3, bit(kMailFor)},
};

}  // namespace

detail::MarkerChecks::MarkerChecks() {
  uint32_t filed = 0;
  for (int b = 0; b < 8; ++b) {
    for (uint32_t kinds = kBuckets[b].kinds; kinds != 0; kinds &= kinds - 1) {
      int kind = __builtin_ctz(kinds);
      exact &= (filed >> kind & 1) == 0 &&
               kBuckets[b].offset + port::Fingerprints::kBytes <= kMarkers[kind].size();
      filed |= uint32_t{1} << kind;
      exact = exact && prints.add(b, kMarkers[kind].data() + kBuckets[b].offset);
      if (!exact) continue;
      offset[kind] = static_cast<uint8_t>(kBuckets[b].offset);
      for (size_t k = 0; k < port::Fingerprints::kBytes; ++k) {
        auto c = static_cast<unsigned char>(kMarkers[kind][kBuckets[b].offset + k]);
        kinds_at[k][c] |= uint32_t{1} << kind;
      }
    }
  }
  exact &= filed == ((uint32_t{1} << kLineKinds) - 2);
  for (int kind = 1; kind < kLineKinds; ++kind) {
    exact &= kMarkers[kind].size() <= kLongestMarker;  // MarkerPositions counts on it
    size[kind] = static_cast<uint8_t>(kMarkers[kind].size());
    tail[kind] = static_cast<uint8_t>(size[kind] - offset[kind] - 3);
    before[kind] = (uint32_t{1} << kind) - 1;
    std::memcpy(whole[kind].text, kMarkers[kind].data(), kMarkers[kind].size());  // all fit in 32
    std::memset(whole[kind].mask, 0xff, kMarkers[kind].size());
  }
}

const detail::MarkerChecks detail::kMarkerChecks;

namespace {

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
  const detail::MarkerChecks& c = detail::kMarkerChecks;
  if (!c.exact) return recognize_at(line);
  detail::PrintScan scan{line.data(), line.size()};
  // A fingerprint lies inside its marker: positions from n - 2 on begin none in a line of n.
  const size_t stop = line.size() >= 3 ? line.size() - 2 : 0;
  constexpr size_t kSpan = 256;  // positions found at once
  uint64_t bits[kSpan / 64];
  for (size_t from = 0; from < stop; from += kSpan) {
    const size_t count = std::min(stop - from, kSpan);
    port::fingerprint_bits(line.data() + from, count, c.prints, bits);
    for (size_t at = 0; at < count; at += 64) {
      uint64_t found = bits[at / 64];
      if (count - at < 64) found &= (uint64_t{1} << (count - at)) - 1;
      for (; found != 0; found &= found - 1) {
        if (scan.try_position(from + at + __builtin_ctzll(found))) return scan.best;
      }
    }
  }
  return scan.best;
}

void MarkerPositions::find(const char* text, size_t n) {
  text_ = text;
  port::fingerprint_bits(text, n, detail::kMarkerChecks.prints, bits_);
  bits_[(n + 63) / 64] = 0;
}

LineKind recognize(std::string_view line) {
  return recognize_at(line).kind;
}

}  // namespace logsum
