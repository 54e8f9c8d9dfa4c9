// logsum-render-sample: writes one export of logsum-export's formats, to look at and to measure.
//
//   logsum-render-sample [--top N] FORMAT OUT LOG...     the logs read through read_logs
//   logsum-render-sample [--top N] FORMAT OUT --made N   N areas, N addresses and a year of
//                                                        days, made straight in the tables
//
// --top N: rows per table of the HTML page (default 50, 0 = all).
// FORMAT is html, json, or csv-summary, csv-addresses, csv-areas, csv-days, csv-hours.
// OUT is a file name, or - for standard output. Exit status 1 with a message on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/logsum.h"
#include "export/render.h"

namespace {

// Tables of `count` areas and addresses and 366 days, with figures that differ from row to
// row, as a large log would leave them.
void make_tables(logsum::State& stats, unsigned count) {
  logsum::Tables& t = stats.tables;
  char name[32];
  for (unsigned i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "AREA.%06u.ECHO", i);
    logsum::AreaEntry& a = t.Areas[logsum::find_area(t, name)];
    a.MsgsIn = (i * 7919u) % 5000;
    a.MsgsOut = a.MsgsIn / 3;
    a.Dupes = i % 7;
    a.MaxPerDay = a.MsgsIn / 10;
    a.MinPerDay = 0;
    logsum::Address address{static_cast<int16_t>(1 + i % 6), static_cast<int16_t>(i / 1000),
                            static_cast<int16_t>(i % 1000), static_cast<int16_t>(i % 3)};
    logsum::NodeEntry& n = t.Nodes[logsum::find_node(t, address)];
    n.MsgsIn = (i * 104729u) % 9000;
    n.Pkts = n.MsgsIn / 20;
    n.BytesOut = n.MsgsIn * 1500;
    n.LastPktProcessor = "Squish";
    n.LastPktType = "2+";
    stats.totals.TotalIn += a.MsgsIn;
    stats.totals.TotalOut += a.MsgsOut;
  }
  time_t day = 1767225600;  // 2026-01-01 00:00 UTC
  for (int d = 0; d < 366; ++d, day += 86400) {
    struct tm tm;
    localtime_r(&day, &tm);
    char label[16];
    std::strftime(label, sizeof label, "%d %b", &tm);
    logsum::DayEntry& e = t.Days[logsum::find_day(t, label, day + 3600)];
    e.MsgsIn += 1000 + static_cast<uint64_t>((d * 37) % 400);
    e.MsgsOut += 300 + static_cast<uint64_t>((d * 11) % 100);
    e.Dupes += static_cast<uint64_t>(d % 9);
  }
  for (int h = 0; h < 24; ++h) stats.hours.Hours[h].MsgsIn = 100 + static_cast<uint64_t>(h * 13);
  stats.totals.FirstTime = 1767225600;
  stats.totals.LastTime = day;
}

}  // namespace

int main(int argc, char** argv) {
  logsum::ExportInfo info;
  if (argc > 2 && std::strcmp(argv[1], "--top") == 0) {
    info.top = std::strtoul(argv[2], nullptr, 10);
    argc -= 2;
    argv += 2;
  }
  if (argc < 4) {
    std::fputs("usage: logsum-render-sample [--top N] FORMAT OUT (LOG... | --made N)\n", stderr);
    return 1;
  }
  std::string format = argv[1];
  logsum::State stats;
  stats.options.Quiet = 1;
  stats.keep_hours = true;
  if (std::strcmp(argv[3], "--made") == 0 && argc == 5) {
    make_tables(stats, static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    info.inputs.push_back("(tables made up)");
    info.generated = std::time(nullptr);
  } else {
    std::vector<logsum::LogInput> inputs;
    for (int i = 3; i < argc; ++i) {
      inputs.push_back(logsum::LogInput::named(argv[i]));
      info.inputs.push_back(argv[i]);
    }
    logsum::ReadResult r = logsum::read_logs(stats, inputs, logsum::ReadOptions{});
    if (!r.ok()) {
      std::fprintf(stderr, "logsum-render-sample: cannot read %s\n", r.failed.c_str());
      return 1;
    }
    logsum::finish(stats);
    info.generated = stats.totals.StartTime;
  }

  FILE* out = std::strcmp(argv[2], "-") == 0 ? stdout : std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  const struct {
    const char* name;
    logsum::CsvTable table;
  } tables[] = {{"csv-summary", logsum::CsvTable::kSummary},
                {"csv-addresses", logsum::CsvTable::kAddresses},
                {"csv-areas", logsum::CsvTable::kAreas},
                {"csv-days", logsum::CsvTable::kDays},
                {"csv-hours", logsum::CsvTable::kHours}};
  bool known = true;
  if (format == "html") {
    logsum::render_html(stats, info, out);
  } else if (format == "json") {
    logsum::render_json(stats, info, out);
  } else {
    known = false;
    for (const auto& t : tables) {
      if (format == t.name) {
        logsum::render_csv(stats, t.table, out);
        known = true;
      }
    }
  }
  bool failed = std::ferror(out) != 0;
  if (out != stdout) failed |= std::fclose(out) != 0;
  if (!known) std::fprintf(stderr, "logsum-render-sample: unknown format %s\n", format.c_str());
  if (failed) std::fprintf(stderr, "logsum-render-sample: cannot write %s\n", argv[2]);
  return known && !failed ? 0 : 1;
}
