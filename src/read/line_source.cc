#include "read/line_source.h"

#include <sys/stat.h>

#include <ctime>
#include <exception>
#include <new>

#include "interpret/interpret.h"
#include "interpret/lookahead.h"
#include "interpret/table_memory.h"

namespace logsum {

static_assert(LogReader::kPadding >= kLinePadding);
static_assert(LogReader::kBufferSize <= MarkerPositions::kMaxText);

LineSource::LineSource() = default;

void LineSource::make_blocks(size_t first, size_t end, std::unique_ptr<char[]>& storage) {
  // A block's storage: its text with the padding after it, rounded up to whole cache lines,
  // then its pieces.
  constexpr size_t kTextBytes = (LogReader::kBufferSize + LogReader::kPadding + 63) & ~size_t{63};
  constexpr size_t kBlockBytes = kTextBytes + kMaxPieces * sizeof(Piece);
  static_assert(kTextBytes % alignof(Piece) == 0 && kBlockBytes % alignof(Piece) == 0);
  storage = std::make_unique_for_overwrite<char[]>((end - first) * kBlockBytes);
  char* at = storage.get();
  for (size_t n = first; n < end; ++n, at += kBlockBytes) {
    blocks_[n].text = at;
    blocks_[n].pieces = reinterpret_cast<Piece*>(at + kTextBytes);
  }
}

LineSource::~LineSource() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    thread_.join();
  }
}

bool LineSource::open(const char* path) {
  return reader_.open(path) && opened();
}

bool LineSource::open_standard_input() {
  return reader_.open_standard_input() && opened();
}

bool LineSource::open_fd(int fd) {
  return reader_.open_fd(fd) && opened();
}

bool LineSource::opened() {
  // A log of a few blocks is read faster than a thread starts.
  struct stat st;
  worth_a_thread_ = fstat(reader_.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
                    static_cast<uint64_t>(st.st_size) > 4 * LogReader::kBufferSize;
  if (!first_storage_) make_blocks(0, 1, first_storage_);
  reader_.use_buffers(block(0).text);
  return true;
}

void LineSource::start(time_t start_time, bool threaded) {
  start_time_ = start_time;
  // Under a memory limit the blocks and the thread's stack (some 12 MiB together) would be memory
  // that the tables cannot have: a log whose tables fit only without them would be read when the
  // blocks cannot be had and fail at a higher limit, where they can.
  if (!threaded || memory_is_limited()) return;
  // The thread must not allocate, or the memory a run takes would depend on how the threads
  // meet: every block is made here, and the time zone, which the first conversion of a time
  // loads, is loaded here.
  try {
    in_use_ = kBlocks;
    make_blocks(1, kBlocks, more_storage_);
    if (!reading_keys_) reading_keys_ = zeroed_array<AreaKeys>(1);
    tzset();
    thread_ = std::thread(&LineSource::read_ahead, this);
  } catch (const std::exception&) {
    // No blocks or no thread to be had (std::bad_alloc, std::system_error): next() reads
    // into one block itself, as for a small log.
    in_use_ = 1;
    for (size_t n = 1; n < kBlocks; ++n) blocks_[n] = Block();
    more_storage_.reset();
  }
}

void LineSource::fill(size_t n) {
  Block& b = block(n);
  b.failed = b.last = b.shrank = b.claimed = b.prepared = false;
  if (rest_to_move_) {
    rest_to_move_ = false;
    if (!reader_.move_to(b.text)) {
      b.count = 0;
      b.failed = b.last = true;
      return;
    }
  }
  // The block is cut in one pass over its text, reading on until it is full.
  // Tosser lines are dated here, while their bytes are at hand: only one thread fills blocks,
  // so one clock serves, and the stamps of a log come to it in order, which its shortcuts for a
  // line of the same second or minute as the last want.
  size_t count = 0;
  LogReader::Result result = reader_.cut(
      kMaxPieces, count,
      [ pieces = b.pieces, text = b.text, clock = &filling_clock_, start_time =
        start_time_ ](size_t i, size_t offset, size_t len) __attribute__((always_inline)) {
        Piece& p = pieces[i];
        p.offset = static_cast<uint32_t>(offset);
        p.len = static_cast<uint8_t>(len);
        // The piece with its line end, if any: dated as the line without it, as the
        // stamp's columns lie before it in a tosser line.
        const std::string_view line(text + offset, len);
        if (is_tosser_line(line)) {
          p.kind = kTosser;
          p.time = clock->time_of(line, start_time);
          p.key = 0;  // until prepare() works it out, if wanted
        } else {
          p.kind = kNotTosser;
        }
      });
  switch (result) {
    case LogReader::kPiece:  // as many as a block can list
    case LogReader::kFull:
      // The block is done; what is left of its text begins the next one. A single block is
      // still being read by the caller: its rest moves when the caller asks for the next.
      if (in_use_ == 1) {
        rest_to_move_ = true;
      } else if (!reader_.move_to(block(n + 1).text)) {
        b.failed = b.last = true;
      }
      break;
    case LogReader::kEnd:
      b.last = true;
      b.shrank = reader_.shrank();
      break;
    case LogReader::kError:
      b.failed = b.last = true;
      break;
  }
  b.count = count;
}

namespace {

// The kinds of a block's tosser lines, in a pass of its own: with nothing else to keep at hand,
// the recognition keeps its state in registers.
[[gnu::noinline]] void recognize_pieces(const MarkerPositions& positions, Piece* pieces,
                                        size_t count) {
  // The piece with its line end, if any: recognised as the line without it, as no marker holds
  // a line-end byte.
  positions.recognize_each(
      pieces, pieces + count, [](const Piece& p) { return p.kind == kTosser; },
      [](const Piece& p) {
        return MarkerPositions::Span{p.offset, p.len};
      },
      [](Piece& p, LineKind kind, size_t at) {
        p.kind = static_cast<uint8_t>(kind);
        p.at = static_cast<uint8_t>(at);
      });
}

}  // namespace

void LineSource::want_keys() {
  // Under a memory limit the cache would be memory that the tables cannot have.
  if (!caller_keys_ && !memory_is_limited()) caller_keys_ = zeroed_array<AreaKeys>(1);
  want_keys_.store(true, std::memory_order_relaxed);
}

void LineSource::prepare(Block& b, AreaKeys* areas) const {
  if (b.count == 0) return;
  // The places where markers may stand, for the whole text of the block at once.
  MarkerPositions positions;
  const char* text = b.text;
  Piece* const pieces = b.pieces;
  const size_t count = b.count;
  positions.find(text, pieces[count - 1].offset + pieces[count - 1].len);
  recognize_pieces(positions, pieces, count);
  if (!want_keys_.load(std::memory_order_relaxed)) return;
  for (size_t i = 0; i < count; ++i) {
    Piece& p = pieces[i];
    if (!Lookahead::has_key(p.kind)) continue;  // its key stays 0
    p.key =
        Lookahead::key_of({text + p.offset, p.len}, {static_cast<LineKind>(p.kind), p.at}, areas);
  }
}

void LineSource::read_ahead() {
  for (size_t n = 0;; ++n) {
    {
      // Filling block n writes into block n+1 too. When there is no room, wait for half the
      // blocks to come free: a wake-up per block would cost more than the waiting saves.
      std::unique_lock lock(mutex_);
      if (n + 2 > released_ + kBlocks) {
        room_wanted_ = n + 2 + kBlocks / 2 - kBlocks;
        room_.wait(lock, [&] { return stop_ || released_ >= room_wanted_; });
        room_wanted_ = 0;
      }
      if (stop_) return;
    }
    fill(n);
    Block& b = block(n);
    bool last = b.last;
    bool wake, mine;
    {
      // The block is handed over before it is prepared. The reading thread prepares it only
      // when the caller has two blocks or more to take first; a caller that has caught up
      // prepares its blocks itself, and the two threads share that work as their speeds allow.
      std::lock_guard lock(mutex_);
      filled_ = n + 1;
      wake = caller_waiting_;
      mine = n >= taken_ + 2;
      if (mine) b.claimed = true;
    }
    if (wake) ready_.notify_one();
    if (mine) {
      prepare(b, reading_keys_.get());
      {
        std::lock_guard lock(mutex_);
        b.prepared = true;
        wake = caller_waiting_;
      }
      if (wake) ready_.notify_one();
    }
    if (last) return;
  }
}

const Block& LineSource::next() {
  if (!thread_.joinable()) {
    // Reading in the caller's thread: the block before is done with, so it may be refilled.
    fill(taken_);
    prepare(block(taken_), caller_keys_.get());
    return block(taken_++);
  }
  Block& b = block(taken_);
  std::unique_lock lock(mutex_);
  released_ = taken_;  // every block taken before is done with
  if (room_wanted_ != 0 && released_ >= room_wanted_) room_.notify_one();
  if (filled_ <= taken_) {
    caller_waiting_ = true;
    ready_.wait(lock, [&] { return filled_ > taken_; });
    caller_waiting_ = false;
  }
  ++taken_;
  if (!b.claimed) {
    b.claimed = true;
    lock.unlock();
    prepare(b, caller_keys_.get());
    return b;
  }
  if (!b.prepared) {
    caller_waiting_ = true;
    ready_.wait(lock, [&] { return b.prepared; });
    caller_waiting_ = false;
  }
  return b;
}

}  // namespace logsum
