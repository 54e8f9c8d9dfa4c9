// The time a log line's stamp shows, as the exports give it. The library dates a line as the
// classic reports do: its stamp read with the daylight-saving flag of the program's start, so
// that a winter line read in summer comes out an hour early. The exports give instead the
// instant at which the local clock showed the stamp, as a period reads it: a period's first
// time then lies in the period, and a day's date agrees with its label across a change of
// summer time.
#pragma once

#include <ctime>

namespace logsum {

// The instant at which the local clock showed the stamp that the library dated `line_time`
// (0, no time, stays 0), the program having started at `start_time`. Where the line's season
// has the start's flag, the two are the same instant; elsewhere they differ by the offsets of
// the two seasons, as the C library's conversion chose them.
time_t stamp_instant(time_t line_time, time_t start_time);

}  // namespace logsum
