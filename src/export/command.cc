#include "export/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/logsum.h"
#include "export/output.h"
#include "export/period.h"
#include "export/render.h"
#include "fidonet/address.h"
#include "fidonet/packet.h"
#include "history/store.h"
#include "interpret/clock.h"
#include "messages/messages.h"

namespace logsum {

namespace {

enum class Format { kText, kJson, kCsv, kHtml, kPkt };

struct Settings {
  std::vector<std::string> logs;
  std::string history;  // the history store, when given
  bool given_history = false;
  bool add_only = false;
  std::string since, until;
  bool has_since = false, has_until = false;
  std::string format;  // empty: from the output file's name
  std::string output;  // empty: standard output
  std::string reports = "sna";
  std::string address_order = "m";
  std::string area_order = "m";
  std::string table = "summary";
  size_t top = 50;
  // Which of the format's own options the command line gave.
  bool given_reports = false, given_address_order = false, given_area_order = false;
  bool given_table = false, given_top = false;
  bool raw_cells = false;  // csv: text cells as they are, formulas and all
  // The packet's (pkt): the node, where the report goes, and the message's fields.
  std::string from, area, netmail, pkt_to, pkt_password, from_name, to_name, subject, origin;
  std::string charset = "CP437 2";
  size_t part_size = fidonet::kDefaultPartSize;
  bool given_from = false, given_area = false, given_netmail = false, given_pkt_to = false;
  bool given_pkt_password = false, given_from_name = false, given_to_name = false;
  bool given_subject = false, given_origin = false, given_charset = false;
  bool given_part_size = false;
};

// A failure already reported on the error stream, with the exit status it ends the run with.
struct Failure {
  int status;
};

[[noreturn]] void fail(FILE* err, int status, const char* format, const std::string& a = {},
                       const std::string& b = {}) {
  std::fputs("logsum-export: ", err);
  std::fprintf(err, format, a.c_str(), b.c_str());
  std::fputc('\n', err);
  throw Failure{status};
}

// A path as a message shows it: an empty one as "", so that the message still names it.
std::string shown_path(const std::string& path) {
  return path.empty() ? std::string("\"\"") : path;
}

// The extension of the last component of `path`, lower case, without its dot; empty when it
// has none (a name that only begins with a dot has none).
std::string extension_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Whether -o names a directory that exists: a packet goes into it under a new name.
bool names_directory(const std::string& output) {
  struct stat st;
  return !output.empty() && stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The format --format names, else the one -o's extension names (a directory: a packet), else
// text. An extension that names none (.xml, .json.gz) is a usage error: the user meant some
// format, and text would be a surprise in a file of that name.
Format format_of(const Settings& s, FILE* err) {
  const std::string& f = s.format;
  if (f.empty()) {
    if (names_directory(s.output)) return Format::kPkt;
    std::string ext = extension_of(s.output);
    if (ext == "json") return Format::kJson;
    if (ext == "csv") return Format::kCsv;
    if (ext == "html" || ext == "htm") return Format::kHtml;
    if (ext == "pkt") return Format::kPkt;
    if (ext.empty() || ext == "txt" || ext == "text" || ext == "rpt") return Format::kText;
    fail(err, kExportUsage,
         "-o %s: the extension names no format (.json, .csv, .html, .htm, .pkt, or .txt for "
         "text); "
         "give --format",
         s.output);
  }
  if (f == "json") return Format::kJson;
  if (f == "csv") return Format::kCsv;
  if (f == "html") return Format::kHtml;
  if (f == "pkt") return Format::kPkt;
  return Format::kText;
}

const char* format_name(Format f) {
  switch (f) {
    case Format::kJson:
      return "json";
    case Format::kCsv:
      return "csv";
    case Format::kHtml:
      return "html";
    case Format::kPkt:
      return "pkt";
    case Format::kText:
      break;
  }
  return "text";
}

// An option the chosen format does not use would be silently ignored: a usage error instead,
// that says which format takes it.
void check_options_apply(const Settings& s, Format format, FILE* err) {
  // A packet holds the text format's reports: it takes their options too.
  struct Rule {
    bool given;
    const char* option;
    Format takes;
    Format also_takes;
  };
  const Rule rules[] = {
      {s.given_reports, "--reports", Format::kText, Format::kPkt},
      {s.given_address_order, "--address-order", Format::kText, Format::kPkt},
      {s.given_area_order, "--area-order", Format::kText, Format::kPkt},
      {s.given_table, "--table", Format::kCsv, Format::kCsv},
      {s.raw_cells, "--raw-cells", Format::kCsv, Format::kCsv},
      {s.given_top, "--top", Format::kHtml, Format::kHtml},
      {s.given_from, "--from", Format::kPkt, Format::kPkt},
      {s.given_area, "--area", Format::kPkt, Format::kPkt},
      {s.given_netmail, "--netmail", Format::kPkt, Format::kPkt},
      {s.given_pkt_to, "--pkt-to", Format::kPkt, Format::kPkt},
      {s.given_pkt_password, "--pkt-password", Format::kPkt, Format::kPkt},
      {s.given_from_name, "--from-name", Format::kPkt, Format::kPkt},
      {s.given_to_name, "--to-name", Format::kPkt, Format::kPkt},
      {s.given_subject, "--subject", Format::kPkt, Format::kPkt},
      {s.given_origin, "--origin", Format::kPkt, Format::kPkt},
      {s.given_charset, "--charset", Format::kPkt, Format::kPkt},
      {s.given_part_size, "--part-size", Format::kPkt, Format::kPkt},
  };
  for (const Rule& r : rules) {
    if (r.given && format != r.takes && format != r.also_takes) {
      std::string takers = format_name(r.takes);
      if (r.also_takes != r.takes) takers += std::string(" and ") + format_name(r.also_takes);
      std::string message = std::string(r.option) + " has no effect in the " + format_name(format) +
                            " format; only " + takers +
                            (r.also_takes != r.takes ? " take" : " takes") + " it";
      fail(err, kExportUsage, "%s", message);
    }
  }
}

CsvTable table_of(const std::string& t) {
  if (t == "addresses") return CsvTable::kAddresses;
  if (t == "areas") return CsvTable::kAreas;
  if (t == "days") return CsvTable::kDays;
  if (t == "hours") return CsvTable::kHours;
  return CsvTable::kSummary;
}

// Parses the command line into `s`; --help and --version print and end the run with status 0.
void parse(int argc, char** argv, Settings& s, FILE* out, FILE* err) {
  CLI::App app{
      "Statistics of Squish tosser logs as text, JSON, CSV, an HTML page or a FidoNet "
      "packet.",
      "logsum-export"};
  app.add_option("LOG", s.logs,
                 "Logs to read as one, plain or compressed (gzip, xz, bzip2, zstd); - is standard "
                 "input. They are read oldest first, by the time of their first dated tosser line. "
                 "Needed unless --history is given.");
  app.add_option("--history", s.history,
                 "A history store (SQLite): the logs' runs are added to it, each run once, and the "
                 "output is made from every run it holds; without logs, from the store alone.")
      ->type_name("FILE");
  app.add_flag("--add-only", s.add_only,
               "With --history and logs: add the runs and write no output, only a line on "
               "standard error saying what was added.");
  app.add_option("--since", s.since, "Only the tosser runs that began at or after WHEN.")
      ->type_name("WHEN");
  app.add_option("--until", s.until, "Only the tosser runs that began before WHEN.")
      ->type_name("WHEN");
  app.add_option("--format", s.format, "Output format (default: from -o's extension, else text).")
      ->check(CLI::IsMember({"text", "json", "csv", "html", "pkt"}));
  app.add_option("-o,--output", s.output,
                 "Write to FILE, which appears (or is replaced) only when all went well; a "
                 "directory: a new packet in it.")
      ->type_name("FILE");
  app.add_option("--reports", s.reports,
                 "text, pkt: report letters in order: s n a p d (default sna).")
      ->check(CLI::Validator(
          [](const std::string& v) -> std::string {
            if (v.empty() || v.find_first_not_of("snapdSNAPD") != std::string::npos) {
              return "report letters are s, n, a, p and d";
            }
            return {};
          },
          "LETTERS"));
  app.add_option("--address-order", s.address_order,
                 "text, pkt: address report order: m(essages), a(ddress), s(peed), p(ackets).")
      ->check(CLI::IsMember({"m", "a", "s", "p"}));
  app.add_option("--area-order", s.area_order, "text, pkt: area report order: m(essages), a(rea).")
      ->check(CLI::IsMember({"m", "a"}));
  app.add_option("--table", s.table, "csv: the table to write (default summary).")
      ->check(CLI::IsMember({"summary", "addresses", "areas", "days", "hours"}));
  app.add_flag("--raw-cells", s.raw_cells,
               "csv: write text cells as they are, without the ' put before one that begins with "
               "= + - @ ' TAB or CR.");
  app.add_option("--top", s.top,
                 "html: rows per table, busiest first (the days table shows every day); 0 shows "
                 "all (default 50, at most 1000000).")
      ->check(CLI::Validator(
          [](const std::string& v) -> std::string {
            if (v.empty() || v.size() > 7 ||
                v.find_first_not_of("0123456789") != std::string::npos || std::stoul(v) > 1000000) {
              return "a number of rows from 0 (all rows) to 1000000";
            }
            return {};
          },
          "N"));
  app.add_option("--from", s.from, "pkt: the node's own address, zone:net/node[.point] (needed).")
      ->type_name("ADDR");
  app.add_option("--area", s.area, "pkt: post into this echomail area.")->type_name("TAG");
  app.add_option("--netmail", s.netmail, "pkt: send as netmail to ADDR instead.")
      ->type_name("ADDR");
  app.add_option("--pkt-to", s.pkt_to, "pkt: the packet's destination (default: --from).")
      ->type_name("ADDR");
  app.add_option("--pkt-password", s.pkt_password, "pkt: packet password, at most 8 characters.")
      ->type_name("PW");
  app.add_option("--from-name", s.from_name, "pkt: sender's name (default logsum-export).")
      ->type_name("NAME");
  app.add_option("--to-name", s.to_name, "pkt: addressee (default All, netmail Sysop).")
      ->type_name("NAME");
  app.add_option("--subject", s.subject, "pkt: subject (default: names the period).")
      ->type_name("TEXT");
  app.add_option("--origin", s.origin, "pkt: the origin line's text.")->type_name("TEXT");
  app.add_option("--charset", s.charset, "pkt: the CHRS kludge (default CP437 2).")
      ->type_name("NAME");
  app.add_option("--part-size", s.part_size,
                 "pkt: largest share of the text in one message before splitting (default 15000).")
      ->type_name("BYTES")
      ->check(CLI::Validator(
          [](const std::string& v) -> std::string {
            std::string limits = fidonet::check_part_size(0);
            if (v.empty() || v.size() > 7 ||
                v.find_first_not_of("0123456789") != std::string::npos) {
              return limits;
            }
            return fidonet::check_part_size(std::stoul(v));
          },
          "BYTES"));
  app.footer(std::string("WHEN is one of: ") + kWhenForms +
             ".\nDates and times are local times in the zone TZ names (the system's zone when TZ "
             "is unset), unless they carry an offset (Z, +HH:MM).\n");
  app.set_version_flag("--version", std::string("logsum-export (LOGSUM ") + kRelease + ")");
  try {
    app.parse(argc, argv);
    s.given_history = app.count("--history") > 0;
    if (s.logs.empty() && !s.given_history) throw CLI::RequiredError("LOG");
    if (s.given_history && s.history.empty()) {
      throw CLI::ValidationError("--history", "the file name is empty");
    }
    if (s.add_only && (!s.given_history || s.logs.empty())) {
      throw CLI::ValidationError("--add-only", "needs --history and at least one log");
    }
    s.has_since = app.count("--since") > 0;
    s.has_until = app.count("--until") > 0;
    s.given_reports = app.count("--reports") > 0;
    s.given_address_order = app.count("--address-order") > 0;
    s.given_area_order = app.count("--area-order") > 0;
    s.given_table = app.count("--table") > 0;
    s.given_top = app.count("--top") > 0;
    s.given_from = app.count("--from") > 0;
    s.given_area = app.count("--area") > 0;
    s.given_netmail = app.count("--netmail") > 0;
    s.given_pkt_to = app.count("--pkt-to") > 0;
    s.given_pkt_password = app.count("--pkt-password") > 0;
    s.given_from_name = app.count("--from-name") > 0;
    s.given_to_name = app.count("--to-name") > 0;
    s.given_subject = app.count("--subject") > 0;
    s.given_origin = app.count("--origin") > 0;
    s.given_charset = app.count("--charset") > 0;
    s.given_part_size = app.count("--part-size") > 0;
    // An empty name would otherwise mean standard output, and a report meant for a file
    // would go elsewhere without a word.
    if (app.count("--output") > 0 && s.output.empty()) {
      throw CLI::ValidationError("--output", "the file name is empty");
    }
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), out);
    throw Failure{kExportOk};
  } catch (const CLI::CallForVersion& e) {
    std::fprintf(out, "%s\n", e.what());
    throw Failure{kExportOk};
  } catch (const CLI::ParseError& e) {
    fail(err, kExportUsage, "%s\nRun logsum-export --help for the options.", e.what());
  }
}

// The packet's fields from the options, checked before any log is read: a bad one is a usage
// error that names the option and its limit, and no file is made.
fidonet::Posting posting_of(const Settings& s, FILE* err) {
  auto address = [&](const std::string& text, const char* option) {
    std::string error;
    std::optional<fidonet::Address> a = fidonet::parse_address(text, error);
    if (!a) fail(err, kExportUsage, "%s: %s", option, error);
    return *a;
  };
  auto check = [&](const char* option, const std::string& problem) {
    if (!problem.empty()) fail(err, kExportUsage, "%s: %s", option, problem);
  };
  if (!s.given_from) {
    fail(err, kExportUsage, "%s",
         "--from: a packet needs the node's own address (zone:net/node or zone:net/node.point)");
  }
  if (s.given_area == s.given_netmail) {
    fail(err, kExportUsage, "%s",
         s.given_area ? "--area and --netmail: give one of them, not both"
                      : "--area or --netmail: give one of them, where the report goes");
  }
  fidonet::Posting p;
  p.from = address(s.from, "--from");
  p.packet_to = s.given_pkt_to ? address(s.pkt_to, "--pkt-to") : p.from;
  if (s.given_area) {
    check("--area", fidonet::check_area_tag(s.area));
    p.area = s.area;
  } else {
    p.netmail_to = address(s.netmail, "--netmail");
  }
  check("--pkt-password", fidonet::check_password(s.pkt_password));
  p.password = s.pkt_password;
  p.from_name = s.given_from_name ? s.from_name : "logsum-export";
  p.to_name = s.given_to_name ? s.to_name : s.given_area ? "All" : "Sysop";
  check("--from-name", fidonet::check_name(p.from_name));
  check("--to-name", fidonet::check_name(p.to_name));
  if (s.given_subject) check("--subject", fidonet::check_subject(s.subject));
  p.subject = s.subject;  // without --subject, named after the period once it is known
  p.origin = s.given_origin ? s.origin : "logsum-export tosser statistics";
  check("--origin", fidonet::check_origin(p.origin, p.from));
  check("--charset", fidonet::check_charset(s.charset));
  p.charset = s.charset;
  p.part_size = s.part_size;
  p.program = std::string("logsum-export ") + kRelease;
  // The release's numbers ("1.0b": 1 and 0) for the packet header's revision bytes.
  char* rest = nullptr;
  p.revision_major = static_cast<uint8_t>(std::strtoul(kRelease, &rest, 10));
  if (*rest == '.') p.revision_minor = static_cast<uint8_t>(std::strtoul(rest + 1, nullptr, 10));
  return p;
}

Period period_of(const Settings& s, time_t now, FILE* err) {
  Period p{std::numeric_limits<time_t>::min(), std::numeric_limits<time_t>::max()};
  auto when = [&](const std::string& text, const char* option, time_t& to) {
    if (parse_when(text, now, to)) return;
    std::string format = std::string(option) + ": cannot read \"%s\"; WHEN is one of: %s";
    fail(err, kExportUsage, format.c_str(), text, kWhenForms);
  };
  if (s.has_since) when(s.since, "--since", p.since);
  if (s.has_until) when(s.until, "--until", p.until);
  if (p.since >= p.until) {
    fail(err, kExportUsage, "--since (%s) must come before --until (%s)", s.since, s.until);
  }
  return p;
}

// A packet's name in a directory: eight hex digits, counting up from a random start while a
// name is taken.
std::function<std::string()> packet_names() {
  uint32_t next = 0;
  if (!fidonet::random_bits(next)) next = static_cast<uint32_t>(time(nullptr));
  return [next]() mutable {
    char name[16];
    std::snprintf(name, sizeof name, "%08x.pkt", static_cast<unsigned>(next++));
    return std::string(name);
  };
}

// The output: standard output, or the file -o names (see OutputFile), or with `new_in_dir` a
// new packet in the directory -o names.
class Output {
 public:
  Output(const std::string& path, FILE* out, FILE* err, bool new_in_dir = false) : err_(err) {
    if (path.empty()) {
      stream_ = out;
      return;
    }
    std::string error;
    bool opened =
        new_in_dir ? file_.open_new(path, packet_names(), error) : file_.open(path, error);
    if (!opened) fail(err, kExportFailed, "%s", error);
    stream_ = file_.file();
  }

  FILE* file() const { return stream_; }

  // Makes the output final: flushed, and a file in place under its name.
  void commit() {
    std::string error;
    if (stream_ != file_.file()) {
      if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        fail(err_, kExportFailed, "error writing to standard output");
      }
    } else if (!file_.commit(error)) {
      fail(err_, kExportFailed, "%s", error);
    }
  }

 private:
  FILE* err_;
  OutputFile file_;
  FILE* stream_ = nullptr;
};

// The default subject: the days the statistics cover, as the period gives them (its last day
// is the one before --until), else as the logs' first and last dated lines do.
std::string period_subject(const Settings& s, const Period& period, const LogTotals& totals) {
  auto day = [](time_t t) {
    struct tm tm;
    char text[32];
    if (localtime_r(&t, &tm) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &tm) == 0) {
      return std::string();
    }
    return std::string(text);
  };
  std::string first, last;
  if (s.has_since) {
    first = day(period.since);
  } else if (totals.FirstTime != 0) {
    first = day(totals.FirstTime);
  }
  if (s.has_until) {
    last = day(period.until - 1);
  } else if (totals.LastTime != 0) {
    last = day(totals.LastTime);
  }
  std::string subject = "Tosser statistics";
  if (!first.empty() && (first == last || last.empty())) {
    subject += (last.empty() ? " from " : " ") + first;
  } else if (!first.empty()) {
    subject += " " + first + " to " + last;
  } else if (!last.empty()) {
    subject += " to " + last;
  }
  return subject;
}

// The text reports, as the text format writes them, posted in a packet on `out`.
void write_packet(State& stats, fidonet::Posting posting, const Settings& s, const Period& period,
                  time_t now, FILE* out, FILE* err) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* memory = open_memstream(&buffer, &size);
  if (memory == nullptr) throw std::bad_alloc();
  stats.out = memory;
  print_reports(stats);
  // A stream in memory fails only for want of memory.
  bool written = std::fflush(memory) == 0 && !std::ferror(memory);
  std::fclose(memory);
  stats.out = nullptr;
  std::unique_ptr<char, decltype(&std::free)> held(buffer, &std::free);
  if (!written) throw std::bad_alloc();
  std::string_view text(buffer, size);

  if (!s.given_subject) posting.subject = period_subject(s, period, stats.totals);
  size_t parts = fidonet::split_text(text, posting.part_size).size();
  if (parts > fidonet::kMaxParts) {
    fail(err, kExportUsage,
         "--part-size %s: the report would take %s parts; a message is split into at most 99",
         std::to_string(posting.part_size), std::to_string(parts));
  }
  posting.now = now;
  uint32_t random = 0;
  if (!fidonet::random_bits(random)) {
    fail(err, kExportFailed, "cannot make a MSGID: the system gives no random bits: %s",
         std::strerror(errno));
  }
  posting.serial = fidonet::msgid_serial(now, random);
  std::string packet, error;
  if (!fidonet::make_packet(posting, text, packet, error)) {
    fail(err, kExportFailed, "cannot make the packet: %s", error);
  }
  std::fwrite(packet.data(), 1, packet.size(), out);
}

// What names a file: its device and inode, when it can be looked at.
struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId& o) const {
    return known && o.known && dev == o.dev && ino == o.ino;
  }
};

FileId file_id(const LogInput& in) {
  struct stat st;
  FileId id;
  id.known = (in.standard_input ? fstat(STDIN_FILENO, &st) : stat(in.path.c_str(), &st)) == 0;
  if (id.known) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  }
  return id;
}

// One log named twice would be read twice (a file) or split at an arbitrary byte between the
// two readings (a pipe); a log named as the output would be overwritten by its own report.
void check_names(const std::vector<LogInput>& inputs, const std::string& output, const Settings& s,
                 FILE* err) {
  std::vector<FileId> ids;
  for (size_t i = 0; i < inputs.size(); ++i) {
    ids.push_back(file_id(inputs[i]));
    for (size_t j = 0; j < i; ++j) {
      if (inputs[i].standard_input && inputs[j].standard_input) {
        fail(err, kExportUsage, "standard input (-) can be read only once");
      }
      if (inputs[i].path == inputs[j].path || ids[i] == ids[j]) {
        fail(err, kExportUsage, "%s and %s name the same log; name each log once",
             shown_path(inputs[j].path), shown_path(inputs[i].path));
      }
    }
  }
  if (s.given_history) {
    FileId store = file_id(LogInput{s.history, false});
    for (size_t i = 0; i < inputs.size(); ++i) {
      if ((!inputs[i].standard_input && inputs[i].path == s.history) ||
          (store.known && ids[i] == store)) {
        fail(err, kExportUsage, "--history %s names one of the logs read", s.history);
      }
    }
    if (!output.empty() &&
        (output == s.history || (store.known && file_id(LogInput{output, false}) == store))) {
      fail(err, kExportUsage, "-o %s names the history store; the report would replace it", output);
    }
  }
  if (output.empty()) return;
  FileId out = file_id(LogInput{output, false});  // stat follows the links
  for (size_t i = 0; i < inputs.size(); ++i) {
    if ((!inputs[i].standard_input && inputs[i].path == output) || ids[i] == out) {
      fail(err, kExportUsage, "-o %s names one of the logs read; the report would replace it",
           output);
    }
  }
}

// Pairs of logs that share lines, in one line: a few pairs by name, the rest counted.
void warn_of_shared_lines(const std::vector<ReadResult::Overlap>& pairs, FILE* err) {
  if (pairs.empty()) return;
  constexpr size_t kNamed = 3;
  std::fputs("logsum-export: warning: ", err);
  for (size_t i = 0; i < pairs.size() && i < kNamed; ++i) {
    std::fprintf(err, "%s%s and %s", i > 0 ? ", " : "", pairs[i].earlier.c_str(),
                 pairs[i].later.c_str());
  }
  if (pairs.size() > kNamed)
    std::fprintf(err, ", and %zu more pairs of logs,", pairs.size() - kNamed);
  std::fputs(" share lines: the messages in both are counted twice\n", err);
}

std::string local_minute(time_t t) {
  struct tm tm;
  char text[32];
  if (localtime_r(&t, &tm) == nullptr ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0) {
    return std::to_string(t);
  }
  return text;
}

// A period that reaches beyond the runs the logs hold usually means a rotated piece was left
// out: said in one line, so that a cron job's mail shows it.
void warn_of_period(const Settings& s, const Period& period, const ReadResult& result, FILE* err) {
  if (!result.first_run) {
    std::fputs(
        "logsum-export: warning: no tosser run began in the period; the logs hold no "
        "dated tosser run\n",
        err);
    return;
  }
  const std::string first = local_minute(*result.first_run);
  const std::string last = local_minute(*result.last_run);
  if (result.runs_in_period == 0) {
    std::fprintf(err,
                 "logsum-export: warning: no tosser run began in the period; the logs' runs "
                 "began from %s to %s\n",
                 first.c_str(), last.c_str());
    return;
  }
  bool before = s.has_since && *result.first_run >= period.since;
  bool after = s.has_until && *result.last_run < period.until;
  if (before && after) {
    std::fprintf(err,
                 "logsum-export: warning: the period reaches beyond the tosser runs the logs "
                 "hold, which began from %s to %s\n",
                 first.c_str(), last.c_str());
  } else if (before) {
    std::fprintf(err,
                 "logsum-export: warning: the period begins before the first tosser run the logs "
                 "hold (%s)\n",
                 first.c_str());
  } else if (after) {
    std::fprintf(err,
                 "logsum-export: warning: the period ends after the last tosser run the logs "
                 "hold (%s)\n",
                 last.c_str());
  }
}

void warn_of_log_contents(const std::vector<std::string>& shrank,
                          const std::vector<std::string>& without_tosser_lines, FILE* err) {
  for (const std::string& path : shrank) {
    std::fprintf(err,
                 "logsum-export: warning: %s shrank while it was read; the statistics cover the "
                 "lines read\n",
                 path.c_str());
  }
  for (const std::string& path : without_tosser_lines) {
    std::fprintf(err,
                 "logsum-export: warning: %s holds no tosser line: not a Squish log, or "
                 "compressed in a form not read\n",
                 shown_path(path).c_str());
  }
}

// Adds the logs, if any, to the history store, then reads the statistics from it. With
// --add-only, says what was added and ends the run.
ReadResult read_history(const Settings& s, const std::vector<LogInput>& inputs, time_t now,
                        State& stats, const ReadOptions& options, FILE* err) {
  std::string error;
  auto access = inputs.empty() ? history::Access::kRead : history::Access::kWrite;
  std::unique_ptr<history::Store> store = history::Store::open(s.history, access, error);
  if (!store) fail(err, kExportFailed, "history %s: %s", shown_path(s.history), error);
  if (!inputs.empty()) {
    history::AddResult added;
    if (!store->add(inputs, now, added, error)) {
      fail(err, kExportFailed, "history %s: %s", shown_path(s.history), error);
    }
    warn_of_log_contents(added.shrank, added.without_tosser_lines, err);
    if (added.unplaced_lines > 0) {
      std::fprintf(err,
                   "logsum-export: warning: %llu lines were not added: they have no date and no "
                   "begin line follows them, so their run is not known\n",
                   static_cast<unsigned long long>(added.unplaced_lines));
    }
    if (s.add_only) {
      std::fprintf(err, "logsum-export: %s: %llu runs added, %llu already stored, %llu extended",
                   s.history.c_str(), static_cast<unsigned long long>(added.added),
                   static_cast<unsigned long long>(added.stored),
                   static_cast<unsigned long long>(added.extended));
      if (added.first) {
        std::fprintf(err, "; they began %s to %s", local_minute(*added.first).c_str(),
                     local_minute(*added.last).c_str());
      }
      std::fputc('\n', err);
      throw Failure{kExportOk};
    }
  }
  ReadResult result = store->read(stats, options);
  if (!result.ok())
    fail(err, kExportFailed, "history %s: %s", shown_path(s.history), result.reason);
  return result;
}

int export_logs(int argc, char** argv, FILE* out, FILE* err) {
  Settings s;
  parse(argc, argv, s, out, err);
  time_t now = clock_now();
  Period period = period_of(s, now, err);
  bool whole = !s.has_since && !s.has_until;

  std::vector<LogInput> inputs;
  for (const std::string& log : s.logs) inputs.push_back(LogInput::named(log));
  check_names(inputs, s.output, s, err);
  Format format = format_of(s, err);
  check_options_apply(s, format, err);
  if (s.add_only && (!s.output.empty() || !s.format.empty() || s.has_since || s.has_until)) {
    fail(err, kExportUsage,
         "--add-only writes no output: it takes no -o, --format, --since or --until");
  }
  fidonet::Posting posting;
  if (format == Format::kPkt) posting = posting_of(s, err);

  // Made first, so that an output that cannot be written is known before the logs are read;
  // it takes its name only at the end.
  Output output(s.output, out, err, format == Format::kPkt && names_directory(s.output));
  if (format == Format::kPkt && isatty(fileno(output.file())) == 1) {
    fail(err, kExportUsage, "%s",
         "--format pkt: a packet is binary, not for a terminal; write it with -o FILE.pkt or -o "
         "DIR");
  }

  State stats;
  stats.options.Quiet = 1;
  stats.options.Reports = s.reports.c_str();
  stats.options.NodeSort = static_cast<int16_t>(s.address_order[0]);
  stats.options.AreaSort = static_cast<int16_t>(s.area_order[0]);
  stats.keep_hours = format != Format::kText && format != Format::kPkt;
  stats.err = err;
  // Log text in the reports reaches a terminal without the bytes that would control it.
  stats.out_terminal = isatty(fileno(output.file())) == 1;
  stats.err_terminal = isatty(fileno(err)) == 1;

  ReadOptions options;
  options.order_by_date = true;
  options.period = whole ? nullptr : &period;
  ReadResult result;
  if (s.given_history) {
    result = read_history(s, inputs, now, stats, options, err);
  } else {
    result = read_logs(stats, inputs, options);
    if (!result.ok()) {
      fail(err, kExportFailed, result.reason.empty() ? "cannot read %s" : "cannot read %s: %s",
           shown_path(result.failed), result.reason);
    }
    warn_of_log_contents(result.shrank, result.without_tosser_lines, err);
    warn_of_shared_lines(result.overlaps, err);
  }
  if (!whole) warn_of_period(s, period, result, err);
  finish(stats);

  ExportInfo info;
  info.generated = now;
  info.period = whole ? nullptr : &period;
  if (s.given_history) {
    info.inputs.push_back(s.history);
  } else {
    for (size_t i : result.read_order) info.inputs.push_back(s.logs[i]);
  }
  info.top = s.top;

  switch (format) {
    case Format::kText:
      stats.out = output.file();
      print_reports(stats);
      break;
    case Format::kJson:
      render_json(stats, info, output.file());
      break;
    case Format::kCsv:
      render_csv(stats, table_of(s.table), output.file(),
                 s.raw_cells ? CsvCells::kRaw : CsvCells::kGuarded);
      break;
    case Format::kHtml:
      render_html(stats, info, output.file());
      break;
    case Format::kPkt:
      write_packet(stats, posting, s, period, now, output.file(), err);
      break;
  }
  output.commit();
  return kExportOk;
}

}  // namespace

int run_export(int argc, char** argv, FILE* out, FILE* err) {
  int status;
  try {
    status = export_logs(argc, argv, out, err);
  } catch (const Failure& f) {
    status = f.status;
  } catch (const TableMemoryError& e) {
    std::fprintf(err, "logsum-export: out of memory: %zu bytes for %s\n", e.bytes, e.what);
    status = kExportFailed;
  } catch (const std::bad_alloc&) {
    std::fputs("logsum-export: out of memory\n", err);
    status = kExportFailed;
  }
  std::fflush(err);
  return status;
}

}  // namespace logsum
