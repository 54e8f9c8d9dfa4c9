// Reads the log in large blocks and hands it out in the pieces the program counts as lines:
// up to and including a line feed, at most 254 bytes, with no copy and no allocation per line.
// A gzip-compressed log, recognised by its first bytes in a file or a pipe alike, is
// decompressed on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace logsum {

constexpr size_t kMaxPiece = 254;

class LogReader {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;
  static constexpr size_t kPadding = 64;  // bytes a buffer has past kBufferSize, for scans

  LogReader();
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened. Nothing is read yet: whether the
  // log is compressed is found out by the first read. Before the first next(), the caller hands
  // the reader its first buffer with use_buffers().
  bool open(const char* path);
  // Reads the program's standard input (a duplicate of it, closed by close()); false when it
  // cannot be had.
  bool open_standard_input();
  // Reads the open file descriptor `fd`, which it then owns; false when fd is -1.
  bool open_fd(int fd);
  void close();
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
  // The next piece. Its text stops at a NUL byte inside it, if any; the view stays valid until
  // its buffer is reused.
  //
  // A compressed log is one or more complete gzip members, optionally followed by NUL bytes
  // and nothing else. Anything else (a damaged or cut member, other bytes after a member) is
  // kError, which may come after pieces of the members read before it.
  Result next(std::string_view& text);

  // After kEnd: the log is a file that was shorter when its end was reached than the part of
  // it already read (it was truncated while it was read).
  bool shrank() const { return shrank_; }

  // The reader reads into buffers of kBufferSize + kPadding bytes that the caller owns, so that
  // the caller can keep pieces while reading on: starting with `first`, and next() answers kFull
  // when the buffer is full and holds no whole piece more. The caller then hands it the next
  // buffer (or the same one, when it keeps no piece of it) with move_to(), which moves the
  // unread rest there and reads on; false on a read error. The old buffer is not touched again.
  void use_buffers(char* first);
  bool move_to(char* buf);

 private:
  struct Inflater;

  bool start(int fd);   // takes over an open file descriptor; false when it is -1
  bool refill();        // false on a read error
  bool read_more();     // appends what the next read gives; false on a read error
  bool sniff();         // the first read: decides whether the log is compressed
  bool inflate_more();  // read_more() of a compressed log
  // Reads from the log's file, retrying on EINTR; 0 at its end, -1 on an error.
  long read_raw(char* to, size_t n);
  size_t find_nul(size_t from) const;

  int fd_ = -1;
  bool sniffed_ = false;
  std::unique_ptr<Inflater> gz_;  // set when the log is compressed
  uint64_t raw_read_ = 0;         // bytes read from the file
  bool shrank_ = false;
  std::string* capture_ = nullptr;
  std::string replay_;
  size_t replayed_ = 0;
  char* buf_ = nullptr;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t nul_ = 0;  // the first NUL byte at or after pos_, or end_ when there is none
  bool eof_ = false;
};

}  // namespace logsum
