// Reading runs back out of the store (StoreFeed): the begun fragments asked for, in log
// order, each with its heads merged in.
#include "history/fragments.h"
#include "history/store_impl.h"

namespace logsum::history {

namespace {

constexpr const char* kSelectAll =
    "SELECT id, closed, chunk, offset, size FROM fragments WHERE begun = 1 ORDER BY pos";
constexpr const char* kSelectTimes =
    "SELECT id, closed, chunk, offset, size FROM fragments WHERE begun = 1 AND "
    "first_time >= ? AND first_time < ? ORDER BY pos";

}  // namespace

StoreFeed::StoreFeed(Store::Impl& store, std::optional<RunTimes> times)
    : store_(store), rows_(store.db, times ? kSelectTimes : kSelectAll) {
  if (times) rows_.bind(1, times->from).bind(2, times->to);
  // Heads are few (at most one a piece): all of them are looked up at once. A run's heads
  // merge in the order of their lines: those within the run by time, then the one that
  // reaches its end (closed, followed in its piece by a begin line).
  Statement heads(store.db,
                  "SELECT owner, closed, chunk, offset, size FROM fragments WHERE begun = 0 "
                  "ORDER BY closed, first_time IS NOT NULL, first_time, id");
  while (heads.step()) {
    Row row{heads.integer(1) != 0, heads.integer(2), heads.integer(3), heads.integer(4)};
    heads_[heads.is_null(0) ? 0 : heads.integer(0)].push_back(row);
  }
  start_ = heads_.count(0) > 0;
  have_row_ = rows_.step();
}

std::span<const ReadLine> StoreFeed::next() {
  if (handed_ && after_run) after_run(run_);
  handed_ = false;
  run_.clear();
  in_use_.clear();
  bool complete = false;
  int64_t owner = 0;
  if (start_) {
    start_ = false;
  } else if (have_row_) {
    Row row{rows_.integer(1) != 0, rows_.integer(2), rows_.integer(3), rows_.integer(4)};
    owner = rows_.integer(0);
    decode(row, run_);
    complete = row.closed;
    have_row_ = rows_.step();
  } else {
    return {};
  }
  auto heads = heads_.find(owner);
  if (heads != heads_.end()) {
    for (const Row& head : heads->second) {
      if (complete) break;
      head_.clear();
      decode(head, head_);
      merge_head(run_, head_);
      complete = head.closed;
    }
  }
  handed_ = true;
  return run_;
}

void StoreFeed::decode(const Row& row, std::vector<ReadLine>& to) {
  if (in_use_.empty() || in_use_.back().first != row.chunk) {
    in_use_.emplace_back(row.chunk, store_.load_chunk(row.chunk));
  }
  std::string_view raw = in_use_.back().second->records();
  if (row.offset < 0 || row.size < 0 || static_cast<uint64_t>(row.offset + row.size) > raw.size() ||
      !decode_records(raw.substr(static_cast<size_t>(row.offset), static_cast<size_t>(row.size)),
                      to)) {
    throw StoreError{"the store is damaged: the lines of a run do not decode"};
  }
}

}  // namespace logsum::history
