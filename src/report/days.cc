#include <algorithm>
#include <cstdio>
#include <string>

#include "interpret/counter.h"
#include "messages/terminal.h"
#include "report/report.h"

namespace logsum {

int compare_day_time(const DayEntry& a, const DayEntry& b) {
  return a.FirstTime < b.FirstTime ? -1 : (a.FirstTime > b.FirstTime ? 1 : 0);
}

void report_days(State& state) {
  FILE* out = state.out;
  sort_table(state.tables.Days, compare_day_time);

  const char kRuler[] = "====== ==== ======= ====== ==== ====== =======\n";
  std::fputs("              D A Y   R E P O R T\n\n", out);
  std::fputs("               Msgs      % Msgs           Msgs\n", out);
  std::fputs("  Date Pkts      In   Traf /Sec  Dupes     Out\n", out);
  std::fputs(kRuler, out);
  uint64_t pkts = 0, in = 0, dupes = 0, secs = 0, sent = 0;
  double total_in = static_cast<double>(state.totals.TotalIn);
  std::string shown;
  for (const DayEntry& d : state.tables.Days) {
    double msgs = static_cast<double>(d.MsgsIn);
    std::fprintf(out, "%6s %4lu %7lu %5.1f%%%5.1f %6lu %7lu\n",
                 log_text_for(d.Date, state.out_terminal, shown), d.Pkts, d.MsgsIn,
                 ratio(msgs, total_in) * 100.0, ratio(msgs, static_cast<double>(d.TossSecs)),
                 d.Dupes, d.MsgsOut);
    add_sat(pkts, d.Pkts);
    add_sat(in, d.MsgsIn);
    add_sat(dupes, d.Dupes);
    add_sat(secs, d.TossSecs);
    add_sat(sent, d.MsgsOut);
  }
  std::fputs(kRuler, out);
  std::fprintf(out, "       %4lu %7lu 100.0%%%5.1f %6lu %7lu\n", pkts, in,
               ratio(static_cast<double>(in), static_cast<double>(secs)), dupes, sent);
  std::fputs("\n\n", out);
}

}  // namespace logsum
