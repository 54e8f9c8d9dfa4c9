// What the files of the history store share: the connection with its chunk cache, the
// errors, the days, and the reading of runs. Not part of the store's interface (store.h).
#pragma once

#include <zstd.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logsum.h"
#include "history/sqlite.h"
#include "history/store.h"

namespace logsum::history {

// A failure of the store's own (not SQLite's), with its message.
struct StoreError {
  std::string text;
};

// The message for a failure of SQLite: what it means for the user's store.
std::string message_of(const SqlError& e);

// A begun fragment's place in the log (fragments.pos): the runs in log order have rising
// numbers, with room between them for runs found later.
using Key = int64_t;
constexpr Key kLowest = INT64_MIN;
constexpr Key kHighest = INT64_MAX;

// The local date "YYYY-MM-DD" of a time; empty when it cannot be written.
std::string local_day(time_t t);
// The first instant of a local day "YYYY-MM-DD", and of the day after it.
time_t day_start(const std::string& day);
time_t next_day_start(const std::string& day);

// Fragments are kept together in chunks of about this many bytes of records, compressed: a
// run alone is too short to compress well, and a reading decompresses whole chunks, so a
// chunk holds a few days of runs.
constexpr size_t kChunkBytes = 1 << 20;

struct Store::Impl {
  sqlite3* db = nullptr;
  std::string path;
  ZSTD_CCtx* cctx = nullptr;
  ZSTD_DCtx* dctx = nullptr;

  ~Impl();

  std::string compress(std::string_view raw);

  // The records of a chunk, decompressed. The last few are kept: a reading takes the runs in
  // log order, chunk after chunk, and a run's heads may lie in the chunk before.
  struct Chunk {
    std::unique_ptr<char[]> bytes;  // not zeroed first: it is written whole
    size_t size = 0;
    size_t capacity = 0;  // of bytes
    std::string_view records() const { return {bytes.get(), size}; }
  };
  std::shared_ptr<const Chunk> load_chunk(int64_t id);
  std::vector<std::pair<int64_t, std::shared_ptr<Chunk>>> chunks;  // oldest first
  // How many are kept. An import that makes days' figures again keeps more: a day's runs may
  // lie in several chunks (its date comes back every year in a long log), and the days after
  // it lie in the same ones.
  size_t kept_chunks = 4;
};

// The runs a reading takes: every run, or those whose first dated line has a time in
// [from, to).
struct RunTimes {
  int64_t from, to;
};

// Hands out, one run per call and in log order, the lines before the first run and then the
// runs asked for, each put together from its begun fragment and the heads that belong to it.
// Calls `after_run` once the run handed out before is counted. Runs between those asked for are
// left out: a reading with a period routes no line of a run outside it, so the runs in it count
// the same without them.
class StoreFeed : public LineFeed {
 public:
  StoreFeed(Store::Impl& store, std::optional<RunTimes> times);
  std::function<void(const std::vector<ReadLine>&)> after_run;

  std::span<const ReadLine> next() override;

 private:
  struct Row {
    bool closed;
    int64_t chunk, offset, size;
  };
  void decode(const Row& row, std::vector<ReadLine>& to);

  Store::Impl& store_;
  Statement rows_;
  bool have_row_ = false;
  bool start_ = false;
  std::map<int64_t, std::vector<Row>> heads_;  // by the id of their run's begun fragment; 0: none
  // The chunks the run handed out last points into, by id.
  std::vector<std::pair<int64_t, std::shared_ptr<const Store::Impl::Chunk>>> in_use_;
  std::vector<ReadLine> run_, head_;
  bool handed_ = false;
};

}  // namespace logsum::history
