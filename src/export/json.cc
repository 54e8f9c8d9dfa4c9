#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "export/figures.h"
#include "export/render.h"
#include "messages/messages.h"

namespace logsum {

namespace {

// Keeps the members in the order they are set: the document reads in the order it is described.
using Json = nlohmann::ordered_json;

Json time_or_null(time_t time) {
  std::string iso = time == 0 ? std::string() : iso_local_time(time);
  return iso.empty() ? Json(nullptr) : Json(std::move(iso));
}

// A bound of the period: any instant, 1970-01-01 00:00 UTC among them; null only where there
// is none (the open end of a period, beyond what a time can say).
Json bound_or_null(time_t time) {
  std::string iso = iso_local_time(time);
  return iso.empty() ? Json(nullptr) : Json(std::move(iso));
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(log_text_to_utf8(*text)) : Json(nullptr);
}

// Writes the document piece by piece: the top-level members one a line, and the rows of a
// table one a line, each made and dumped on its own.
class Document {
 public:
  explicit Document(FILE* out) : out_(out) { flockfile(out_); }
  ~Document() { funlockfile(out_); }
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void begin() { raw("{"); }
  void end() { raw("\n}\n"); }

  void member(const char* name, const Json& value) {
    name_member(name);
    dump(value);
  }

  void begin_array(const char* name) {
    name_member(name);
    raw("[");
    rows_ = 0;
  }
  void row(const Json& value) {
    raw(rows_++ == 0 ? "\n    " : ",\n    ");
    dump(value);
  }
  void end_array() { raw(rows_ == 0 ? "]" : "\n  ]"); }

 private:
  void raw(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }
  void dump(const Json& value) {
    // Every text was made UTF-8 beforehand, so the strict handler never throws.
    raw(value.dump(-1, ' ', false, Json::error_handler_t::strict));
  }
  void name_member(const char* name) {
    raw(members_++ == 0 ? "\n  \"" : ",\n  \"");
    raw(name);
    raw("\": ");
  }

  FILE* out_;
  size_t members_ = 0;
  size_t rows_ = 0;
};

Json summary(const State& stats) {
  Json summary = Json::object();
  for (const SummaryFigure& f : summary_figures(stats)) {
    Json& place = f.group == nullptr ? summary : summary[f.group];
    place[f.name] = f.is_time ? time_or_null(f.time) : Json(f.count);
  }
  return summary;
}

Json hour_row(const HourEntry& h) {
  return Json{{"msgs_in", h.MsgsIn}, {"pkts", h.Pkts}, {"runs", h.Runs}};
}

}  // namespace

void render_json(const State& stats, const ExportInfo& info, FILE* out) {
  Document doc(out);
  doc.begin();
  doc.member("schema", 1);
  doc.member("generator", "logsum-export");
  doc.member("version", std::string(kRelease));
  doc.member("generated", time_or_null(info.generated));
  Json period = {{"since", nullptr}, {"until", nullptr}};
  if (info.period != nullptr) {
    period["since"] = bound_or_null(info.period->since);
    period["until"] = bound_or_null(info.period->until);
  }
  doc.member("period", period);
  Json inputs = Json::array();
  for (const std::string& input : info.inputs) inputs.push_back(log_text_to_utf8(input));
  doc.member("inputs", inputs);
  doc.member("summary", summary(stats));

  doc.begin_array("addresses");
  for (const NodeEntry& n : stats.tables.Nodes) {
    Json row;
    row["zone"] = n.Zone;
    row["net"] = n.Net;
    row["node"] = n.Node;
    row["point"] = n.Point;
    row["address"] = address_text(n);
    row["pkts"] = n.Pkts;
    row["toss_secs"] = n.TossSecs;
    row["msgs_in"] = n.MsgsIn;
    row["dupes"] = n.Dupes;
    row["bytes_out"] = n.BytesOut;
    row["last_pkt_processor"] = text_or_null(n.LastPktProcessor);
    row["last_pkt_type"] = text_or_null(n.LastPktType);
    row["out_archiver"] = text_or_null(n.OutArchiver);
    doc.row(row);
  }
  doc.end_array();

  doc.begin_array("areas");
  for (const AreaEntry& a : stats.tables.Areas) {
    Json row;
    row["name"] = log_text_to_utf8(a.AreaName);
    row["msgs_in"] = a.MsgsIn;
    row["msgs_out"] = a.MsgsOut;
    row["dupes"] = a.Dupes;
    row["max_per_day"] = a.MaxPerDay;
    row["min_per_day"] = a.MinPerDay;
    doc.row(row);
  }
  doc.end_array();

  doc.begin_array("days");
  for (const DayEntry& d : stats.tables.Days) {
    Json row;
    std::string date = day_date(stats, d);
    row["date"] = date.empty() ? Json(nullptr) : Json(date);
    row["label"] = log_text_to_utf8(std::string_view(d.Date, strnlen(d.Date, sizeof d.Date)));
    row["pkts"] = d.Pkts;
    row["toss_secs"] = d.TossSecs;
    row["msgs_in"] = d.MsgsIn;
    row["msgs_out"] = d.MsgsOut;
    row["dupes"] = d.Dupes;
    doc.row(row);
  }
  doc.end_array();

  doc.begin_array("hours");
  for (int hour = 0; hour < 24; ++hour) {
    Json row = {{"hour", hour}};
    row.update(hour_row(stats.hours.Hours[hour]));
    doc.row(row);
  }
  doc.end_array();
  doc.member("undated", hour_row(stats.hours.Undated));
  doc.end();
}

}  // namespace logsum
