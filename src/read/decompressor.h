// The formats a compressed log may come in, each decompressed through its library behind one
// interface: the reader recognises the format by the log's first bytes and runs the same loop
// for all of them (what may follow a stream, a cut stream, damage).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

namespace logsum {

enum class Compression { kNone, kGzip, kXz, kBzip2, kZstd };

// The most bytes compression_of() needs to tell the format.
constexpr size_t kMagicBytes = 6;

// The format whose magic bytes the `n` first bytes of a log begin with, or kNone; nothing when
// they are too few to tell (the start of some format's magic bytes).
std::optional<Compression> compression_of(const unsigned char* bytes, size_t n);

class Decompressor {
 public:
  enum Status {
    kGoing,      // took what input it could, or filled the output; no stream ended
    kStreamEnd,  // a whole stream ended, checked: a gzip member, an xz or bzip2 stream, a zstd
                 // frame; the input goes on after it
    kDamaged,    // the data is not a valid stream of the format
    kNoMemory,
  };
  // The compressed bytes at hand and the room for what they give; run() moves both on.
  struct Flow {
    const unsigned char* in;
    size_t in_left;
    char* out;
    size_t out_left;
  };

  virtual ~Decompressor() = default;
  // Decompresses what it can of flow.in into flow.out. It may keep input it took, or output
  // that did not fit, for the next call. A call that moves neither on, with room for output,
  // wants more input than there is.
  virtual Status run(Flow& flow) = 0;
  // After kStreamEnd: gets ready for another stream; false when memory ran out.
  virtual bool restart() = 0;
  // What a read of damaged data in the format fails with, such as "damaged gzip data".
  virtual const char* damage() const = 0;
};

// A decompressor of `format` (not kNone), ready for its first stream; null when memory ran out.
// Nothing here throws: it may run on the reading thread, where an exception would end the
// program.
std::unique_ptr<Decompressor> make_decompressor(Compression format);

}  // namespace logsum
