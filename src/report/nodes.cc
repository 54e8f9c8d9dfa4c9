#include <algorithm>
#include <cstdio>
#include <string>

#include "interpret/counter.h"
#include "messages/terminal.h"
#include "report/report.h"

namespace logsum {

namespace {

template <class T>
int three_way(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

double rate(const NodeEntry& e) {
  return ratio(static_cast<double>(e.MsgsIn), static_cast<double>(e.TossSecs));
}

std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

const char* text_or_blank(const std::optional<std::string>& text) {
  return text ? text->c_str() : " ";
}

void sort_nodes(State& state) {
  int (*compare)(const NodeEntry&, const NodeEntry&) = compare_node_msgs;
  switch (state.options.NodeSort) {
    case 's':
    case 'S':
      compare = compare_node_rate;
      break;
    case 'a':
    case 'A':
      compare = compare_node_address;
      break;
    case 'p':
    case 'P':
      compare = compare_node_packet;
      break;
    default:
      break;
  }
  sort_table(state.tables.Nodes, compare);
}

struct NodeSums {
  uint64_t pkts = 0, msgs_in = 0, toss_secs = 0, bytes_out = 0, dupes = 0;
  void add(const NodeEntry& e) {
    add_sat(pkts, e.Pkts);
    add_sat(msgs_in, e.MsgsIn);
    add_sat(toss_secs, e.TossSecs);
    add_sat(bytes_out, e.BytesOut);
    add_sat(dupes, e.Dupes);
  }
};

// Pkts, Msgs In, % Traf and Msgs/Sec; then the layout's own columns follow.
void print_traffic(FILE* out, const NodeEntry& e, uint64_t total_in) {
  std::fprintf(out, "%4lu %7lu %5.1f%%%5.1f", e.Pkts, e.MsgsIn,
               ratio(static_cast<double>(e.MsgsIn), static_cast<double>(total_in)) * 100.0,
               rate(e));
}

void print_kilobytes(FILE* out, uint64_t bytes) {
  double kb = static_cast<double>(bytes) * 0.0009765625;
  if (kb >= 100.0) {
    std::fprintf(out, " %7.0f", kb);
  } else if (kb >= 10.0) {
    std::fprintf(out, " %7.1f", kb);
  } else {
    std::fprintf(out, " %7.2f", kb);
  }
}

void print_address(FILE* out, const NodeEntry& e, bool terminal) {
  char address[32];
  std::snprintf(address, sizeof address, "%d:%d/%d.%d", e.Zone, e.Net, e.Node, e.Point);
  std::string shown;
  std::fprintf(out, " %6s %-15s", log_text_for(text_or_blank(e.OutArchiver), terminal, shown),
               address);
}

const char kTitle[] = "              A D D R E S S   R E P O R T\n\n";

}  // namespace

int compare_node_msgs(const NodeEntry& a, const NodeEntry& b) {
  if (int c = three_way(b.MsgsIn, a.MsgsIn)) return c;
  if (int c = three_way(b.Pkts, a.Pkts)) return c;
  return three_way(b.BytesOut, a.BytesOut);
}

int compare_node_address(const NodeEntry& a, const NodeEntry& b) {
  if (int c = three_way(a.Zone, b.Zone)) return c;
  if (int c = three_way(a.Net, b.Net)) return c;
  if (int c = three_way(a.Node, b.Node)) return c;
  return three_way(a.Point, b.Point);
}

int compare_node_rate(const NodeEntry& a, const NodeEntry& b) {
  if (int c = three_way(rate(b), rate(a))) return c;
  return compare_node_msgs(a, b);
}

int compare_node_packet(const NodeEntry& a, const NodeEntry& b) {
  // Descending; an entry without packet texts compares as empty and so goes last.
  if (int c = compare_folded(text_or_empty(b.LastPktProcessor), text_or_empty(a.LastPktProcessor)))
    return c;
  if (int c = compare_folded(text_or_empty(b.LastPktType), text_or_empty(a.LastPktType))) return c;
  return compare_node_address(a, b);
}

void report_nodes_pkt(State& state) {
  FILE* out = state.out;
  sort_nodes(state);
  const char kRuler[] =
      "==== ======= ====== ==== ======= ====== =============== =======================\n";
  std::fputs(kTitle, out);
  std::fputs("        Msgs      % Msgs  Messages-Out                       P a c k e t\n", out);
  std::fputs("Pkts      In   Traf /Sec Size KB Arc'er Address         Processor/Version/Type\n",
             out);
  std::fputs(kRuler, out);
  NodeSums sums;
  for (const NodeEntry& e : state.tables.Nodes) {
    print_traffic(out, e, state.totals.TotalIn);
    print_kilobytes(out, e.BytesOut);
    print_address(out, e, state.out_terminal);
    std::string processor, type;
    std::fprintf(out, " %s %s\n",
                 log_text_for(text_or_blank(e.LastPktProcessor), state.out_terminal, processor),
                 log_text_for(text_or_blank(e.LastPktType), state.out_terminal, type));
    sums.add(e);
  }
  std::fputs(kRuler, out);
  std::fprintf(out, "%4lu %7lu 100.0%%%5.1f %7.0f\n", sums.pkts, sums.msgs_in,
               ratio(static_cast<double>(sums.msgs_in), static_cast<double>(sums.toss_secs)),
               static_cast<double>(sums.bytes_out) / 1024.0);
  std::fputs("\n\n", out);
}

void report_nodes(State& state) {
  FILE* out = state.out;
  sort_nodes(state);
  const char kRuler[] = "==== ======= ====== ==== ====== ======= ====== ===============\n";
  std::fputs(kTitle, out);
  std::fputs("        Msgs      % Msgs         Messages-Out\n", out);
  std::fputs("Pkts      In   Traf /Sec  Dupes Size KB Arc'er Address\n", out);
  std::fputs(kRuler, out);
  NodeSums sums;
  for (const NodeEntry& e : state.tables.Nodes) {
    print_traffic(out, e, state.totals.TotalIn);
    std::fprintf(out, " %6lu", e.Dupes);
    print_kilobytes(out, e.BytesOut);
    print_address(out, e, state.out_terminal);
    std::fputs("\n", out);
    sums.add(e);
  }
  std::fputs(kRuler, out);
  std::fprintf(out, "%4lu %7lu 100.0%%%5.1f %6lu %7.0f\n", sums.pkts, sums.msgs_in,
               ratio(static_cast<double>(sums.msgs_in), static_cast<double>(sums.toss_secs)),
               sums.dupes, static_cast<double>(sums.bytes_out) / 1024.0);
  std::fputs("\n\n", out);
}

}  // namespace logsum
