// Area tags chosen to crowd the area index, against a log of as many ordinary tags: thirty
// thousand tags, each tossed into thirty times, with the whole program run on each log (the
// summary report alone). The crafted tags share the low 12 bits of their hash under a known
// key; with the run's random key they must cost what ordinary tags cost. The third benchmark
// gives the tables that known key: what a sender who knew the key could do.
//
//   build-bench/bench/logsum_bench --benchmark_filter=Flood     (bench/flood.sh compares them)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "interpret/state.h"
#include "interpret/tables.h"
#include "interpret/tables_internal.h"
#include "logsum/driver.h"

namespace {

constexpr size_t kTags = 30000;
constexpr int kMentions = 30;
constexpr int kSharedBits = 12;
constexpr logsum::HashKey kKnownKey{0x0123456789abcdefULL, 0xfedcba9876543210ULL};

// "AREA." and n in seven base-36 digits: every tag as long as every other.
std::string tag_of(uint64_t n) {
  std::string tag = "AREA.0000000";
  for (size_t i = tag.size(); n > 0 && i > 5; n /= 36) {
    tag[--i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36];
  }
  return tag;
}

// A log file of kTags tags, each tossed into kMentions times, in rounds so that no cache of
// recent names helps; removed at exit.
class FloodLog {
 public:
  explicit FloodLog(bool crafted) {
    std::vector<std::string> tags;
    uint64_t mask = (uint64_t{1} << kSharedBits) - 1;
    for (uint64_t n = 0; tags.size() < kTags; ++n) {
      std::string tag = tag_of(n);
      if (!crafted || ((logsum::area_hash(kKnownKey, tag) >> 32) & mask) == 0) {
        tags.push_back(tag);
      }
    }
    char name[] = "/tmp/logsum-flood.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path_ = name;
    FILE* f = fdopen(fd, "wb");
    std::fputs("+ 01 Jan 02:41:22 SQSH Begin, Squish/2 v1.11 (mem=7224K - main=256D:0810)\r\n", f);
    for (int round = 0; round < kMentions; ++round) {
      for (const std::string& tag : tags) {
        std::fprintf(f, ": 01 Jan 02:41:29 SQSH    %-14s (Toss=0007  Sent=0001  Dupe=0004)\r\n",
                     tag.c_str());
      }
    }
    std::fputs("+ 01 Jan 02:59:48 SQSH End.  Toss=47 (1/s), sent=0 (0/s), mem=7191K\r\n", f);
    if (std::fclose(f) != 0) std::abort();
  }
  ~FloodLog() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const FloodLog& ordinary_log() {
  static const FloodLog log(false);
  return log;
}
const FloodLog& crafted_log() {
  static const FloodLog log(true);
  return log;
}

void run_on(benchmark::State& state, const FloodLog& log, const logsum::HashKey* key) {
  static FILE* dev_null = std::fopen("/dev/null", "w");
  uint64_t displacement = 0;
  for (auto _ : state) {
    logsum::State s;
    if (key != nullptr) s.tables.hash_key = *key;
    s.out = s.err = dev_null;
    std::string args[] = {"logsum", "-q", "-rs", log.path()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
    if (logsum::run(4, argv, s) != 0) state.SkipWithError("the run failed");
    displacement = s.tables.area_index.displacement();
  }
  // Slots probed past the first, per area: about a half when the tags spread.
  state.counters["probes_past_first"] = static_cast<double>(displacement) / kTags;
}

void BM_FloodOrdinary(benchmark::State& state) {
  run_on(state, ordinary_log(), nullptr);
}
void BM_FloodCrafted(benchmark::State& state) {
  run_on(state, crafted_log(), nullptr);
}
void BM_FloodCraftedKnownKey(benchmark::State& state) {
  run_on(state, crafted_log(), &kKnownKey);
}

BENCHMARK(BM_FloodOrdinary)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodCrafted)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodCraftedKnownKey)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
