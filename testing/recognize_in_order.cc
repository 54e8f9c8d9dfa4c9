#include "testing/recognize_in_order.h"

namespace logsum::testing {

LineKind recognize_in_order(std::string_view line) {
  for (int kind = 1; kind < kLineKinds; ++kind) {
    if (line.find(kMarkers[kind]) != std::string_view::npos) return static_cast<LineKind>(kind);
  }
  return kUnrecognised;
}

}  // namespace logsum::testing
