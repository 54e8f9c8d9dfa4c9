#include "read/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "port/bytes.h"
#include "read/decompressor.h"

namespace logsum {

namespace {

// Room for any failure's text: the system's texts for errors are shorter.
constexpr size_t kFailureRoom = 128;

// strerror_r comes in two kinds: the GNU one returns the text, the POSIX one writes it.
[[maybe_unused]] const char* error_text(const char* text, const char*) {
  return text;
}
[[maybe_unused]] const char* error_text(int result, const char* buf) {
  return result == 0 ? buf : "Unknown error";
}

}  // namespace

// The decompression of a compressed log, and the compressed bytes read ahead of it.
struct LogReader::Unpacker {
  // Room for whatever the first read brought, which is decompressed from here.
  static constexpr size_t kInputSize = kBufferSize;
  enum Where { kStream, kAfterStream, kPadding };

  std::unique_ptr<Decompressor> decompressor;
  std::unique_ptr<unsigned char[]> input;
  const unsigned char* in = nullptr;  // the input not yet decompressed
  size_t in_left = 0;
  bool input_end = false;  // the file has no more
  Where where = kStream;
};

LogReader::LogReader() {
  failure_.reserve(kFailureRoom);
}

LogReader::~LogReader() {
  close();
}

bool LogReader::open(const char* path) {
  close();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  return start(fd, errno);
}

bool LogReader::open_standard_input() {
  close();
  int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  return start(fd, errno);
}

bool LogReader::open_fd(int fd) {
  close();
  return start(fd, EBADF);
}

bool LogReader::regular_file() const {
  struct stat st;
  return fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool LogReader::start(int fd, int error) {
  failure_.clear();
  if (fd < 0) return fail_with(error);
  fd_ = fd;
  capture_ = nullptr;
  replay_.clear();
  replayed_ = 0;
  buf_ = nullptr;
  sniffed_ = false;
  raw_read_ = 0;
  shrank_ = false;
  pos_ = end_ = 0;
  nul_ = kNoNul;
  eof_ = false;
  // Whatever the system opens is read as a log, as it always was (/dev/null is an empty
  // one); a directory would fail only at the first read, so it fails here, with its reason.
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  } else {
    return true;
  }
  close();
  return fail_with(error);
}

bool LogReader::fail(const char* why) {
  // Within the room made for it, so that no allocation can fail here.
  failure_.assign(why, std::min(std::strlen(why), failure_.capacity()));
  return false;
}

bool LogReader::fail_with(int error) {
  char buf[kFailureRoom];
  return fail(error_text(strerror_r(error, buf, sizeof buf), buf));
}

void LogReader::close() {
  unpack_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LogReader::use_buffers(char* first) {
  if (end_ > pos_) std::memmove(first, buf_ + pos_, end_ - pos_);
  end_ -= pos_;
  if (nul_ != kNoNul) nul_ -= pos_;
  pos_ = 0;
  buf_ = first;
}

bool LogReader::move_to(char* buf) {
  use_buffers(buf);
  return refill();
}

bool LogReader::refill() {
  bool ok = read_more();
  // The scans read up to kPadding bytes past the text: let them find something defined there
  // (what they find is masked off).
  std::memset(buf_ + end_, 0, kPadding);
  return ok;
}

size_t LogReader::find_nul(size_t from) const {
  const void* nul = std::memchr(buf_ + from, '\0', end_ - from);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - buf_) : kNoNul;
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
  if (unpack_) return unpack_more();
  long got = read_raw(buf_ + end_, kBufferSize - end_);
  if (got < 0) return fail_with(errno);
  if (got == 0) eof_ = true;
  end_ += static_cast<size_t>(got);
  return true;
}

bool LogReader::sniff() {
  sniffed_ = true;
  const size_t start = end_;
  const auto* magic = reinterpret_cast<const unsigned char*>(buf_ + start);
  // A pipe may hand out the first bytes one at a time: read on until they tell.
  std::optional<Compression> format;
  while (!(format = compression_of(magic, end_ - start)) && !eof_) {
    long got = read_raw(buf_ + end_, kBufferSize - end_);
    if (got < 0) return fail_with(errno);
    if (got == 0) eof_ = true;
    end_ += static_cast<size_t>(got);
  }
  // A log shorter than the magic bytes it begins with is plain.
  if (!format || *format == Compression::kNone) return true;

  // What was read is compressed: it moves to the input of the decompressor. This may run on
  // the reading thread, where an exception would end the program: running short of memory here
  // is a read error.
  auto unpack = std::unique_ptr<Unpacker>(new (std::nothrow) Unpacker);
  if (unpack == nullptr) return fail_with(ENOMEM);
  unpack->input.reset(new (std::nothrow) unsigned char[Unpacker::kInputSize]);
  if (unpack->input == nullptr) return fail_with(ENOMEM);
  unpack->decompressor = make_decompressor(*format);
  if (unpack->decompressor == nullptr) return fail_with(ENOMEM);
  std::memcpy(unpack->input.get(), buf_ + start, end_ - start);
  unpack->in = unpack->input.get();
  unpack->in_left = end_ - start;
  unpack->input_end = eof_;
  eof_ = false;
  end_ = start;
  unpack_ = std::move(unpack);
  return unpack_more();
}

bool LogReader::unpack_more() {
  Unpacker& u = *unpack_;
  Decompressor& d = *u.decompressor;
  const size_t old_end = end_;
  for (;;) {
    if (u.in_left == 0 && !u.input_end) {
      long got = read_raw(reinterpret_cast<char*>(u.input.get()), Unpacker::kInputSize);
      if (got < 0) return fail_with(errno);
      if (got == 0) u.input_end = true;
      u.in = u.input.get();
      u.in_left = static_cast<size_t>(got);
    }
    if (u.where != Unpacker::kStream) {
      // Nothing after a stream may be dropped unseen (gzread takes whatever does not begin
      // with the magic bytes for the end of the log): only another stream may follow, or NUL
      // bytes to the end, which gzip ignores too.
      while (u.in_left > 0 && *u.in == 0) {
        ++u.in;
        --u.in_left;
        u.where = Unpacker::kPadding;
      }
      if (u.in_left == 0) {
        if (!u.input_end) continue;
        eof_ = true;
        return true;
      }
      if (u.where == Unpacker::kPadding) return fail(d.damage());
      if (!d.restart()) return fail_with(ENOMEM);
      u.where = Unpacker::kStream;
    }
    // Called even without input left: the decompressor may hold output that did not fit last
    // time.
    Decompressor::Flow flow{u.in, u.in_left, buf_ + end_, kBufferSize - end_};
    const Decompressor::Status status = d.run(flow);
    const bool moved = flow.in != u.in || flow.out != buf_ + end_;
    u.in = flow.in;
    u.in_left = flow.in_left;
    end_ = static_cast<size_t>(flow.out - buf_);
    switch (status) {
      case Decompressor::kGoing:
        // Without progress it wants more input: the log ends inside a stream. (With input
        // left and room for output, no decompressor stops; it would never go on.)
        if (!moved && (u.input_end || u.in_left > 0)) return fail(d.damage());
        break;
      case Decompressor::kStreamEnd:
        u.where = Unpacker::kAfterStream;
        break;
      case Decompressor::kDamaged:
        return fail(d.damage());
      case Decompressor::kNoMemory:
        return fail_with(ENOMEM);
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
