// The switch values of one run: set once by the switch parser before anything else runs,
// read everywhere after.
#pragma once

#include <cstdint>

namespace logsum {

struct Options {
  int16_t Help = 0;             // -?  usage text after the banner
  int16_t Quiet = 0;            // -q  no banner, no progress display
  int16_t Verbose = 0;          // -v  fatal error report names the source location
  int16_t Detail = 0;           // -d  accepted, changes nothing
  int16_t ShowUnprocessed = 0;  // -u  list the lines that were not recognised
  const char* Reports = "sna";  // -r  report letters, in order; points into argv or here
  int16_t AreaSort = 'M';       // -a  area report order
  int16_t NodeSort = 'M';       // -n  address report order
};

}  // namespace logsum
