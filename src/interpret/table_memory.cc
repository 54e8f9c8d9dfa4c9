#include "interpret/table_memory.h"

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace logsum {

namespace {

// With many thousands of areas and addresses the tables outgrow the caches, and every lookup
// that misses also misses the TLB; on 4 KiB pages (and more so in a virtual machine) page
// walks and page faults then cost more than the lookups. Huge pages cut both by 512.
constexpr size_t kHugePage = size_t{2} << 20;
// Blocks from this size up are mapped; below it the heap serves them, and a small log's
// tables cost no more resident memory than before (up to 1,024 addresses, 2,048 areas or
// 4,096 days). Not higher: each doubling of a table on the heap is written to fresh pages, and
// from 256 KiB to 1 MiB those were some 580 of the 1,334 page faults of a run with 100,000
// areas and addresses.
constexpr size_t kMappedFrom = size_t{256} << 10;

constexpr size_t kRoom = size_t{256} << 20;

size_t mapped_size(size_t bytes) {
  return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

}  // namespace

bool memory_is_limited() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return true;
  }
  return false;
}

size_t next_capacity(size_t capacity, size_t entry_size, bool room) {
  size_t doubled = capacity < 8 ? 16 : 2 * capacity;
  if (!room || doubled * entry_size < kMappedFrom) return doubled;
  return std::max(doubled, kRoom / entry_size);
}

void* allocate_table_memory(size_t bytes) {
  if (bytes < kMappedFrom) {
    if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
    throw std::bad_alloc();
  }
  if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
  size_t size = mapped_size(bytes);
  // Map one huge page more than needed, so that the block can start on a huge-page boundary.
  void* map =
      mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) throw std::bad_alloc();
  auto start = reinterpret_cast<uintptr_t>(map);
  uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(map, aligned - start);
  if (uintptr_t end = aligned + size; end < start + size + kHugePage) {
    munmap(reinterpret_cast<void*>(end), start + size + kHugePage - end);
  }
  // Only a hint: without huge pages the block works the same.
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(aligned);
}

void free_table_memory(void* block, size_t bytes) noexcept {
  if (bytes < kMappedFrom) {
    std::free(block);
  } else {
    munmap(block, mapped_size(bytes));
  }
}

}  // namespace logsum
