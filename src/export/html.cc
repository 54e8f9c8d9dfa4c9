#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/figures.h"
#include "export/render.h"
#include "export/stamp_time.h"
#include "interpret/counter.h"
#include "messages/messages.h"
#include "report/report.h"

namespace logsum {

namespace {

// ---- Text ---------------------------------------------------------------------------------

// Appends a code point as UTF-8.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at text[i] of valid UTF-8 (as log_text_to_utf8 gives) and its length.
uint32_t decode(std::string_view text, size_t i, size_t& length) {
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i + k])); };
  uint32_t lead = b(0);
  if (lead < 0x80) {
    length = 1;
    return lead;
  }
  if (lead < 0xE0) {
    length = 2;
    return (lead & 0x1F) << 6 | (b(1) & 0x3F);
  }
  if (lead < 0xF0) {
    length = 3;
    return (lead & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  }
  length = 4;
  return (lead & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

// The characters of Windows-1252 at 0x80-0x9F, 0 where it has none. Latin-1 text gives C1
// controls there, which a page may not hold; a browser shows their references as these.
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// UTF-8 text made fit for HTML text and quoted attribute values: the five characters that
// mean something there as references, a TAB as a space (an area tag may hold one, and most
// fonts have no picture for it, which shows as an empty box), and the code points that HTML
// does not allow in a page as visible stand-ins: the other C0 controls as their control
// pictures (U+2400-U+241F, DEL U+2421), the C1 controls as the Windows-1252 characters of their
// bytes, so that names of an 8-bit code page stay apart, and noncharacters and the five C1
// codes Windows-1252 lacks as U+FFFD.
std::string escaped(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 8);
  for (size_t i = 0; i < utf8.size();) {
    size_t length;
    uint32_t cp = decode(utf8, i, length);
    switch (cp) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += ' ';
        break;
      default:
        if (cp < 0x20) {
          append_utf8(out, 0x2400 + cp);
        } else if (cp == 0x7F) {
          append_utf8(out, 0x2421);
        } else if (cp >= 0x80 && cp <= 0x9F) {
          uint16_t shown = kWindows1252[cp - 0x80];
          append_utf8(out, shown != 0 ? shown : 0xFFFD);
        } else if ((cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE) {
          append_utf8(out, 0xFFFD);
        } else {
          out.append(utf8.substr(i, length));
        }
    }
    i += length;
  }
  return out;
}

// At most `limit` characters of UTF-8 text, the last of them "…" when it had to be cut.
std::string shortened(std::string_view utf8, size_t limit) {
  size_t at = 0;
  for (size_t chars = 0; at < utf8.size(); ++chars) {
    if (chars + 1 == limit) {
      // One character left: the rest if it is a single one, else the ellipsis.
      size_t length;
      decode(utf8, at, length);
      if (at + length == utf8.size()) return std::string(utf8);
      return std::string(utf8.substr(0, at)) + "\u2026";
    }
    size_t length;
    decode(utf8, at, length);
    at += length;
  }
  return std::string(utf8);
}

// A count with its thousands grouped: "1,234,567".
std::string grouped(uint64_t value) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%" PRIu64, value);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i != 0 && (n - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A duration as hours, minutes and seconds, "12:04:09", as the summary report shows it.
std::string duration(uint64_t secs) {
  char text[40];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, secs / 3600,
                secs / 60 % 60, secs % 60);
  return text;
}

std::string day_label(const DayEntry& day) {
  return log_text_to_utf8(std::string_view(day.Date, strnlen(day.Date, sizeof day.Date)));
}

// ---- The page -----------------------------------------------------------------------------

class Page {
 public:
  explicit Page(FILE* out) : out_(out) { flockfile(out_); }
  ~Page() { funlockfile(out_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  void raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  [[gnu::format(printf, 2, 3)]] void rawf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out_, format, args);
    va_end(args);
  }
  // UTF-8 text, escaped.
  void text(std::string_view utf8) { raw(escaped(utf8)); }
  // Bytes from the log, escaped.
  void log(std::string_view bytes) { text(log_text_to_utf8(bytes)); }
  void count(uint64_t value) { raw(grouped(value)); }

  // A time as a <time> element, or `none` when there is none to show.
  void time(time_t t, const char* none) {
    std::string iso = iso_local_time(t);
    if (iso.empty()) {
      raw(none);
      return;
    }
    // "2026-12-17 01:50:00 +01:00": the date, the time and the offset apart.
    std::string shown = iso.substr(0, 10) + " " + iso.substr(11, 8) + " " + iso.substr(19);
    rawf("<time datetime=\"%s\">%s</time>", iso.c_str(), shown.c_str());
  }

 private:
  FILE* out_;
};

// The style of the page. Besides the looks:
// - A chart has no viewBox and shows its overflow: see "Charts" below. Tick labels of tiers
//   d1-d3 (days, weeks or months) and h1-h2 (hours) hide on narrower pages, where they would
//   meet.
// - A table wider than the page scrolls in its own box (.scroll), with a shade at each edge
//   where more of it lies: the shades are fixed to the box, and covers in the colour of the
//   page, which scroll with the table, hide them at its ends. The stripes of the rows are
//   translucent so that the shades show through.
// - A long text from the log wraps in a cell of its own width (td.w, see log_cell); numbers
//   never wrap. On a phone the headers may wrap.
const char kStyle[] = R"(<style>
:root{color-scheme:light dark;--bg:#fff;--fg:#1f2328;--muted:#59636e;--line:#d1d9e0;--card:#f6f8fa;--stripe:rgba(31,35,40,.04);--shade:rgba(31,35,40,.35);--in:#0969da;--out:#1a7f37;--dupes:#cf222e}
@media (prefers-color-scheme:dark){:root{--bg:#0d1117;--fg:#e6edf3;--muted:#9198a1;--line:#3d444d;--card:#161b22;--stripe:rgba(240,246,252,.04);--shade:rgba(0,0,0,.8);--in:#4493f8;--out:#3fb950;--dupes:#f85149}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}
header,main{max-width:64rem;margin:0 auto;padding:0 1rem}
h1{font-size:1.5rem;margin:1.2rem 0 .4rem}
h2{font-size:1.2rem;margin:2rem 0 .6rem;padding-bottom:.2rem;border-bottom:1px solid var(--line)}
h3{font-size:1rem;margin:0 0 .3rem}
nav a{color:var(--in);margin-right:.8rem}
.meta{display:grid;grid-template-columns:max-content 1fr;gap:.2rem 1rem;margin:.6rem 0}
.meta dt{color:var(--muted)}
.meta dd{margin:0;overflow-wrap:anywhere}
.meta ul{margin:0;padding-left:1.1rem}
.figures{display:grid;grid-template-columns:repeat(auto-fill,minmax(9rem,1fr));gap:.5rem;margin:0}
.figures div{background:var(--card);border:1px solid var(--line);border-radius:6px;padding:.35rem .6rem}
.figures dt{font-size:.8rem;color:var(--muted)}
.figures dd{margin:0;font-size:1.15rem;font-variant-numeric:tabular-nums}
figure{margin:1rem 0 1.6rem}
figcaption{color:var(--muted);font-size:.85rem}
.legend{display:flex;flex-wrap:wrap;gap:0 1.2rem;list-style:none;margin:0 0 .3rem;padding:0;font-size:.85rem}
.legend li::before{content:"";display:inline-block;width:14px;height:10px;margin-right:5px;background:var(--in)}
.legend .k-out::before{background:var(--out)}.legend .k-dupes::before{background:var(--dupes)}
svg.chart{display:block;width:100%;overflow:visible}
.chart .plot{overflow:visible}
.chart text{font-size:12px;fill:var(--fg)}
.chart .tick,.chart .count{fill:var(--muted)}
.chart text.inside{fill:var(--bg)}
.chart .day{font-family:ui-monospace,SFMono-Regular,Menlo,Consolas,"DejaVu Sans Mono",monospace}
.chart .grid{stroke:var(--line)}
.chart .axis{stroke:var(--muted)}
.chart .none{font-size:16px;fill:var(--muted)}
.chart .l{fill:none;stroke-width:2;stroke-linejoin:round;vector-effect:non-scaling-stroke}
.chart .dot{fill:none;stroke-width:6;stroke-linecap:round;vector-effect:non-scaling-stroke}
.chart .s-in{stroke:var(--in)}.chart .s-out{stroke:var(--out)}.chart .s-dupes{stroke:var(--dupes)}
.chart .bar{fill:var(--in)}
.chart .hit{fill:transparent}
.chart .hit:hover{fill:var(--line);fill-opacity:.5}
@media (max-width:739px){.chart .d1{display:none}}
@media (max-width:611px){.chart .h1{display:none}}
@media (max-width:439px){.chart .d2{display:none}}
@media (max-width:379px){.chart .d3{display:none}}
@media (max-width:371px){.chart .h2{display:none}}
.scroll{overflow-x:auto;background:linear-gradient(to right,var(--bg) 30%,transparent) left/2rem 100% no-repeat local,linear-gradient(to left,var(--bg) 30%,transparent) right/2rem 100% no-repeat local,radial-gradient(farthest-side at 0 50%,var(--shade),transparent) left/1rem 100% no-repeat scroll,radial-gradient(farthest-side at 100% 50%,var(--shade),transparent) right/1rem 100% no-repeat scroll}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
th,td{padding:.25rem .6rem;border-bottom:1px solid var(--line);text-align:right;white-space:nowrap}
th{font-weight:600;vertical-align:bottom}
th.t,td.t{text-align:left}
td.w{white-space:normal;overflow-wrap:anywhere;min-width:10rem}
tbody tr:nth-child(even){background:var(--stripe)}
@media (max-width:560px){th,td{padding:.25rem .4rem}th{white-space:normal}}
.note{color:var(--muted);font-size:.9rem}
code{overflow-wrap:anywhere}
</style>
)";

// ---- Orders -------------------------------------------------------------------------------

// The indexes of a table's rows ordered by `compare` (three-way, negative when a goes first),
// equal rows in table order; only the first `count` are kept (all of them for 0).
template <class Entry, class Compare>
std::vector<uint32_t> first_rows(const TableVector<Entry>& table, Compare compare, size_t count) {
  std::vector<uint32_t> order(table.size());
  std::iota(order.begin(), order.end(), uint32_t{0});
  if (count == 0 || count > order.size()) count = order.size();
  std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(count), order.end(),
                    [&](uint32_t a, uint32_t b) {
                      int c = compare(table[a], table[b]);
                      return c != 0 ? c < 0 : a < b;
                    });
  order.resize(count);
  return order;
}

// ---- Charts -------------------------------------------------------------------------------
//
// A chart is drawn in CSS pixels, as wide as the page: without a viewBox nothing is scaled, so
// its text keeps its size on a phone and on a desktop alike. The plot is the content box of
// the svg element and the margins around it its padding, which the labels are drawn into (a
// chart shows its overflow). Across the plot, positions are percentages of its width; down
// it, pixels. The lines over the days are drawn in an inner svg stretched over the plot, their
// strokes and dots kept at their size on screen.

// The margins of a chart around its plot, in pixels.
struct Margins {
  int top, right, bottom, left;
};

// The value axis of a chart: from 0 to `top` in ticks of `step`, a round number (1, 2 or 5
// times a power of ten) chosen for about four ticks.
struct Scale {
  double top;
  double step;
};

Scale scale_for(uint64_t most) {
  if (most == 0) return {1, 1};
  double raw = static_cast<double>(most) / 4.0;
  double power = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / power;
  double step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * power;
  step = std::max(step, 1.0);
  return {std::ceil(static_cast<double>(most) / step) * step, step};
}

// A tick label of a few characters: 950, 9500, 12k, 1.5M.
std::string tick_label(double value) {
  char text[32];
  const char* unit = "";
  if (value >= 1e9) {
    value /= 1e9;
    unit = "G";
  } else if (value >= 1e6) {
    value /= 1e6;
    unit = "M";
  } else if (value >= 1e4) {
    value /= 1e3;
    unit = "k";
  }
  if (value == std::floor(value)) {
    std::snprintf(text, sizeof text, "%.0f%s", value, unit);
  } else {
    std::snprintf(text, sizeof text, "%.1f%s", value, unit);
  }
  return text;
}

// `part` of `whole` as a percentage of the plot's width, "12.50%".
std::string percent(double part, double whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%", whole == 0 ? 0.0 : 100.0 * part / whole);
  return text;
}

// Opens a chart whose plot is `height` pixels high.
void open_chart(Page& page, const char* id, const Margins& m, int height, std::string_view title) {
  page.rawf(
      "<svg id=\"%s\" class=\"chart\" width=\"100%%\" height=\"%d\" "
      "style=\"padding:%dpx %dpx %dpx %dpx\" role=\"img\"><title>",
      id, m.top + height + m.bottom, m.top, m.right, m.bottom, m.left);
  page.text(title);
  page.raw("</title>\n");
}

void no_data(Page& page, int height) {
  page.rawf("<text class=\"none\" x=\"50%%\" y=\"%d\" text-anchor=\"middle\">No data</text>\n",
            height / 2 + 6);
}

// The axis titles: `x` under the plot, `y` turned along the left edge of the chart.
void axis_titles(Page& page, const Margins& m, int height, const char* x, const char* y) {
  page.rawf("<text class=\"title\" x=\"50%%\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
            height + m.bottom - 8, x);
  page.rawf(
      "<text class=\"title\" transform=\"translate(%d %d) rotate(-90)\" "
      "text-anchor=\"middle\">%s</text>\n",
      14 - m.left, height / 2, y);
}

// The value axis up the left side of a plot, with a grid line at each tick.
void value_axis(Page& page, int height, const Scale& scale) {
  for (double v = 0; v <= scale.top + scale.step / 2; v += scale.step) {
    double y = height - height * v / scale.top;
    page.rawf("<line class=\"grid\" x1=\"0\" y1=\"%.1f\" x2=\"100%%\" y2=\"%.1f\"/>", y, y);
    page.rawf("<text class=\"tick\" x=\"-6\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", y + 4,
              tick_label(v).c_str());
  }
  page.rawf("<line class=\"axis\" x1=\"0\" y1=\"%d\" x2=\"100%%\" y2=\"%d\"/>\n", height, height);
}

// ---- Days, weeks and months ---------------------------------------------------------------
//
// The days chart has a point a day while the period it charts is at most kMostDays long; a
// longer one is charted by weeks, and one of more than kMostWeeksDays by calendar months, so
// that a point keeps some width and the line stays readable. Every day of the table lands in
// exactly one point, so the points add up to the days; the days table lists every day whatever
// the chart shows.
//
// The period charted runs from the first to the last day of the table, by the local dates its
// day labels stand for (day_date). With --since or --until it is the period selected instead,
// as its first and last local day: the page says it covers that period, and a page of the same
// period made again later charts the same units while the log fills up. An open end of the
// period is taken from the days of the table, and a day outside it (a run begun just before
// --until may reach past midnight) widens it. Days of unknown date count for no period and are
// summed into one point of their own, before the others.
//
// A week is an ISO week, Monday to Sunday; a month a calendar month. A point sums only the days
// of the period within its week or month: a week is named by its first day in the period (its
// Monday but at the start), a month by its year and month, or by its first day in the period
// where the period holds only part of it.

constexpr int64_t kMostDays = 62;        // two months at most, as July and August are
constexpr int64_t kMostWeeksDays = 731;  // two years at most, with a 29 February

enum class Unit { kDay, kWeek, kMonth };

// A calendar date as its number of days from 1970-01-01, in the Gregorian calendar.
int64_t day_number(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t of_era = year - era * 400;
  int64_t of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  return era * 146097 + of_era * 365 + of_era / 4 - of_era / 100 + of_year - 719468;
}

struct Date {
  int64_t year, month, day;
};

Date date_of(int64_t number) {
  number += 719468;
  int64_t era = (number >= 0 ? number : number - 146096) / 146097;
  int64_t of_era = number - era * 146097;
  int64_t years = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
  int64_t of_year = of_era - (365 * years + years / 4 - years / 100);
  int64_t m = (5 * of_year + 2) / 153;
  int64_t month = m < 10 ? m + 3 : m - 9;
  return {years + era * 400 + (month <= 2), month, of_year - (153 * m + 2) / 5 + 1};
}

// "2026-03-02", or "2026-03" without the day.
std::string iso_date(int64_t number, bool with_day = true) {
  Date d = date_of(number);
  char text[40];
  if (with_day) {
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64 "-%02" PRId64, d.year, d.month,
                  d.day);
  } else {
    std::snprintf(text, sizeof text, "%04" PRId64 "-%02" PRId64, d.year, d.month);
  }
  return text;
}

// The day number of a date as day_date writes it; none for "".
std::optional<int64_t> parse_date(const std::string& text) {
  int year, month, day;
  if (std::sscanf(text.c_str(), "%d-%d-%d", &year, &month, &day) != 3) return std::nullopt;
  return day_number(year, month, day);
}

// The day number of the local date of a time; none where the C library cannot work it out.
std::optional<int64_t> local_day(time_t time) {
  struct tm tm;
  if (localtime_r(&time, &tm) == nullptr) return std::nullopt;
  return day_number(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The Monday of a day's week; 1970-01-01 was a Thursday.
int64_t monday_of(int64_t number) {
  return number - ((number % 7 + 7 + 3) % 7);
}

// The days of the chart's points beyond one a day.
struct Stretch {
  uint32_t begin, end;  // positions in DayPoints::days, end excluded
  int64_t first, last;  // its days within the period charted; first > last: of unknown date
  bool whole;           // all the days of its week or month are in the period
};

// How the days chart draws the days: the period charted, and for weeks and months the days
// of the table in date order (those of unknown date first) and the stretches they make.
struct DayPoints {
  Unit unit = Unit::kDay;
  int64_t first = 0, last = -1;  // the period charted; first > last: no date to go by
  std::vector<uint32_t> days;
  std::vector<Stretch> stretches;
};

DayPoints plan_days(const State& stats, const std::vector<uint32_t>& by_date,
                    const Period* period) {
  constexpr int64_t kUndated = INT64_MIN;
  DayPoints plan;
  std::vector<std::pair<int64_t, uint32_t>> dated;  // day number, index in the table
  dated.reserve(by_date.size());
  std::optional<int64_t> first, last;
  auto widen = [&](std::optional<int64_t> number) {
    if (!number) return;
    first = std::min(first.value_or(*number), *number);
    last = std::max(last.value_or(*number), *number);
  };
  for (uint32_t i : by_date) {
    std::optional<int64_t> number = parse_date(day_date(stats, stats.tables.Days[i]));
    widen(number);
    dated.emplace_back(number.value_or(kUndated), i);
  }
  if (period != nullptr) {
    if (period->since != std::numeric_limits<time_t>::min()) {
      widen(local_day(period->since));
    }
    if (period->until != std::numeric_limits<time_t>::max()) {
      widen(local_day(period->until - 1));  // --until is not in the period
    }
  }
  if (!first) return plan;
  plan.first = *first;
  plan.last = *last;
  int64_t length = plan.last - plan.first + 1;
  if (length <= kMostDays) return plan;
  plan.unit = length <= kMostWeeksDays ? Unit::kWeek : Unit::kMonth;

  std::stable_sort(dated.begin(), dated.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The first and last day of the week or month of a day.
  auto bounds = [&](int64_t number) -> std::pair<int64_t, int64_t> {
    if (plan.unit == Unit::kWeek) {
      int64_t monday = monday_of(number);
      return {monday, monday + 6};
    }
    Date d = date_of(number);
    int64_t next =
        d.month == 12 ? day_number(d.year + 1, 1, 1) : day_number(d.year, d.month + 1, 1);
    return {day_number(d.year, d.month, 1), next - 1};
  };
  plan.days.reserve(dated.size());
  for (size_t at = 0; at < dated.size();) {
    Stretch s{static_cast<uint32_t>(at), 0, 1, 0, false};
    if (dated[at].first == kUndated) {
      while (at < dated.size() && dated[at].first == kUndated) {
        plan.days.push_back(dated[at++].second);
      }
    } else {
      auto [from, to] = bounds(dated[at].first);
      while (at < dated.size() && dated[at].first <= to) plan.days.push_back(dated[at++].second);
      s.first = std::max(from, plan.first);
      s.last = std::min(to, plan.last);
      s.whole = s.first == from && s.last == to;
    }
    s.end = static_cast<uint32_t>(at);
    plan.stretches.push_back(s);
  }
  return plan;
}

// The name of a stretch under the chart.
std::string stretch_name(const DayPoints& plan, const Stretch& s) {
  if (s.first > s.last) return "no date";
  return iso_date(s.first, plan.unit == Unit::kWeek || !s.whole);
}

// The names of the points under the days chart, every `step`-th point named, at most
// kWidestPlot / room apart. Where the page is narrower, fewer show: the style hides tier d1
// below 740 pixels, d2 below 440 and d3 below 380. kDayBands has the plot's width at the least
// page width of each band (the page's 32 and the chart's 100 pixels of margins off). Names are
// set in a monospaced font, in which a character of any label is no wider than a digit, about
// 7.2 pixels: a name of n characters takes 7n + 8 pixels with the room to the next one, 50
// for a day label of six bytes.
struct DayBand {
  const char* tier;
  size_t plot;
};
constexpr DayBand kDayBands[] = {{" d1", 308}, {" d2", 248}, {" d3", 168}};
constexpr size_t kWidestPlot = 608;  // the plot at 740 pixels, where every name shows

// Pixels from one name's middle to the next one's, for names of at most `characters`.
size_t name_room(size_t characters) {
  return 7 * std::max<size_t>(characters, 6) + 8;
}

// The tier of the m-th name: in each band every r-th name shows, r the least power of two
// that keeps them `room` apart; at 740 pixels and more all of them do.
const char* day_tier(size_t m, size_t step, size_t points, size_t room) {
  for (const DayBand& band : kDayBands) {
    size_t r = 1;
    while (r * step * band.plot < room * points) r *= 2;
    if (m % r != 0) return band.tier;
  }
  return "";
}

// The number of characters of UTF-8 text.
size_t characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Messages in, out and duplicates per day, week or month (see plan_days), as three lines over
// the points in date order. More than kMaxPoints days (or weeks or months) are drawn with
// neighbours summed into one point.
void days_chart(Page& page, const State& stats, const std::vector<uint32_t>& by_date,
                const DayPoints& plan) {
  constexpr size_t kMaxPoints = 500;
  constexpr int kHeight = 210;
  const Margins margins{12, 30, 50, 70};
  struct Point {
    uint32_t first, last;  // positions in by_date (days) or plan.stretches
    uint64_t in = 0, out = 0, dupes = 0;
  };
  bool by_day = plan.unit == Unit::kDay;
  size_t units = by_day ? by_date.size() : plan.stretches.size();
  size_t points = std::min(units, kMaxPoints);
  // One point at a time, so that a huge table needs no second copy.
  auto point = [&](size_t k) {
    Point p{static_cast<uint32_t>(k * units / points),
            static_cast<uint32_t>((k + 1) * units / points - 1)};
    auto add = [&](uint32_t day) {
      const DayEntry& d = stats.tables.Days[day];
      add_sat(p.in, d.MsgsIn);
      add_sat(p.out, d.MsgsOut);
      add_sat(p.dupes, d.Dupes);
    };
    for (size_t u = p.first; u <= p.last; ++u) {
      if (by_day) {
        add(by_date[u]);
      } else {
        for (size_t i = plan.stretches[u].begin; i < plan.stretches[u].end; ++i) add(plan.days[i]);
      }
    }
    return p;
  };
  // A point's name under the chart, and the first and last day of a point as its title names
  // them.
  auto name = [&](const Point& p) {
    return by_day ? day_label(stats.tables.Days[by_date[p.first]])
                  : stretch_name(plan, plan.stretches[p.first]);
  };
  auto from = [&](const Point& p) {
    if (by_day) return day_label(stats.tables.Days[by_date[p.first]]);
    const Stretch& s = plan.stretches[p.first];
    return s.first > s.last ? std::string("days of unknown date") : iso_date(s.first);
  };
  auto to = [&](const Point& p) {
    if (by_day) return day_label(stats.tables.Days[by_date[p.last]]);
    const Stretch& s = plan.stretches[p.last];
    return s.first > s.last ? std::string("days of unknown date") : iso_date(s.last);
  };
  uint64_t most = 0;
  size_t longest = 0;  // the longest name, in characters
  for (size_t k = 0; k < points; ++k) {
    Point p = point(k);
    most = std::max({most, p.in, p.out, p.dupes});
    if (!by_day) longest = std::max(longest, characters(name(p)));
  }

  struct Series {
    const char* name;
    const char* css;
    uint64_t Point::*value;
  };
  const Series series[] = {{"Messages in", "in", &Point::in},
                           {"Messages out", "out", &Point::out},
                           {"Duplicates", "dupes", &Point::dupes}};
  // The legend is text of the page, which wraps where the page is narrow.
  page.raw("<ul class=\"legend\">");
  for (const Series& s : series) page.rawf("<li class=\"k-%s\">%s</li>", s.css, s.name);
  page.raw("</ul>\n");
  const char* unit = by_day ? "day" : plan.unit == Unit::kWeek ? "week" : "month";
  std::string title = std::string("Messages in, out and duplicates per ") + unit;
  open_chart(page, "chart-days", margins, kHeight, title);
  axis_titles(page, margins, kHeight,
              by_day                     ? "Day"
              : plan.unit == Unit::kWeek ? "Week, Monday to Sunday"
                                         : "Month",
              "Messages");
  Scale scale = scale_for(most);
  value_axis(page, kHeight, scale);
  if (points == 0) {
    no_data(page, kHeight);
    page.raw("</svg>\n");
    return;
  }
  // The plot in units of one point across and pixels down.
  page.rawf(
      "<svg class=\"plot\" width=\"100%%\" height=\"%d\" viewBox=\"0 0 %zu %d\" "
      "preserveAspectRatio=\"none\">\n",
      kHeight, points, kHeight);
  auto py = [&](uint64_t v) { return kHeight - kHeight * static_cast<double>(v) / scale.top; };
  for (const Series& s : series) {
    page.rawf("<polyline class=\"l s-%s\" points=\"", s.css);
    for (size_t k = 0; k < points; ++k) {
      page.rawf(k == 0 ? "%zu.5,%.1f" : " %zu.5,%.1f", k, py(point(k).*s.value));
    }
    page.raw("\"/>\n");
    if (points <= 62) {  // few enough to mark each point, and a single one must show
      page.rawf("<path class=\"dot s-%s\" d=\"", s.css);
      for (size_t k = 0; k < points; ++k) {
        page.rawf("M%zu.5 %.1fh0", k, py(point(k).*s.value));
      }
      page.raw("\"/>\n");
    }
  }
  // A band over each point that names it when pointed at.
  for (size_t k = 0; k < points; ++k) {
    Point p = point(k);
    page.rawf("<rect class=\"hit\" x=\"%zu\" y=\"0\" width=\"1\" height=\"%d\"><title>", k,
              kHeight);
    std::string first = from(p), last = to(p);
    page.text(first);
    if (last != first) {
      page.raw(" to ");
      page.text(last);
    }
    page.rawf(": %s in, %s out, %s duplicates</title></rect>\n", grouped(p.in).c_str(),
              grouped(p.out).c_str(), grouped(p.dupes).c_str());
  }
  page.raw("</svg>\n");
  size_t room = name_room(longest);
  size_t most_steps = kWidestPlot / room;
  size_t step = (points + most_steps - 1) / most_steps;
  for (size_t k = 0, m = 0; k < points; k += step, ++m) {
    page.rawf("<text class=\"tick day%s\" x=\"%s\" y=\"%d\" text-anchor=\"middle\">",
              day_tier(m, step, points, room),
              percent(static_cast<double>(k) + 0.5, static_cast<double>(points)).c_str(),
              kHeight + 20);
    page.text(name(point(k)));
    page.raw("</text>\n");  // apart, where a text browser shows the texts in a row
  }
  page.raw("</svg>\n");
}

// The caption of the days chart: what a point is, and over weeks and months the period charted.
std::string days_caption(const DayPoints& plan) {
  std::string text = "Messages tossed in, sent out and found duplicate, per ";
  if (plan.unit == Unit::kDay) return text + "day.";
  char length[64];
  std::snprintf(length, sizeof length, " (%s days)",
                grouped(static_cast<uint64_t>(plan.last - plan.first + 1)).c_str());
  std::string period = iso_date(plan.first) + " to " + iso_date(plan.last) + length;
  if (plan.unit == Unit::kWeek) {
    text += "week, Monday to Sunday: the period charted, " + period + ", is longer than " +
            std::to_string(kMostDays) +
            " days. A week is named by its first day in the period; the first and the last "
            "week hold only the days of the period.";
  } else {
    text += "month: the period charted, " + period + ", is longer than two years (" +
            std::to_string(kMostWeeksDays) +
            " days). A calendar month is named by its year and month, or by its first day in "
            "the period where the period holds only part of it.";
  }
  if (!plan.stretches.empty() && plan.stretches[0].first > plan.stretches[0].last) {
    text += " The first point sums the days of unknown date.";
  }
  return text + " The days table lists every day.";
}

// Messages tossed in each hour of the day: 24 bars. Every hour is named where the page is wide,
// every other one where it is narrower, every sixth on the narrowest (the style's h1 and h2).
void hours_chart(Page& page, const State& stats) {
  constexpr int kHeight = 214;
  const Margins margins{16, 20, 50, 70};
  uint64_t most = 0;
  for (const HourEntry& h : stats.hours.Hours) most = std::max(most, h.MsgsIn);
  open_chart(page, "chart-hours", margins, kHeight, "Messages tossed per hour of the day");
  axis_titles(page, margins, kHeight, "Hour of the day", "Messages tossed");
  Scale scale = scale_for(most);
  value_axis(page, kHeight, scale);
  for (int hour = 0; hour < 24; ++hour) {
    uint64_t in = stats.hours.Hours[hour].MsgsIn;
    if (in != 0) {
      double height = kHeight * static_cast<double>(in) / scale.top;
      page.rawf(
          "<rect class=\"bar\" x=\"%s\" y=\"%.1f\" width=\"%s\" height=\"%.1f\">"
          "<title>%02d:00-%02d:59: %s messages</title></rect>",
          percent(hour + 0.15, 24).c_str(), kHeight - height, percent(0.7, 24).c_str(), height,
          hour, hour, grouped(in).c_str());
    }
    const char* tier = hour % 2 == 1 ? " h1" : hour % 6 != 0 ? " h2" : "";
    page.rawf("<text class=\"tick%s\" x=\"%s\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", tier,
              percent(hour + 0.5, 24).c_str(), kHeight + 20, hour);
  }
  if (most == 0) no_data(page, kHeight);
  page.raw("</svg>\n");
}

// The rows with the most messages in, as horizontal bars, each named above its bar.
struct Bar {
  std::string name;  // UTF-8
  uint64_t value;
};

void bars_chart(Page& page, const char* id, std::string_view title, const char* what,
                const std::vector<Bar>& bars) {
  constexpr int kRow = 36;
  constexpr size_t kNameLength = 36;  // characters, about a phone's width
  const Margins margins{4, 16, 44, 28};
  const int height = bars.empty() ? 90 : kRow * static_cast<int>(bars.size());
  uint64_t most = 0;
  for (const Bar& b : bars) most = std::max(most, b.value);
  open_chart(page, id, margins, height, title);
  axis_titles(page, margins, height, "Messages in", what);
  Scale scale = scale_for(most);
  for (double v = 0; v <= scale.top + scale.step / 2; v += scale.step) {
    std::string x = percent(v, scale.top);
    page.rawf("<line class=\"grid\" x1=\"%s\" y1=\"0\" x2=\"%s\" y2=\"%d\"/>", x.c_str(), x.c_str(),
              height);
    page.rawf("<text class=\"tick\" x=\"%s\" y=\"%d\" text-anchor=\"middle\">%s</text>\n",
              x.c_str(), height + 16, tick_label(v).c_str());
  }
  page.rawf("<line class=\"axis\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"%d\"/>\n", height);
  if (bars.empty()) {
    no_data(page, height);
    page.raw("</svg>\n");
    return;
  }
  // The names, cut at the plot's right edge should one still be too long.
  page.rawf("<svg class=\"names\" width=\"100%%\" height=\"%d\">\n", height);
  for (size_t i = 0; i < bars.size(); ++i) {
    page.rawf("<text x=\"4\" y=\"%zu\">", kRow * i + 12);
    page.text(shortened(bars[i].name, kNameLength));
    page.raw("</text>\n");
  }
  page.raw("</svg>\n");
  for (size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    double share = static_cast<double>(b.value) / scale.top;
    std::string end = percent(share, 1);
    size_t y = kRow * i + 17;
    page.rawf("<rect class=\"bar\" x=\"0\" y=\"%zu\" width=\"%s\" height=\"14\">", y, end.c_str());
    page.raw("<title>");
    page.text(b.name);
    page.rawf(": %s messages in</title></rect>", grouped(b.value).c_str());
    // The count at the end of its bar: inside a long one, after a short one.
    page.rawf("<text class=\"%s\" x=\"%s\" dx=\"%d\" y=\"%zu\"%s>%s</text>\n",
              share >= 0.5 ? "count inside" : "count", end.c_str(), share >= 0.5 ? -4 : 4, y + 11,
              share >= 0.5 ? " text-anchor=\"end\"" : "", grouped(b.value).c_str());
  }
  page.raw("</svg>\n");
}

void figure(Page& page, const char* caption) {
  page.raw("<figcaption>");
  page.raw(caption);
  page.raw("</figcaption></figure>\n");
}

// ---- Sections -----------------------------------------------------------------------------

void head(Page& page, const State& stats, const ExportInfo& info) {
  page.raw(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n");
  page.rawf("<meta name=\"generator\" content=\"logsum-export %s\">\n", kRelease);
  // An icon of its own, so that no browser asks a server for one.
  page.raw("<link rel=\"icon\" href=\"data:,\">\n<title>Tosser log statistics</title>\n");
  page.raw(kStyle);
  page.raw("</head>\n<body>\n<header>\n<h1>Tosser log statistics</h1>\n");
  page.raw(
      "<nav><a href=\"#summary\">Summary</a> <a href=\"#charts\">Charts</a> "
      "<a href=\"#addresses\">Addresses</a> <a href=\"#areas\">Areas</a> "
      "<a href=\"#days\">Days</a> <a href=\"#hours\">Hours</a></nav>\n");
  page.raw("<dl class=\"meta\">\n<dt>Period</dt><dd>");
  if (info.period == nullptr) {
    page.raw("the whole log");
  } else {
    page.raw("runs begun from ");
    page.time(info.period->since, "the start");
    page.raw(" to ");
    page.time(info.period->until, "the end");
    page.raw(" (excluded)");
  }
  page.raw("</dd>\n<dt>Lines dated</dt><dd>");
  if (stats.totals.FirstTime == 0) {
    page.raw("no dated line");
  } else {
    page.time(stamp_instant(stats.totals.FirstTime, stats.totals.StartTime), "?");
    page.raw(" to ");
    page.time(stamp_instant(stats.totals.LastTime, stats.totals.StartTime), "?");
  }
  page.raw("</dd>\n<dt>Logs read</dt><dd>");
  if (info.inputs.empty()) {
    page.raw("none");
  } else {
    page.raw("<ul>");
    for (const std::string& input : info.inputs) {
      page.raw("<li><code>");
      page.log(input);
      page.raw("</code></li>");
    }
    page.raw("</ul>");
  }
  page.raw("</dd>\n<dt>Generated</dt><dd>");
  page.time(info.generated, "at an unknown time");
  page.rawf(" by logsum-export %s</dd>\n</dl>\n</header>\n", kRelease);
}

void summary(Page& page, const State& stats) {
  const LogTotals& t = stats.totals;
  auto d = [](uint64_t v) { return static_cast<double>(v); };
  bool runs = t.Runs != 0;
  auto item = [&](const char* label, const std::string& value) {
    page.rawf("<div><dt>%s</dt><dd>%s</dd></div>\n", label, value.c_str());
  };
  auto decimal = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    return std::string(text);
  };
  page.raw("<section id=\"summary\">\n<h2>Summary</h2>\n<dl class=\"figures\">\n");
  item("Lines read", grouped(t.Lines));
  item("Lines not recognised", grouped(t.Unprocessed));
  item("Runs", grouped(t.Runs));
  item("Run time", duration(t.RunSecs));
  item("Seconds per run", decimal(ratio(d(t.RunSecs), d(t.Runs))));
  item("Linking runs", grouped(t.LinkRuns));
  item("Link time", duration(t.LinkSecs));
  item("Seconds per link", decimal(ratio(d(t.LinkSecs), d(t.LinkRuns))));
  item("Tosses", grouped(t.Tosses));
  item("Resumes", grouped(t.Resumes));
  item("Scans", grouped(t.Scans));
  item("Packs", grouped(t.Packs));
  item("Packets", grouped(t.Pkts));
  item("Messages in", grouped(t.TotalIn));
  item("Messages out", grouped(t.TotalOut));
  item("Messages per second", decimal(ratio(d(t.TotalIn), d(t.RunSecs))));
  item("Addresses", grouped(stats.tables.Nodes.size()));
  item("Areas", grouped(stats.tables.Areas.size()));
  item("Memory readings", grouped(t.MemReadings));
  item("Memory available, least", grouped(runs && t.MemReadings != 0 ? t.MemMin : 0));
  item("Memory available, average", grouped(runs ? t.MemTotal / t.Runs : 0));
  item("Memory available, most", grouped(runs ? t.MemMax : 0));
  page.raw("</dl>\n</section>\n");
}

void charts(Page& page, const State& stats, const ExportInfo& info,
            const std::vector<uint32_t>& days_by_date) {
  page.raw("<section id=\"charts\">\n<h2>Charts</h2>\n<figure>");
  DayPoints plan = plan_days(stats, days_by_date, info.period);
  days_chart(page, stats, days_by_date, plan);
  figure(page, days_caption(plan).c_str());

  page.raw("<figure>");
  hours_chart(page, stats);
  page.raw("<figcaption>Messages tossed, by the hour of the log's stamps.");
  if (stats.hours.Undated.MsgsIn != 0) {
    page.rawf(" Another %s were tossed on lines of unknown time.",
              grouped(stats.hours.Undated.MsgsIn).c_str());
  }
  page.raw("</figcaption></figure>\n");

  constexpr size_t kBars = 10;
  std::vector<Bar> bars;
  for (uint32_t i : first_rows(stats.tables.Areas, compare_area_msgs, kBars)) {
    const AreaEntry& a = stats.tables.Areas[i];
    bars.push_back({log_text_to_utf8(a.AreaName), a.MsgsIn});
  }
  page.raw("<figure>");
  bars_chart(page, "chart-areas", "Areas with the most messages in", "Area", bars);
  figure(page, "The areas with the most messages in, ten at most.");

  bars.clear();
  for (uint32_t i : first_rows(stats.tables.Nodes, compare_node_msgs, kBars)) {
    const NodeEntry& n = stats.tables.Nodes[i];
    bars.push_back({address_text(n), n.MsgsIn});
  }
  page.raw("<figure>");
  bars_chart(page, "chart-addresses", "Addresses with the most messages in", "Address", bars);
  figure(page, "The addresses with the most messages in, ten at most.");
  page.raw("</section>\n");
}

// The start of a table section: its title and the header row. `kinds` has a letter for each
// column: 't' for text, set left, 'n' for a number, set right.
void open_table(Page& page, const char* id, const char* title,
                std::initializer_list<const char*> columns, const char* kinds) {
  page.rawf("<section id=\"%s\">\n<h2>%s</h2>\n<div class=\"scroll\"><table>\n<thead><tr>", id,
            title);
  for (const char* column : columns) {
    page.rawf(
        *kinds++ == 't' ? "<th scope=\"col\" class=\"t\">%s</th>" : "<th scope=\"col\">%s</th>",
        column);
  }
  page.raw("</tr></thead>\n<tbody>\n");
}

// What a table's rows are, in the singular and the plural.
struct Rows {
  const char* one;
  const char* many;
  const char* operator()(size_t n) const { return n == 1 ? one : many; }
};

// The end of a table section, with a note of the rows left out.
void close_table(Page& page, size_t shown, size_t rows, Rows what, const char* order) {
  page.raw("</tbody></table></div>\n");
  if (rows == 0) page.rawf("<p class=\"note\">No %s.</p>\n", what.many);
  if (shown < rows) {
    page.rawf("<p class=\"note\">%s more %s not shown: the table shows the %s %s %s.</p>\n",
              grouped(rows - shown).c_str(), what(rows - shown), grouped(shown).c_str(),
              what(shown), order);
  }
  page.raw("</section>\n");
}

void cell(Page& page, uint64_t value) {
  page.raw("<td>");
  page.count(value);
  page.raw("</td>");
}

// A text from the log in a cell of its own. One of more than kWrapLength characters (an area
// tag can have 70) may wrap, so that it does not push the numbers beside it out of view: its
// cell has a width of its own (td.w), and it breaks after a dot or an underscore, or anywhere
// where a part is still too long.
constexpr size_t kWrapLength = 16;

void log_cell(Page& page, std::string_view bytes) {
  std::string utf8 = log_text_to_utf8(bytes);
  if (characters(utf8) <= kWrapLength) {
    page.raw("<td class=\"t\">");
    page.text(utf8);
  } else {
    page.raw("<td class=\"t w\">");
    std::string text = escaped(utf8);
    for (size_t at = 0; at < text.size(); ++at) {
      page.raw(std::string_view(text).substr(at, 1));
      if ((text[at] == '.' || text[at] == '_') && at + 1 < text.size()) page.raw("<wbr>");
    }
  }
  page.raw("</td>");
}

// An absent text is left empty.
void text_cell(Page& page, const std::optional<std::string>& text) {
  if (text) {
    log_cell(page, *text);
  } else {
    page.raw("<td class=\"t\"></td>");
  }
}

void addresses_table(Page& page, const State& stats, size_t top) {
  const auto& nodes = stats.tables.Nodes;
  std::vector<uint32_t> rows = first_rows(nodes, compare_node_msgs, top);
  open_table(page, "addresses", "Addresses",
             {"Address", "Msgs in", "Pkts", "Dupes", "Toss secs", "Bytes out", "Archiver",
              "Processor", "Packet type"},
             "tnnnnnttt");
  for (uint32_t i : rows) {
    const NodeEntry& n = nodes[i];
    page.raw("<tr><td class=\"t\">");
    page.raw(address_text(n));
    page.raw("</td>");
    cell(page, n.MsgsIn);
    cell(page, n.Pkts);
    cell(page, n.Dupes);
    cell(page, n.TossSecs);
    cell(page, n.BytesOut);
    text_cell(page, n.OutArchiver);
    text_cell(page, n.LastPktProcessor);
    text_cell(page, n.LastPktType);
    page.raw("</tr>\n");
  }
  close_table(page, rows.size(), nodes.size(), {"address", "addresses"},
              "with the most messages in");
}

void areas_table(Page& page, const State& stats, size_t top) {
  const auto& areas = stats.tables.Areas;
  std::vector<uint32_t> rows = first_rows(areas, compare_area_msgs, top);
  open_table(page, "areas", "Areas",
             {"Area", "Msgs in", "Msgs out", "Dupes", "Most a day", "Least a day"}, "tnnnnn");
  for (uint32_t i : rows) {
    const AreaEntry& a = areas[i];
    page.raw("<tr>");
    log_cell(page, a.AreaName);
    cell(page, a.MsgsIn);
    cell(page, a.MsgsOut);
    cell(page, a.Dupes);
    cell(page, a.MaxPerDay);
    cell(page, a.MinPerDay);
    page.raw("</tr>\n");
  }
  close_table(page, rows.size(), areas.size(), {"area", "areas"}, "with the most messages in");
}

// Every day in date order, whatever the rows of the other tables: a day's row is short, and a
// period of days with gaps is read best whole.
void days_table(Page& page, const State& stats, const std::vector<uint32_t>& days_by_date) {
  const auto& days = stats.tables.Days;
  open_table(page, "days", "Days",
             {"Date", "Day", "Pkts", "Msgs in", "Msgs out", "Dupes", "Toss secs"}, "ttnnnnn");
  for (uint32_t i : days_by_date) {
    const DayEntry& d = days[i];
    page.raw("<tr><td class=\"t\">");
    page.raw(day_date(stats, d));
    page.raw("</td><td class=\"t\">");
    page.text(day_label(d));
    page.raw("</td>");
    cell(page, d.Pkts);
    cell(page, d.MsgsIn);
    cell(page, d.MsgsOut);
    cell(page, d.Dupes);
    cell(page, d.TossSecs);
    page.raw("</tr>\n");
  }
  close_table(page, days.size(), days.size(), {"day", "days"}, "");
}

void hours_table(Page& page, const State& stats) {
  open_table(page, "hours", "Hours", {"Hour", "Msgs in", "Pkts", "Runs"}, "tnnn");
  auto row = [&](const char* hour, const HourEntry& h) {
    page.rawf("<tr><td class=\"t\">%s</td>", hour);
    cell(page, h.MsgsIn);
    cell(page, h.Pkts);
    cell(page, h.Runs);
    page.raw("</tr>\n");
  };
  for (int hour = 0; hour < 24; ++hour) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:00", hour);
    row(text, stats.hours.Hours[hour]);
  }
  row("unknown time", stats.hours.Undated);
  close_table(page, 25, 25, {"hour", "hours"}, "");
}

}  // namespace

void render_html(const State& stats, const ExportInfo& info, FILE* out) {
  Page page(out);
  std::vector<uint32_t> days_by_date = first_rows(stats.tables.Days, compare_day_time, 0);
  head(page, stats, info);
  page.raw("<main>\n");
  summary(page, stats);
  charts(page, stats, info, days_by_date);
  addresses_table(page, stats, info.top);
  areas_table(page, stats, info.top);
  days_table(page, stats, days_by_date);
  hours_table(page, stats);
  page.raw("</main>\n</body>\n</html>\n");
}

}  // namespace logsum
