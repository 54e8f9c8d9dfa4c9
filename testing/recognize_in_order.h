// The reference for the recognition of tosser lines: the markers searched for one after the
// other, in kind order. Slow and plainly right; the tests and benchmarks hold the program's
// recognition against it.
#pragma once

#include <string_view>

#include "interpret/recognize.h"

namespace logsum::testing {

// The kind of `line`: the first marker, in kind order, found anywhere in it.
LineKind recognize_in_order(std::string_view line);

}  // namespace logsum::testing
