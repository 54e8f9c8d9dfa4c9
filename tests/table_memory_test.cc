#include "interpret/table_memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

// A sanitizer maps terabytes of shadow memory: under a limit of the address space or of the
// data the program cannot even start. In such a build the tests that run it under a limit are
// listed as disabled, with the reason in their name.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LOGSUM_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer) || __has_feature(hwaddress_sanitizer)
#define LOGSUM_SHADOW_MEMORY 1
#endif
#endif
#ifdef LOGSUM_SHADOW_MEMORY
#define UNLESS_SHADOW_MEMORY(name) DISABLED_##name##_NotInASanitizerBuild
#else
#define UNLESS_SHADOW_MEMORY(name) name
#endif

namespace logsum {
namespace {

// Sizes on both sides of where blocks stop coming from the heap, and ones that are not a
// whole number of pages.
TEST(TableMemoryTest, BlocksOfEverySizeAreAlignedWritableAndApart) {
  const size_t sizes[] = {0,        1,        4095,           (256u << 10) - 1,  256u << 10,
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
      {1600, 80, 3200},                      // 256,000 bytes: still heap
      {1700, 80, (size_t{256} << 20) / 80},  // 272,000 bytes: mapped, room for 256 MiB
      {4'000'000, 80, 8'000'000},            // beyond that room: doubling again
      {1, 1, 16},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_capacity(c.capacity, c.entry_size, true), c.expected)
        << c.capacity << " entries of " << c.entry_size << " bytes";
  }
  // Without room (under a memory limit) they double all the way.
  for (const Case& c : cases) {
    EXPECT_EQ(next_capacity(c.capacity, c.entry_size, false), c.capacity < 8 ? 16 : 2 * c.capacity)
        << c.capacity << " entries of " << c.entry_size << " bytes";
  }
}

TEST(TableMemoryTest, ImpossibleSizeIsOutOfMemory) {
  TableAllocator<uint64_t> allocator;
  EXPECT_THROW((void)allocator.allocate(SIZE_MAX / 4), std::bad_alloc);
  EXPECT_THROW((void)allocate_table_memory(SIZE_MAX - 100), std::bad_alloc);
}

// Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
template <class Child>
int in_child(Child child) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(TableMemoryTest, UNLESS_SHADOW_MEMORY(LimitOfAddressSpaceOrDataLimitsMemory)) {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
    int status = in_child([resource] {
      struct rlimit limit;
      if (getrlimit(resource, &limit) != 0) return 2;
      limit.rlim_cur = rlim_t{4} << 30;
      if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < limit.rlim_cur) {
        limit.rlim_cur = limit.rlim_max;
      }
      if (setrlimit(resource, &limit) != 0) return 2;
      return memory_is_limited() ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
  }
}

// A log of `n` distinct addresses and as many distinct areas: a packet from each address,
// then a toss into an area.
std::string log_of_many(size_t n) {
  std::string log = "+ 01 Jan 02:41:22 SQSH Begin, Squish/2 v1.11 (mem=7224K - main=256D:0810)\r\n";
  char line[256];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(line, sizeof line,
                  "- 01 Jan 02:41:25 SQSH  Orig=%zu:%zu/%zu.0, Dest=2:1819/97.0, Type=2+\r\n"
                  ": 01 Jan 02:41:29 SQSH    AREA.%07zu    (Toss=0007  Sent=0001  Dupe=0004)\r\n",
                  1 + i % 7, 100 + i / 1000, i % 1000, i);
    log += line;
  }
  log += "+ 01 Jan 02:41:48 SQSH End.  Toss=47 (1/s), sent=0 (0/s), mem=7191K\r\n";
  return log;
}

struct LimitedRun {
  int status = -1;     // exit status; -1 when the program did not exit
  std::string output;  // standard output and standard error
};

// The program run on `path` with `switches`, its address space limited to `kib` KiB.
LimitedRun run_with_address_space(const std::string& path, rlim_t kib) {
  std::string binary = LOGSUM_BINARY;
  char* argv[] = {binary.data(), const_cast<char*>("-q"), const_cast<char*>("-rs"),
                  const_cast<char*>(path.c_str()), nullptr};
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return {};
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    struct rlimit limit = {kib << 10, kib << 10};
    dup2(pipe_fds[1], 1);
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    execv(argv[0], argv);
    _exit(126);
  }
  close(pipe_fds[1]);
  LimitedRun run;
  char buf[4096];
  for (ssize_t got; (got = read(pipe_fds[0], buf, sizeof buf)) != 0;) {
    if (got > 0) run.output.append(buf, static_cast<size_t>(got));
    if (got < 0 && errno != EINTR) break;
  }
  close(pipe_fds[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  return run;
}

// The address space this process has mapped, in bytes; 0 when it cannot be read.
rlim_t mapped_now() {
  unsigned long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
  std::fclose(f);
  return rlim_t{pages} * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A table that cannot grow ends the run, wherever the lookup was: its message, and only that,
// on standard output, nothing on standard error, status 1. Run in a child allowed 16 MiB more
// address space than it has, on a log whose tables need several times that.
TEST(TableMemoryTest, UNLESS_SHADOW_MEMORY(TableThatCannotGrowEndsTheRunWithItsMessage)) {
  testing::TempFile log(log_of_many(100000));
  int status = in_child([&] {
    rlim_t mapped = mapped_now();
    if (mapped == 0) return 2;
    struct rlimit limit = {mapped + (rlim_t{16} << 20), mapped + (rlim_t{16} << 20)};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 2;
    testing::RunResult r = testing::run_program({"-q", log.path()});
    if (r.status != 1) return 3;
    if (!r.err.empty()) return 4;
    unsigned long bytes = 0;
    char what[16] = {};
    int end = 0;
    if (std::sscanf(r.out.c_str(), "Problem getting %lu bytes for %15[A-Za-z]%n", &bytes, what,
                    &end) != 2 ||
        r.out.substr(static_cast<size_t>(end)) != "\n" || bytes == 0) {
      return 5;
    }
    std::string table = what;
    return table == "Nodes" || table == "Areas" || table == "AreaName" ? 0 : 6;
  });
  EXPECT_EQ(status, 0)
      << "-1: killed (an error no one caught), 2: no limit, 3: status not 1, 4: text on standard "
         "error, 5: not the message alone on standard output, 6: another table";
}

// "ulimit -v": whether a log is read must not depend on how much more than enough memory
// there is, nor on how the program's threads meet. A log of many areas and addresses is read
// under a series of limits, from the least that lets it through up to half a gigabyte more in
// steps of 7 MiB, and the least is tried again and again; below it, the program ends with its
// out-of-memory message.
TEST(TableMemoryTest, UNLESS_SHADOW_MEMORY(MoreMemoryNeverFailsARun)) {
  testing::TempFile log(log_of_many(40000));
  auto read_within = [&](rlim_t kib) {
    LimitedRun run = run_with_address_space(log.path(), kib);
    if (run.status == 0) return true;
    bool clean = run.status == 1 &&
                 (run.output.find("Problem getting ") != std::string::npos ||
                  run.output.find("LOGSUM: *** Out of memory ***\n") != std::string::npos);
    EXPECT_TRUE(clean) << "at " << kib << " KiB: status " << run.status << "\n" << run.output;
    return false;
  };
  // The least limit that lets the log through, to 256 KiB.
  rlim_t fails = 16 << 10, passes = 1 << 20;
  ASSERT_FALSE(read_within(fails)) << "the log is too small to need its tables' memory";
  ASSERT_TRUE(read_within(passes));
  while (passes - fails > 256) {
    rlim_t mid = (fails + passes) / 2;
    (read_within(mid) ? passes : fails) = mid;
  }
  for (int again = 0; again < 4; ++again) {
    EXPECT_TRUE(read_within(passes)) << "at " << passes << " KiB, run " << again;
    EXPECT_FALSE(read_within(fails)) << "at " << fails << " KiB, run " << again;
  }
  for (rlim_t kib = passes; kib <= passes + (512 << 10); kib += 7 << 10) {
    EXPECT_TRUE(read_within(kib)) << "passes at " << passes << " KiB, fails at " << kib << " KiB";
  }
}

}  // namespace
}  // namespace logsum
