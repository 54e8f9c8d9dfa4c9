// Reads the log ahead of the interpreter: a second thread reads blocks, cuts them into the
// pieces the program counts as lines, and dates and recognises the tosser lines among them.
// The caller takes the blocks in log order and does everything that changes the state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "interpret/lookahead.h"
#include "interpret/recognize.h"
#include "interpret/table_memory.h"
#include "interpret/timestamp.h"
#include "read/reader.h"

namespace logsum {

// One piece of a block, as LogReader hands it out (at most 254 bytes).
struct Piece {
  uint32_t offset;  // of its text in the block
  uint8_t len;      // of its text: up to a NUL byte inside the piece, line end included
  uint8_t kind;     // kNotTosser, or the LineKind of a tosser line longer than 20 bytes
                    // (kTosser until the block is prepared)
  uint8_t at;       // where the marker of `kind` was found in the line
  time_t time;      // of a tosser line: its stamp's time, 0 when unknown
  uint64_t key;     // of a tosser line, once keys are wanted: Lookahead::key_of, else 0
};
constexpr uint8_t kNotTosser = 0xff;
constexpr uint8_t kTosser = 0xfe;

// Columns 18-21 hold the tag; a line of 21 characters is too short to hold it.
inline bool is_tosser_line(std::string_view line) {
  return line.size() > 21 && std::memcmp(line.data() + 18, "SQSH", 4) == 0;
}

struct alignas(64) Block {  // one cache line each: the threads write different blocks
  // The block's storage, which the line source owns.
  char* text = nullptr;  // LogReader::kBufferSize bytes and LogReader::kPadding more
  Piece* pieces = nullptr;
  size_t count = 0;
  bool failed = false;  // a read failed after these pieces
  bool last = false;    // no block follows
  bool shrank = false;  // the last block of a log that was truncated while it was read
  // Whoever prepares the block (recognises its tosser lines): the reading thread,
  // or the caller when it gets to the block first. Guarded by the source's mutex.
  bool claimed = false;
  bool prepared = false;

  std::string_view piece_text(const Piece& p) const { return {text + p.offset, p.len}; }
};

class LineSource {
 public:
  LineSource();
  ~LineSource();  // stops the reading thread, if any
  LineSource(const LineSource&) = delete;
  LineSource& operator=(const LineSource&) = delete;

  // Opens `path`, or the program's standard input; false when it cannot be opened or is no log
  // (see LogReader::open).
  bool open(const char* path);
  bool open_standard_input();
  bool open_fd(int fd);  // owns fd from now on
  // Why the log could not be read: ask once open() (or the other two) answered false, or next()
  // handed out a block with `failed`. A short text: the system's text for the error ("No such
  // file or directory", "Is a directory"), "damaged gzip data" (or xz, bzip2, zstd) or "not a
  // regular file or pipe" (see LogReader::failure). Empty until something failed. Not to be
  // asked while the reading thread reads on, before the failed block.
  const std::string& failure() const { return reader_.failure(); }
  int fd() const { return reader_.fd(); }
  // Before start(): see LogReader::capture_raw, replay_first and regular_file.
  void capture_raw(std::string* to) { reader_.capture_raw(to); }
  void replay_first(std::string bytes) { reader_.replay_first(std::move(bytes)); }
  bool regular_file() const { return reader_.regular_file(); }
  // Whether the log is large enough, or of unknown size, to be worth a thread of its own.
  bool worth_a_thread() const { return worth_a_thread_; }
  // Starts reading; tosser lines are dated against `start_time`. With `threaded`, reading runs
  // on a thread of its own with kBlocks blocks when they and the thread can be had and memory
  // is not limited (memory_is_limited()); otherwise next() reads each block itself, into one
  // block.
  void start(time_t start_time, bool threaded);
  // From now on, blocks not yet prepared carry the lookup key of each tosser line. Called by the
  // caller.
  void want_keys();
  // The next block in log order, valid until the next call; the block before goes back to be
  // filled again. Not to be called after the last block.
  const Block& next();

 private:
  // Few blocks, and small ones: every page of them costs a fault on its first use, and more
  // blocks in flight bring no speed (1 MiB of text in all is plenty to keep both threads busy).
  static constexpr size_t kBlocks = 8;
  static constexpr size_t kMaxPieces = LogReader::kBufferSize / 8;

  bool opened();  // what open() does once the reader is open
  // Gives blocks `first` to `end`-1 their storage, all of it in one allocation, `storage`: each
  // allocation of this size is a mapping of its own, and unmapping them costs time at the end.
  void make_blocks(size_t first, size_t end, std::unique_ptr<char[]>& storage);
  void read_ahead();  // the thread: fills blocks until the last
  // Cuts block n into pieces. With kBlocks blocks the unread rest then moves to block n+1; with
  // one, it moves to the front of the block when the block is filled again.
  void fill(size_t n);
  // Recognises the tosser lines of a block, and works out their keys if wanted, with the area
  // keys `areas` of the thread that prepares it (null: none).
  void prepare(Block& b, AreaKeys* areas) const;
  Block& block(size_t n) { return blocks_[n % in_use_]; }

  LogReader reader_;
  StampClock filling_clock_;  // of fill(), which dates the tosser lines
  time_t start_time_ = 0;
  bool worth_a_thread_ = false;
  std::atomic<bool> want_keys_{false};
  // The area keys of each thread: the reading thread's made before it starts (it allocates
  // nothing), the caller's when keys are first wanted (not under a memory limit). Null when
  // they could not be had.
  ZeroedArray<AreaKeys> reading_keys_;  // one each
  ZeroedArray<AreaKeys> caller_keys_;
  Block blocks_[kBlocks];
  std::unique_ptr<char[]> first_storage_;  // block 0's
  std::unique_ptr<char[]> more_storage_;   // the other blocks', when they are read into
  size_t in_use_ = 1;                      // blocks read into: kBlocks with the thread, else 1
  bool rest_to_move_ = false;  // one block: the unread rest of the block is yet to be moved

  // Block n is ready once filled_ > n, and free to be filled again once released_ > n-kBlocks.
  std::mutex mutex_;
  std::condition_variable room_;   // the reading thread waits for free blocks
  std::condition_variable ready_;  // the caller waits for a filled block
  size_t filled_ = 0;              // blocks filled
  size_t released_ = 0;            // blocks the caller is done with
  size_t room_wanted_ = 0;         // the released_ the reading thread waits for; 0: not waiting
  bool caller_waiting_ = false;
  bool stop_ = false;
  std::thread thread_;

  size_t taken_ = 0;  // blocks handed to the caller
};

}  // namespace logsum
