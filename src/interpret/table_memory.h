// Memory for the tables, which may hold hundreds of thousands of entries: large blocks are
// mapped on their own and backed by huge pages where the kernel allows, small ones are heap.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace logsum {

// A table, or a text an entry owns, could not get the memory to grow: `bytes` were asked for
// `what` ("Nodes", "Days", "Areas", "AreaName", "LastPktType", ...). Thrown by the lookups that
// append and by the interpreter; the driver's top level alone catches it, prints the message
// on standard output and ends the run with status 1.
struct TableMemoryError {
  size_t bytes;
  const char* what;  // a literal
};

// At least `bytes` of memory aligned for any entry; throws std::bad_alloc when none is had.
void* allocate_table_memory(size_t bytes);
// Gives back a block from allocate_table_memory of the same `bytes`.
void free_table_memory(void* block, size_t bytes) noexcept;

// Whether the process runs under a limit of its address space or of its data (RLIMIT_AS,
// RLIMIT_DATA; `ulimit -v`, `ulimit -d`). Under such a limit memory is taken only as it is
// used, so that a log read within a limit is read within any higher one.
bool memory_is_limited();

// The capacity a full table should grow to: twice its capacity; with `room`, once a block that
// size would be mapped, room for many entries at once (256 MiB). Mapped room is address space
// only until it is used; a table that does not move is not copied, and no fresh pages are
// cleared for the copy.
size_t next_capacity(size_t capacity, size_t entry_size, bool room);
// The same, with room only when memory is not limited: under a limit, room that a table does
// not use would be memory that another table cannot have, and a run could fail at one limit
// and succeed at a lower one, where the room is not had.
inline size_t next_capacity(size_t capacity, size_t entry_size) {
  return next_capacity(capacity, entry_size, !memory_is_limited());
}

// Memory from calloc, given back with free.
struct FreeMemory {
  void operator()(void* block) const noexcept { std::free(block); }
};
template <class T>
using ZeroedArray = std::unique_ptr<T[], FreeMemory>;

// `count` objects of T whose bytes are all zero, for the caches whose empty slots are zero bytes.
// From calloc: a large block comes as fresh pages that the kernel has cleared, so that neither a
// loop nor a memset clears it, and a page takes memory only once a slot in it is used. Null when
// the memory cannot be had.
template <class T>
ZeroedArray<T> zeroed_array(size_t count) {
  // calloc's zero bytes are then objects of T (an implicit-lifetime type) with no constructor run.
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T>);
  return ZeroedArray<T>(static_cast<T*>(std::calloc(count, sizeof(T))));
}

// zeroed_array for a cache of the tables, made in `cache`: throws TableMemoryError naming `what`
// when the memory cannot be had, as a table that cannot grow does.
template <class T>
void make_zeroed(ZeroedArray<T>& cache, size_t count, const char* what) {
  cache = zeroed_array<T>(count);
  if (!cache) throw TableMemoryError{count * sizeof(T), what};
}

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
