#include "report/report.h"

#include <climits>
#include <cstdio>
#include <ctime>

#include "interpret/clock.h"
#include "interpret/counter.h"
#include "messages/messages.h"

namespace logsum {

namespace {

constexpr double kDaysPerSec = 1.1574074074074073e-05;  // 1/86400
constexpr double kWeeksPerDay = 0.14285714285714285;    // 1/7

struct tm local(time_t t) {
  struct tm tm = {};
  if (localtime_r(&t, &tm) == nullptr) tm = {};
  return tm;
}

// Worked out wide: tm_year + 1900 overflows an int in the last years localtime gives. Every
// year from 0 on fits the unsigned the header prints.
static_assert(INT_MAX + 1900LL <= UINT_MAX);
unsigned year(const struct tm& tm) {
  return static_cast<unsigned>(static_cast<long long>(tm.tm_year) + 1900);
}
unsigned u(int v) {
  return static_cast<unsigned>(v);
}

// Holds the stream's lock while the reports print: once the program has had a second thread,
// every stdio call would take and drop it, tens of thousands of times per large report.
class StreamLock {
 public:
  explicit StreamLock(FILE* stream) : stream_(stream) { flockfile(stream_); }
  ~StreamLock() { funlockfile(stream_); }
  StreamLock(const StreamLock&) = delete;
  StreamLock& operator=(const StreamLock&) = delete;

 private:
  FILE* stream_;
};

}  // namespace

void sum_area_totals(State& state) {
  LogTotals& tot = state.totals;
  tot.TotalIn = tot.TotalOut = 0;
  for (const AreaEntry& area : state.tables.Areas) {
    add_sat(tot.TotalIn, area.MsgsIn);
    add_sat(tot.TotalOut, area.MsgsOut);
  }
}

void report_all(State& state) {
  LogTotals& tot = state.totals;
  FILE* out = state.out;
  StreamLock lock(out);
  sum_area_totals(state);
  if (state.options.ShowUnprocessed) std::fputs("\n\n", out);

  std::fprintf(out, "%s (%s) Report generated  ", kProgramName, kRelease);
  struct tm now = local(clock_now());
  std::fprintf(out, "%u/%02u/%02u - %02u:%02u:%02u\n", year(now), u(now.tm_mon + 1), u(now.tm_mday),
               u(now.tm_hour), u(now.tm_min), u(now.tm_sec));
  std::fprintf(out, "%s\n", kNotice);
  std::fputs("\n", out);

  std::fputs("Covering the period ", out);
  struct tm first = local(tot.FirstTime);
  std::fprintf(out, "%u/%02u/%02u (%02u:%02u) to ", year(first), u(first.tm_mon + 1),
               u(first.tm_mday), u(first.tm_hour), u(first.tm_min));
  struct tm last = local(tot.LastTime);
  std::fprintf(out, "%u/%02u/%02u (%02u:%02u)\n", year(last), u(last.tm_mon + 1), u(last.tm_mday),
               u(last.tm_hour), u(last.tm_min));

  uint64_t period_secs = static_cast<uint64_t>(tot.LastTime) - static_cast<uint64_t>(tot.FirstTime);
  double period_days = static_cast<double>(period_secs) * kDaysPerSec;
  double period_weeks = period_days * kWeeksPerDay;
  std::fprintf(out, "        ...which is %.1f days or %.2f week%s...\n\n\n", period_days,
               period_weeks, period_weeks == 1.0 ? "" : "s");

  for (const char* r = state.options.Reports; *r != '\0'; ++r) {
    switch (*r) {
      case 'S':
      case 's':
        report_summary(state, period_secs);
        break;
      case 'N':
      case 'n':
        report_nodes(state);
        break;
      case 'A':
      case 'a':
        report_areas(state, period_days);
        break;
      case 'P':
      case 'p':
        report_nodes_pkt(state);
        break;
      case 'D':
      case 'd':
        report_days(state);
        break;
      default:
        break;
    }
  }
}

}  // namespace logsum
