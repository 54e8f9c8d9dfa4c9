// Run-wide counters and times of one run: filled while the log is read, summed and printed
// by the reports.
#pragma once

#include <cstdint>
#include <ctime>

namespace logsum {

struct LogTotals {
  uint64_t Lines = 0;        // every read that returned text
  uint64_t Unprocessed = 0;  // every line handed to print_unprocessed
  time_t StartTime = 0;      // "now" when the log was opened; gives log dates their year
  uint64_t Runs = 0;
  uint64_t RunSecs = 0;
  uint64_t LinkRuns = 0;
  uint64_t LinkSecs = 0;
  uint64_t Tosses = 0;
  uint64_t Resumes = 0;
  uint64_t Scans = 0;
  uint64_t Packs = 0;
  uint64_t Pkts = 0;
  uint64_t MemReadings = 0;  // begin lines that carried a memory reading
  uint64_t MemTotal = 0;
  uint64_t MemMin = UINT64_MAX;
  uint64_t MemMax = 0;
  time_t FirstTime = 0;  // earliest and latest line time; 0 until a dated line is seen
  time_t LastTime = 0;
  uint64_t TotalIn = 0;  // summed over the areas when the reports start
  uint64_t TotalOut = 0;
};

// What one hour of the day saw, by the hour of the stamps of the lines (local time, as the log
// writes it): messages tossed ("(Toss=" counts), packets received ("Orig=" lines; the run-wide
// Pkts also takes off resumed tosses) and runs begun. Lines of unknown time go to Undated.
struct HourEntry {
  uint64_t MsgsIn = 0;
  uint64_t Pkts = 0;
  uint64_t Runs = 0;
};
struct HourTable {
  HourEntry Hours[24];
  HourEntry Undated;
};

}  // namespace logsum
