// Recognition of a tosser line: which of the fixed markers decides what the line means. The
// markers are tried in a fixed order and the first one found anywhere in the line wins.
#pragma once

#include <cstddef>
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

}  // namespace logsum
