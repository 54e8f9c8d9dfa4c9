#include "interpret/hash_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace logsum {
namespace {

// SipHash-1-3 of `message`, fed as the class asks.
uint64_t sip_hash13(const HashKey& key, std::string_view message) {
  SipHash13 h(key);
  size_t whole = message.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t word;
    std::memcpy(&word, message.data() + i, 8);
    h.add(word);
  }
  uint64_t last = uint64_t{message.size()} << 56;
  for (size_t i = whole; i < message.size(); ++i) {
    last |= uint64_t{static_cast<unsigned char>(message[i])} << (8 * (i - whole));
  }
  return h.finish(last);
}

// The expected values are CPython's hashes of bytes objects (SipHash-1-3), with
// PYTHONHASHSEED=0 (key zero) and PYTHONHASHSEED=1 (the key below, from its seed generator).
TEST(HashIndexTest, SipHash13GivesTheReferenceValues) {
  const HashKey zero{0, 0};
  const HashKey seed1{0xaed66ce184be2329ULL, 0xebe9bbf1f1499052ULL};
  struct Case {
    HashKey key;
    std::string_view message;
    uint64_t expected;
  };
  const Case cases[] = {
      {zero, "a", 0x407448d2b89b1813ULL},
      {zero, "abcdefg", 0x6db12aae9070f506ULL},
      {zero, "abcdefgh", 0x3f7b849c0b8e35eaULL},
      {zero, "abcdefghijklmnopq", 0x61c47e6da27eacccULL},
      {seed1, "a", 0xd6300bc9f7cc0e73ULL},
      {seed1, "abcdefg", 0x2cc75771f0205010ULL},
      {seed1, "abcdefgh", 0xfd3011ff3947e7f4ULL},
      {seed1, "local.chat", 0x8ee5a16237e8e2acULL},
      {seed1, "abcdefghijklmnopq", 0x654fe4149055335aULL},
      {seed1, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
       0x63652876e56670bdULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sip_hash13(c.key, c.message), c.expected) << c.message;
  }
}

TEST(HashIndexTest, RunKeyIsDrawnOnceAndIsNotZero) {
  const HashKey& key = run_hash_key();
  EXPECT_EQ(&run_hash_key(), &key);
  EXPECT_NE(key, HashKey{}) << "128 random bits that are all zero";
}

// Displacement counts the slots a lookup probes past its first: hashes that all start in one
// slot pile up (0 + 1 + 2 + ...), hashes that start in different slots stay put.
TEST(HashIndexTest, DisplacementCountsProbesPastTheFirstSlot) {
  HashIndex crowded, spread;
  EXPECT_EQ(crowded.displacement(), 0u);
  for (uint32_t i = 0; i < 100; ++i) {
    crowded.insert(uint64_t{i} << 40, i);  // the low half of the slot tag is 0 for all
    spread.insert(uint64_t{i} << 32, i);   // tags 0..99: slots 0..99
  }
  EXPECT_EQ(crowded.displacement(), 99u * 100 / 2);
  EXPECT_EQ(spread.displacement(), 0u);
  for (uint32_t i = 0; i < 100; ++i) {
    EXPECT_EQ(crowded.find(uint64_t{i} << 40, [&](uint32_t p) { return p == i; }), i);
  }
}

// The guess for reading ahead follows a probe past slots that other hashes hold, as far as the
// eight slots that share the first slot's cache line; beyond, or at an empty slot, it gives up.
TEST(HashIndexTest, GuessFollowsTheProbeWithinTheFirstSlotsLine) {
  HashIndex index;  // 16 slots for up to 8 positions; a hash's slot is its tag (high half) mod 16
  auto hash = [](uint64_t tag) { return tag << 32; };
  const uint64_t tags[] = {2, 18, 34, 6, 22, 38};  // slots 2, 3, 4 and 6, 7, 8
  for (uint32_t i = 0; i < std::size(tags); ++i) index.insert(hash(tags[i]), i);

  EXPECT_EQ(index.guess(hash(2)), 0u);
  EXPECT_EQ(index.guess(hash(18)), 1u) << "one slot past its first";
  EXPECT_EQ(index.guess(hash(34)), 2u) << "two slots past its first";
  EXPECT_EQ(index.guess(hash(22)), 4u);
  EXPECT_EQ(index.guess(hash(38)), HashIndex::kNone) << "filed in the next line of slots";
  EXPECT_EQ(index.guess(hash(50)), HashIndex::kNone) << "not filed: the probe ends at slot 5";
  EXPECT_EQ(HashIndex().guess(hash(2)), HashIndex::kNone) << "an empty index";
  // find() itself goes on wherever the probe leads.
  EXPECT_EQ(index.find(hash(38), [](uint32_t p) { return p == 5; }), 5u);
}

}  // namespace
}  // namespace logsum
