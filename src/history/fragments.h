// The pieces a history store keeps a log in, and how they are put together again.
//
// A store is given pieces of one log (rotated copies, some overlapping, some cut in the middle
// of a tosser run) in any order, and must count every line of the log once. It keeps each piece
// as fragments: the lines from a begin line to the next one (a "begun" fragment, which holds the
// start of a run), and the lines before a piece's first begin line (a "head", the end of a run
// begun in an earlier piece). A run is known again by its begin line and its lines; a head finds
// its run by the fragment that follows it in its piece, or else by its time. Putting the
// fragments in the order of their pieces and merging each head into its run gives back the log
// the pieces were cut from.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/logsum.h"

namespace logsum::history {

// A hash of bytes that is the same in every build: it is kept in the store.
uint64_t hash_bytes(std::string_view bytes);
// The hash of a sequence of lines, one line at a time: `so_far` is that of the lines before.
uint64_t chain_hash(uint64_t so_far, std::string_view line);

// Lines are kept as records: the text's length, the kind, the marker's place, the time as the
// difference from the record before (the first from 0), then the text.
void append_record(std::string& records, const ReadLine& line, time_t& previous_time);
// The lines of `records`, whose texts point into it; false when the records are damaged.
bool decode_records(std::string_view records, std::vector<ReadLine>& lines);

struct Fragment {
  bool begun = false;                // starts with a begin line
  bool closed = false;               // its piece goes on with a begin line: its run ends with it
  uint64_t seq = 0;                  // its place in its piece, from 0
  std::optional<time_t> first_time;  // run_time of its first dated line
  std::optional<time_t> last_time;   // and of its last
  uint64_t first_hash = 0;           // of its first line
  uint64_t hash = 0;                 // chain_hash of all its lines
  uint64_t lines = 0;
  std::string records;
  std::vector<uint64_t> chain;  // chain_hash after each line, for telling a run's shorter copy
};

// Cuts the lines of one piece into fragments and hands each to `done`, in order, once it is
// complete. `done` may move the fragment's contents away.
class Cutter {
 public:
  explicit Cutter(std::function<void(Fragment&)> done) : done_(std::move(done)) {}
  void add(std::span<const ReadLine> lines);
  void finish();  // the end of the piece

 private:
  void close_current(bool closed);
  void start(const ReadLine& first);

  std::function<void(Fragment&)> done_;
  Fragment current_;
  bool have_current_ = false;
  time_t previous_time_ = 0;
  uint64_t next_seq_ = 0;
  std::string last_dated_;  // the current fragment's last dated line, its kind and time
  uint8_t last_dated_kind_ = 0;
  time_t last_dated_time_ = 0;
};

// Adds a head's lines to the lines of the run it belongs to: where the head begins with lines
// the run ends with (two pieces that overlap), those are not added again; a head whose lines are
// all in the run adds nothing. Lines match by their text; an overlap is taken only where it holds
// a dated line, since undated lines (blank ones, other programs') repeat and would make two
// pieces that meet look like two that overlap.
void merge_head(std::vector<ReadLine>& run, std::span<const ReadLine> head);

}  // namespace logsum::history
