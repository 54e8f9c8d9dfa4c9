#include "port/bytes.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace logsum::port {

namespace {

bool line_feed_bits_plain(const char* p, size_t n, uint64_t* bits) {
  bool nul = false;
  for (size_t base = 0; base < n; base += 64) {
    uint64_t found = 0;
    for (size_t j = 0; j < 64 && base + j < n; ++j) {
      found |= uint64_t{p[base + j] == '\n'} << j;
      nul |= p[base + j] == '\0';
    }
    bits[base / 64] = found;
  }
  return nul;
}

uint64_t pair_starts_plain(const char* p, size_t count, const NibbleSet& first,
                           const NibbleSet& second) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  uint64_t starts = 0;
  for (size_t j = 0; j < count; ++j) {
    starts |= uint64_t{first.contains(u[j]) && second.contains(u[j + 1])} << j;
  }
  return starts;
}

// The bits of the positions before n among the 64 from `base`.
uint64_t below(size_t n, size_t base) {
  return n - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (n - base)) - 1;
}

void fingerprint_bits_plain(const char* p, size_t n, const Fingerprints& prints, uint64_t* bits) {
  for (size_t base = 0; base < n; base += 64) {
    uint64_t found = 0;
    for (size_t j = 0; j < 64 && base + j < n; ++j) {
      found |= uint64_t{prints.buckets_at(p + base + j) != 0} << j;
    }
    bits[base / 64] = found;
  }
}

TwoByteBits two_byte_bits_plain(const char* p, size_t n, char a, char b) {
  TwoByteBits bits{0, 0};
  for (size_t j = 0; j < n; ++j) {
    bits.a |= uint64_t{p[j] == a} << j;
    bits.b |= uint64_t{p[j] == b} << j;
  }
  return bits;
}

#if defined(__x86_64__)
bool line_feed_bits_sse(const char* p, size_t n, uint64_t* bits) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i zero = _mm_setzero_si128();
  uint64_t nuls = 0;
  for (size_t base = 0; base < n; base += 64) {
    uint64_t found = 0, nul = 0;
    for (size_t k = 0; k < 64; k += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + base + k));
      found |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf))) << k;
      nul |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) << k;
    }
    bits[base / 64] = found & below(n, base);
    nuls |= nul & below(n, base);
  }
  return nuls != 0;
}

// Sixteen bytes at a time, the last sixteen overlapping the ones before when n is no multiple
// of sixteen: a byte read twice sets its bit twice.
TwoByteBits two_byte_bits_sse(const char* p, size_t n, char a, char b) {
  if (n < 16) return two_byte_bits_plain(p, n, a, b);
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  TwoByteBits bits{0, 0};
  auto add = [&](size_t k) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    bits.a |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, va))) << k;
    bits.b |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, vb))) << k;
  };
  for (size_t k = 0; k + 16 <= n; k += 16) add(k);
  if (n % 16 != 0) add(n - 16);
  return bits;
}

__attribute__((target("avx2"))) inline uint64_t line_feeds64_avx2(const char* p) {
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, lf)));
  auto hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, lf)));
  return uint64_t{hi} << 32 | lo;
}

// Whether the 64 bytes at p hold a NUL byte where `mask` has a bit.
__attribute__((target("avx2"))) inline bool nul64_avx2(const char* p, uint64_t mask) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  auto lo = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v0, zero)));
  auto hi = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v1, zero)));
  return ((uint64_t{hi} << 32 | lo) & mask) != 0;
}

__attribute__((target("avx2"))) bool line_feed_bits_avx2(const char* p, size_t n, uint64_t* bits) {
  // Whole words need no mask: a block is cut into words by the thousand. Their NUL bytes are
  // told by the least byte of all, which one instruction per 32 bytes keeps.
  const char* const whole_end = p + n / 64 * 64;
  __m256i least = _mm256_set1_epi8(-1);
  for (; p != whole_end; p += 64) {
    *bits++ = line_feeds64_avx2(p);
    least = _mm256_min_epu8(least, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    least = _mm256_min_epu8(least, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32)));
  }
  bool nul = _mm256_movemask_epi8(_mm256_cmpeq_epi8(least, _mm256_setzero_si256())) != 0;
  if (n % 64 != 0) {
    *bits = line_feeds64_avx2(p) & below(n % 64, 0);
    nul |= nul64_avx2(p, below(n % 64, 0));
  }
  return nul;
}

// The positions of the 32 bytes of v that are c's.
__attribute__((target("avx2"))) inline uint64_t equal_bits32(__m256i v, __m256i c) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, c)));
}

// The first 32 bytes and the last 32, which overlap unless n is 64.
__attribute__((target("avx2"))) TwoByteBits two_byte_bits_avx2(const char* p, size_t n, char a,
                                                               char b) {
  if (n < 32) return two_byte_bits_sse(p, n, a, b);
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
  __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + n - 32));
  return {equal_bits32(first, va) | equal_bits32(last, va) << (n - 32),
          equal_bits32(first, vb) | equal_bits32(last, vb) << (n - 32)};
}

// The bytes of v in the set (lo, hi): non-zero lanes.
__attribute__((target("ssse3"))) inline __m128i in_set(__m128i lo, __m128i hi, __m128i v) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  return _mm_and_si128(_mm_shuffle_epi8(lo, _mm_and_si128(v, nibble)),
                       _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(v, 4), nibble)));
}

__attribute__((target("ssse3"))) inline __m128i load(const uint8_t* table) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(table));
}

__attribute__((target("ssse3"))) inline uint32_t pair_starts_sse(const char* p,
                                                                 const NibbleSet& first,
                                                                 const NibbleSet& second) {
  __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  const __m128i zero = _mm_setzero_si128();
  __m128i none = _mm_or_si128(_mm_cmpeq_epi8(in_set(load(first.lo), load(first.hi), v0), zero),
                              _mm_cmpeq_epi8(in_set(load(second.lo), load(second.hi), v1), zero));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(none)) & 0xffff;
}

// in_set for a set of bytes below 0x80, as Fingerprints holds: a byte's low nibble serves as
// the index itself, since the shuffle reads only the low four bits of an index and gives 0 for
// one with the high bit set, the byte then being in no set anyway.
__attribute__((target("ssse3"))) inline __m128i in_ascii_set(__m128i lo, __m128i hi, __m128i v) {
  return _mm_and_si128(
      _mm_shuffle_epi8(lo, v),
      _mm_shuffle_epi8(hi, _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0f))));
}

// in_ascii_set for 32 bytes at once: the tables come broadcast to both halves.
__attribute__((target("avx2"))) inline __m256i in_ascii_set_wide(__m256i lo, __m256i hi,
                                                                 __m256i v) {
  return _mm256_and_si256(
      _mm256_shuffle_epi8(lo, v),
      _mm256_shuffle_epi8(hi, _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0f))));
}

__attribute__((target("avx2"))) inline __m256i broadcast(const uint8_t* table) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(table)));
}

// The positions of the 16 at p whose buckets are not empty.
__attribute__((target("ssse3"))) inline uint64_t fingerprint16_sse(const char* p,
                                                                   const __m128i* tables) {
  __m128i found = _mm_and_si128(
      _mm_and_si128(
          in_ascii_set(tables[0], tables[1], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
          _mm_shuffle_epi8(tables[2], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)))),
      in_ascii_set(tables[4], tables[5], _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2))));
  return ~static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(found, _mm_setzero_si128()))) &
         0xffff;
}

__attribute__((target("ssse3"))) void fingerprint_bits_sse(const char* p, size_t n,
                                                           const Fingerprints& prints,
                                                           uint64_t* bits) {
  // hi[1] lets every byte below 0x80 through (see Fingerprints): tables[3] is not looked up.
  const __m128i tables[6] = {load(prints.lo[0]), load(prints.hi[0]), load(prints.lo[1]),
                             load(prints.hi[1]), load(prints.lo[2]), load(prints.hi[2])};
  for (size_t base = 0; base < n; base += 64) {
    uint64_t found = 0;
    for (size_t k = 0; k < 64 && base + k < n; k += 16) {
      found |= fingerprint16_sse(p + base + k, tables) << k;
    }
    bits[base / 64] = found & below(n, base);
  }
}

// The positions of the 32 at p whose buckets are empty.
__attribute__((target("avx2"))) inline uint32_t no_fingerprint32_avx2(const char* p,
                                                                      const __m256i* tables) {
  __m256i found = _mm256_and_si256(
      _mm256_and_si256(in_ascii_set_wide(tables[0], tables[1],
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
                       _mm256_shuffle_epi8(
                           tables[2], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)))),
      in_ascii_set_wide(tables[4], tables[5],
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2))));
  return static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(found, _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) void fingerprint_bits_avx2(const char* p, size_t n,
                                                           const Fingerprints& prints,
                                                           uint64_t* bits) {
  // hi[1] lets every byte below 0x80 through (see Fingerprints): tables[3] is not looked up.
  const __m256i tables[6] = {broadcast(prints.lo[0]), broadcast(prints.hi[0]),
                             broadcast(prints.lo[1]), broadcast(prints.hi[1]),
                             broadcast(prints.lo[2]), broadcast(prints.hi[2])};
  // Whole words need no mask, and a text is mostly whole words.
  const char* const whole_end = p + n / 64 * 64;
  for (; p != whole_end; p += 64) {
    *bits++ =
        ~(uint64_t{no_fingerprint32_avx2(p + 32, tables)} << 32 | no_fingerprint32_avx2(p, tables));
  }
  if (n % 64 == 0) return;
  uint64_t none = no_fingerprint32_avx2(p, tables);
  if (n % 64 > 32) none |= uint64_t{no_fingerprint32_avx2(p + 32, tables)} << 32;
  *bits = ~none & below(n % 64, 0);
}
#endif

}  // namespace

bool Fingerprints::add(int bucket, const char* bytes) {
  for (int k = 0; k < kBytes; ++k) {
    if (static_cast<unsigned char>(bytes[k]) >= 0x80) return false;
  }
  for (int k = 0; k < kBytes; ++k) {
    auto c = static_cast<unsigned char>(bytes[k]);
    lo[k][c & 15] |= static_cast<uint8_t>(1u << bucket);
    hi[k][c >> 4] |= static_cast<uint8_t>(1u << bucket);
  }
  return true;
}

bool NibbleSet::add(unsigned char c) {
  int h = c >> 4;
  if (hi[h] == 0) {
    uint8_t used = 0;
    for (uint8_t bit : hi) used |= bit;
    if (used == 0xff) return false;
    hi[h] = static_cast<uint8_t>(~used & (used + 1));  // the lowest free bit
  }
  lo[c & 15] |= hi[h];
  return true;
}

uint32_t pair_starts16(const char* p, const NibbleSet& first, const NibbleSet& second) {
#if defined(__x86_64__)
  if (active_tier() != Tier::kPlain) return pair_starts_sse(p, first, second);
#endif
  return static_cast<uint32_t>(pair_starts_plain(p, 16, first, second));
}

// Indexed by Tier.
#if defined(__x86_64__)
const detail::Kernels detail::kKernels[3] = {
    {line_feed_bits_plain, fingerprint_bits_plain, two_byte_bits_plain},
    {line_feed_bits_sse, fingerprint_bits_sse, two_byte_bits_sse},
    {line_feed_bits_avx2, fingerprint_bits_avx2, two_byte_bits_avx2},
};
#else
const detail::Kernels detail::kKernels[3] = {
    {line_feed_bits_plain, fingerprint_bits_plain, two_byte_bits_plain},
    {line_feed_bits_plain, fingerprint_bits_plain, two_byte_bits_plain},
    {line_feed_bits_plain, fingerprint_bits_plain, two_byte_bits_plain},
};
#endif

}  // namespace logsum::port
