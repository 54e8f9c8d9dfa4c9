#include <cinttypes>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "export/figures.h"
#include "export/render.h"

namespace logsum {

namespace {

// One CSV document: fields separated by commas, records ended by CRLF (RFC 4180).
class Csv {
 public:
  Csv(FILE* out, CsvCells cells) : out_(out), cells_(cells) { flockfile(out_); }
  ~Csv() { funlockfile(out_); }
  Csv(const Csv&) = delete;
  Csv& operator=(const Csv&) = delete;

  // A text cell. Guarded, one that a spreadsheet would take for a formula gets a ' in front,
  // and so does one that begins with ' already, so that the rule can be undone.
  void text(std::string_view cell) {
    if (cells_ == CsvCells::kGuarded && !cell.empty() &&
        std::string_view("=+-@\t\r'").find(cell.front()) != std::string_view::npos) {
      field("'" + std::string(cell));
    } else {
      field(cell);
    }
  }
  void log_text(std::string_view cell) { text(log_text_to_utf8(cell)); }
  void log_text(const std::optional<std::string>& cell) {
    if (cell) {
      log_text(std::string_view(*cell));
    } else {
      field("");
    }
  }
  // Numbers are never guarded: "-1" stays the number -1 in a spreadsheet.
  void number(uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    field(digits);
  }
  void signed_number(int64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    field(digits);
  }
  // No value: an empty field.
  void empty() { field(""); }
  // A record of plain names: the header.
  void header(std::initializer_list<const char*> names) {
    for (const char* name : names) field(name);
    end_record();
  }
  void end_record() {
    raw("\r\n");
    fields_ = 0;
  }

 private:
  // A field in quotes, with its quotes doubled, when it holds a comma, a quote, CR or LF.
  void field(std::string_view text) {
    if (fields_++ != 0) raw(",");
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
      raw(text);
      return;
    }
    raw("\"");
    for (size_t at = 0;;) {
      size_t quote = text.find('"', at);
      raw(text.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
      if (quote == std::string_view::npos) break;
      raw("\"");
      at = quote + 1;
    }
    raw("\"");
  }
  void raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  FILE* out_;
  CsvCells cells_;
  size_t fields_ = 0;
};

void summary(const State& stats, Csv& csv) {
  csv.header({"figure", "value"});
  for (const SummaryFigure& f : summary_figures(stats)) {
    csv.text(f.group == nullptr ? std::string(f.name) : std::string(f.group) + "." + f.name);
    if (f.is_time) {
      csv.text(f.time == 0 ? std::string() : iso_local_time(f.time));
    } else {
      csv.number(f.count);
    }
    csv.end_record();
  }
}

void addresses(const State& stats, Csv& csv) {
  csv.header({"zone", "net", "node", "point", "address", "pkts", "toss_secs", "msgs_in", "dupes",
              "bytes_out", "last_pkt_processor", "last_pkt_type", "out_archiver"});
  for (const NodeEntry& n : stats.tables.Nodes) {
    csv.signed_number(n.Zone);
    csv.signed_number(n.Net);
    csv.signed_number(n.Node);
    csv.signed_number(n.Point);
    csv.text(address_text(n));
    csv.number(n.Pkts);
    csv.number(n.TossSecs);
    csv.number(n.MsgsIn);
    csv.number(n.Dupes);
    csv.number(n.BytesOut);
    csv.log_text(n.LastPktProcessor);
    csv.log_text(n.LastPktType);
    csv.log_text(n.OutArchiver);
    csv.end_record();
  }
}

void areas(const State& stats, Csv& csv) {
  csv.header({"name", "msgs_in", "msgs_out", "dupes", "max_per_day", "min_per_day"});
  for (const AreaEntry& a : stats.tables.Areas) {
    csv.log_text(std::string_view(a.AreaName));
    csv.number(a.MsgsIn);
    csv.number(a.MsgsOut);
    csv.number(a.Dupes);
    csv.number(a.MaxPerDay);
    csv.number(a.MinPerDay);
    csv.end_record();
  }
}

void days(const State& stats, Csv& csv) {
  csv.header({"date", "label", "pkts", "toss_secs", "msgs_in", "msgs_out", "dupes"});
  for (const DayEntry& d : stats.tables.Days) {
    csv.text(day_date(stats, d));
    csv.log_text(std::string_view(d.Date, strnlen(d.Date, sizeof d.Date)));
    csv.number(d.Pkts);
    csv.number(d.TossSecs);
    csv.number(d.MsgsIn);
    csv.number(d.MsgsOut);
    csv.number(d.Dupes);
    csv.end_record();
  }
}

// The hours 0-23, then the lines of unknown time: their hour is empty, and the last column
// tells the rows apart, so that every other column holds numbers only.
void hours(const State& stats, Csv& csv) {
  csv.header({"hour", "msgs_in", "pkts", "runs", "stamp"});
  auto row = [&](const HourEntry& h, const char* stamp) {
    csv.number(h.MsgsIn);
    csv.number(h.Pkts);
    csv.number(h.Runs);
    csv.text(stamp);
    csv.end_record();
  };
  for (int hour = 0; hour < 24; ++hour) {
    csv.number(static_cast<uint64_t>(hour));
    row(stats.hours.Hours[hour], "dated");
  }
  csv.empty();
  row(stats.hours.Undated, "undated");
}

}  // namespace

void render_csv(const State& stats, CsvTable table, FILE* out, CsvCells cells) {
  Csv csv(out, cells);
  switch (table) {
    case CsvTable::kSummary:
      summary(stats, csv);
      break;
    case CsvTable::kAddresses:
      addresses(stats, csv);
      break;
    case CsvTable::kAreas:
      areas(stats, csv);
      break;
    case CsvTable::kDays:
      days(stats, csv);
      break;
    case CsvTable::kHours:
      hours(stats, csv);
      break;
  }
}

}  // namespace logsum
