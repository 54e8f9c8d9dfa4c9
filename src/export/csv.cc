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
  explicit Csv(FILE* out) : out_(out) { flockfile(out_); }
  ~Csv() { funlockfile(out_); }
  Csv(const Csv&) = delete;
  Csv& operator=(const Csv&) = delete;

  // A field in quotes, with its quotes doubled, when it holds a comma, a quote, CR or LF.
  void text(std::string_view field) {
    separate();
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
      raw(field);
      return;
    }
    raw("\"");
    for (size_t at = 0;;) {
      size_t quote = field.find('"', at);
      raw(field.substr(at, quote == std::string_view::npos ? quote : quote + 1 - at));
      if (quote == std::string_view::npos) break;
      raw("\"");
      at = quote + 1;
    }
    raw("\"");
  }
  void log_text(std::string_view field) { text(log_text_to_utf8(field)); }
  void log_text(const std::optional<std::string>& field) {
    if (field) {
      log_text(std::string_view(*field));
    } else {
      text("");
    }
  }
  void number(uint64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRIu64, value);
    text(digits);
  }
  void signed_number(int64_t value) {
    char digits[24];
    std::snprintf(digits, sizeof digits, "%" PRId64, value);
    text(digits);
  }
  // A record of plain names: the header.
  void header(std::initializer_list<const char*> names) {
    for (const char* name : names) text(name);
    end_record();
  }
  void end_record() {
    raw("\r\n");
    fields_ = 0;
  }

 private:
  void separate() {
    if (fields_++ != 0) raw(",");
  }
  void raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

  FILE* out_;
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
    csv.text(local_date(d.FirstTime));
    csv.log_text(std::string_view(d.Date, strnlen(d.Date, sizeof d.Date)));
    csv.number(d.Pkts);
    csv.number(d.TossSecs);
    csv.number(d.MsgsIn);
    csv.number(d.MsgsOut);
    csv.number(d.Dupes);
    csv.end_record();
  }
}

void hours(const State& stats, Csv& csv) {
  csv.header({"hour", "msgs_in", "pkts", "runs"});
  auto row = [&](const HourEntry& h) {
    csv.number(h.MsgsIn);
    csv.number(h.Pkts);
    csv.number(h.Runs);
    csv.end_record();
  };
  for (int hour = 0; hour < 24; ++hour) {
    csv.number(static_cast<uint64_t>(hour));
    row(stats.hours.Hours[hour]);
  }
  csv.text("undated");
  row(stats.hours.Undated);
}

}  // namespace

void render_csv(const State& stats, CsvTable table, FILE* out) {
  Csv csv(out);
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
