// Byte searches over log text, each at the tier port::active_tier() names, with a plain loop
// beside every vector one. The results do not depend on the tier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "port/cpu.h"

namespace logsum::port {

struct NibbleSet;
struct Fingerprints;

// The positions of two bytes in a text of up to 64: bit j of `a` set when byte j is the first,
// of `b` when it is the second.
struct TwoByteBits {
  uint64_t a, b;
};

namespace detail {
// The kernels called per line, for each tier: reached through one pointer, not a test of the tier
// and a second call.
struct Kernels {
  bool (*line_feed_bits)(const char* p, size_t n, uint64_t* bits);
  void (*fingerprint_bits)(const char* p, size_t n, const Fingerprints& prints, uint64_t* bits);
  TwoByteBits (*two_byte_bits)(const char* p, size_t n, char a, char b);
};
extern const Kernels kKernels[3];
}  // namespace detail

// For each position j < n at p: bit j % 64 of bits[j / 64] set when p[j] is a line feed. Bits
// from n on, up to the next multiple of 64, are 0. Reads p[0 .. m), m being n rounded up to a
// multiple of 64, and writes bits[0 .. (n + 63) / 64). For cutting a whole block into lines at
// once, where a search per line would start over for each. Returns whether p[0 .. n) holds a NUL
// byte, which the same pass finds at little cost.
inline bool line_feed_bits(const char* p, size_t n, uint64_t* bits) {
  return detail::kKernels[static_cast<int>(active_tier())].line_feed_bits(p, n, bits);
}

// The positions j < n at p (n <= 64) where p[j] is a and where it is b; the bits from n on are
// 0. Reads p[0 .. n) and nothing else. For the few bytes that tell where a line's fields stand,
// found in a whole line at once instead of a chunk at a time.
inline TwoByteBits two_byte_bits(const char* p, size_t n, char a, char b) {
  return detail::kKernels[static_cast<int>(active_tier())].two_byte_bits(p, n, a, b);
}

// A set of byte values held as two 16-entry tables, so that a vector can test 16 or 32 bytes at
// once by nibble lookups: c is in the set when lo[c & 15] & hi[c >> 4] != 0. Each high nibble in
// use takes one of 8 bits, so a set spans at most 8 high nibbles.
struct NibbleSet {
  alignas(16) uint8_t lo[16] = {};
  alignas(16) uint8_t hi[16] = {};

  // Adds c; false, and the set unchanged, when c would need a ninth high nibble.
  bool add(unsigned char c);
  bool contains(unsigned char c) const { return (lo[c & 15] & hi[c >> 4]) != 0; }
};

// Bit j set (j < 16): p[j] is in `first` and p[j + 1] in `second`. Reads p[0..16].
uint32_t pair_starts16(const char* p, const NibbleSet& first, const NibbleSet& second);

// Three-byte fingerprints of byte strings, sorted into up to 8 buckets, so that a vector can
// tell at 16 or 32 positions at once which buckets may have a fingerprint there (the search of
// several strings in one pass known as Teddy). Each byte is tested by nibble lookups as in
// NibbleSet, offset k of the fingerprint against lo[k] and hi[k], one bit per bucket: the
// buckets found are all those with a fingerprint at the position and perhaps others whose
// fingerprints share the nibbles, so a caller checks the strings of a bucket exactly. Their
// bytes are below 0x80, which spares the vector kernels a step: a byte from 0x80 on is then in
// no fingerprint, and they find that without masking its low nibble. The middle byte is told by
// its low nibble alone (and by being below 0x80): hi[1] holds every bucket for every high nibble
// below 8, so that the kernels need not look it up. That lets through more look-alikes, but
// those of the markers' middle bytes are rare in a log, and the lookup would cost a sixth of
// the kernel.
struct Fingerprints {
  static constexpr int kBytes = 3;
  alignas(16) uint8_t lo[kBytes][16] = {};
  alignas(16) uint8_t hi[kBytes][16] = {{}, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {}};

  // Files the kBytes bytes at `bytes` under `bucket` (0 to 7); false, and nothing filed, when
  // one of them is 0x80 or above.
  bool add(int bucket, const char* bytes);
  // The buckets (bit b for bucket b) that may have a fingerprint at the kBytes bytes at p.
  uint8_t buckets_at(const char* p) const {
    static_assert(kBytes == 3);
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return lo[0][u[0] & 15] & hi[0][u[0] >> 4] & lo[1][u[1] & 15] & hi[1][u[1] >> 4] &
           lo[2][u[2] & 15] & hi[2][u[2] >> 4];
  }
};

// For each position j < n at p: bit j % 64 of bits[j / 64] set when prints.buckets_at(p + j) is
// not 0. Bits from n on, up to the next multiple of 64, are 0. Reads p[0 .. m + 2), m being n
// rounded up to a multiple of 32, and writes bits[0 .. (n + 63) / 64).
inline void fingerprint_bits(const char* p, size_t n, const Fingerprints& prints, uint64_t* bits) {
  detail::kKernels[static_cast<int>(active_tier())].fingerprint_bits(p, n, prints, bits);
}

// Whether the 32 bytes at p, each and-ed with its byte of `mask`, equal `text`. Reads p[0..32];
// text and mask are 16-byte aligned.
inline bool equal_masked32(const char* p, const unsigned char* text, const unsigned char* mask) {
#if defined(__x86_64__)
  // SSE2 is in every x86-64: no test of the tier, which would hold a register in the
  // recognition loop that calls this.
  {
    const auto* at = reinterpret_cast<const __m128i*>(p);
    const auto* t = reinterpret_cast<const __m128i*>(text);
    const auto* m = reinterpret_cast<const __m128i*>(mask);
    __m128i same =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(at), m[0]), t[0]),
                      _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(at + 1), m[1]), t[1]));
    return _mm_movemask_epi8(same) == 0xffff;
  }
#else
  for (size_t k = 0; k < 32; ++k) {
    if ((static_cast<unsigned char>(p[k]) & mask[k]) != text[k]) return false;
  }
  return true;
#endif
}

// Whether the n bytes at a and at b are equal. Reads a[0..n) and b[0..n) and nothing else, so
// an empty text may have no data at all. For the short texts of a table entry (a packet type,
// an archiver's name), where a call of memcmp costs more than the compare: whole words at once,
// the last of them overlapping the one before when n is no multiple of their size.
inline bool equal_short(const char* a, const char* b, size_t n) {
  auto word8 = [](const char* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  auto word4 = [](const char* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (word8(a + i) != word8(b + i)) return false;
    }
    return word8(a + n - 8) == word8(b + n - 8);
  }
  if (n >= 4) return word4(a) == word4(b) && word4(a + n - 4) == word4(b + n - 4);
  if (n == 0) return true;
  // One to three bytes: the first, the middle and the last cover them all.
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

}  // namespace logsum::port
