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
  LogReader() = default;
  ~LogReader();
  LogReader(const LogReader&) = delete;
  LogReader& operator=(const LogReader&) = delete;

  // Opens `path` for reading; false when it cannot be opened.
  bool open(const char* path);
  void close();

  enum Result { kPiece, kEnd, kError };
  // The next piece. Its text stops at a NUL byte inside it, if any; the view stays valid until
  // the next call.
  Result next(std::string_view& text);

 private:
  bool refill();     // false on a read error
  bool read_more();  // appends what the next read gives; false on a read error
  size_t find_nul(size_t from) const;

  int fd_ = -1;
  void* gz_ = nullptr;  // the zlib stream of a compressed log
  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t nul_ = 0;  // the first NUL byte at or after pos_, or end_ when there is none
  bool eof_ = false;
};

}  // namespace logsum
