#include <cstdio>

#include "report/report.h"

namespace logsum {

namespace {

void print_duration(FILE* out, const char* label, uint64_t secs, uint64_t period_secs) {
  uint64_t hours = secs / 3600;
  uint64_t minutes = (secs - 3600 * hours) / 60;
  uint64_t seconds = secs - 3600 * hours - 60 * minutes;
  std::fprintf(out, "%s%3lu:%02lu:%02lu  %% of report period  : %6.2f\n\n", label, hours, minutes,
               seconds, ratio(static_cast<double>(secs), static_cast<double>(period_secs)) * 100.0);
}

}  // namespace

void report_summary(const State& state, uint64_t period_secs) {
  const LogTotals& t = state.totals;
  FILE* out = state.out;
  auto d = [](uint64_t v) { return static_cast<double>(v); };
  std::fputs("                S U M M A R Y   R E P O R T\n\n", out);
  std::fprintf(out, "Log contains %lu lines, with %lu lines unrecognised!\n\n", t.Lines,
               t.Unprocessed);
  std::fprintf(out, "Number of Tosses    : %-8lu   ", t.Tosses);
  std::fprintf(out, "Number of Resumes   : %lu\n", t.Resumes);
  std::fprintf(out, "Number of Scans     : %-8lu   ", t.Scans);
  std::fprintf(out, "Number of Addresses : %lu\n", state.tables.Nodes.size());
  std::fprintf(out, "Number of Packs     : %-8lu   ", t.Packs);
  std::fprintf(out, "Number of Areas     : %lu\n", state.tables.Areas.size());
  std::fprintf(out, "                                 Number of Pkts      : %lu\n", t.Pkts);
  std::fputs("\n", out);

  std::fprintf(out, "Total runs          : %9lu  ", t.Runs);
  std::fprintf(out, "Average secs/run    : %6.2f\n", ratio(d(t.RunSecs), d(t.Runs)));
  print_duration(out, "Total run time      : ", t.RunSecs, period_secs);

  std::fprintf(out, "Total linking runs  : %9lu  ", t.LinkRuns);
  std::fprintf(out, "Average secs/link   : %6.2f\n", ratio(d(t.LinkSecs), d(t.LinkRuns)));
  print_duration(out, "Total link time     : ", t.LinkSecs, period_secs);

  std::fprintf(out, "Total incoming msgs : %9lu  ", t.TotalIn);
  std::fprintf(out, "Average msgs/sec    : %6.2f\n", ratio(d(t.TotalIn), d(t.RunSecs)));
  std::fprintf(out, "Total outgoing msgs : %9lu  ", t.TotalOut);
  std::fprintf(out, "Msgs In:Out Ratio   : %6.2f\n\n", ratio(d(t.TotalOut), d(t.TotalIn)));

  // Without any memory reading there is no least one to show.
  bool runs = t.Runs != 0;
  std::fprintf(out, "Memory avail. (Min) : %9lu\n", runs && t.MemReadings != 0 ? t.MemMin : 0);
  std::fprintf(out, "              (Avg) : %9lu\n", runs ? t.MemTotal / t.Runs : 0);
  std::fprintf(out, "              (Max) : %9lu\n\n", runs ? t.MemMax : 0);
  std::fputs("\n\n", out);
}

}  // namespace logsum
