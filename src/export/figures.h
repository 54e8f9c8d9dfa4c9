// What the three export formats share, so that a figure has one name and one value in all of
// them: the summary figures in their order, and the texts made of a row's numbers.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>

#include "interpret/state.h"
#include "interpret/tables.h"

namespace logsum {

struct SummaryFigure {
  const char* group;  // the object the figure sits in within the summary ("memory"), or null
  const char* name;   // its name there; CSV writes "group.name"
  bool is_time;       // `time` holds it (0: no dated line), else `count`
  uint64_t count;
  time_t time;
};

constexpr size_t kSummaryFigures = 21;

// The summary figures of a finished State in document order: the run totals as the log gave
// them, the memory least and most as the summary report shows them (0 without a reading), and
// the numbers of addresses and areas.
std::array<SummaryFigure, kSummaryFigures> summary_figures(const State& stats);

// "zone:net/node.point", as the address report writes it.
std::string address_text(const NodeEntry& node);

// The local calendar date of a time, "2026-12-01"; "" for 0 (a day seen only on lines of unknown
// time) or a time iso_local_time cannot write.
std::string local_date(time_t time);

// The local calendar date of a day of the table: the date on which the clock showed its first
// line's stamp (see stamp_instant), so that it agrees with the day's label.
std::string day_date(const State& stats, const DayEntry& day);

}  // namespace logsum
