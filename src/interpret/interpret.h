// The line interpreter: turns one tosser line into updates of the tables, the run totals and
// its own state, which links a line to the ones before it (current address, day, timings).
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "interpret/recognize.h"
#include "interpret/tables.h"

namespace logsum {

struct State;

constexpr uint32_t kNoDay = UINT32_MAX;

struct InterpState {
  int64_t LocalNode = -1;    // the 0:0/0.0 entry, made on the first line
  uint32_t CurNode = 0;      // address that packet, toss and duplicate counts go to
  uint32_t CurDay = kNoDay;  // day that day counts go to; none until a line chooses one
  uint32_t CurArea = 0;
  time_t RunStart = 0;   // 0: no run open
  time_t LinkStart = 0;  // 0: no link timing open
  bool Tossing = false;
  time_t TossStart = 0;
  Address LastAddr;
  char LastProcessor[32] = {};         // at most 31 characters, from the latest " by " line
  uint32_t netmail_area = UINT32_MAX;  // the area "NETMAIL" was found as last, if any
};

// A tosser line is interpreted in two steps: the reader cuts its line end, dates its stamp
// (StampClock) and recognises it (recognize_padded), touching no state, ahead of the
// interpreter and perhaps on another thread; then apply_line, in log order. The first step's
// cut: the line without its line end (a line feed, then a carriage return before it);
inline std::string_view cut_line_end(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}
// and what the line does to the state, given that line cut, its time (0: unknown) and its
// recognition. Returns false for a line that matched no marker, which changed only the report
// period and the day: the caller lists it as unprocessed, before the next line.
[[nodiscard]] bool apply_line(State& state, std::string_view line, time_t t, Recognition r);

}  // namespace logsum
