#include <algorithm>
#include <cstdio>
#include <string>

#include "interpret/counter.h"
#include "messages/terminal.h"
#include "report/report.h"

namespace logsum {

int compare_area_name(const AreaEntry& a, const AreaEntry& b) {
  return compare_folded(a.AreaName, b.AreaName);
}

int compare_area_msgs(const AreaEntry& a, const AreaEntry& b) {
  return b.MsgsIn < a.MsgsIn ? -1 : (b.MsgsIn > a.MsgsIn ? 1 : 0);
}

void report_areas(State& state, double period_days) {
  FILE* out = state.out;
  auto compare = (state.options.AreaSort == 'a' || state.options.AreaSort == 'A')
                     ? compare_area_name
                     : compare_area_msgs;
  sort_table(state.tables.Areas, compare);

  const char kRuler[] = "======= ======== ====== ====== ====== ====== =======  ==============\n";
  std::fputs("                   A R E A   R E P O R T\n\n", out);
  std::fputs("   Msgs     Msgs      %           Max    Min    Msgs   \n", out);
  std::fputs("     In     /Day   Traf  Dupes   /Day   /Day     Out  Area Name\n", out);
  std::fputs(kRuler, out);
  uint64_t in = 0, dupes = 0, sent = 0;
  double total_in = static_cast<double>(state.totals.TotalIn);
  std::string shown;
  for (const AreaEntry& a : state.tables.Areas) {
    double msgs = static_cast<double>(a.MsgsIn);
    std::fprintf(out, "%7lu %8.1f %5.1f%% %6lu %6lu %6lu %7lu  %s\n", a.MsgsIn,
                 ratio(msgs, period_days), ratio(msgs, total_in) * 100.0, a.Dupes, a.MaxPerDay,
                 a.MinPerDay, a.MsgsOut,
                 log_text_for(a.AreaName.c_str(), state.out_terminal, shown));
    add_sat(in, a.MsgsIn);
    add_sat(dupes, a.Dupes);
    add_sat(sent, a.MsgsOut);
  }
  std::fputs(kRuler, out);
  std::fprintf(out, "%7lu %8.1f 100.0%% %6lu               %7lu\n", in,
               ratio(static_cast<double>(in), period_days), dupes, sent);
  std::fputs("\n\n", out);
}

}  // namespace logsum
