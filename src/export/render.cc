#include "export/render.h"

#include <cstdio>
#include <ctime>

#include "export/figures.h"
#include "export/stamp_time.h"

namespace logsum {

namespace {

// Length of the UTF-8 sequence at text[i] (RFC 3629: no overlong form, no surrogate, nothing
// above U+10FFFF), or 0 when none starts there.
size_t utf8_sequence(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return 1;
  size_t n;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) low = 0xA0;   // overlong below U+0800
    if (b == 0xED) high = 0x9F;  // the surrogates U+D800-U+DFFF
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) low = 0x90;   // overlong below U+10000
    if (b == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i < n) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

bool is_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = utf8_sequence(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool local(time_t time, struct tm& tm) {
  if (localtime_r(&time, &tm) == nullptr) return false;
  long long year = static_cast<long long>(tm.tm_year) + 1900;
  return year >= 0 && year <= 9999;
}

}  // namespace

std::string log_text_to_utf8(std::string_view text) {
  if (is_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

std::string iso_local_time(time_t time) {
  struct tm tm;
  if (!local(time, tm)) return {};
  long offset = tm.tm_gmtoff;
  bool utc = offset % 60 != 0;
  if (utc) {
    // Local mean time of old zones: hh:mm cannot say it, UTC can.
    if (gmtime_r(&time, &tm) == nullptr || tm.tm_year + 1900LL < 0 || tm.tm_year + 1900LL > 9999)
      return {};
    offset = 0;
  }
  char text[80];
  int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (utc) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Z");
  } else {
    long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%c%02ld:%02ld",
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return text;
}

std::string day_date(const State& stats, const DayEntry& day) {
  return local_date(stamp_instant(day.FirstTime, stats.totals.StartTime));
}

std::string local_date(time_t time) {
  struct tm tm;
  if (time == 0 || !local(time, tm)) return {};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

std::string address_text(const NodeEntry& node) {
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d/%d.%d", node.Zone, node.Net, node.Node, node.Point);
  return text;
}

std::array<SummaryFigure, kSummaryFigures> summary_figures(const State& stats) {
  const LogTotals& t = stats.totals;
  auto count = [](const char* name, uint64_t value, const char* group = nullptr) {
    return SummaryFigure{group, name, false, value, 0};
  };
  // The times of lines as the clock showed their stamps.
  auto time = [&](const char* name, time_t value) {
    return SummaryFigure{nullptr, name, true, 0, stamp_instant(value, t.StartTime)};
  };
  // As the summary report: no least reading without one, and none of either without a run.
  bool runs = t.Runs != 0;
  return {{
      count("lines", t.Lines),
      count("unprocessed", t.Unprocessed),
      count("runs", t.Runs),
      count("run_secs", t.RunSecs),
      count("link_runs", t.LinkRuns),
      count("link_secs", t.LinkSecs),
      count("tosses", t.Tosses),
      count("resumes", t.Resumes),
      count("scans", t.Scans),
      count("packs", t.Packs),
      count("pkts", t.Pkts),
      count("readings", t.MemReadings, "memory"),
      count("total", t.MemTotal, "memory"),
      count("min", runs && t.MemReadings != 0 ? t.MemMin : 0, "memory"),
      count("max", runs ? t.MemMax : 0, "memory"),
      time("first_time", t.FirstTime),
      time("last_time", t.LastTime),
      count("total_in", t.TotalIn),
      count("total_out", t.TotalOut),
      count("addresses", stats.tables.Nodes.size()),
      count("areas", stats.tables.Areas.size()),
  }};
}

}  // namespace logsum
