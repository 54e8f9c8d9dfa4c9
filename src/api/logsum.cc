#include "api/logsum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "api/route.h"
#include "interpret/clock.h"
#include "interpret/counter.h"
#include "interpret/lookahead.h"
#include "interpret/timestamp.h"
#include "read/line_source.h"
#include "report/report.h"

namespace logsum {

namespace {

bool is_dated(const Piece& p) {
  return p.kind != kNotTosser && p.time != 0;
}

// The time at which the local clock shows what a dated line's stamp shows. A line's time (as
// the reports use it) is converted with the daylight-saving flag of the program's start, so a
// winter line read in summer comes out an hour early; a period, chosen by the wall-clock days
// and hours the user names, goes by what the stamp says. The two differ by less than a day.
time_t wall_clock_time(std::string_view line, time_t t) {
  struct tm shown;
  if (localtime_r(&t, &shown) == nullptr) return t;
  long stamp = two_digits(line, 9) * 3600L + two_digits(line, 12) * 60L + two_digits(line, 15);
  long clock = shown.tm_hour * 3600L + shown.tm_min * 60L + shown.tm_sec;
  long delta = stamp - clock;
  if (delta > 43200) delta -= 86400;
  if (delta <= -43200) delta += 86400;
  return t + delta;
}

// The held lines of a run could not be kept: read_logs ends with `reason` as the failure of the
// input being read.
struct HoldError {
  std::string reason;
};

// The lines of a run whose first dated line has not come yet, kept until it does: then they
// count if the run is in the period, and are dropped if it is not. Such a run is rare (its
// begin line has no readable stamp, or the log starts in the middle of a run with undated
// lines), but may be long in a damaged log, so beyond kInMemory bytes the lines go to a
// temporary file in $TMPDIR (else /tmp), of at most kSpillLimit bytes. Every write and the
// read back are checked: a line lost here would change the figures without a word.
class HeldLines {
 public:
  HeldLines() = default;
  ~HeldLines() {
    if (spill_ != nullptr) std::fclose(spill_);
  }
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  bool empty() const { return records_.empty() && spilled_ == 0; }

  void hold(std::string_view text, const Piece& p) {
    char head[kHead];
    head[0] = static_cast<char>(p.kind);
    head[1] = static_cast<char>(p.at);
    head[2] = static_cast<char>(text.size());  // a piece is at most 254 bytes
    std::memcpy(head + 3, &p.time, sizeof p.time);
    records_.append(head, kHead);
    records_.append(text);
    if (records_.size() > kInMemory) spill();
  }

  void drop() {
    records_.clear();
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
    spilled_ = 0;
  }

  // Routes every line held, in order, then drops them.
  void route_all(State& state) {
    if (spilled_ > 0) {
      if (std::fflush(spill_) != 0 || std::ferror(spill_)) throw HoldError{no_room(errno)};
      if (std::fseek(spill_, 0, SEEK_SET) != 0) throw HoldError{no_room(errno)};
      std::string chunk(kInMemory + kHead + 256, '\0');
      size_t have = 0;
      uint64_t read_back = 0;
      for (;;) {
        size_t n = std::fread(chunk.data() + have, 1, chunk.size() - have, spill_);
        read_back += n;
        have += n;
        size_t used = route_records(state, std::string_view(chunk.data(), have));
        if (used == 0) break;
        std::memmove(chunk.data(), chunk.data() + used, have - used);
        have -= used;
      }
      if (std::ferror(spill_) || read_back != spilled_ || have != 0) {
        throw HoldError{"the lines of a run without a date could not be read back from " +
                        directory()};
      }
    }
    route_records(state, records_);
    drop();
  }

 private:
  static constexpr size_t kHead = 3 + sizeof(time_t);
  static constexpr size_t kInMemory = 1 << 20;
  static constexpr uint64_t kSpillLimit = uint64_t{1} << 30;

  static std::string directory() {
    const char* dir = std::getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
  }
  static std::string no_room(int error) {
    if (error == ENOSPC || error == EDQUOT) return "no space left in " + directory();
    return "cannot keep a temporary file in " + directory() + ": " + std::strerror(error);
  }

  void spill() {
    if (spilled_ + records_.size() > kSpillLimit) {
      throw HoldError{"a run holds more than 1 GiB of lines before its first dated line"};
    }
    if (spill_ == nullptr) {
      std::string name = directory() + "/logsum-export.XXXXXX";
      int fd = mkostemp(name.data(), O_CLOEXEC);
      if (fd < 0) throw HoldError{no_room(errno)};
      unlink(name.c_str());  // gone with the descriptor, whatever ends the program
      spill_ = fdopen(fd, "w+");
      if (spill_ == nullptr) {
        int error = errno;
        close(fd);
        throw HoldError{no_room(error)};
      }
    }
    if (std::fwrite(records_.data(), 1, records_.size(), spill_) != records_.size()) {
      throw HoldError{no_room(errno)};
    }
    spilled_ += records_.size();
    records_.clear();
  }

  // Routes the whole records at the start of `records`; returns the bytes they took.
  static size_t route_records(State& state, std::string_view records) {
    size_t at = 0;
    while (records.size() - at >= kHead) {
      const char* head = records.data() + at;
      size_t len = static_cast<unsigned char>(head[2]);
      if (records.size() - at - kHead < len) break;
      time_t time;
      std::memcpy(&time, head + 3, sizeof time);
      add_sat(state.totals.Lines, 1);
      route_line(state, records.substr(at + kHead, len), static_cast<uint8_t>(head[0]),
                 static_cast<uint8_t>(head[1]), time);
      at += kHead + len;
    }
    return at;
  }

  std::string records_;
  std::FILE* spill_ = nullptr;
  uint64_t spilled_ = 0;  // bytes written to spill_
};

// A line's text without its line end, hashed: how a line is known again in another input.
size_t line_hash(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return std::hash<std::string_view>()(text);
}

// Tells inputs that share lines: rotated copies that hold the same stretch of one log. Inputs
// are read oldest first, by the time of their first dated line; one that shares lines with an
// input read before it has its first dated line in that input too. So only the lines at or
// after the first time of an input still to come are looked up, and only those of the inputs'
// first lines of the same time are compared. A log whose clock was set back holds no line of
// another input, and is no pair.
class SharedLines {
 public:
  struct First {
    time_t time;
    size_t hash;
    size_t input;  // its place in the reading order
  };
  // The first dated lines of the inputs, in reading order (so by time).
  explicit SharedLines(std::vector<First> firsts) : firsts_(std::move(firsts)) {}

  // From now on, the lines are those of input `reading` (in reading order).
  void begin_input(size_t reading) {
    reading_ = reading;
    next_ = std::upper_bound(firsts_.begin(), firsts_.end(), reading,
                             [](size_t r, const First& f) { return r < f.input; });
    lowest_ = next_ == firsts_.end() ? std::numeric_limits<time_t>::max() : next_->time;
  }

  // A dated line of the input being read, that counts.
  void check(std::string_view text, time_t t) {
    if (t < lowest_) return;
    auto same = std::equal_range(next_, firsts_.end(), First{t, 0, 0},
                                 [](const First& a, const First& b) { return a.time < b.time; });
    if (same.first == same.second) return;
    size_t hash = line_hash(text);
    for (auto f = same.first; f != same.second; ++f) {
      if (f->hash == hash) pairs_.insert({reading_, f->input});
    }
  }

  // The pairs found, (earlier, later) in reading order, each once.
  const std::set<std::pair<size_t, size_t>>& pairs() const { return pairs_; }

 private:
  std::vector<First> firsts_;
  std::vector<First>::iterator next_ = firsts_.end();  // the first of the inputs to come
  time_t lowest_ = std::numeric_limits<time_t>::max();
  size_t reading_ = 0;
  std::set<std::pair<size_t, size_t>> pairs_;
};

// Decides for each line whether it counts: the lines of the runs in the period do, all lines
// without one. Also notes when the runs began, and the lines inputs share.
class LineFilter {
 public:
  LineFilter(const Period* period, SharedLines& shared) : period_(period), shared_(shared) {}

  // Whether the line counts now. A line of a run not yet decided is held, and counted later
  // if the run turns out to be in the period.
  bool take(State& state, std::string_view text, const Piece& p) {
    if (period_ == nullptr) {
      if (is_dated(p)) shared_.check(text, p.time);
      return true;
    }
    if (p.kind == kBegin) {
      held_.drop();  // the run before had no dated line: it is in no period
      run_ = kUndecided;
    }
    if (run_ == kUndecided) {
      if (!is_dated(p)) {
        held_.hold(text, p);
        return false;
      }
      time_t begun = wall_clock_time(text, p.time);
      first_run_ = std::min(first_run_.value_or(begun), begun);
      last_run_ = std::max(last_run_.value_or(begun), begun);
      run_ = begun >= period_->since && begun < period_->until ? kIn : kOut;
      if (run_ == kIn) {
        ++runs_in_;
        held_.route_all(state);
      }
      held_.drop();
    }
    if (run_ == kIn && is_dated(p)) shared_.check(text, p.time);
    return run_ == kIn;
  }

  std::optional<time_t> first_run() const { return first_run_; }
  std::optional<time_t> last_run() const { return last_run_; }
  uint64_t runs_in() const { return runs_in_; }

 private:
  enum Run { kUndecided, kIn, kOut };
  const Period* period_;
  SharedLines& shared_;
  Run run_ = kUndecided;  // the lines before the first begin line form a run of their own
  HeldLines held_;
  std::optional<time_t> first_run_, last_run_;
  uint64_t runs_in_ = 0;
};

// Every line counts and no times are noted: the classic program's reading.
struct AllLines {
  static bool take(State&, std::string_view, const Piece&) { return true; }
};

bool open_input(LineSource& log, const LogInput& in) {
  return in.standard_input ? log.open_standard_input() : log.open(in.path.c_str());
}

enum class Outcome { kRead, kFailed };

// Routes the lines of one block that `filter` lets through. A loop of its own, apart from the
// reading around it, so that the few values it keeps across each line stay in registers; made
// for each of the two settings that hold for a whole block (kQuiet: state.options.Quiet;
// kAhead: the lookahead is active), so that no line tests them.
template <class Filter, bool kQuiet, bool kAhead>
[[gnu::noinline]] void route_lines(State& state, const Block& block, Lookahead& ahead,
                                   Filter& filter) {
  constexpr bool kEveryLine = std::is_same_v<Filter, AllLines>;
  for (size_t i = 0; i < block.count; ++i) {
    const Piece& p = block.pieces[i];
    std::string_view text = block.piece_text(p);
    if constexpr (!kEveryLine) {
      if (!filter.take(state, text, p)) continue;
      add_sat(state.totals.Lines, 1);
    }
    if constexpr (kAhead) ahead.before_line(state.tables, block.pieces, block.count, i);
    route_line_as<kQuiet>(state, text, p.kind, p.at, p.time, p.key);
  }
}

template <class Filter>
void route_block(State& state, const Block& block, Lookahead& ahead, Filter& filter) {
  if (state.options.Quiet) {
    if (ahead.active()) return route_lines<Filter, true, true>(state, block, ahead, filter);
    return route_lines<Filter, true, false>(state, block, ahead, filter);
  }
  if (ahead.active()) return route_lines<Filter, false, true>(state, block, ahead, filter);
  return route_lines<Filter, false, false>(state, block, ahead, filter);
}

// What the reading of one input found besides its lines.
struct InputFacts {
  bool shrank = false;        // the file became shorter while it was read
  bool tosser_lines = false;  // it held a line of the tosser
};

// Reads one opened input to its end through `filter`.
template <class Filter>
Outcome read_input(State& state, LineSource& log, bool threaded, Filter& filter,
                   InputFacts& facts) {
  log.start(state.totals.StartTime, threaded && log.worth_a_thread());
  Lookahead ahead;
  for (;;) {
    const Block& block = log.next();
    if constexpr (std::is_same_v<Filter, AllLines>) add_sat(state.totals.Lines, block.count);
    // Looked for only until the first one: one look at most blocks of a log.
    if (!facts.tosser_lines) {
      facts.tosser_lines = std::any_of(block.pieces, block.pieces + block.count,
                                       [](const Piece& p) { return p.kind != kNotTosser; });
    }
    if (ahead.start_block(state.tables)) log.want_keys();
    route_block(state, block, ahead, filter);
    if (block.failed) return Outcome::kFailed;
    if (block.last) {
      facts.shrank = block.shrank;
      return Outcome::kRead;
    }
  }
}

// An input opened ahead, to find its first dated tosser line. A file is opened again to be
// read; a pipe cannot be, so what was read of it is kept and read again first.
class Descriptor {
 public:
  Descriptor() = default;
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  void reset(int fd) { *this = Descriptor(fd); }
  int release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }

 private:
  explicit Descriptor(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct Peeked {
  size_t given = 0;  // its place among the inputs as given
  std::optional<time_t> first;
  size_t first_hash = 0;  // of the first dated line's text
  Descriptor pipe;        // a pipe's descriptor, to be read on after `bytes`
  std::string bytes;      // what the look read from a pipe
  bool failed = false;    // it could not be opened or read
  std::string reason;     // why, when it failed
};

// A pipe is looked at for at most this many bytes, which are kept until it is read.
constexpr size_t kPipeLook = 1 << 20;

void peek(const LogInput& in, time_t start_time, Peeked& out) {
  LineSource log;
  if (!open_input(log, in)) {
    out.failed = true;
    out.reason = log.failure();
    return;
  }
  bool pipe = !log.regular_file();
  if (pipe) log.capture_raw(&out.bytes);
  // Standard input is read through a duplicate of descriptor 0, which shares its offset: the
  // look must leave a file where it found it, or the reading proper would begin where the
  // look stopped.
  const off_t where = pipe ? -1 : lseek(log.fd(), 0, SEEK_CUR);
  log.start(start_time, false);
  for (;;) {
    const Block& block = log.next();
    for (size_t i = 0; i < block.count; ++i) {
      if (is_dated(block.pieces[i])) {
        out.first = block.pieces[i].time;
        out.first_hash = line_hash(block.piece_text(block.pieces[i]));
        break;
      }
    }
    if (block.failed) {
      out.failed = true;
      out.reason = log.failure();
    }
    if (out.first || block.last || (pipe && out.bytes.size() >= kPipeLook)) break;
  }
  log.capture_raw(nullptr);
  if (!out.failed && where >= 0 && lseek(log.fd(), where, SEEK_SET) != where) {
    out.failed = true;
    out.reason = std::strerror(errno);
  }
  if (pipe && !out.failed) {
    out.pipe.reset(fcntl(log.fd(), F_DUPFD_CLOEXEC, 0));
    if (out.pipe.get() < 0) {
      out.failed = true;
      out.reason = std::strerror(errno);
    }
  }
}

void mark_failed(ReadResult& result, std::span<const LogInput> inputs, size_t i,
                 const std::string& reason) {
  result.failed_index = i;
  result.failed = inputs[i].path;
  if (result.reason.empty()) result.reason = reason;
}

}  // namespace

ReadResult read_logs(State& stats, std::span<const LogInput> inputs, const ReadOptions& options) {
  ReadResult result;
  stats.totals.StartTime = clock_now();

  // The classic reading: one log, every line.
  if (inputs.size() == 1 && options.period == nullptr) {
    LineSource log;
    AllLines all;
    InputFacts facts;
    if (!open_input(log, inputs[0]) ||
        read_input(stats, log, options.threaded, all, facts) == Outcome::kFailed) {
      mark_failed(result, inputs, 0, log.failure());
    } else {
      result.read_order.push_back(0);
      if (facts.shrank) result.shrank.push_back(inputs[0].path);
      if (!facts.tosser_lines) result.without_tosser_lines.push_back(inputs[0].path);
    }
    return result;
  }

  std::vector<Peeked> order(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) order[i].given = i;
  std::vector<SharedLines::First> firsts;
  if (options.order_by_date && inputs.size() > 1) {
    for (Peeked& p : order) {
      peek(inputs[p.given], stats.totals.StartTime, p);
      if (p.failed) {
        mark_failed(result, inputs, p.given, p.reason);
        return result;
      }
    }
    // Inputs without a dated line first, as given; then the others oldest first.
    std::stable_sort(order.begin(), order.end(), [](const Peeked& a, const Peeked& b) {
      if (a.first.has_value() != b.first.has_value()) return !a.first.has_value();
      return a.first.has_value() && *a.first < *b.first;
    });
    for (size_t k = 0; k < order.size(); ++k) {
      if (order[k].first) firsts.push_back({*order[k].first, order[k].first_hash, k});
    }
  }

  SharedLines shared(std::move(firsts));
  LineFilter filter(options.period, shared);
  for (size_t k = 0; k < order.size(); ++k) {
    Peeked& p = order[k];
    const LogInput& in = inputs[p.given];
    LineSource log;
    bool opened;
    if (p.pipe.get() >= 0) {
      opened = log.open_fd(p.pipe.release());
      log.replay_first(std::move(p.bytes));
    } else {
      opened = open_input(log, in);
    }
    shared.begin_input(k);
    InputFacts facts;
    Outcome outcome = Outcome::kFailed;
    if (opened) {
      try {
        outcome = read_input(stats, log, options.threaded, filter, facts);
      } catch (const HoldError& e) {
        result.reason = e.reason;
      }
    }
    if (outcome == Outcome::kFailed) {
      mark_failed(result, inputs, p.given, log.failure());
      return result;
    }
    if (facts.shrank) result.shrank.push_back(in.path);
    if (!facts.tosser_lines) result.without_tosser_lines.push_back(in.path);
    result.read_order.push_back(p.given);
  }

  for (const auto& [earlier, later] : shared.pairs()) {
    result.overlaps.push_back({inputs[order[earlier].given].path, inputs[order[later].given].path});
  }
  result.first_run = filter.first_run();
  result.last_run = filter.last_run();
  result.runs_in_period = filter.runs_in();
  return result;
}

bool begins_run(const ReadLine& line) {
  return line.kind == kBegin;
}

std::optional<time_t> run_time(const ReadLine& line) {
  if (!has_date(line)) return std::nullopt;
  return wall_clock_time(line.text, line.time);
}

ScanResult scan_log(const LogInput& in, time_t start_time,
                    const std::function<void(std::span<const ReadLine>)>& each) {
  static_assert(kNotTosserLine == kNotTosser);
  ScanResult result;
  LineSource log;
  if (!open_input(log, in)) {
    result.reason = log.failure();
    return result;
  }
  log.start(start_time, log.worth_a_thread());
  std::vector<ReadLine> lines;
  for (;;) {
    const Block& block = log.next();
    lines.resize(block.count);
    for (size_t i = 0; i < block.count; ++i) {
      const Piece& p = block.pieces[i];
      lines[i] = ReadLine{block.piece_text(p), p.kind, p.at, is_dated(p) ? p.time : 0};
      if (p.kind != kNotTosser) result.tosser_lines = true;
    }
    if (block.count > 0) each(lines);
    if (block.failed) {
      result.reason = log.failure();
      return result;
    }
    if (block.last) {
      result.shrank = block.shrank;
      result.ok = true;
      return result;
    }
  }
}

ReadResult replay_lines(State& stats, LineFeed& feed, const ReadOptions& options) {
  ReadResult result;
  stats.totals.StartTime = clock_now();
  SharedLines shared({});
  LineFilter filter(options.period, shared);
  try {
    for (std::span<const ReadLine> lines = feed.next(); !lines.empty(); lines = feed.next()) {
      for (const ReadLine& line : lines) {
        if (options.period != nullptr) {
          Piece p{0, static_cast<uint8_t>(line.text.size()), line.kind, line.at, line.time, 0};
          if (!filter.take(stats, line.text, p)) continue;
        }
        add_sat(stats.totals.Lines, 1);
        route_line(stats, line.text, line.kind, line.at, line.time);
      }
    }
  } catch (const HoldError& e) {
    result.failed_index = 0;
    result.reason = e.reason;
    return result;
  }
  result.first_run = filter.first_run();
  result.last_run = filter.last_run();
  result.runs_in_period = filter.runs_in();
  return result;
}

void finish(State& stats) {
  roll_day(stats.tables, kFinalDay);
  sum_area_totals(stats);
}

void print_reports(State& stats) {
  report_all(stats);
}

}  // namespace logsum
