// The library's public interface: read one or more tosser logs into a statistics object (a
// State: its totals, tables and hour table), then print the classic reports from it or walk its
// tables. The `logsum` and `logsum-export` programs are front ends over this header:
//
//   logsum::State stats;                          // fresh: empty tables, zero totals
//   stats.options.Reports = "sa";                 // set options before reading
//   logsum::ReadResult r = logsum::read_logs(stats, inputs, logsum::ReadOptions{});
//   if (!r.ok()) ... r.failed names the input, r.failed_index is its place ...
//   logsum::finish(stats);                        // once, after the last log
//   for (const logsum::AreaEntry& a : stats.tables.Areas) ...  // in the order first seen
//   logsum::print_reports(stats);                 // the classic reports, on stats.out
//
// Statistics are computed once, by read_logs; any number of renderers can read them afterwards.
// A State is not shared between threads: every call here runs on the caller's thread (the
// reading thread that read_logs may start is its own, and ends before it returns).
//
// Errors. An input that cannot be opened or read ends read_logs with a ReadResult naming it;
// the state then holds what was read before. Memory that the tables cannot get ends it with a
// TableMemoryError exception (interpret/table_memory.h), and any other allocation failure with
// std::bad_alloc; the state may then be part-way through a line and is good only for the
// message. Nothing here prints an error: the front end reports it once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interpret/state.h"
#include "interpret/table_memory.h"

namespace logsum {

// One log to read: a path, or the program's standard input.
struct LogInput {
  std::string path;             // as named to the user in messages; "-" for standard input
  bool standard_input = false;  // read file descriptor 0 instead of opening `path`

  // The companion's convention: "-" is standard input. (The classic program reads a file "-".)
  static LogInput named(std::string path) {
    bool in = path == "-";
    return LogInput{std::move(path), in};
  }
};

// A period: the tosser runs whose first dated line has a time t with since <= t < until, t
// being the instant at which the local clock shows what the line's stamp shows. (The reports'
// times of lines carry the daylight-saving flag of the program's start instead, an hour off
// for lines of the other season; a period goes by the stamps, as the user reads them.)
// A run begins at a "Begin, Squish" line and reaches to the line before the next one; the lines
// before the first begin line form a run of their own; a run without a dated line is in no period.
struct Period {
  time_t since;
  time_t until;
};

struct ReadOptions {
  // Reads a large log on a second thread (the reports do not depend on it).
  bool threaded = true;
  // With two or more inputs: read them oldest first, ordered by the time of their first dated
  // tosser line (inputs without one first, in the order given). Without it, in the order given.
  bool order_by_date = false;
  // Only the lines of the runs in this period count: the statistics equal those of a log that
  // holds only those lines, in order. Without it, every line counts.
  const Period* period = nullptr;
};

struct ReadResult {
  // Whether every input was read. When not, `failed_index` is the place in `inputs` of the one
  // that could not be opened or read and `failed` its path (which may be empty, as a name on a
  // command line can be); inputs after it were not read.
  bool ok() const { return !failed_index.has_value(); }
  std::optional<size_t> failed_index;
  std::string failed;
  // Why, when known: the system's error text ("No such file or directory"), the reading's own
  // ("damaged gzip data"), or that of the room for held lines ("no space left in /tmp").
  std::string reason;

  // The inputs read, by their index in `inputs`, in the order they were read.
  std::vector<size_t> read_order;

  // Inputs whose file became shorter while it was read (copied and truncated by a rotation):
  // their lines up to the end seen are counted, the rest is not.
  std::vector<std::string> shrank;

  // Inputs that hold no line of the tosser at all (not a tosser log, or compressed in a way
  // not read).
  std::vector<std::string> without_tosser_lines;

  // Pairs of inputs (in reading order: earlier, later) that share lines, each pair once: the
  // later one's first dated line is a line of the earlier one too, as in two rotated copies
  // of one stretch of the log. Their common lines count twice. Found when the inputs are read
  // by date (order_by_date), among the lines that count.
  struct Overlap {
    std::string earlier;
    std::string later;
  };
  std::vector<Overlap> overlaps;

  // With a period: when the earliest and the latest tosser run of the inputs began (the time
  // of a run's first dated line, as the period reads it; none without a dated run), and how
  // many runs were in the period.
  std::optional<time_t> first_run, last_run;
  uint64_t runs_in_period = 0;
};

// Reads `inputs` into `stats` as one log, line by line in log order: the totals (Lines,
// Unprocessed, ...), the tables and, with stats.keep_hours, the hour table. Sets
// stats.totals.StartTime to the program's clock first; it dates every line. Progress and
// unprocessed lines are shown as stats.options asks (Quiet, ShowUnprocessed), on stats.err and
// stats.out, whose terminal flags (stats.out_terminal, stats.err_terminal) the caller sets.
// May be called once per State; call finish() after it.
ReadResult read_logs(State& stats, std::span<const LogInput> inputs, const ReadOptions& options);

// --- Lines kept for later -------------------------------------------------------------------
// A store of statistics (the companion's history) keeps the lines of a log as the reading cut,
// recognised and dated them, and counts them later exactly as read_logs counts a log that holds
// them: scan_log hands the lines out, replay_lines counts them.

// One line as the reading hands it out.
struct ReadLine {
  std::string_view text;  // at most 254 bytes, up to a NUL byte in it; line end included
  uint8_t kind = 0;       // a tosser line's kind of line (recognize.h), or kNotTosserLine
  uint8_t at = 0;         // where the marker of `kind` was found in the line
  time_t time = 0;        // a tosser line's stamp as read_logs dates it; 0 when unknown
};
constexpr uint8_t kNotTosserLine = 0xff;

// Whether the line begins a tosser run ("Begin, Squish").
bool begins_run(const ReadLine& line);
// Whether the line is a tosser line with a date: a cheap test, before run_time converts it.
inline bool has_date(const ReadLine& line) {
  return line.kind != kNotTosserLine && line.time != 0;
}
// For a dated tosser line, the time by which a Period places the run it is the first dated
// line of; none for a line without a date.
std::optional<time_t> run_time(const ReadLine& line);

struct ScanResult {
  bool ok = false;     // the whole log was read
  std::string reason;  // why not, as ReadResult::reason
  bool shrank = false;
  bool tosser_lines = false;  // it held a line of the tosser
};
// Reads one log to its end and hands its lines, in order, to `each`, some at a time; the views
// are valid during the call only. The lines are dated with `start_time` as read_logs dates them
// with State::totals.StartTime. On a failure the lines read before it have been handed out.
ScanResult scan_log(const LogInput& in, time_t start_time,
                    const std::function<void(std::span<const ReadLine>)>& each);

// Where replay_lines takes its lines from.
class LineFeed {
 public:
  virtual ~LineFeed() = default;
  // The next lines, in log order; empty at the end. Called again only after the lines it
  // handed out before are counted: the state then holds them (a caller may look at it).
  virtual std::span<const ReadLine> next() = 0;
};

// Counts the lines of `feed` into `stats` as read_logs counts one log holding those lines in
// that order, with options.period (options.threaded and order_by_date mean nothing here): the
// same totals, tables, hours and unprocessed lines. Sets StartTime to the program's clock;
// first_run, last_run and runs_in_period are those of the lines fed. Fails only when the lines
// of a run without a date cannot be held (reason set, failed_index 0). Call finish() after it.
ReadResult replay_lines(State& stats, LineFeed& feed, const ReadOptions& options);

// Closes the statistics after the last line: the final roll-over of the per-day area figures
// (MaxPerDay, MinPerDay) and the sums TotalIn and TotalOut. Call once, before reading them.
void finish(State& stats);

// Prints, on stats.out, the report header and the reports named in stats.options.Reports in
// their order, exactly as `logsum` does. Sorts the tables in place into the orders the reports
// print: an entry's index in a table means nothing after this call.
void print_reports(State& stats);

}  // namespace logsum
