// The byte searches of src/port, each held at every tier this machine runs to a plain
// reference written here, on random and hostile bytes: bytes with the high bit set, bytes that
// differ from the sought ones in one bit, hits at block edges and at the text's very end.
#include "port/bytes.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "testing/scoped_tier.h"

namespace logsum {
namespace {

// Random bytes, half of them drawn from `likely` so that hits are frequent.
std::string random_bytes(std::mt19937& rng, size_t n, std::string_view likely) {
  std::string s(n, '\0');
  for (char& c : s) {
    unsigned r = rng();
    c = (r & 1) ? likely[(r >> 1) % likely.size()] : static_cast<char>(r >> 8);
  }
  return s;
}

TEST(BytesTest, LineFeedBitsMarkEveryLineFeedAndNothingPastTheEndAndTellANulByte) {
  std::mt19937 rng(4);
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    for (int round = 0; round < 3000; ++round) {
      // Lengths at and around the word edges, short ones, and a whole stretch of a block.
      const size_t n = round % 3 == 0   ? rng() % 200
                       : round % 3 == 1 ? 64 * (1 + rng() % 8) + rng() % 3 - 1
                                        : 4096 - rng() % 2;
      // Line feeds or NUL bytes fill the room the kernel may read past n: none of them may show.
      std::string buf =
          random_bytes(rng, n, "\n\x0b\x8a\x0e") + std::string(64, round % 2 ? '\n' : '\0');
      if (round % 7 == 0) std::memset(buf.data(), '\n', n);  // every byte
      // A NUL byte in some texts, anywhere, the first and the last byte among the places.
      if (n > 0 && round % 4 == 1)
        buf[round % 12 == 1 ? 0 : round % 12 == 5 ? n - 1 : rng() % n] = 0;
      const bool nul = std::memchr(buf.data(), '\0', n) != nullptr;
      std::vector<uint64_t> bits((n + 63) / 64 + 1, 0x5555);
      ASSERT_EQ(port::line_feed_bits(buf.data(), n, bits.data()), nul) << "n=" << n;
      for (size_t j = 0; j < (n + 63) / 64 * 64; ++j) {
        bool expected = j < n && buf[j] == '\n';
        ASSERT_EQ((bits[j / 64] >> (j % 64) & 1) != 0, expected) << "n=" << n << " at " << j;
      }
      ASSERT_EQ(bits[(n + 63) / 64], 0x5555u) << "wrote past its words";
    }
  }
}

TEST(BytesTest, TwoByteBitsMarkEitherByteWhereverItStandsAndNothingPastTheEnd) {
  std::mt19937 rng(5);
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    for (int round = 0; round < 3000; ++round) {
      const size_t n = round % 65;  // every length up to a whole word
      // Bytes one bit away from the sought ones, and the sought ones in the room after n,
      // where no bit may be set.
      std::string buf =
          random_bytes(rng, n, "=U<T\xbd\xd5") + std::string(32, '=') + std::string(32, 'U');
      if (round % 11 == 0) std::memset(buf.data(), round % 2 ? '=' : 'U', n);  // every byte
      port::TwoByteBits bits = port::two_byte_bits(buf.data(), n, '=', 'U');
      for (size_t j = 0; j < 64; ++j) {
        ASSERT_EQ((bits.a >> j & 1) != 0, j < n && buf[j] == '=') << "n=" << n << " at " << j;
        ASSERT_EQ((bits.b >> j & 1) != 0, j < n && buf[j] == 'U') << "n=" << n << " at " << j;
      }
      // A text that ends where its memory does (for the sanitizers): the same bits.
      std::vector<char> exact(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      port::TwoByteBits same = port::two_byte_bits(exact.data(), n, '=', 'U');
      ASSERT_EQ(same.a, bits.a) << "n=" << n;
      ASSERT_EQ(same.b, bits.b) << "n=" << n;
    }
  }
}

TEST(BytesTest, NibbleSetHoldsExactlyTheBytesAddedAndRefusesANinthHighNibble) {
  port::NibbleSet set;
  std::bitset<256> added;
  for (unsigned char c : std::string_view("BESOTs(SdUcp\x80\xff\x01 ", 16)) {
    ASSERT_TRUE(set.add(c)) << int{c};
    added.set(c);
  }
  for (int c = 0; c < 256; ++c) EXPECT_EQ(set.contains(c), added.test(c)) << c;

  port::NibbleSet full;
  for (int h = 0; h < 8; ++h) ASSERT_TRUE(full.add(static_cast<unsigned char>(h << 4 | h)));
  EXPECT_TRUE(full.add(0x71));  // a high nibble already in use
  EXPECT_FALSE(full.add(0x80));
  EXPECT_FALSE(full.contains(0x80));
  EXPECT_TRUE(full.contains(0x71));
  EXPECT_FALSE(full.contains(0x72));
}

TEST(BytesTest, PairStartsMarkEveryPositionWhoseTwoBytesAreInTheirSets) {
  const std::string first_bytes = "BEOTS i(PLRDU", second_bytes = "enrocbUgaSiQ";
  port::NibbleSet first, second;
  std::bitset<256> in_first, in_second;
  for (unsigned char c : first_bytes) first.add(c), in_first.set(c);
  for (unsigned char c : second_bytes) second.add(c), in_second.set(c);
  std::mt19937 rng(2);
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    for (int round = 0; round < 2000; ++round) {
      // Look-alikes: the sought bytes with the high bit set or one low bit changed.
      std::string buf = random_bytes(rng, 33,
                                     first_bytes + second_bytes +
                                         "\xc2\xc5\xef\xe5"
                                         "Fd");
      const auto* u = reinterpret_cast<const unsigned char*>(buf.data());
      uint32_t expected = 0;
      for (size_t j = 0; j < 32; ++j) {
        if (in_first.test(u[j]) && in_second.test(u[j + 1])) expected |= uint32_t{1} << j;
      }
      ASSERT_EQ(port::pair_starts16(buf.data(), first, second), expected & 0xffff) << round;
      ASSERT_EQ(port::pair_starts16(buf.data() + 7, first, second), (expected >> 7) & 0xffff);
      ASSERT_EQ(port::pair_starts16(buf.data() + 16, first, second), expected >> 16) << round;
    }
  }
}

TEST(BytesTest, FingerprintBitsMarkEveryPositionWhoseThreeBytesFitABucketsNibbles) {
  // Fingerprints in buckets the way recognition files them: several per bucket, so that their
  // nibbles mix into look-alikes, which the kernel reports as well (the caller checks).
  const std::vector<std::pair<int, std::string>> prints = {
      {0, "Beg"}, {0, "End"}, {0, "Dup"}, {1, "Ori"}, {1, "Lin"},          {2, "sin"},
      {2, "H U"}, {3, "Sca"}, {3, "Sen"}, {4, "by "}, {4, "rem"},          {5, "Pac"},
      {5, "pac"}, {6, "(To"}, {6, "Can"}, {7, " ma"}, {7, "\x7f\x70\x01"},
  };
  // Fingerprints with a byte from 0x80 on are refused whole, the vector kernels counting on it;
  // the text still holds them, beside look-alikes of the filed ones with the high bit set. Those
  // refused show at no position: not by the bytes below 0x80 (new nibbles in their buckets, so
  // that filing them would show), nor by the others.
  const std::vector<std::pair<int, std::string>> refused = {
      {7, "\xff\x80\x01"}, {1, "Zq\xe9"}, {1, "\xdaqi"}, {2, "\xf3in"}, {6, "(T\xef"}};
  // "B%g", "S\x05n" and "(\x14o" fit by their middle bytes' low nibbles; "S\xe5n" does not.
  const std::vector<std::string> lookalikes = {"Zqi", "Zqn",    "si\xee", "(\xd4o", "\xff\xf0\x81",
                                               "B%g", "S\x05n", "(\x14o", "S\xe5n"};
  port::Fingerprints f;
  for (const auto& [bucket, bytes] : refused) EXPECT_FALSE(f.add(bucket, bytes.data())) << bytes;
  // The reference: per bucket and offset, the low and the high nibbles in use.
  std::bitset<16> low[8][3], high[8][3];
  std::string likely;
  for (const auto& [bucket, bytes] : prints) {
    ASSERT_TRUE(f.add(bucket, bytes.data())) << bytes;
    for (int k = 0; k < 3; ++k) {
      auto c = static_cast<unsigned char>(bytes[k]);
      low[bucket][k].set(c & 15);
      high[bucket][k].set(c >> 4);
    }
    likely += bytes;
  }
  for (const char* fitting : {"B%g", "S\x05n", "(\x14o", "Beg"}) {
    EXPECT_NE(f.buckets_at(fitting), 0) << fitting;
  }
  for (const char* not_fitting : {"S\xe5n", "B\xe5g", "Zqi", "(\xd4o", "(T\xef"}) {
    EXPECT_EQ(f.buckets_at(not_fitting), 0) << not_fitting;
  }
  auto fits = [&](const unsigned char* u) {
    for (int b = 0; b < 8; ++b) {
      bool all = true;
      for (int k = 0; k < 3; ++k) {
        // The middle byte by its low nibble alone, any high nibble below 8 fitting.
        all &= low[b][k].test(u[k] & 15) && (k == 1 ? u[k] < 0x80 : high[b][k].test(u[k] >> 4));
      }
      if (all) return true;
    }
    return false;
  };
  std::mt19937 rng(3);
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    for (int round = 0; round < 3000; ++round) {
      // Lengths at and around the block edges, and any.
      const size_t n = round % 2 == 0 ? rng() % 300 : 32 * (1 + rng() % 8) + rng() % 3 - 1;
      // Room to read (n rounded up to 32, two more bytes, and a stray byte to show that none of
      // it leaks into the bits), made of whole fingerprints, look-alikes and random bytes.
      const size_t size = (n + 31) / 32 * 32 + 3;
      std::string buf;
      while (buf.size() < size) {
        switch (rng() % 6) {
          case 0:
          case 1:
          case 2:
            buf += prints[rng() % prints.size()].second;
            break;
          case 3:
            buf += refused[rng() % refused.size()].second;
            break;
          case 4:
            buf += lookalikes[rng() % lookalikes.size()];
            break;
        }
        buf += random_bytes(rng, rng() % 3,
                            likely +
                                "\xc2\xc5"
                                "Fd");
      }
      buf.resize(size);
      const auto* u = reinterpret_cast<const unsigned char*>(buf.data());
      std::vector<uint64_t> bits((n + 63) / 64 + 1, 0x5555);
      port::fingerprint_bits(buf.data(), n, f, bits.data());
      for (size_t j = 0; j < (n + 63) / 64 * 64; ++j) {
        bool expected = j < n && fits(u + j);
        ASSERT_EQ((bits[j / 64] >> (j % 64) & 1) != 0, expected) << round << " at " << j;
        if (j < n) {
          ASSERT_EQ(f.buckets_at(buf.data() + j) != 0, expected) << j;
        }
      }
      ASSERT_EQ(bits[(n + 63) / 64], 0x5555u) << "wrote past its words";
    }
  }
}

TEST(BytesTest, MaskedCompareLooksAtEveryMaskedByteAndNoOther) {
  // A marker shorter than 32 bytes (the rest masked off) and one filling all 32.
  for (std::string_view marker : {"Tossing/scanning msgs", "Begin, Squish/2 End. Packed=1 ab"}) {
    alignas(16) unsigned char text[32] = {}, mask[32] = {};
    std::memcpy(text, marker.data(), marker.size());
    std::memset(mask, 0xff, marker.size());
    std::string line = std::string(marker) + "\x80\xff from 2:5020/1";
    line.resize(32, '\xff');
    for (port::Tier tier : testing::supported_tiers()) {
      SCOPED_TRACE(testing::tier_name(tier) + ": " + std::string(marker));
      testing::ScopedTier scoped(tier);
      EXPECT_TRUE(port::equal_masked32(line.data(), text, mask));
      for (size_t k = 0; k < 32; ++k) {
        for (unsigned char flip : {0x01, 0x20, 0x80}) {
          std::string changed = line;
          changed[k] = static_cast<char>(changed[k] ^ flip);
          EXPECT_EQ(port::equal_masked32(changed.data(), text, mask), k >= marker.size())
              << "byte " << k << " flip " << int{flip};
        }
      }
    }
  }
}

// Each text lies at the very end of an allocation of exactly its size (ASan flags a read past
// it); the lengths cover every way the words can fall, below, at and past 4, 8 and 16 bytes.
TEST(BytesTest, ShortCompareSeesEveryByteOfTheTextsAndNoneOutside) {
  for (size_t n = 0; n <= 25; ++n) {
    SCOPED_TRACE(n);
    std::vector<char> a(n), b(n);
    for (size_t i = 0; i < n; ++i) a[i] = b[i] = static_cast<char>(0x7b + 5 * i);  // some >= 0x80
    EXPECT_TRUE(port::equal_short(a.data(), b.data(), n));
    for (size_t k = 0; k < n; ++k) {
      for (unsigned char flip : {0x01, 0x20, 0x80}) {
        b[k] = static_cast<char>(b[k] ^ flip);
        EXPECT_FALSE(port::equal_short(a.data(), b.data(), n))
            << "byte " << k << " flip " << int{flip};
        b[k] = a[k];
      }
    }
  }
  // Empty texts may come without data.
  EXPECT_TRUE(port::equal_short(nullptr, nullptr, 0));
  EXPECT_TRUE(port::equal_short("ZIP", nullptr, 0));
}

}  // namespace
}  // namespace logsum
