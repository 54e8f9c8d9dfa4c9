#include "log/table_memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace logsum {
namespace {

// Sizes on both sides of where blocks stop coming from the heap, and ones that are not a
// whole number of pages.
TEST(TableMemoryTest, BlocksOfEverySizeAreAlignedWritableAndApart) {
  const size_t sizes[] = {0,        1,        4095,           (1u << 20) - 1,
                          1u << 20, 2u << 20, (2u << 20) + 1, (5u << 20) + 12345};
  std::vector<unsigned char*> blocks;
  for (size_t size : sizes) {
    auto* block = static_cast<unsigned char*>(allocate_table_memory(size));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    blocks.push_back(block);
  }
  // Every byte of every block is written, then read back: a block cut short or two blocks
  // sharing memory would show.
  for (size_t i = 0; i < blocks.size(); ++i)
    std::memset(blocks[i], static_cast<int>(i + 1), sizes[i]);
  for (size_t i = 0; i < blocks.size(); ++i) {
    for (size_t at = 0; at < sizes[i]; ++at) {
      ASSERT_EQ(blocks[i][at], i + 1) << "block of " << sizes[i] << " bytes, at " << at;
    }
  }
  for (size_t i = 0; i < blocks.size(); ++i) free_table_memory(blocks[i], sizes[i]);
}

TEST(TableMemoryTest, GrowingTableKeepsItsEntriesAcrossLargeBlocks) {
  TableVector<uint64_t> table;
  constexpr uint64_t kCount = 3'000'000;  // 24 MB: several moves between mapped blocks
  for (uint64_t i = 0; i < kCount; ++i) table.push_back(i * 7 + 1);
  for (uint64_t i = 0; i < kCount; ++i) ASSERT_EQ(table[i], i * 7 + 1) << i;
  table.clear();
  table.shrink_to_fit();
  EXPECT_EQ(table.capacity(), 0u);
}

TEST(TableMemoryTest, TablesDoubleUntilTheyAreMappedThenTakeRoomForMany) {
  struct Case {
    size_t capacity, entry_size, expected;
  };
  const Case cases[] = {
      {0, 80, 16},
      {16, 80, 32},
      {6000, 80, 12000},                     // 960,000 bytes: still heap
      {6600, 80, (size_t{256} << 20) / 80},  // 1,056,000 bytes: mapped, room for 256 MiB
      {4'000'000, 80, 8'000'000},            // beyond that room: doubling again
      {1, 1, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_capacity(c.capacity, c.entry_size), c.expected)
        << c.capacity << " entries of " << c.entry_size << " bytes";
  }
}

TEST(TableMemoryTest, ImpossibleSizeIsOutOfMemory) {
  TableAllocator<uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_alloc);
  EXPECT_THROW((void)allocate_table_memory(SIZE_MAX - 100), std::bad_alloc);
}

}  // namespace
}  // namespace logsum
