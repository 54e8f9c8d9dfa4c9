#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
