// The export formats of `logsum-export`: the statistics of a finished State (read_logs, then
// finish(), api/logsum.h) written as one JSON document, one CSV table or one self-contained
// HTML page.
//
// Every renderer reads the State and never changes it: the tables keep the order first seen,
// and a renderer that shows rows in another order sorts a vector of their indexes. Beyond such
// index vectors a renderer holds one row at a time, whatever the size of the tables.
//
// Output goes to `out` with stdio, written as it is made; the caller checks ferror(out) and
// closes it. A renderer may be called any number of times on the same State. Numbers are
// written by printf: the program keeps the "C" locale (it never calls setlocale), or the HTML
// page's decimal points would follow another.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "api/logsum.h"
#include "interpret/state.h"

namespace logsum {

// What the document says about its own run, beyond the statistics.
struct ExportInfo {
  time_t generated = 0;             // the program's clock when the run started
  const Period* period = nullptr;   // the period selected; null: the whole log
  std::vector<std::string> inputs;  // the logs read, in reading order, as named by the user
  size_t top = 50;                  // html: rows shown per table, 0 = all (days: always all)
};

// The table a CSV document holds: the summary as rows of figure,value, or one of the tables.
enum class CsvTable { kSummary, kAddresses, kAreas, kDays, kHours };

// How a text cell that a spreadsheet would read as a formula is written. A cell that begins
// with = + - @ TAB or CR is one; an area tag or a packet's processor can come from any system
// of the network. kGuarded puts a ' in front of such a cell, and of one that begins with ' (so
// that taking away the first ' of every cell that begins with one gives the text back); numbers
// are written as they are, a negative one too. kRaw writes every cell as it is.
enum class CsvCells { kGuarded, kRaw };

// The schema is documented in doc/export-json.md: a JSON object, with one row of a table
// per line, in the order first seen.
void render_json(const State& stats, const ExportInfo& info, FILE* out);
// RFC 4180: a header row, CRLF line ends, fields quoted where they must be. The figures and
// their names are those of the JSON document.
void render_csv(const State& stats, CsvTable table, FILE* out, CsvCells cells = CsvCells::kGuarded);
// One HTML5 page in UTF-8 that needs nothing else: no script, no request of any kind. Tables
// of more than info.top rows show the top rows by messages in and say how many are not shown;
// the days table shows every day, in date order.
void render_html(const State& stats, const ExportInfo& info, FILE* out);

// Text from the log (area names, processors, paths) as UTF-8. Bytes that are valid UTF-8 as a
// whole are kept as they are; otherwise the text is taken as Latin-1, every byte 0x80-0xFF
// standing for U+0080-U+00FF, so that two texts of one 8-bit code page stay two texts.
std::string log_text_to_utf8(std::string_view text);

// Local time in ISO 8601 with the offset from UTC, "2026-12-17T01:50:00+01:00" (the C library's
// time zone, TZ). A zone whose offset is not whole minutes gives the time in UTC ("...Z"); a
// time whose local time the C library cannot work out, or with a year outside 0-9999, gives ""
// (the formats then write null).
std::string iso_local_time(time_t time);

}  // namespace logsum
