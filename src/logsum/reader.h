// Reads the log in large blocks and hands it out in the pieces the program counts as lines:
// up to and including a line feed, at most 254 bytes, with no copy and no allocation per line.
// A gzip-compressed log is decompressed on the way.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace logsum {

constexpr size_t kMaxPiece = 254;

class LogReader {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;
  static constexpr size_t kPadding = 64;  // bytes a buffer has past kBufferSize, for scans

  LogReader() = default;
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened.
  bool open(const char* path);
  void close();
  int fd() const { return fd_; }  // of the open log, compressed or not

  enum Result { kPiece, kEnd, kError, kFull };
  // The next piece. Its text stops at a NUL byte inside it, if any; the view stays valid until
  // the next call, or in block mode until its buffer is reused.
  Result next(std::string_view& text);

  // Block mode, for a caller that keeps pieces while reading on: the reader reads into buffers
  // of kBufferSize + kPadding bytes that the caller owns, starting with `first`, and next() answers
  // kFull when the buffer is full and holds no whole piece more. The caller then hands it the next
  // buffer with move_to(), which moves the unread rest there and reads on; false on a read
  // error. The old buffer is not touched again.
  void use_buffers(char* first);
  bool move_to(char* buf);

 private:
  bool refill();     // false on a read error
  bool read_more();  // appends what the next read gives; false on a read error
  size_t find_nul(size_t from) const;

  int fd_ = -1;
  void* gz_ = nullptr;  // the zlib stream of a compressed log
  std::unique_ptr<char[]> own_;
  char* buf_ = nullptr;
  bool blocks_ = false;  // block mode
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t nul_ = 0;  // the first NUL byte at or after pos_, or end_ when there is none
  bool eof_ = false;
};

}  // namespace logsum
