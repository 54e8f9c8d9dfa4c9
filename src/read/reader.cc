#include "read/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "port/bytes.h"

namespace logsum {

// The zlib stream of a compressed log, and the compressed bytes read ahead of it.
struct LogReader::Inflater {
  // Room for whatever the first read brought, which is decompressed from here.
  static constexpr size_t kInputSize = kBufferSize;
  enum Where { kMember, kAfterMember, kPadding };

  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (ready) inflateEnd(&zs);
  }

  z_stream zs{};
  bool ready = false;  // inflateInit2 succeeded
  bool input_end = false;
  Where where = kMember;
  std::unique_ptr<char[]> input;
};

LogReader::LogReader() = default;

LogReader::~LogReader() {
  close();
}

bool LogReader::open(const char* path) {
  close();
  return start(::open(path, O_RDONLY | O_CLOEXEC));
}

bool LogReader::open_standard_input() {
  close();
  return start(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
}

bool LogReader::open_fd(int fd) {
  close();
  return start(fd);
}

bool LogReader::regular_file() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool LogReader::start(int fd) {
  fd_ = fd;
  if (fd_ < 0) return false;
  capture_ = nullptr;
  replay_.clear();
  replayed_ = 0;
  buf_ = nullptr;
  sniffed_ = false;
  raw_read_ = 0;
  shrank_ = false;
  pos_ = end_ = nul_ = 0;
  eof_ = false;
  return true;
}

void LogReader::close() {
  gz_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LogReader::use_buffers(char* first) {
  if (end_ > pos_) std::memmove(first, buf_ + pos_, end_ - pos_);
  end_ -= pos_;
  nul_ -= pos_;
  pos_ = 0;
  buf_ = first;
}

bool LogReader::move_to(char* buf) {
  use_buffers(buf);
  return refill();
}

bool LogReader::refill() {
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

long LogReader::read_raw(char* to, size_t n) {
  if (replayed_ < replay_.size()) {
    n = std::min(n, replay_.size() - replayed_);
    std::memcpy(to, replay_.data() + replayed_, n);
    replayed_ += n;
    if (replayed_ == replay_.size()) std::string().swap(replay_);
    return static_cast<long>(n);
  }
  for (;;) {
    ssize_t got = ::read(fd_, to, n);
    if (got > 0) {
      raw_read_ += static_cast<uint64_t>(got);
      if (capture_ != nullptr) capture_->append(to, static_cast<size_t>(got));
      return got;
    }
    if (got == 0) {
      // A log rotated by copying and truncating it ends early: tell that apart from its end.
      struct stat st;
      if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) &&
          static_cast<uint64_t>(st.st_size) < raw_read_) {
        shrank_ = true;
      }
      return 0;
    }
    if (errno != EINTR) return -1;
  }
}

bool LogReader::read_more() {
  if (!sniffed_) return sniff();
  if (gz_) return inflate_more();
  long got = read_raw(buf_ + end_, kBufferSize - end_);
  if (got < 0) return false;
  if (got == 0) eof_ = true;
  end_ += static_cast<size_t>(got);
  return true;
}

bool LogReader::sniff() {
  sniffed_ = true;
  const size_t start = end_;
  // A pipe may hand out the first bytes one at a time.
  while (end_ - start < 2 && !eof_) {
    long got = read_raw(buf_ + end_, kBufferSize - end_);
    if (got < 0) return false;
    if (got == 0) eof_ = true;
    end_ += static_cast<size_t>(got);
  }
  const auto* magic = reinterpret_cast<const unsigned char*>(buf_ + start);
  if (end_ - start < 2 || magic[0] != 0x1f || magic[1] != 0x8b) return true;

  // What was read is compressed: it moves to the input of the zlib stream. This may run on the
  // reading thread, where an exception would end the program: running short of memory here is
  // a read error.
  auto gz = std::unique_ptr<Inflater>(new (std::nothrow) Inflater);
  if (gz == nullptr) return false;
  gz->input.reset(new (std::nothrow) char[Inflater::kInputSize]);
  if (gz->input == nullptr) return false;
  // 15 + 16: a window of 32 KiB, and gzip members only (a header and a trailer, both checked).
  if (inflateInit2(&gz->zs, 15 + 16) != Z_OK) return false;
  gz->ready = true;
  std::memcpy(gz->input.get(), buf_ + start, end_ - start);
  gz->zs.next_in = reinterpret_cast<Bytef*>(gz->input.get());
  gz->zs.avail_in = static_cast<uInt>(end_ - start);
  gz->input_end = eof_;
  eof_ = false;
  end_ = start;
  gz_ = std::move(gz);
  return inflate_more();
}

bool LogReader::inflate_more() {
  Inflater& gz = *gz_;
  z_stream& zs = gz.zs;
  const size_t old_end = end_;
  for (;;) {
    if (zs.avail_in == 0 && !gz.input_end) {
      long got = read_raw(gz.input.get(), Inflater::kInputSize);
      if (got < 0) return false;
      if (got == 0) gz.input_end = true;
      zs.next_in = reinterpret_cast<Bytef*>(gz.input.get());
      zs.avail_in = static_cast<uInt>(got);
    }
    if (gz.where != Inflater::kMember) {
      // Nothing after a member may be dropped unseen (gzread takes whatever does not begin
      // with the magic bytes for the end of the log): only another member may follow, or NUL
      // bytes to the end, which gzip ignores too.
      while (zs.avail_in > 0 && *zs.next_in == 0) {
        ++zs.next_in;
        --zs.avail_in;
        gz.where = Inflater::kPadding;
      }
      if (zs.avail_in == 0) {
        if (!gz.input_end) continue;
        eof_ = true;
        return true;
      }
      if (gz.where == Inflater::kPadding) return false;
      if (inflateReset(&zs) != Z_OK) return false;
      gz.where = Inflater::kMember;
    }
    // Called even without input left: zlib may hold output that did not fit last time.
    zs.next_out = reinterpret_cast<Bytef*>(buf_ + end_);
    zs.avail_out = static_cast<uInt>(kBufferSize - end_);
    int status = inflate(&zs, Z_NO_FLUSH);
    end_ = kBufferSize - zs.avail_out;
    if (status == Z_STREAM_END) {
      gz.where = Inflater::kAfterMember;
    } else if (status == Z_BUF_ERROR) {
      // No progress without more input.
      if (gz.input_end) return false;  // the log ends inside a member
    } else if (status != Z_OK) {
      return false;  // damaged data, or no memory for the window
    }
    if (end_ > old_end) return true;
  }
}

LogReader::Result LogReader::next(std::string_view& text) {
  size_t count;
  return cut(1, count, [&](size_t, size_t offset, size_t len) {
    text = std::string_view(buf_ + offset, len);
  });
}

}  // namespace logsum
