#include "api/logsum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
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

// Decides for each line whether it counts: the lines of the runs in the period do, all lines
// without one. Also notes the earliest and latest dated line of each input.
class LineFilter {
 public:
  explicit LineFilter(const Period* period) : period_(period) {}

  // Whether the line counts now. A line of a run not yet decided is held, and counted later
  // by settle() if the run turns out to be in the period.
  bool take(State& state, std::string_view text, const Piece& p) {
    if (is_dated(p)) {
      first_ = std::min(first_.value_or(p.time), p.time);
      last_ = std::max(last_.value_or(p.time), p.time);
    }
    if (period_ == nullptr) return true;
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
      run_ = begun >= period_->since && begun < period_->until ? kIn : kOut;
      if (run_ == kIn) held_.route_all(state);
      held_.drop();
    }
    return run_ == kIn;
  }

  // The time range of the input's dated lines since the last call (none: no dated line).
  struct Range {
    std::optional<time_t> first, last;
  };
  Range take_range() {
    Range r{first_, last_};
    first_.reset();
    last_.reset();
    return r;
  }

 private:
  enum Run { kUndecided, kIn, kOut };
  const Period* period_;
  Run run_ = kUndecided;  // the lines before the first begin line form a run of their own
  HeldLines held_;
  std::optional<time_t> first_, last_;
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
// reading around it, so that the few values it keeps across each line stay in registers.
template <class Filter>
[[gnu::noinline]] void route_block(State& state, const Block& block, Lookahead& ahead,
                                   Filter& filter) {
  constexpr bool kEveryLine = std::is_same_v<Filter, AllLines>;
  for (size_t i = 0; i < block.count; ++i) {
    const Piece& p = block.pieces[i];
    std::string_view text = block.piece_text(p);
    if constexpr (!kEveryLine) {
      if (!filter.take(state, text, p)) continue;
      add_sat(state.totals.Lines, 1);
    }
    ahead.before_line(state.tables, block.pieces, block.count, i);
    route_line(state, text, p.kind, p.at, p.time);
  }
}

// Reads one opened input to its end through `filter`.
template <class Filter>
Outcome read_input(State& state, LineSource& log, bool threaded, Filter& filter, bool& shrank) {
  log.start(state.totals.StartTime, threaded && log.worth_a_thread());
  Lookahead ahead;
  for (;;) {
    const Block& block = log.next();
    if constexpr (std::is_same_v<Filter, AllLines>) add_sat(state.totals.Lines, block.count);
    if (ahead.start_block(state.tables)) log.want_keys();
    route_block(state, block, ahead, filter);
    if (block.failed) return Outcome::kFailed;
    if (block.last) {
      shrank = block.shrank;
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
  Descriptor pipe;      // a pipe's descriptor, to be read on after `bytes`
  std::string bytes;    // what the look read from a pipe
  bool failed = false;  // it could not be opened or read
};

// A pipe is looked at for at most this many bytes, which are kept until it is read.
constexpr size_t kPipeLook = 1 << 20;

void peek(const LogInput& in, time_t start_time, Peeked& out) {
  LineSource log;
  if (!open_input(log, in)) {
    out.failed = true;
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
        break;
      }
    }
    if (block.failed) out.failed = true;
    if (out.first || block.last || (pipe && out.bytes.size() >= kPipeLook)) break;
  }
  log.capture_raw(nullptr);
  if (where >= 0 && lseek(log.fd(), where, SEEK_SET) != where) out.failed = true;
  if (pipe && !out.failed) {
    out.pipe.reset(fcntl(log.fd(), F_DUPFD_CLOEXEC, 0));
    if (out.pipe.get() < 0) out.failed = true;
  }
}

void mark_failed(ReadResult& result, std::span<const LogInput> inputs, size_t i) {
  result.failed_index = i;
  result.failed = inputs[i].path;
}

}  // namespace

ReadResult read_logs(State& stats, std::span<const LogInput> inputs, const ReadOptions& options) {
  ReadResult result;
  stats.totals.StartTime = clock_now();

  // The classic reading: one log, every line.
  if (inputs.size() == 1 && options.period == nullptr) {
    LineSource log;
    AllLines all;
    bool shrank = false;
    if (!open_input(log, inputs[0]) ||
        read_input(stats, log, options.threaded, all, shrank) == Outcome::kFailed) {
      mark_failed(result, inputs, 0);
    } else {
      result.read_order.push_back(0);
      if (shrank) result.shrank.push_back(inputs[0].path);
    }
    return result;
  }

  std::vector<Peeked> order(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) order[i].given = i;
  if (options.order_by_date && inputs.size() > 1) {
    for (Peeked& p : order) {
      peek(inputs[p.given], stats.totals.StartTime, p);
      if (p.failed) {
        mark_failed(result, inputs, p.given);
        return result;
      }
    }
    // Inputs without a dated line first, as given; then the others oldest first.
    std::stable_sort(order.begin(), order.end(), [](const Peeked& a, const Peeked& b) {
      if (a.first.has_value() != b.first.has_value()) return !a.first.has_value();
      return a.first.has_value() && *a.first < *b.first;
    });
  }

  LineFilter filter(options.period);
  struct Read {
    size_t given;
    LineFilter::Range range;
  };
  std::vector<Read> read;
  for (Peeked& p : order) {
    const LogInput& in = inputs[p.given];
    LineSource log;
    bool opened;
    if (p.pipe.get() >= 0) {
      opened = log.open_fd(p.pipe.release());
      log.replay_first(std::move(p.bytes));
    } else {
      opened = open_input(log, in);
    }
    bool shrank = false;
    Outcome outcome = Outcome::kFailed;
    if (opened) {
      try {
        outcome = read_input(stats, log, options.threaded, filter, shrank);
      } catch (const HoldError& e) {
        result.reason = e.reason;
      }
    }
    if (outcome == Outcome::kFailed) {
      mark_failed(result, inputs, p.given);
      return result;
    }
    if (shrank) result.shrank.push_back(in.path);
    result.read_order.push_back(p.given);
    read.push_back({p.given, filter.take_range()});
  }

  for (size_t k = 0; k < read.size(); ++k) {
    for (size_t j = 0; j < k; ++j) {
      const LineFilter::Range& a = read[j].range;
      const LineFilter::Range& b = read[k].range;
      if (a.first && b.first && *b.first < *a.last && *a.first < *b.last) {
        result.overlaps.push_back({inputs[read[j].given].path, inputs[read[k].given].path});
      }
    }
  }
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
