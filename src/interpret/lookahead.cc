#include "interpret/lookahead.h"

#include <string.h>  // memrchr

#include <iterator>

#include "interpret/interpret.h"
#include "interpret/tables_internal.h"

namespace logsum {

namespace {

constexpr size_t npos = std::string_view::npos;

// Below this many areas and addresses together the tables stay in the caches, and the hints
// would cost more than they save.
constexpr size_t kWorthReadingAhead = 4096;

// The line from `column` on; empty when the line is shorter.
std::string_view from(std::string_view line, size_t column) {
  return column < line.size() ? line.substr(column) : std::string_view();
}

// The address at the start of `text` ("2:250/10.1"), read without the interpreter's care:
// good enough to guess the entry a line will need.
Address quick_address(std::string_view text) {
  // Each part is its digits' value modulo 65536, which a wider sum gives as well.
  uint32_t parts[4] = {};
  const char* p = text.data();
  const char* const end = p + text.size();
  for (int k = 0; k < 4; ++k) {
    uint32_t v = 0;
    for (uint32_t d; p != end && (d = static_cast<unsigned char>(*p) - uint32_t{'0'}) <= 9; ++p) {
      v = v * 10 + d;
    }
    parts[k] = v;
    if (k == 3 || p == end || *p != ":/."[k]) break;
    ++p;
  }
  return {static_cast<int16_t>(static_cast<uint16_t>(parts[0])),
          static_cast<int16_t>(static_cast<uint16_t>(parts[1])),
          static_cast<int16_t>(static_cast<uint16_t>(parts[2])),
          static_cast<int16_t>(static_cast<uint16_t>(parts[3]))};
}

// Where ", via " last begins in `text` (npos: nowhere), found by its comma, of which a mail line
// has one at most, instead of a search for the whole text from each place.
size_t last_via(std::string_view text) {
  for (size_t end = text.size(); end > 0;) {
    const void* comma = memrchr(text.data(), ',', end);
    if (comma == nullptr) return npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(comma) - text.data());
    if (text.substr(at).starts_with(", via ")) return at;
    end = at;
  }
  return npos;
}

}  // namespace

uint64_t AreaKeys::of(std::string_view text) {
  uint64_t w0, w1;
  size_t size;
  if (!short_area_name(text, w0, w1, size)) return area_hash(run_hash_key(), text);
  static_assert(kSlots == 8192);
  Slot& slot = slots_[spelling_mix(w0, w1) >> 51];
  if (slot.size == size && slot.text[0] == w0 && slot.text[1] == w1) return slot.hash;
  slot = {{w0, w1}, area_hash(run_hash_key(), text), size};
  return slot.hash;
}

uint64_t Lookahead::key_of(std::string_view line, Recognition r, AreaKeys* areas) {
  line = cut_line_end(line);
  switch (r.kind) {
    case kToss:
    case kSent:
    case kDupe:
      return areas != nullptr ? areas->of(from(line, 26))
                              : area_hash(run_hash_key(), from(line, 26));
    case kOrig:
      return node_hash(run_hash_key(), quick_address(from(line, r.at + 5)));
    case kMailFor: {
      std::string_view rest = from(line, r.at + 12);
      size_t via = last_via(rest);
      return node_hash(run_hash_key(),
                       quick_address(via != npos ? rest.substr(via + 6) : from(rest, 1)));
    }
    default:
      return 0;
  }
}

void Lookahead::ask(const Tables& tables, uint32_t n, LineKind kind, uint64_t key) {
  if (key == 0) return;
  bool node = kind == kOrig || kind == kMailFor;
  asked_[n % std::size(asked_)] = {n, node, key};
  if (node) {
    prefetch_node_slot(tables, key);
  } else {
    prefetch_area_slot(tables, key);
  }
}

void Lookahead::bring(const Tables& tables, uint32_t n) const {
  const Ask& a = asked_[n % std::size(asked_)];
  if (a.n != n) return;
  if (a.node) {
    prefetch_node_entry(tables, a.hash);
  } else {
    prefetch_area_entry(tables, a.hash);
  }
}

bool Lookahead::start_block(const Tables& tables) {
  active_ = tables.Areas.size() + tables.Nodes.size() >= kWorthReadingAhead;
  return active_;
}

}  // namespace logsum
