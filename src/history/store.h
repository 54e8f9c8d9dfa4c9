// A history store: an SQLite database that keeps the tosser runs of a node's logs beyond their
// rotation, each run once, however the pieces of the log were added, and counts them again as
// the one log they were cut from.
//
//   std::string error;
//   auto store = history::Store::open("history.db", history::Access::kWrite, error);
//   history::AddResult added;
//   if (!store || !store->add(logs, added, error)) ... error says why ...
//   logsum::ReadResult r = store->read(stats, options);   // as read_logs on the joined log
//
// The contract:
// - add() adds the runs of the logs in one transaction: killed at any moment, the store holds
//   what it held before or everything; a reader meanwhile sees the store as it was before. A
//   run already held is not added again; a longer copy of a held run (the log grew, or the
//   rest of the run was in the next piece) replaces it; lines before a piece's first begin line
//   are the end of the run before them in time. Pieces may overlap; their common lines count
//   once. A file added before, byte for byte, is known by its size and a hash of its bytes and
//   counted as stored without being read as a log.
// - read() counts every run held (with a period: those in it) into a State exactly as read_logs
//   counts the one log the pieces were cut from, read with the same clock. A line is dated once,
//   when it is added: its year is that of the clock then.
// - Where two pieces meet on lines without a date (blank lines, other programs' lines) that
//   are the same, the store cannot tell an overlap from such lines repeated: it keeps both.
// - The tables runs, days, area_days, address_days and hours (doc/history.md) hold the figures
//   of the runs by the day each run began, for queries with SQL; add() keeps them up to date.
// - A file that is not a store, a store of a newer version, or one that cannot be written when
//   it has to be, fails with a message and stays as it was. An older store is upgraded, in a
//   transaction, when it is written. A second writer waits up to 10 seconds for the first.
// - No SQL text is made from a log's or a user's data: values are bound to prepared statements.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "api/logsum.h"

struct sqlite3;

namespace logsum::history {

// The store's version (PRAGMA user_version) this program writes.
constexpr int kStoreVersion = 2;
// Its mark (PRAGMA application_id): "LSHS".
constexpr int32_t kApplicationId = 0x4c534853;
// How long add() waits for another program's transaction to end.
constexpr int kLockWaitMs = 10000;

enum class Access { kRead, kWrite };

struct AddResult {
  uint64_t added = 0;     // runs new to the store
  uint64_t stored = 0;    // runs the store held already, whole
  uint64_t extended = 0;  // runs the store held a part of, now longer
  // When the first and the last of the runs added or extended began.
  std::optional<time_t> first, last;
  std::vector<std::string> shrank;                // logs that shrank while they were read
  std::vector<std::string> without_tosser_lines;  // logs without a tosser line
  // Lines of a log that is all of one run's middle with no date at all: they have no place.
  uint64_t unplaced_lines = 0;
};

class Store {
 public:
  // Opens the store at `path`. kWrite creates it when the file does not exist or is empty;
  // kRead needs a store. Null with `error` set when it cannot be opened or is no store.
  static std::unique_ptr<Store> open(const std::string& path, Access access, std::string& error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Adds the runs of `logs` (see the contract), their lines dated with `start_time`. False with
  // `error` set when a log cannot be read (the error names it) or the store cannot be written;
  // the store is then as it was.
  bool add(std::span<const LogInput> logs, time_t start_time, AddResult& result,
           std::string& error);

  // Counts the runs held into `stats`, as read_logs would the log they were cut from (see the
  // contract). With a failure (the store is damaged, or held lines find no room) the result
  // has failed_index 0 and a reason.
  ReadResult read(State& stats, const ReadOptions& options);

  struct Impl;  // the connection and its helpers, in store.cc

 private:
  explicit Store(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace logsum::history
