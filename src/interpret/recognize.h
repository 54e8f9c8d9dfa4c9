// Recognition of a tosser line: which of the fixed markers decides what the line means. The
// markers are tried in a fixed order and the first one found anywhere in the line wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace logsum {

// The recognised kinds of line, in the order they are tested; the first found decides.
enum LineKind {
  kUnrecognised = 0,
  kBegin = 1,
  kEndDot,
  kEndComma,
  kOrig,
  kTossingFrom,
  kScanning,
  kBy,
  kTossingMsgs,
  kTossScanMsgs,
  kPackingFrom,
  kLinking,
  kPacked,
  kResuming,
  kMailFor,
  kToss,
  kSent,
  kDupe,
  kSqshUn,
  kSentKilled,
  kCantRead,
  kRemapped,
  kPacketQueued,
};
constexpr int kLineKinds = 23;

// The substring that marks each kind (index = LineKind; [0] is empty).
extern const std::string_view kMarkers[kLineKinds];

// The kind of `line`: the first marker, in kind order, found anywhere in it.
LineKind recognize(std::string_view line);

// The kind and the position of the first occurrence of its marker (0 when unrecognised).
struct Recognition {
  LineKind kind;
  size_t at;
};
Recognition recognize_at(std::string_view line);

// recognize_at for a line followed in memory by at least kLinePadding readable bytes, which
// it reads and ignores: the scan then needs no care at the line's end.
constexpr size_t kLinePadding = 64;
Recognition recognize_padded(std::string_view line);

// The positions of a text of many lines where a marker may begin, found in one pass over the
// whole text, so that the recognition of each line looks only at those. Large (kMaxText / 8
// bytes): meant for the stack of the thread that recognises a block of lines.
class MarkerPositions {
 public:
  static constexpr size_t kMaxText = 256 * 1024;

  // Finds the positions in text[0, n) (n <= kMaxText), which kLinePadding readable bytes
  // follow. The text must stay as it is while recognize() is used.
  void find(const char* text, size_t n);
  // recognize_padded(line), for a line that lies inside the text given to find().
  Recognition recognize(std::string_view line) const;

 private:
  const char* text_ = nullptr;
  // Bit k % 64 of bits_[k / 64]: position k of the text; then a word of none.
  uint64_t bits_[kMaxText / 64 + 1];
};

}  // namespace logsum
