#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "export/render.h"
#include "test_util.h"

namespace logsum {
namespace {

// 2026-01-20 00:00:00 UTC; the tests run in UTC.
constexpr time_t kJan20 = 1768867200;

std::string html_of(const State& stats, const ExportInfo& info = {}) {
  testing::Capture out;
  render_html(stats, info, out.file());
  return out.text();
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The part of the page from `start` to the first `end` after it; empty when there is none.
std::string part(const std::string& page, const std::string& start, const std::string& end) {
  size_t from = page.find(start);
  if (from == std::string::npos) return {};
  size_t to = page.find(end, from);
  return page.substr(from, to == std::string::npos ? to : to + end.size() - from);
}

std::string section(const std::string& page, const char* id) {
  return part(page, std::string("<section id=\"") + id + "\">", "</section>");
}

// The svg element of a chart, the svg elements within it included.
std::string chart(const std::string& page, const char* id) {
  size_t from = page.find(std::string("<svg id=\"") + id + "\"");
  if (from == std::string::npos) return {};
  size_t depth = 0;
  for (size_t at = from; at != std::string::npos;) {
    size_t open = page.find("<svg", at), close = page.find("</svg>", at);
    if (close == std::string::npos) break;
    if (open < close) {
      ++depth;
      at = open + 4;
    } else {
      at = close + 6;
      if (--depth == 0) return page.substr(from, at - from);
    }
  }
  return {};
}

size_t rows(const std::string& section) {
  return count(section, "<tr><td");
}

// The values of the attributes `name` in the page, all written name="value".
std::vector<std::string> attribute_values(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  const std::string start = name + "=\"";
  EXPECT_EQ(count(page, name + "="), count(page, start)) << name << " written otherwise";
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    size_t from = at + start.size();
    values.push_back(page.substr(from, page.find('"', from) - from));
  }
  return values;
}

// The titles of the points of the days chart, in order: "21 Jan: 11 in, 4 out, 0 duplicates".
std::vector<std::string> point_titles(const std::string& days_chart) {
  std::vector<std::string> titles;
  const std::string start = "<rect class=\"hit\"";
  for (size_t at = days_chart.find(start); at != std::string::npos;
       at = days_chart.find(start, at + 1)) {
    size_t from = days_chart.find("<title>", at) + 7;
    titles.push_back(days_chart.substr(from, days_chart.find("</title>", from) - from));
  }
  return titles;
}

// The messages in that a point's title gives.
uint64_t messages_in(const std::string& title) {
  std::string digits;
  for (size_t at = title.rfind(": ") + 2; at < title.size() && title[at] != ' '; ++at) {
    if (title[at] != ',') digits += title[at];
  }
  return std::stoull(digits);
}

// The names under the days chart, in order, whatever their tiers.
std::vector<std::string> point_names(const std::string& days_chart) {
  std::vector<std::string> names;
  const std::string start = "<text class=\"tick day";
  for (size_t at = days_chart.find(start); at != std::string::npos;
       at = days_chart.find(start, at + 1)) {
    size_t text = days_chart.find('>', at) + 1;
    names.push_back(days_chart.substr(text, days_chart.find('<', text) - text));
  }
  return names;
}

// `hour` o'clock UTC on a date "2026-03-02".
time_t utc(const char* date, int hour = 12) {
  struct tm tm = {};
  std::sscanf(date, "%d-%d-%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_hour = hour;
  return timegm(&tm);
}

// The day of the table of a date "2026-03-02", labelled as the log labels it ("02 Mar") and
// first seen at `first`.
DayEntry& day_on(State& s, const char* date, time_t first) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int year, month, day;
  std::sscanf(date, "%d-%d-%d", &year, &month, &day);
  char label[16];
  std::snprintf(label, sizeof label, "%02d %s", day, kMonths[month - 1]);
  return s.tables.Days[find_day(s.tables, label, first)];
}

class HtmlTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
  State s;

  // `n` areas "A000", "A001", ... with i + 1 messages in each, and as many addresses 1:1/i.0
  // with 2 * (i + 1).
  void add_areas_and_addresses(unsigned n) {
    char name[16];
    for (unsigned i = 0; i < n; ++i) {
      std::snprintf(name, sizeof name, "A%03u", i);
      s.tables.Areas[find_area(s.tables, name)].MsgsIn = i + 1;
      Address address{1, 1, static_cast<int16_t>(i), 0};
      s.tables.Nodes[find_node(s.tables, address)].MsgsIn = 2 * (i + 1);
    }
  }
};

TEST_F(HtmlTest, OneUtf8DocumentWithItsStyleInside) {
  s.tables.Areas[find_area(s.tables, "R\xC4TSEL")].MsgsIn = 1;
  std::string page = html_of(s);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">", 0),
            0u);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width"), std::string::npos);
  EXPECT_NE(page.find("prefers-color-scheme:dark"), std::string::npos);
  EXPECT_EQ(count(page, "<style>"), 1u);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  EXPECT_EQ(log_text_to_utf8(page), page) << "not UTF-8";
  EXPECT_NE(page.find("R\xC3\x84TSEL"), std::string::npos);  // Latin-1 A with diaeresis
}

TEST_F(HtmlTest, NothingIsFetched) {
  add_areas_and_addresses(12);
  find_day(s.tables, "20 Jan", kJan20);
  s.hours.Hours[3].MsgsIn = 5;
  ExportInfo info;
  info.inputs = {"squish.log"};
  std::string page = html_of(s, info);
  size_t references = 0;
  for (const char* name : {"src", "href", "action", "data", "poster"}) {
    for (const std::string& value : attribute_values(page, name)) {
      ++references;
      EXPECT_EQ(value.rfind("http:", 0), std::string::npos) << value;
      EXPECT_EQ(value.rfind("https:", 0), std::string::npos) << value;
      EXPECT_EQ(value.rfind("//", 0), std::string::npos) << value;
    }
  }
  EXPECT_GT(references, 0u);  // the links within the page were seen
  for (const char* never : {"http://", "https://", "url(", "@import", "<script", "<img", "<iframe",
                            "<object", "<embed", "rel=\"stylesheet\""}) {
    EXPECT_EQ(page.find(never), std::string::npos) << never;
  }
}

TEST_F(HtmlTest, TextsFromTheLogAreEscaped) {
  {
    NodeEntry& n = s.tables.Nodes[find_node(s.tables, Address{1, 2, 3, 0})];
    n.MsgsIn = 5;
    n.LastPktProcessor = "<i>Mail</i> & \"Co\"";
    n.LastPktType = "2'+";
    n.OutArchiver = "Z<>";
  }
  s.tables.Areas[find_area(s.tables, "<b>&\"X'")].MsgsIn = 9;
  find_day(s.tables, "<a&\">'", kJan20);
  ExportInfo info;
  info.inputs = {"/logs/a&b<c>.log"};
  std::string page = html_of(s, info);
  for (const char* raw : {"<i>", "</i>", "<b>", "<a&", "a&b<c>", "Z<>"}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  EXPECT_NE(page.find("&lt;i&gt;Mail&lt;/i&gt; &amp; &quot;Co&quot;"), std::string::npos);
  EXPECT_NE(page.find("2&#39;+"), std::string::npos);
  EXPECT_NE(page.find("Z&lt;&gt;"), std::string::npos);
  // In the table and in the bar chart's label and title.
  EXPECT_EQ(count(page, "&lt;b&gt;&amp;&quot;X&#39;"), 3u);
  EXPECT_NE(page.find("&lt;a&amp;&quot;&gt;&#39;"), std::string::npos);
  EXPECT_NE(page.find("/logs/a&amp;b&lt;c&gt;.log"), std::string::npos);
  // Every & starts a reference.
  for (size_t at = page.find('&'); at != std::string::npos; at = page.find('&', at + 1)) {
    bool reference = false;
    for (const char* name : {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;"}) {
      reference |= page.compare(at, std::strlen(name), name) == 0;
    }
    EXPECT_TRUE(reference) << page.substr(at, 12);
  }
}

TEST_F(HtmlTest, ControlsAreShownAsSymbols) {
  struct Case {
    const char* name;
    std::string area;
    std::string shown;
  };
  const Case cases[] = {
      {"C0 control",
       "A\x01"
       "B",
       "A\xE2\x90\x81"
       "B"},                                 // U+2401
      {"escape", "A\x1B", "A\xE2\x90\x9B"},  // U+241B
      {"delete", "A\x7F", "A\xE2\x90\xA1"},  // U+2421
      // Code page bytes that Latin-1 makes C1 controls: as Windows-1252 shows them.
      {"C1 control as Windows-1252", "X\x85\x8E", "X\xE2\x80\xA6\xC5\xBD"},  // U+2026 U+017D
      {"C1 control Windows-1252 lacks", "X\x81", "X\xEF\xBF\xBD"},           // U+FFFD
      {"noncharacter", "N\xEF\xBF\xBE", "N\xEF\xBF\xBD"},                    // U+FFFE as U+FFFD
      {"ordinary Latin-1 letter", "CAF\xC9", "CAF\xC3\x89"},                 // kept
      // Few fonts draw U+2409, which shows as an empty box: a TAB reads best as a space.
      {"tab", "A\tB", "A B"},
  };
  for (const Case& c : cases) {
    State state;
    state.tables.Areas.push_back(AreaEntry{c.area, 1, 0, 0, 0, 0, 0});
    std::string areas = section(html_of(state), "areas");
    EXPECT_NE(areas.find("<td class=\"t\">" + c.shown + "</td>"), std::string::npos) << c.name;
  }
}

TEST_F(HtmlTest, LongTablesShowTheTopRowsAndSayHowManyAreNot) {
  add_areas_and_addresses(120);
  ExportInfo info;  // 50 rows a table
  std::string page = html_of(s, info);
  std::string areas = section(page, "areas");
  EXPECT_EQ(rows(areas), 50u);
  // The busiest first: A119 has 120 messages; A070, with 71, is the last shown.
  EXPECT_NE(areas.find("<tr><td class=\"t\">A119</td><td>120</td>"), std::string::npos);
  EXPECT_NE(areas.find(">A070<"), std::string::npos);
  EXPECT_EQ(areas.find(">A069<"), std::string::npos);
  EXPECT_LT(areas.find(">A119<"), areas.find(">A118<"));
  EXPECT_NE(areas.find("70 more areas not shown"), std::string::npos);
  std::string addresses = section(page, "addresses");
  EXPECT_EQ(rows(addresses), 50u);
  EXPECT_NE(addresses.find("<tr><td class=\"t\">1:1/119.0</td><td>240</td>"), std::string::npos);
  EXPECT_NE(addresses.find("70 more addresses not shown"), std::string::npos);

  info.top = 0;  // all
  page = html_of(s, info);
  EXPECT_EQ(rows(section(page, "areas")), 120u);
  EXPECT_EQ(rows(section(page, "addresses")), 120u);
  EXPECT_EQ(page.find("not shown"), std::string::npos);

  info.top = 120;
  EXPECT_EQ(html_of(s, info).find("not shown"), std::string::npos);
  info.top = 119;
  EXPECT_NE(html_of(s, info).find("1 more area not shown: the table shows the 119 areas"),
            std::string::npos);
}

TEST_F(HtmlTest, DaysTableShowsEveryDayInDateOrderWhateverTheTop) {
  const struct {
    const char* label;
    int day;
    uint64_t in;
  } days[] = {
      {"22 Jan", 2, 30}, {"20 Jan", 0, 10}, {"23 Jan", 3, 5}, {"21 Jan", 1, 40}, {"24 Jan", 4, 20}};
  for (const auto& d : days) {
    s.tables.Days[find_day(s.tables, d.label, kJan20 + d.day * 86400 + 60)].MsgsIn = d.in;
  }
  for (size_t top : {3, 0, 50}) {
    ExportInfo info;
    info.top = top;
    std::string table = section(html_of(s, info), "days");
    EXPECT_EQ(rows(table), 5u) << top;
    size_t at = 0;
    for (const char* date : {"20", "21", "22", "23", "24"}) {
      std::string row = std::string("<tr><td class=\"t\">2026-01-") + date +
                        "</td><td class=\"t\">" + date + " Jan</td>";
      size_t next = table.find(row, at);
      EXPECT_NE(next, std::string::npos) << top << ": " << date << " missing or out of order";
      if (next != std::string::npos) at = next;
    }
    EXPECT_EQ(table.find("not shown"), std::string::npos) << top;
  }
}

TEST_F(HtmlTest, AnEmptyLogStillHasFourChartsOfSomeSize) {
  std::string page = html_of(s);
  size_t charts = 0;
  const std::string start = "<svg id=\"";
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    ++charts;
    int height = 0, top = 0, right = 0, bottom = 0, left = 0;
    ASSERT_EQ(std::sscanf(page.c_str() + at,
                          "<svg id=\"%*[a-z-]\" class=\"chart\" width=\"100%%\" height=\"%d\" "
                          "style=\"padding:%dpx %dpx %dpx %dpx\"",
                          &height, &top, &right, &bottom, &left),
              5)
        << page.substr(at, 120);
    EXPECT_GT(height, top + bottom) << page.substr(at, 120);  // a plot of some height
    EXPECT_GT(left, 0);
  }
  EXPECT_EQ(charts, 4u);
  EXPECT_EQ(count(page, ">No data</text>"), 4u);
  for (const char* table : {"addresses", "areas", "days"}) {
    EXPECT_EQ(rows(section(page, table)), 0u) << table;
  }
  EXPECT_NE(page.find("<p class=\"note\">No areas.</p>"), std::string::npos);
  EXPECT_EQ(rows(section(page, "hours")), 25u);
}

// A chart fills the width of the page: it is drawn in pixels, not scaled from a box of fixed
// size, so that its labels keep their size, and across its plot it places things by percent.
TEST_F(HtmlTest, ChartsTakeTheWidthTheyHaveAtTheSizeOfTheirText) {
  add_areas_and_addresses(3);
  find_day(s.tables, "20 Jan", kJan20);
  s.hours.Hours[17].MsgsIn = 9;  // of a scale up to 10
  std::string page = html_of(s);
  std::string rule = part(page, "svg.chart{", "}");
  EXPECT_NE(rule.find("width:100%"), std::string::npos) << rule;
  EXPECT_EQ(rule.find("max-width"), std::string::npos) << rule;
  for (const char* id : {"chart-days", "chart-hours", "chart-areas", "chart-addresses"}) {
    std::string svg = chart(page, id);
    std::string tag = svg.substr(0, svg.find('>'));
    EXPECT_NE(tag.find("width=\"100%\""), std::string::npos) << tag;
    EXPECT_EQ(tag.find("viewBox"), std::string::npos) << tag;
  }
  // Hour 17 of 24: its bar from 17.15/24 of the width, 0.7/24 wide, 9/10 of the plot's 214
  // pixels high; its name under the middle of its band.
  std::string hours = chart(page, "chart-hours");
  EXPECT_NE(hours.find("<rect class=\"bar\" x=\"71.46%\" y=\"21.4\" width=\"2.92%\" "
                       "height=\"192.6\">"),
            std::string::npos);
  EXPECT_NE(hours.find(" x=\"72.92%\" y=\"234\" text-anchor=\"middle\">17</text>"),
            std::string::npos);
}

// The names of the days keep apart at any width from 300 pixels: a page narrower than 740, 440
// or 380 pixels hides tier d1, d2 or d3. In each band every r-th name shows, r the least power
// of two that puts them 50 pixels apart on the narrowest plot of the band: 308, 248 or 168
// pixels. At most 13 names, every ceil(days / 12)-th day.
TEST_F(HtmlTest, DayNamesThinOutOnNarrowPages) {
  struct Case {
    int days;
    std::vector<std::string> names;  // label, then the tier if any
  };
  const Case cases[] = {
      // 2 days: 84 pixels apart even on the narrowest plot.
      {2, {"01 Jan", "02 Jan"}},
      // 4 days: 77 and 62 pixels apart at 308 and 248, 42 at 168: every other one there.
      {4, {"01 Jan", "02 Jan d3", "03 Jan", "04 Jan d3"}},
      // 7 days: 44 apart at 308 and 35 at 248, every other one; 24 at 168, every fourth.
      {7, {"01 Jan", "02 Jan d1", "03 Jan d3", "04 Jan d1", "05 Jan", "06 Jan d1", "07 Jan d3"}},
      // 30 days, every 3rd named: 31 pixels apart at 308, every other one; 25 at 248 and 17
      // at 168, every fourth.
      {30,
       {"01 Jan", "04 Jan d1", "07 Jan d2", "10 Jan d1", "13 Jan", "16 Jan d1", "19 Jan d2",
        "22 Jan d1", "25 Jan", "28 Jan d1"}},
  };
  for (const Case& c : cases) {
    State state;
    char label[16];
    for (int d = 0; d < c.days; ++d) {
      std::snprintf(label, sizeof label, "%02d Jan", d + 1);
      state.tables.Days[find_day(state.tables, label, kJan20 + d * 86400)].MsgsIn = 1;
    }
    std::string days = chart(html_of(state), "chart-days");
    std::vector<std::string> names;
    const std::string start = "<text class=\"tick day";
    for (size_t at = days.find(start); at != std::string::npos; at = days.find(start, at + 1)) {
      size_t tier = at + start.size();
      size_t text = days.find('>', at) + 1;
      std::string name = days.substr(text, days.find('<', text) - text);
      if (days[tier] == ' ') name += " " + days.substr(tier + 1, 2);
      names.push_back(name);
    }
    EXPECT_EQ(names, c.names) << c.days << " days";
  }
}

TEST_F(HtmlTest, ChartsHaveTitlesAndAxisLabels) {
  add_areas_and_addresses(12);
  for (int d = 0; d < 3; ++d) {
    char label[8];
    std::snprintf(label, sizeof label, "%02d Jan", 20 + d);
    DayEntry& day = s.tables.Days[find_day(s.tables, label, kJan20 + d * 86400)];
    day.MsgsIn = 10u + static_cast<unsigned>(d);
    day.MsgsOut = 4;
  }
  s.hours.Hours[3].MsgsIn = 5;
  s.hours.Hours[17].MsgsIn = 9;
  std::string page = html_of(s);
  const struct {
    const char* id;
    std::vector<const char*> texts;
  } charts[] = {
      {"chart-days",
       {"<title>Messages in, out and duplicates per day</title>", ">Day<", ">Messages<"}},
      {"chart-hours",
       {"<title>Messages tossed per hour of the day</title>", ">Hour of the day<",
        ">Messages tossed<"}},
      {"chart-areas",
       {"<title>Areas with the most messages in</title>", ">Messages in<", ">Area<"}},
      {"chart-addresses",
       {"<title>Addresses with the most messages in</title>", ">Messages in<", ">Address<"}},
  };
  for (const auto& c : charts) {
    std::string svg = chart(page, c.id);
    ASSERT_FALSE(svg.empty()) << c.id;
    for (const char* text : c.texts) EXPECT_NE(svg.find(text), std::string::npos) << text;
    EXPECT_EQ(svg.find("No data"), std::string::npos) << c.id;
  }
  // The legend of the days chart is text of the page, just before it.
  EXPECT_NE(page.find("<ul class=\"legend\"><li class=\"k-in\">Messages in</li>"
                      "<li class=\"k-out\">Messages out</li>"
                      "<li class=\"k-dupes\">Duplicates</li></ul>\n<svg id=\"chart-days\""),
            std::string::npos);
  // Three days: three lines of three points, each point named.
  std::string days = chart(page, "chart-days");
  EXPECT_EQ(count(days, "<polyline"), 3u);
  EXPECT_NE(days.find("<title>21 Jan: 11 in, 4 out, 0 duplicates</title>"), std::string::npos);
  // A bar for each hour that saw messages.
  std::string hours = chart(page, "chart-hours");
  EXPECT_EQ(count(hours, "class=\"bar\""), 2u);
  EXPECT_NE(hours.find("<title>17:00-17:59: 9 messages</title>"), std::string::npos);
  // Ten of the twelve areas, the busiest first.
  std::string areas = chart(page, "chart-areas");
  EXPECT_EQ(count(areas, "class=\"bar\""), 10u);
  EXPECT_LT(areas.find(">A011<"), areas.find(">A010<"));
  EXPECT_EQ(areas.find(">A001<"), std::string::npos);
  EXPECT_NE(chart(page, "chart-addresses").find("<title>1:1/11.0: 24 messages in</title>"),
            std::string::npos);
}

TEST_F(HtmlTest, LongNameIsShortenedInTheChartOnly) {
  const std::string name =
      "FIDONET.INTERNATIONAL.PROGRAMMERS.DISCUSSION.AND.REVIEWS.OF.TOOLS.XYZ";  // 70 characters
  s.tables.Areas[find_area(s.tables, name)].MsgsIn = 3;
  std::string page = html_of(s);
  std::string areas = chart(page, "chart-areas");
  // 35 characters and "…".
  EXPECT_NE(areas.find(">FIDONET.INTERNATIONAL.PROGRAMMERS.D\xE2\x80\xA6<"), std::string::npos);
  EXPECT_NE(areas.find("<title>" + name + ": 3 messages in</title>"), std::string::npos);
  EXPECT_NE(section(page, "areas")
                .find("<td class=\"t w\">FIDONET.<wbr>INTERNATIONAL.<wbr>PROGRAMMERS.<wbr>"
                      "DISCUSSION.<wbr>AND.<wbr>REVIEWS.<wbr>OF.<wbr>TOOLS.<wbr>XYZ</td>"),
            std::string::npos);
}

// A text from the log of more than 16 characters may wrap in its cell, after a dot or an
// underscore first, so that the numbers beside it stay in view.
TEST_F(HtmlTest, LongTextsInTablesMayWrap) {
  auto times = [](const std::string& text, int n) {
    std::string out;
    while (n-- > 0) out += text;
    return out;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string cell;
  };
  const Case cases[] = {
      {"16 characters stay on one line", "ABCDEFGH.IJKLMNO",
       "<td class=\"t\">ABCDEFGH.IJKLMNO</td>"},
      {"17 may wrap", "ABCDEFGH.IJKLMNOP", "<td class=\"t w\">ABCDEFGH.<wbr>IJKLMNOP</td>"},
      {"underscores, and nothing after the last character", "PUBLIC_KEYS_FOR_ALL_.",
       "<td class=\"t w\">PUBLIC_<wbr>KEYS_<wbr>FOR_<wbr>ALL_<wbr>.</td>"},
      {"characters counted, not bytes", std::string(16, '\xC4'),  // Latin-1 A with diaeresis
       "<td class=\"t\">" + times("\xC3\x84", 16) + "</td>"},
      {"escaped before the breaks", "A&B.CDEFGHIJKLMNOP",
       "<td class=\"t w\">A&amp;B.<wbr>CDEFGHIJKLMNOP</td>"},
  };
  for (const Case& c : cases) {
    State state;
    state.tables.Areas.push_back(AreaEntry{c.text, 1, 0, 0, 0, 0, 0});
    NodeEntry& n = state.tables.Nodes[find_node(state.tables, Address{1, 2, 3, 0})];
    n.LastPktProcessor = c.text;
    std::string page = html_of(state);
    EXPECT_NE(section(page, "areas").find("<tr>" + c.cell), std::string::npos) << c.name;
    EXPECT_NE(section(page, "addresses").find(c.cell + "<td class=\"t\"></td></tr>"),
              std::string::npos)
        << c.name;
  }
}

TEST_F(HtmlTest, ManyDaysAreSummedIntoFewerPoints) {
  // 1,000 day labels (a damaged log can have such), two to a point.
  char label[8];
  for (int d = 0; d < 1000; ++d) {
    std::snprintf(label, sizeof label, "%06d", d);
    s.tables.Days[find_day(s.tables, label, kJan20 + d * 60)].MsgsIn = 1;
  }
  std::string days = chart(html_of(s), "chart-days");
  std::string line = part(days, "<polyline class=\"l s-in\"", "/>");
  EXPECT_EQ(count(line, ","), 500u);
  EXPECT_NE(days.find("<title>000000 to 000001: 2 in, 0 out, 0 duplicates</title>"),
            std::string::npos);
  EXPECT_NE(days.find("<title>000998 to 000999: 2 in, 0 out, 0 duplicates</title>"),
            std::string::npos);
}

// Over more than 62 days the days chart has a point a week, over more than 731 a month. The
// length is that of the period selected, its open ends taken from the days of the table, or
// that of the days of the table without one. Day i of each case has 10^i messages in, so that
// the points' counts say which days each one sums.
TEST_F(HtmlTest, TheLengthOfThePeriodChartedChoosesDaysWeeksOrMonths) {
  struct Case {
    const char* name;
    std::vector<const char*> days;  // their dates; "" for a day of unknown date
    const char* since;              // the period selected, nullptr for an open end; without
    const char* until;              // either, the whole log
    const char* unit;
    std::vector<uint64_t> points;  // the messages in of each point
    const char* period;            // the period charted as the caption gives it, but for days
  };
  const Case cases[] = {
      {"seven weeks of days",
       {"2026-03-02", "2026-03-05", "2026-04-19"},
       nullptr,
       nullptr,
       "day",
       {1, 10, 100},
       ""},
      {"62 days", {"2026-01-01", "2026-03-03"}, nullptr, nullptr, "day", {1, 10}, ""},
      {"63 days",
       {"2026-01-01", "2026-03-04"},
       nullptr,
       nullptr,
       "week",
       {1, 10},
       "2026-01-01 to 2026-03-04 (63 days)"},
      // Thursday 1 January to Wednesday 4 March 2026: Monday 5 January begins a week, Sunday
      // 11 January ends it.
      {"days of one week share a point",
       {"2026-01-01", "2026-01-04", "2026-01-05", "2026-01-11", "2026-01-12", "2026-03-04"},
       nullptr,
       nullptr,
       "week",
       {11, 1100, 10000, 100000},
       "2026-01-01 to 2026-03-04 (63 days)"},
      {"731 days",
       {"2024-02-29", "2026-02-28"},
       nullptr,
       nullptr,
       "week",
       {1, 10},
       "2024-02-29 to 2026-02-28 (731 days)"},
      {"732 days",
       {"2024-02-29", "2026-03-01"},
       nullptr,
       nullptr,
       "month",
       {1, 10},
       "2024-02-29 to 2026-03-01 (732 days)"},
      {"days of one month share a point",
       {"2024-01-01", "2025-01-02", "2025-01-31", "2025-02-01", "2026-12-31"},
       nullptr,
       nullptr,
       "month",
       {1, 110, 1000, 10000},
       "2024-01-01 to 2026-12-31 (1,096 days)"},
      // --until names the first instant after the period: its last day is 10 April.
      {"a period of 100 days, whatever the days",
       {"2026-03-02", "2026-03-20"},
       "2026-01-01",
       "2026-04-11",
       "week",
       {1, 10},
       "2026-01-01 to 2026-04-10 (100 days)"},
      {"a period of a month",
       {"2026-03-02", "2026-04-19"},
       "2026-03-01",
       "2026-04-20",
       "day",
       {1, 10},
       ""},
      {"--since alone: to the last day",
       {"2026-03-02", "2026-03-20"},
       "2025-12-20",
       nullptr,
       "week",
       {1, 10},
       "2025-12-20 to 2026-03-20 (91 days)"},
      {"--until alone: from the first day",
       {"2026-03-02", "2026-03-20"},
       nullptr,
       "2026-06-01",
       "week",
       {1, 10},
       "2026-03-02 to 2026-05-31 (91 days)"},
      // 62 days selected; a run begun on the last of them ran into the next one.
      {"a day after the period widens it",
       {"2026-01-01", "2026-03-03", "2026-03-04"},
       "2026-01-01",
       "2026-03-04",
       "week",
       {1, 110},
       "2026-01-01 to 2026-03-04 (63 days)"},
      {"days of unknown date: a point of their own, first",
       {"", "2026-01-01", "2026-03-04"},
       nullptr,
       nullptr,
       "week",
       {1, 10, 100},
       "2026-01-01 to 2026-03-04 (63 days)"},
  };
  for (const Case& c : cases) {
    State state;
    uint64_t in = 1, total = 0;
    for (const char* date : c.days) {
      DayEntry& day = *date != '\0' ? day_on(state, date, utc(date))
                                    : state.tables.Days[find_day(state.tables, "?? ???", 0)];
      day.MsgsIn = in;
      total += in;
      in *= 10;
    }
    ExportInfo info;
    Period period{c.since ? utc(c.since, 0) : std::numeric_limits<time_t>::min(),
                  c.until ? utc(c.until, 0) : std::numeric_limits<time_t>::max()};
    if (c.since || c.until) info.period = &period;
    std::string page = html_of(state, info);
    std::string days = chart(page, "chart-days");
    std::vector<uint64_t> points;
    for (const std::string& title : point_titles(days)) points.push_back(messages_in(title));
    EXPECT_EQ(points, c.points) << c.name;
    uint64_t sum = 0;
    for (uint64_t n : points) sum += n;
    EXPECT_EQ(sum, total) << c.name;
    EXPECT_NE(
        days.find(std::string("<title>Messages in, out and duplicates per ") + c.unit + "</title>"),
        std::string::npos)
        << c.name;
    std::string caption = part(page, "</svg>\n<figcaption>", "</figcaption>");
    EXPECT_NE(caption.find(std::string("duplicate, per ") + c.unit), std::string::npos)
        << c.name << ": " << caption;
    EXPECT_NE(caption.find(c.period), std::string::npos) << c.name << ": " << caption;
    // The days table keeps a row a day.
    EXPECT_EQ(rows(section(page, "days")), c.days.size()) << c.name;
  }
  // The unknown date is named as such.
  State state;
  state.tables.Days[find_day(state.tables, "?? ???", 0)].MsgsIn = 1;
  day_on(state, "2026-01-01", utc("2026-01-01"));
  day_on(state, "2026-03-04", utc("2026-03-04"));
  std::string page = html_of(state);
  std::string days = chart(page, "chart-days");
  EXPECT_EQ(point_titles(days)[0], "days of unknown date: 1 in, 0 out, 0 duplicates");
  EXPECT_EQ(point_names(days)[0], "no date");
  EXPECT_NE(page.find("The first point sums the days of unknown date."), std::string::npos);
}

// A week or month that the period charted holds only in part sums only the days within the
// period and is named by them: not by a Monday or a first of the month before the period, nor
// as a whole month. Over 100 days: the days from Wednesday 7 January to Thursday 16 April
// 2026 with a message each, but for a busier week from Monday 12 January. Over more than two
// years: six days from 15 February 2024 to 10 March 2026.
TEST_F(HtmlTest, WeeksAndMonthsSumTheirDaysAndAreNamedByThem) {
  struct Day {
    const char* date;
    uint64_t in, out, dupes;
  };
  struct Case {
    const char* name;
    const char* fill_from;  // a day with one message in on each date from here
    const char* fill_to;    // to here, or none
    std::vector<Day> days;  // and these, instead
    size_t points;
    std::vector<std::string> titles;  // titles of points, in order; others may come between
    std::vector<std::string> names;
    uint64_t total;
    const char* caption;
    std::vector<const char*> never;  // dates that no point of the chart may give
  };
  const Case cases[] = {
      {"100 days by weeks",
       "2026-01-07",
       "2026-04-16",
       {{"2026-01-12", 100, 0, 0}, {"2026-01-14", 1, 0, 2}, {"2026-01-18", 20, 3, 0}},
       // The five days to Sunday 11 January, then 14 weeks from Monday 12 January, the last
       // of them the four days to Thursday 16 April.
       15,
       {"2026-01-07 to 2026-01-11: 5 in, 0 out, 0 duplicates",
        // 100 and 20 in, and five more days of one.
        "2026-01-12 to 2026-01-18: 125 in, 3 out, 2 duplicates",
        "2026-01-19 to 2026-01-25: 7 in, 0 out, 0 duplicates",
        "2026-04-06 to 2026-04-12: 7 in, 0 out, 0 duplicates",
        "2026-04-13 to 2026-04-16: 4 in, 0 out, 0 duplicates"},
       // Names of ten characters are 78 pixels apart: at most 7 steps, every 3rd point.
       {"2026-01-07", "2026-01-26", "2026-02-16", "2026-03-09", "2026-03-30"},
       // 98 days of one, 100 and 20.
       218,
       "per week, Monday to Sunday: the period charted, 2026-01-07 to 2026-04-16 (100 days)",
       {"2026-01-05", "2026-04-19"}},
      {"more than two years by months",
       nullptr,
       nullptr,
       {{"2024-02-15", 4, 0, 0},
        {"2024-02-29", 6, 0, 0},
        {"2024-03-01", 1, 0, 0},
        {"2024-03-31", 2, 0, 0},
        {"2025-06-30", 5, 1, 0},
        {"2026-03-10", 7, 0, 1}},
       4,
       {"2024-02-15 to 2024-02-29: 10 in, 0 out, 0 duplicates",
        "2024-03-01 to 2024-03-31: 3 in, 0 out, 0 duplicates",
        "2025-06-01 to 2025-06-30: 5 in, 1 out, 0 duplicates",
        "2026-03-01 to 2026-03-10: 7 in, 0 out, 1 duplicates"},
       {"2024-02-15", "2024-03", "2025-06", "2026-03-01"},
       25,
       "per month: the period charted, 2024-02-15 to 2026-03-10 (755 days)",
       {"2024-02-01", ">2024-02<", "2026-03-31", ">2026-03<"}},
  };
  for (const Case& c : cases) {
    State state;
    size_t days = 0;
    if (c.fill_from != nullptr) {
      for (time_t t = utc(c.fill_from); t <= utc(c.fill_to); t += 86400) {
        char date[16];
        struct tm tm;
        gmtime_r(&t, &tm);
        std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
        day_on(state, date, t).MsgsIn = 1;
        ++days;
      }
    }
    for (const Day& d : c.days) {
      DayEntry& day = day_on(state, d.date, utc(d.date));
      days += day.MsgsIn == 0;
      day.MsgsIn = d.in;
      day.MsgsOut = d.out;
      day.Dupes = d.dupes;
    }
    std::string page = html_of(state);
    std::string chart_days = chart(page, "chart-days");
    std::vector<std::string> titles = point_titles(chart_days);
    EXPECT_EQ(titles.size(), c.points) << c.name;
    size_t at = 0;
    for (const std::string& title : c.titles) {
      auto found = std::find(titles.begin() + static_cast<ptrdiff_t>(at), titles.end(), title);
      EXPECT_NE(found, titles.end()) << c.name << ": " << title << " missing or out of order";
      if (found != titles.end()) at = static_cast<size_t>(found - titles.begin());
    }
    uint64_t sum = 0;
    for (const std::string& title : titles) sum += messages_in(title);
    EXPECT_EQ(sum, c.total) << c.name;
    EXPECT_EQ(point_names(chart_days), c.names) << c.name;
    EXPECT_NE(page.find(c.caption), std::string::npos) << c.name;
    for (const char* date : c.never) {
      EXPECT_EQ(chart_days.find(date), std::string::npos) << c.name << ": " << date;
    }
    EXPECT_EQ(rows(section(page, "days")), days) << c.name;
  }
}

// Days go into weeks by the local dates of the days table, and a period's ends by their local
// dates too: in Tokyo, nine hours ahead of UTC, Monday 12 January 08:00 is still Sunday in UTC,
// and the period from 1 January to 11 April begins on 31 December in UTC.
TEST_F(HtmlTest, WeeksGoByLocalDates) {
  testing::pin_clock("Asia/Tokyo");
  struct Restore {
    ~Restore() { testing::pin_clock(); }
  } restore;
  constexpr time_t kHours = 3600;
  day_on(s, "2026-01-11", utc("2026-01-11", 20) - 9 * kHours).MsgsIn = 1;
  day_on(s, "2026-01-12", utc("2026-01-12", 8) - 9 * kHours).MsgsIn = 10;
  day_on(s, "2026-03-31", utc("2026-03-31", 12) - 9 * kHours).MsgsIn = 100;
  Period period{utc("2026-01-01", 0) - 9 * kHours, utc("2026-04-11", 0) - 9 * kHours};
  ExportInfo info;
  info.period = &period;
  std::string page = html_of(s, info);
  EXPECT_EQ(point_titles(chart(page, "chart-days")),
            (std::vector<std::string>{"2026-01-05 to 2026-01-11: 1 in, 0 out, 0 duplicates",
                                      "2026-01-12 to 2026-01-18: 10 in, 0 out, 0 duplicates",
                                      "2026-03-30 to 2026-04-05: 100 in, 0 out, 0 duplicates"}));
  EXPECT_NE(page.find("the period charted, 2026-01-01 to 2026-04-10 (100 days)"),
            std::string::npos);
}

TEST_F(HtmlTest, HeaderAndSummaryFigures) {
  s.totals.Lines = 2500;
  s.totals.Runs = 3;
  s.totals.RunSecs = 3725;  // 1:02:05
  s.totals.TotalIn = 1234567;
  s.totals.MemReadings = 0;
  s.totals.FirstTime = kJan20 + 3600;
  s.totals.LastTime = kJan20 + 7200;
  ExportInfo info;
  info.generated = 1768910400;
  info.inputs = {"one.log", "two.log.gz"};
  Period period{kJan20, kJan20 + 86400};
  info.period = &period;
  std::string page = html_of(s, info);
  std::string header = part(page, "<header>", "</header>");
  EXPECT_NE(header.find("<time datetime=\"2026-01-20T00:00:00+00:00\">2026-01-20 00:00:00 "
                        "+00:00</time> to <time datetime=\"2026-01-21T00:00:00+00:00\">"),
            std::string::npos);
  EXPECT_NE(header.find("<time datetime=\"2026-01-20T01:00:00+00:00\">"), std::string::npos);
  EXPECT_NE(header.find("<li><code>one.log</code></li><li><code>two.log.gz</code></li>"),
            std::string::npos);
  EXPECT_NE(header.find("<time datetime=\"2026-01-20T12:00:00+00:00\">"), std::string::npos);
  std::string summary = section(page, "summary");
  EXPECT_NE(summary.find("<dt>Lines read</dt><dd>2,500</dd>"), std::string::npos);
  EXPECT_NE(summary.find("<dt>Run time</dt><dd>1:02:05</dd>"), std::string::npos);
  EXPECT_NE(summary.find("<dt>Messages in</dt><dd>1,234,567</dd>"), std::string::npos);
  // Runs without a memory reading: no least reading, as the summary report shows it.
  EXPECT_NE(summary.find("<dt>Memory available, least</dt><dd>0</dd>"), std::string::npos);

  info.period = nullptr;
  EXPECT_NE(html_of(s, info).find("<dt>Period</dt><dd>the whole log</dd>"), std::string::npos);
}

TEST_F(HtmlTest, PageForHundredThousandAreasAndAddressesStaysSmall) {
  char name[32];
  for (unsigned i = 0; i < 100000; ++i) {
    std::snprintf(name, sizeof name, "FIDO.AREA.%06u.ECHO", i);
    s.tables.Areas[find_area(s.tables, name)].MsgsIn = (i * 7919u) % 5000;
    Address address{static_cast<int16_t>(1 + i % 6), static_cast<int16_t>(i / 1000),
                    static_cast<int16_t>(i % 1000), static_cast<int16_t>(i % 3)};
    NodeEntry& n = s.tables.Nodes[find_node(s.tables, address)];
    n.MsgsIn = (i * 104729u) % 9000;
    n.LastPktProcessor = "FrontDoor 2.12";
    n.LastPktType = "2+";
    n.OutArchiver = "ZIP";
  }
  ASSERT_EQ(s.tables.Nodes.size(), 100000u);
  std::string page = html_of(s);
  EXPECT_LT(page.size(), 2u * 1024 * 1024);
  EXPECT_NE(page.find("99,950 more areas not shown"), std::string::npos);
  EXPECT_NE(page.find("99,950 more addresses not shown"), std::string::npos);
}

}  // namespace
}  // namespace logsum
