// The reports printed after the last line: the header with the period the log covers, then
// the summary, address, area and day reports that the report letters ask for, in their order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "interpret/state.h"
#include "interpret/tables.h"

namespace logsum {

// Sets TotalIn and TotalOut to their sums over the areas.
void sum_area_totals(State& state);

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

// Sorts a table in place as std::stable_sort would by `compare` (three-way, negative when a
// goes first). The order is found on positions, then the entries are moved into it along its
// cycles, each entry once and with no second table; without memory for the positions it sorts
// the entries themselves.
template <class Entry, class Compare>
void sort_table(TableVector<Entry>& table, Compare compare) {
  std::vector<uint32_t> order;
  try {
    order.resize(table.size());
  } catch (const std::bad_alloc&) {
    std::stable_sort(table.begin(), table.end(),
                     [&](const Entry& a, const Entry& b) { return compare(a, b) < 0; });
    return;
  }
  std::iota(order.begin(), order.end(), uint32_t{0});
  // Equal entries keep their order: the position decides between them.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = compare(table[a], table[b]);
    return c != 0 ? c < 0 : a < b;
  });
  // order[k] is the position of the entry that goes to k; a position moved is marked placed.
  for (uint32_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Entry first = std::move(table[start]);
    uint32_t k = start;
    while (order[k] != start) {
      uint32_t from = order[k];
      table[k] = std::move(table[from]);
      order[k] = k;
      k = from;
    }
    table[k] = std::move(first);
    order[k] = k;
  }
}

// a / b, or 0 when b is 0: every quotient of the reports is guarded this way.
inline double ratio(double a, double b) {
  return b == 0 ? 0.0 : a / b;
}

}  // namespace logsum
