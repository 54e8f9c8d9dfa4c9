// apply_line in line, for the loop that hands the lines of a block to the interpreter: the
// steps every line takes (the report period, the day, the action of its kind) then cost no call
// of their own. Gives what apply_line gives, which is this.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

#include "interpret/interpret.h"
#include "interpret/recognize.h"
#include "interpret/state.h"
#include "interpret/timestamp.h"
#include "interpret/totals.h"

namespace logsum {

namespace detail {

// What a line of each LineKind does to the state, given the line (cut), its time, where its
// marker stands and its Lookahead::key_of (0: not worked out); true but for kUnrecognised.
using LineActionFn = bool (*)(State& state, std::string_view line, time_t t, size_t at,
                              uint64_t key);
extern const LineActionFn kLineActions[kLineKinds];

// apply_line for the first line, which makes the local node's entry, and for the first line of
// another day (`day`: day_of the line), which rolls the day's counts over.
[[nodiscard]] bool apply_first_of_day(State& state, std::string_view line, time_t t, Recognition r,
                                      uint64_t key, int day);

// A dated line widens the report period; a line of unknown time leaves it alone.
inline void widen_period(LogTotals& tot, time_t t) {
  if (t == 0) return;
  // The usual line: the period has begun, and the line is of its last second or later (the
  // first time is never later than the last).
  if (t >= tot.LastTime && tot.LastTime != 0) {
    tot.LastTime = t;
    return;
  }
  if (tot.FirstTime == 0 && tot.LastTime == 0) {
    tot.FirstTime = tot.LastTime = t;
  } else if (t < tot.FirstTime) {
    tot.FirstTime = t;
  } else if (t > tot.LastTime) {
    tot.LastTime = t;
  }
}

// The day of the month in the line's stamp (columns 2-3), as the tables keep it.
inline int day_of(std::string_view line) {
  return (static_cast<unsigned char>(col(line, 2)) - '0') * 10 +
         (static_cast<unsigned char>(col(line, 3)) - '0');
}

}  // namespace detail

// `key`: the line's Lookahead::key_of when the reading side worked it out, else 0: a table lookup
// then need not work out the same hash again.
[[nodiscard]] inline bool apply_line_inline(State& state, std::string_view line, time_t t,
                                            Recognition r, uint64_t key) {
  // The period first: it touches nothing that the local node or the day roll does.
  detail::widen_period(state.totals, t);
  const int day = detail::day_of(line);
  if (state.interp.LocalNode == -1 || day != state.tables.LastMday) [[unlikely]] {
    return detail::apply_first_of_day(state, line, t, r, key, day);
  }
  return detail::kLineActions[r.kind](state, line, t, r.at, key);
}

}  // namespace logsum
