#include "logsum/reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace logsum {

namespace {

#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t find_line_feed_wide(const char* p, size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n');
  for (size_t i = 0; i < n; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    auto hits = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lf)));
    if (hits != 0) return std::min(n, i + __builtin_ctz(hits));
  }
  return n;
}

bool wide_available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool kWide = wide_available();
#endif

// The first line feed among the n bytes at p, or n when there is none. May read up to
// LogReader::kPadding bytes past them.
size_t find_line_feed(const char* p, size_t n) {
#if defined(__x86_64__)
  // Lines are short: a call to memchr costs more than the search.
  if (kWide) return find_line_feed_wide(p, n);
  const __m128i lf = _mm_set1_epi8('\n');
  for (size_t i = 0; i < n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    auto hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
    if (hits != 0) return std::min(n, i + __builtin_ctz(hits));
  }
  return n;
#else
  const void* lf = std::memchr(p, '\n', n);
  return lf ? static_cast<const char*>(lf) - p : n;
#endif
}

}  // namespace

LogReader::~LogReader() {
  close();
}

bool LogReader::open(const char* path) {
  close();
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  buf_ = own_.get();  // made on the first read unless the caller brings buffers
  blocks_ = false;
  unsigned char magic[2];
  if (::pread(fd_, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b) {
    gz_ = gzdopen(fd_, "rb");  // owns fd_ from here on
    if (gz_ == nullptr) {
      close();
      return false;
    }
    gzbuffer(static_cast<gzFile>(gz_), 128 * 1024);
  }
  pos_ = end_ = nul_ = 0;
  eof_ = false;
  return true;
}

void LogReader::close() {
  if (gz_ != nullptr) {
    gzclose(static_cast<gzFile>(gz_));
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  gz_ = nullptr;
  fd_ = -1;
}

void LogReader::use_buffers(char* first) {
  if (end_ > pos_) std::memmove(first, buf_ + pos_, end_ - pos_);
  end_ -= pos_;
  nul_ -= pos_;
  pos_ = 0;
  buf_ = first;
  blocks_ = true;
}

bool LogReader::move_to(char* buf) {
  use_buffers(buf);
  return refill();
}

bool LogReader::refill() {
  if (buf_ == nullptr) {
    own_ = std::make_unique_for_overwrite<char[]>(kBufferSize + kPadding);
    buf_ = own_.get();
  }
  if (!blocks_ && pos_ > 0) {
    std::memmove(buf_, buf_ + pos_, end_ - pos_);
    end_ -= pos_;
    nul_ -= pos_;
    pos_ = 0;
  }
  size_t old_end = end_;
  bool ok = read_more();
  // The scans read up to kPadding bytes past the text: let them find something defined there
  // (what they find is masked off).
  std::memset(buf_ + end_, 0, kPadding);
  if (nul_ == old_end) nul_ = find_nul(old_end);
  return ok;
}

size_t LogReader::find_nul(size_t from) const {
  const void* nul = std::memchr(buf_ + from, '\0', end_ - from);
  return nul ? static_cast<const char*>(nul) - buf_ : end_;
}

bool LogReader::read_more() {
  if (gz_ != nullptr) {
    auto gz = static_cast<gzFile>(gz_);
    int got = gzread(gz, buf_ + end_, static_cast<unsigned>(kBufferSize - end_));
    if (got < 0) return false;
    if (got == 0) {
      // A stream cut short or damaged ends with an error, not a clean end.
      int error = Z_OK;
      gzerror(gz, &error);
      if (error != Z_OK && error != Z_STREAM_END) return false;
      eof_ = true;
    }
    end_ += static_cast<size_t>(got);
    return true;
  }
  for (;;) {
    ssize_t got = ::read(fd_, buf_ + end_, kBufferSize - end_);
    if (got > 0) {
      end_ += static_cast<size_t>(got);
      return true;
    }
    if (got == 0) {
      eof_ = true;
      return true;
    }
    if (errno != EINTR) return false;
  }
}

LogReader::Result LogReader::next(std::string_view& text) {
  for (;;) {
    const char* start = buf_ + pos_;
    size_t avail = end_ - pos_;
    size_t scan = avail < kMaxPiece ? avail : kMaxPiece;
    size_t lf = find_line_feed(start, scan);
    size_t piece;
    if (lf < scan) {
      piece = lf + 1;
    } else if (avail >= kMaxPiece) {
      piece = kMaxPiece;
    } else if (eof_) {
      if (avail == 0) return kEnd;
      piece = avail;
    } else {
      // In block mode the pieces handed out stay where they are: read on behind them while
      // there is room, then ask for the next buffer.
      if (blocks_ && end_ == kBufferSize) return kFull;
      if (!refill()) return kError;
      continue;
    }
    // NUL bytes are rare: the block is searched for them once, not every piece.
    size_t len = piece;
    if (nul_ < pos_ + piece) {
      len = nul_ - pos_;
      nul_ = find_nul(pos_ + piece);
    }
    pos_ += piece;
    text = std::string_view(start, len);
    return kPiece;
  }
}

}  // namespace logsum
