// Memory for the tables, which may hold hundreds of thousands of entries: large blocks are
// mapped on their own and backed by huge pages where the kernel allows, small ones are heap.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace logsum {

// At least `bytes` of memory aligned for any entry; throws std::bad_alloc when none is had.
void* allocate_table_memory(size_t bytes);
// Gives back a block from allocate_table_memory of the same `bytes`.
void free_table_memory(void* block, size_t bytes) noexcept;

// The capacity a full table should grow to: twice its capacity, and once a block that size
// would be mapped, room for many entries at once (256 MiB). Mapped room is address space
// only until it is used; a table that does not move is not copied, and no fresh pages are
// cleared for the copy.
size_t next_capacity(size_t capacity, size_t entry_size);

// A standard allocator over the two functions above, for the tables and their indexes.
template <class T>
struct TableAllocator {
  using value_type = T;

  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}  // NOLINT: converting, as allocators do

  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_table_memory(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { free_table_memory(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const TableAllocator<U>&) const noexcept {
    return true;
  }
};

// A growable table whose blocks come from the table memory.
template <class T>
using TableVector = std::vector<T, TableAllocator<T>>;

}  // namespace logsum
