#include "read/decompressor.h"

#include <zlib.h>
#if LOGSUM_WITH_BZIP2
#include <bzlib.h>
#endif
#if LOGSUM_WITH_XZ
#include <lzma.h>
#endif
#if LOGSUM_WITH_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

#include <cstdint>
#include <new>

namespace logsum {

namespace {

// Magic bytes, each byte a range: bzip2's fourth byte is the block size, '1' to '9'.
struct Magic {
  Compression format;
  size_t len;
  unsigned char low[kMagicBytes];
  unsigned char high[kMagicBytes];
};

constexpr Magic kMagics[] = {
    {Compression::kGzip, 2, {0x1f, 0x8b}, {0x1f, 0x8b}},
    {Compression::kXz, 6, {0xfd, '7', 'z', 'X', 'Z', 0x00}, {0xfd, '7', 'z', 'X', 'Z', 0x00}},
    {Compression::kBzip2, 4, {'B', 'Z', 'h', '1'}, {'B', 'Z', 'h', '9'}},
    {Compression::kZstd, 4, {0x28, 0xb5, 0x2f, 0xfd}, {0x28, 0xb5, 0x2f, 0xfd}},
    // A zstd skippable frame, such as pzstd writes ahead of each frame.
    {Compression::kZstd, 4, {0x50, 0x2a, 0x4d, 0x18}, {0x5f, 0x2a, 0x4d, 0x18}},
};

// The gzip members through zlib, their headers and trailers checked.
class Gzip final : public Decompressor {
 public:
  ~Gzip() override {
    if (ready_) inflateEnd(&zs_);
  }
  bool init() {
    // 15 + 16: a window of 32 KiB, and gzip members only (a header and a trailer).
    ready_ = inflateInit2(&zs_, 15 + 16) == Z_OK;
    return ready_;
  }
  Status run(Flow& flow) override {
    // zlib takes at most 4 GiB at a time; the reader hands it far less.
    zs_.next_in = const_cast<Bytef*>(flow.in);
    zs_.avail_in = static_cast<uInt>(flow.in_left);
    zs_.next_out = reinterpret_cast<Bytef*>(flow.out);
    zs_.avail_out = static_cast<uInt>(flow.out_left);
    int status = inflate(&zs_, Z_NO_FLUSH);
    flow.in = zs_.next_in;
    flow.in_left = zs_.avail_in;
    flow.out_left = zs_.avail_out;
    flow.out = reinterpret_cast<char*>(zs_.next_out);
    switch (status) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress without more input
        return kGoing;
      case Z_STREAM_END:
        return kStreamEnd;
      case Z_MEM_ERROR:  // no memory for the window
        return kNoMemory;
      default:
        return kDamaged;
    }
  }
  bool restart() override { return inflateReset(&zs_) == Z_OK; }
  const char* damage() const override { return "damaged gzip data"; }

 private:
  z_stream zs_{};
  bool ready_ = false;
};

#if LOGSUM_WITH_XZ
// The xz streams through liblzma, with their index and check; one stream at a time, so that
// the reader decides what may follow one, as for the other formats.
class Xz final : public Decompressor {
 public:
  ~Xz() override { lzma_end(&strm_); }
  bool init() { return restart(); }
  Status run(Flow& flow) override {
    strm_.next_in = flow.in;
    strm_.avail_in = flow.in_left;
    strm_.next_out = reinterpret_cast<uint8_t*>(flow.out);
    strm_.avail_out = flow.out_left;
    lzma_ret status = lzma_code(&strm_, LZMA_RUN);
    flow.in = strm_.next_in;
    flow.in_left = strm_.avail_in;
    flow.out = reinterpret_cast<char*>(strm_.next_out);
    flow.out_left = strm_.avail_out;
    switch (status) {
      case LZMA_OK:
      case LZMA_BUF_ERROR:  // no progress without more input
        return kGoing;
      case LZMA_STREAM_END:
        return kStreamEnd;
      case LZMA_MEM_ERROR:
        return kNoMemory;
      default:  // a wrong header or check, damaged data, filters this liblzma does not know
        return kDamaged;
    }
  }
  // Without a memory limit, as xz(1) decompresses: whatever dictionary the stream names.
  bool restart() override { return lzma_stream_decoder(&strm_, UINT64_MAX, 0) == LZMA_OK; }
  const char* damage() const override { return "damaged xz data"; }

 private:
  lzma_stream strm_ = LZMA_STREAM_INIT;
};
#endif

#if LOGSUM_WITH_BZIP2
// The bzip2 streams through libbz2, whose block and stream checksums it checks.
class Bzip2 final : public Decompressor {
 public:
  ~Bzip2() override {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
  }
  bool init() {
    ready_ = BZ2_bzDecompressInit(&bz_, 0, 0) == BZ_OK;
    return ready_;
  }
  Status run(Flow& flow) override {
    // libbz2 takes no const input, but does not write to it.
    bz_.next_in = const_cast<char*>(reinterpret_cast<const char*>(flow.in));
    bz_.avail_in = static_cast<unsigned>(flow.in_left);
    bz_.next_out = flow.out;
    bz_.avail_out = static_cast<unsigned>(flow.out_left);
    int status = BZ2_bzDecompress(&bz_);
    flow.in = reinterpret_cast<const unsigned char*>(bz_.next_in);
    flow.in_left = bz_.avail_in;
    flow.out = bz_.next_out;
    flow.out_left = bz_.avail_out;
    switch (status) {
      case BZ_OK:
        return kGoing;
      case BZ_STREAM_END:
        return kStreamEnd;
      case BZ_MEM_ERROR:
        return kNoMemory;
      default:
        return kDamaged;
    }
  }
  // libbz2 has no reset: the stream is ended and begun again.
  bool restart() override {
    if (ready_) BZ2_bzDecompressEnd(&bz_);
    bz_ = bz_stream{};
    return init();
  }
  const char* damage() const override { return "damaged bzip2 data"; }

 private:
  bz_stream bz_{};
  bool ready_ = false;
};
#endif

#if LOGSUM_WITH_ZSTD
// The zstd frames through libzstd, skippable frames among them.
class Zstd final : public Decompressor {
 public:
  ~Zstd() override { ZSTD_freeDCtx(dctx_); }
  bool init() {
    dctx_ = ZSTD_createDCtx();
    if (dctx_ == nullptr) return false;
    // Any window the format allows (zstd --long=31 writes 2 GiB), as for the other formats;
    // libzstd alone stops at 128 MiB.
    ZSTD_bounds window = ZSTD_dParam_getBounds(ZSTD_d_windowLogMax);
    return !ZSTD_isError(window.error) &&
           !ZSTD_isError(ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, window.upperBound));
  }
  Status run(Flow& flow) override {
    ZSTD_inBuffer in{flow.in, flow.in_left, 0};
    ZSTD_outBuffer out{flow.out, flow.out_left, 0};
    size_t hint = ZSTD_decompressStream(dctx_, &out, &in);
    flow.in += in.pos;
    flow.in_left -= in.pos;
    flow.out += out.pos;
    flow.out_left -= out.pos;
    if (ZSTD_isError(hint)) {
      return ZSTD_getErrorCode(hint) == ZSTD_error_memory_allocation ? kNoMemory : kDamaged;
    }
    return hint == 0 ? kStreamEnd : kGoing;  // 0: a frame is decoded and handed out whole
  }
  bool restart() override { return !ZSTD_isError(ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_only)); }
  const char* damage() const override { return "damaged zstd data"; }

 private:
  ZSTD_DCtx* dctx_ = nullptr;
};
#endif

// A format this build has no library for: its data cannot be read, and the message says why
// rather than reading the compressed bytes as lines.
class Unread final : public Decompressor {
 public:
  explicit Unread(const char* why) : why_(why) {}
  bool init() { return true; }
  Status run(Flow&) override { return kDamaged; }
  bool restart() override { return false; }
  const char* damage() const override { return why_; }

 private:
  const char* why_;
};

template <class Format>
std::unique_ptr<Decompressor> make() {
  auto d = std::unique_ptr<Format>(new (std::nothrow) Format);
  if (d == nullptr || !d->init()) return nullptr;
  return d;
}

}  // namespace

std::optional<Compression> compression_of(const unsigned char* bytes, size_t n) {
  bool undecided = false;
  for (const Magic& m : kMagics) {
    size_t i = 0;
    while (i < m.len && i < n && bytes[i] >= m.low[i] && bytes[i] <= m.high[i]) ++i;
    if (i == m.len) return m.format;
    if (i == n) undecided = true;
  }
  if (undecided) return std::nullopt;
  return Compression::kNone;
}

std::unique_ptr<Decompressor> make_decompressor(Compression format) {
  switch (format) {
    case Compression::kGzip:
      return make<Gzip>();
    case Compression::kXz:
#if LOGSUM_WITH_XZ
      return make<Xz>();
#else
      return std::unique_ptr<Decompressor>(new (std::nothrow) Unread(
          "xz data, which this build cannot read (made without liblzma)"));
#endif
    case Compression::kBzip2:
#if LOGSUM_WITH_BZIP2
      return make<Bzip2>();
#else
      return std::unique_ptr<Decompressor>(new (std::nothrow) Unread(
          "bzip2 data, which this build cannot read (made without libbz2)"));
#endif
    case Compression::kZstd:
#if LOGSUM_WITH_ZSTD
      return make<Zstd>();
#else
      return std::unique_ptr<Decompressor>(new (std::nothrow) Unread(
          "zstd data, which this build cannot read (made without libzstd)"));
#endif
    case Compression::kNone:
      break;
  }
  return nullptr;
}

}  // namespace logsum
