// The program's "now": SOURCE_DATE_EPOCH when it holds a plain decimal number whose local time
// the C library can work out, else the clock.
#pragma once

#include <ctime>

namespace logsum {

time_t clock_now();

}  // namespace logsum
