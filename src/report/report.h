// The reports printed after the last line: the header with the period the log covers, then
// the summary, address, area and day reports that the report letters ask for, in their order.
#pragma once

#include <cstdint>

#include "log/tables.h"
#include "logsum/state.h"

namespace logsum {

// Sums TotalIn and TotalOut, prints the header and every report named in Options.Reports.
void report_all(State& state);

void report_summary(const State& state, uint64_t period_secs);
void report_nodes(State& state);
void report_nodes_pkt(State& state);
void report_areas(State& state, double period_days);
void report_days(State& state);

// Three-way orders for the reports' in-place sorts: negative when a goes first.
int compare_node_msgs(const NodeEntry& a, const NodeEntry& b);
int compare_node_address(const NodeEntry& a, const NodeEntry& b);
int compare_node_rate(const NodeEntry& a, const NodeEntry& b);
int compare_node_packet(const NodeEntry& a, const NodeEntry& b);
int compare_area_name(const AreaEntry& a, const AreaEntry& b);
int compare_area_msgs(const AreaEntry& a, const AreaEntry& b);
int compare_day_time(const DayEntry& a, const DayEntry& b);

// a / b, or 0 when b is 0: every quotient of the reports is guarded this way.
inline double ratio(double a, double b) {
  return b == 0 ? 0.0 : a / b;
}

}  // namespace logsum
