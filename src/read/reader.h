// Reads the log in large blocks and hands it out in the pieces the program counts as lines:
// up to and including a line feed, at most 254 bytes, with no copy and no allocation per line.
// A log compressed with gzip, xz, bzip2 or zstd, recognised by its first bytes in a file or a
// pipe alike, is decompressed on the way (read/decompressor.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "port/bytes.h"

namespace logsum {

constexpr size_t kMaxPiece = 254;

class LogReader {
 public:
  static constexpr size_t kBufferSize = 128 * 1024;
  static constexpr size_t kPadding = 64;  // bytes a buffer has past kBufferSize, for scans

  LogReader();
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened, or is no log: only a regular
  // file, a pipe or FIFO, a socket or a terminal is read, not a directory or another device
  // (/dev/null, /dev/zero, a disk). Nothing is read yet: whether the log is compressed is found
  // out by the first read. Before the first next(), the caller hands the reader its first
  // buffer with use_buffers().
  bool open(const char* path);
  // Reads the program's standard input (a duplicate of it, closed by close()); false when it
  // cannot be had or is no log.
  bool open_standard_input();
  // Reads the open file descriptor `fd`, which it then owns; false when fd is -1 or no log.
  bool open_fd(int fd);
  void close();

  // Why the log could not be opened or read, once open() (or the other two) answered false or a
  // read failed (kError, or move_to() answered false): the system's text for the error, as
  // strerror gives it ("No such file or directory", "Is a directory", "Input/output error"),
  // "damaged gzip data", "damaged xz data", "damaged bzip2 data" or "damaged zstd data" for a
  // compressed log that is damaged, cut short or followed by anything but another stream or NUL
  // padding. Empty until then, and again after the next open.
  const std::string& failure() const { return failure_; }
  // Whether the open log is a regular file, which can be opened again from its start.
  bool regular_file() const;

  // While `to` is set, every byte read from the log's file is appended to *to as it was read
  // (compressed or not); null stops it. For a look at the start of a pipe that cannot be read
  // twice: open it anew and hand the bytes back with replay_first().
  void capture_raw(std::string* to) { capture_ = to; }
  // Before reading from the file, the reader reads `bytes`, as if they came first in it. Call
  // right after opening.
  void replay_first(std::string bytes) {
    replay_ = std::move(bytes);
    replayed_ = 0;
  }
  int fd() const { return fd_; }  // of the open log, compressed or not

  enum Result { kPiece, kEnd, kError, kFull };
  // Cuts the log into pieces, handing each to put(i, offset, len), i counting the pieces of the
  // call from 0: the text of the piece is the `len` bytes at `offset` in the current buffer
  // and stops at a NUL byte inside the piece, if any. Reads on
  // while the buffer has room, and stops once `room` pieces (at least 1) have been handed out
  // (kPiece), when the buffer is full and holds no whole piece more (kFull), at the end of the
  // log (kEnd) or on a read error (kError); the last three may come after pieces. The text stays
  // valid until its buffer is reused.
  //
  // A compressed log is one or more complete streams of its format (gzip members, xz or bzip2
  // streams, zstd frames), optionally followed by NUL bytes and nothing else. Anything else (a
  // damaged or cut stream, other bytes after a stream) is kError, which may come after pieces
  // of the streams read before it.
  // `count` is set to the number of pieces handed out.
  template <class Put>
  Result cut(size_t room, size_t& count, Put&& put);
  // The next piece, as cut(1, ...) hands it out: kPiece with `text` set, or kEnd, kFull or
  // kError without a piece.
  Result next(std::string_view& text);

  // After kEnd: the log is a file that was shorter when its end was reached than the part of
  // it already read (it was truncated while it was read).
  bool shrank() const { return shrank_; }

  // The reader reads into buffers of kBufferSize + kPadding bytes that the caller owns, so that
  // the caller can keep pieces while reading on: starting with `first`, and cut() answers kFull
  // when the buffer is full and holds no whole piece more. The caller then hands it the next
  // buffer (or the same one, when it keeps no piece of it) with move_to(), which moves the
  // unread rest there and reads on; false on a read error. The old buffer is not touched again.
  void use_buffers(char* first);
  bool move_to(char* buf);

 private:
  struct Unpacker;

  // Takes over an open file descriptor; false when it is -1 (opening it failed with `error`)
  // or no log.
  bool start(int fd, int error);
  bool refill();               // false on a read error
  bool read_more();            // appends what the next read gives; false on a read error
  bool sniff();                // the first read: decides whether the log is compressed
  bool unpack_more();          // read_more() of a compressed log
  bool fail(const char* why);  // sets failure_; false
  bool fail_with(int error);   // sets failure_ to the system's text for errno `error`; false
  // Reads from the log's file, retrying on EINTR; 0 at its end, -1 on an error (errno tells).
  long read_raw(char* to, size_t n);
  // The first NUL byte at or after `from` in the text read, or kNoNul.
  size_t find_nul(size_t from) const;
  // Hands out the whole pieces from pos_ on, numbered on from `count`, until `room` pieces in
  // all are handed out (see cut()); the number handed out in all.
  template <class Put>
  size_t cut_whole(size_t count, size_t room, Put put);
  struct Cut {
    size_t start;  // of the next piece
    size_t count;  // of the pieces handed out
  };
  // Hands out the pieces of the text from at.start to `stop`, where a line feed ends it, or the
  // log when `ends`, or else where a longer line is cut: pieces of kMaxPiece, and with `ends`
  // the shorter rest. Stops once `room` pieces in all are handed out.
  template <class Put>
  Cut cut_slowly(Cut at, size_t stop, bool ends, size_t room, Put put);

  int fd_ = -1;
  bool sniffed_ = false;
  std::unique_ptr<Unpacker> unpack_;  // set when the log is compressed
  uint64_t raw_read_ = 0;             // bytes read from the file
  bool shrank_ = false;
  std::string* capture_ = nullptr;
  std::string replay_;
  size_t replayed_ = 0;
  char* buf_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  // The first NUL byte at or after pos_, or kNoNul when the text cut so far holds none from pos_
  // on: the text read past that is looked at by the pass that finds its line feeds, not by a
  // search of its own.
  static constexpr size_t kNoNul = SIZE_MAX;
  size_t nul_ = kNoNul;
  bool eof_ = false;
  // Its room is made once, with the reader: a failure on the reading thread allocates nothing.
  std::string failure_;
};

// The line feeds are found a stretch of text at a time, as bits, and the pieces cut between
// them: a line costs a few instructions, not a search of its own. What is rare is left to
// cut_slowly(): longer lines, and the stretches that hold a NUL byte or may fill the room (each
// byte ends at most one piece, so a stretch of n bytes hands out at most n). `put` is passed on
// by value, so that the compiler can keep what it holds in registers.
template <class Put>
size_t LogReader::cut_whole(size_t count, size_t room, Put put) {
  constexpr size_t kStretch = 4096;  // bytes whose line feeds are found at once
  constexpr size_t kWords = kStretch / 64;
  Cut at{pos_, count};
  for (size_t base = pos_; base < end_; base += kStretch) {
    const size_t n = end_ - base < kStretch ? end_ - base : kStretch;
    uint64_t bits[kWords];
    // NUL bytes are rare: found by the same pass, and searched for only in a stretch that has one.
    if (port::line_feed_bits(buf_ + base, n, bits) && nul_ == kNoNul) nul_ = find_nul(base);
    // A piece from at.start to a line feed is cut here when the line feed is less than `quick`
    // bytes on: in a careful stretch, never.
    const size_t quick = nul_ < base + n || room - at.count < n ? 0 : kMaxPiece;
    const size_t words = (n + 63) / 64;
    size_t w = 0, from = base;  // the word in hand, and where its bits begin
    for (uint64_t word = bits[0];; word &= word - 1) {
      while (word == 0) {
        if (++w == words) goto stretch_done;
        word = bits[w];
        from += 64;
      }
      const size_t lf = from + static_cast<unsigned>(__builtin_ctzll(word));
      if (lf - at.start >= quick) [[unlikely]] {
        at = cut_slowly(at, lf + 1, true, room, put);
        if (at.count == room) goto done;
        continue;
      }
      put(at.count++, at.start, lf + 1 - at.start);
      at.start = lf + 1;
    }
  stretch_done:
    // No line feed is left in the stretch: a longer line goes in pieces of kMaxPiece.
    if (base + n - at.start >= kMaxPiece) [[unlikely]] {
      at = cut_slowly(at, base + n, false, room, put);
      if (at.count == room) goto done;
    }
  }
  // The last piece of a log may lack a line feed.
  if (eof_ && at.start < end_) at = cut_slowly(at, end_, true, room, put);
done:
  pos_ = at.start;
  return at.count;
}

template <class Put>
LogReader::Cut LogReader::cut_slowly(Cut at, size_t stop, bool ends, size_t room, Put put) {
  while (at.count < room && (stop - at.start >= kMaxPiece || (ends && at.start < stop))) {
    const size_t piece = stop - at.start < kMaxPiece ? stop - at.start : kMaxPiece;
    // NUL bytes are rare: the buffer is searched for them once, not every piece.
    size_t len = piece;
    if (nul_ < at.start + piece) {
      len = nul_ - at.start;
      nul_ = find_nul(at.start + piece);
    }
    put(at.count, at.start, len);
    at.start += piece;
    ++at.count;
  }
  return at;
}

template <class Put>
LogReader::Result LogReader::cut(size_t room, size_t& count, Put&& put) {
  for (count = 0;;) {
    count = cut_whole(count, room, put);
    if (count == room) return kPiece;
    if (eof_) return kEnd;
    // The pieces handed out stay where they are: read on behind them while there is room,
    // then ask for the next buffer.
    if (end_ == kBufferSize) return kFull;
    if (!refill()) return kError;
  }
}

}  // namespace logsum
