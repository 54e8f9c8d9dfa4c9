// logsum-gen-log: writes a realistic activity log of the Squish FidoNet mail tosser for the
// tests and benchmarks of logsum.
//
// The log is a sequence of tosser runs, each opened by the empty line the tosser writes when it
// opens its log: a begin line with a reading of free memory, inbound bundles unpacked, packets
// from network addresses (with the program that made each packet and the packet type),
// per-area counts of tossed, sent and duplicate messages, echomail scans, netmail packing,
// outbound bundles for other addresses (some via a hub), reply linking, the tosser's own error
// and warning lines, and an end line. With --hostile it also writes what a long-lived log
// shared with a mailer and a BBS holds: other programs' lines, blank and overlong lines, runs
// cut short by a crash, resumed tosses, stray bytes, clocks set back, area tags in odd case,
// addresses without a point part and the shapes of an older tosser version.
//
// The output depends on the options alone: the generator has its own random number generator
// and uses no floating point, so a seed gives the same bytes on every platform and compiler.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: logsum-gen-log [options]\n"
    "Writes a realistic activity log of the Squish FidoNet mail tosser (lines tagged SQSH).\n"
    "\n"
    "  --seed N          random seed (default 1); the same options give the same bytes\n"
    "  --lines N         stop after N lines (default 1000; the last run may be cut short)\n"
    "  --bytes N         stop after the first line end at or beyond N bytes\n"
    "  --areas N         distinct echomail areas in use (default 40; NETMAIL, BAD_MSGS\n"
    "                    and DUPES come on top)\n"
    "  --nodes N         distinct network addresses in use (default 20)\n"
    "  --start DATE      first day of the log, YYYY-MM-DD (default 1996-01-01)\n"
    "  --days N          days the runs are spread over (default 30); a size that needs\n"
    "                    more runs than fit makes the log run on past them\n"
    "  --lf              end lines with LF (default CR LF, as the tosser writes them)\n"
    "  --hostile LEVEL   0 (default) only the tosser's lines; 1-3 more and more often:\n"
    "                    other programs' lines, blank and overlong lines, crashes cut\n"
    "                    mid-line, stray bytes, clocks set back, odd case, older shapes\n"
    "  --platform NAME   dos, dos386, os2 (default), nt or linux: the tosser's name,\n"
    "                    memory readings and path style\n"
    "  -o, --output FILE write to FILE instead of standard output\n";

// ---------------------------------------------------------------------------------------------
// Random numbers: xoshiro256** seeded through splitmix64. Chances are given in parts per
// million, so that no floating point decides a byte of output.

class Random {
 public:
  explicit Random(uint64_t seed) {
    for (uint64_t& word : state_) {
      seed += 0x9e3779b97f4a7c15u;
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      word = z ^ (z >> 31);
    }
  }

  uint64_t next() {
    const uint64_t result = rotl(state_[1] * 5, 7) * 9;
    const uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotl(state_[3], 45);
    return result;
  }

  // A number in [0, n); 0 when n is 0.
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  // A number in [lo, hi].
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(below(static_cast<uint64_t>(hi - lo) + 1));
  }
  bool chance(uint64_t per_million) { return below(1000000) < per_million; }
  // The number of successes before the first failure, each with `per_million`: a geometric
  // count whose mean is p / (1 - p).
  unsigned successes(uint64_t per_million) {
    unsigned n = 0;
    while (n < 1000 && chance(per_million)) ++n;
    return n;
  }
  // An index into `weights` drawn in proportion to them.
  template <size_t N>
  size_t weighted(const std::array<unsigned, N>& weights) {
    unsigned total = 0;
    for (unsigned w : weights) total += w;
    uint64_t r = below(total);
    for (size_t i = 0; i < N; ++i) {
      if (r < weights[i]) return i;
      r -= weights[i];
    }
    return N - 1;
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t state_[4];
};

// ---------------------------------------------------------------------------------------------
// Dates: days since 1970-01-01 and back (the proleptic Gregorian calendar).

struct Date {
  int year;
  unsigned month;  // 1-12
  unsigned day;    // 1-31
};

int64_t days_from_civil(Date d) {
  const int y = d.year - (d.month <= 2);
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (d.month > 2 ? d.month - 3 : d.month + 9) + 2) / 5 + d.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

Date civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int>(yoe + era * 400 + (month <= 2)), month, day};
}

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Weekdays as ARCmail bundle names carry them, from Thursday (1970-01-01) on.
constexpr const char* kBundleDays[] = {"TH", "FR", "SA", "SU", "MO", "TU", "WE"};

char to_lower(char ch) {
  return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

int64_t floor_div(int64_t a, int64_t b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

// ---------------------------------------------------------------------------------------------
// Where the lines go: large writes, and the stop after the requested number of lines or bytes.

class Sink {
 public:
  Sink(FILE* file, uint64_t max_lines, uint64_t max_bytes)
      : file_(file), max_lines_(max_lines), max_bytes_(max_bytes) {
    buffer_.reserve(kFlushAt + 8192);
  }

  bool done() const { return done_; }
  uint64_t lines() const { return lines_; }
  uint64_t bytes() const { return bytes_; }
  bool failed() const { return failed_; }

  // Appends `text`, which holds at most one line end, at its end. Nothing is written once done.
  void write(std::string_view text, bool ends_line) {
    if (done_) return;
    buffer_.append(text);
    bytes_ += text.size();
    if (ends_line) {
      ++lines_;
      if ((max_lines_ != 0 && lines_ >= max_lines_) || (max_bytes_ != 0 && bytes_ >= max_bytes_)) {
        done_ = true;
      }
    }
    if (buffer_.size() >= kFlushAt) flush();
  }

  void flush() {
    if (!buffer_.empty() &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  FILE* file_;
  uint64_t max_lines_, max_bytes_;
  uint64_t lines_ = 0, bytes_ = 0;
  bool done_ = false, failed_ = false;
  std::string buffer_;
};

// One line being put together, without allocation; text beyond its room is dropped.
class Line {
 public:
  Line& s(std::string_view text) {
    size_t n = std::min(text.size(), kRoom - size_);
    std::memcpy(text_ + size_, text.data(), n);
    size_ += n;
    return *this;
  }
  Line& c(char ch) {
    if (size_ < kRoom) text_[size_++] = ch;
    return *this;
  }
  Line& u(uint64_t value, int width = 0, char fill = '0') {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) c(fill);
    while (n > 0) c(digits[--n]);
    return *this;
  }
  Line& hex(uint64_t value, int width, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    for (int shift = 4 * (width - 1); shift >= 0; shift -= 4) c(digits[(value >> shift) & 15]);
    return *this;
  }
  // `text` left-aligned in `width` columns, as printf's %-*s.
  Line& left(std::string_view text, size_t width) {
    s(text);
    for (size_t i = text.size(); i < width; ++i) c(' ');
    return *this;
  }
  Line& clear() {
    size_ = 0;
    return *this;
  }
  void insert(size_t at, std::string_view bytes) {
    size_t n = std::min(bytes.size(), kRoom - size_);
    std::memmove(text_ + at + n, text_ + at, size_ - at);
    std::memcpy(text_ + at, bytes.data(), n);
    size_ += n;
  }
  void truncate(size_t size) { size_ = std::min(size, size_); }
  char* data() { return text_; }
  size_t size() const { return size_; }
  std::string_view view() const { return {text_, size_}; }

 private:
  static constexpr size_t kRoom = 4096;
  char text_[kRoom];
  size_t size_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The world the log describes.

struct Platform {
  const char* name;     // as given to --platform
  const char* program;  // as the begin line names it
  const char* version;
  int64_t mem_low, mem_high;  // free memory readings, in K
  char pointer_style;         // 's' segment:offset, 'f' flat, 'u' unix
  bool unix_paths;
};

constexpr Platform kPlatforms[] = {
    {"dos", "Squish", "1.11", 260, 600, 's', false},
    {"dos386", "Squish/386", "1.11", 1700, 15000, 'f', false},
    {"os2", "Squish/2", "1.11", 2300, 30000, 's', false},
    {"nt", "Squish/NT", "1.11", 5800, 118000, 'f', false},
    {"linux", "Squish/Linux", "1.12.003 BETA", 2900, 240000, 'u', true},
};

// Packet processors as the tosser names them, two versions each; two-digit hex names stand for
// product codes the tosser does not know.
struct Product {
  const char* name;
  const char* versions[2];
  unsigned weight;
};
constexpr Product kProducts[] = {
    {"Squish", {"1.11", "1.01"}, 20},
    {"FrontDoor", {"2.12", "2.02"}, 12},
    {"GEcho", {"1.20", "1.02"}, 9},
    {"FMail", {"1.02", "0.98"}, 7},
    {"IMAIL", {"1.75", "1.40"}, 6},
    {"TosScan", {"1.00", "1.00"}, 4},
    {"D'Bridge", {"1.58", "1.54"}, 4},
    {"InterMail", {"2.29", "2.27"}, 3},
    {"Bink", {"2.60", "2.50"}, 3},
    {"Opus", {"1.73", "1.70"}, 2},
    {"QEcho", {"1.00", "1.02"}, 2},
    {"TIMS", {"1.00", "1.00"}, 2},
    {"Wolf-68k/CPM-68k", {"1.00", "1.00"}, 1},
    {"fe", {"0.00", "0.00"}, 3},
    {"e0", {"2.05", "2.05"}, 1},
};

struct Archiver {
  const char* name;
  const char* command;
  unsigned weight;
};
constexpr Archiver kArchivers[] = {
    {"ZIP", "pkunzip -n", 68}, {"ARJ", "arj e -y", 15},  {"ARC", "pkxarc", 7},
    {"LH113", "lh x", 5},      {"LHarc", "lha e /m", 5},
};

constexpr std::string_view kAreaNames[] = {
    "FIDONEWS",
    "OS2PROG",
    "OS2BBS",
    "OS2HW",
    "OS2USER",
    "SQUISH",
    "BINKLEY",
    "SYSOP",
    "NEW_SYSOP",
    "BBS_ADS",
    "C_ECHO",
    "CPLUSPLUS",
    "PASCAL",
    "80XXX",
    "ASM",
    "WINDOWS",
    "WIN95",
    "LINUX",
    "UNIX",
    "AMIGA",
    "ATARI",
    "MODEMS",
    "USR_MODEMS",
    "PUBLIC_KEYS",
    "ELECTRONICS",
    "HAM",
    "SCI-FI",
    "TREK",
    "MOVIES",
    "MUSIC",
    "COOKING",
    "WEATHER",
    "POLITICS",
    "HUMOR",
    "CHESS",
    "GAMES",
    "DOOM",
    "SHAREWARE",
    "FILEFIND",
    "NODELIST",
    "NET_DEV",
    "FTSC_PUBLIC",
    "ECHOLIST",
    "R20_SYSOP",
    "R24.GENERAL",
    "Z2_ELECTION",
    "DUTCH.SYSOP",
    "NET250.LOCAL",
    "INTERNATIONAL.CHAT",
    "COMP.OS.OS2.PROGRAMMER",
    "OS2.PROGRAMMING.VISUALAGE",
};
// Further area tags are made of a prefix, a separator, a topic and a number. Neither list holds
// a word that begins another of the same list, so every combination is a distinct tag.
constexpr std::string_view kAreaPrefixes[] = {"OS2", "R20",  "R24", "Z2",  "NET", "PC",
                                              "DOS", "FIDO", "BBS", "UK",  "DE",  "NL",
                                              "AU",  "COMP", "REC", "ALT", "SCI", "SOC"};
constexpr std::string_view kAreaTopics[] = {"GENERAL",  "PROG",     "HELP",     "SALES",    "CHAT",
                                            "NEWS",     "DEV",      "TECH",     "ADMIN",    "FILES",
                                            "ANNOUNCE", "DEBATE",   "GAMES",    "HAM",      "SYSOP",
                                            "HARDWARE", "SOFTWARE", "NETWORKS", "SECURITY", "FUN"};
constexpr std::string_view kSeparators[] = {"", ".", "_"};

constexpr uint32_t kNoNode = UINT32_MAX;

struct Node {
  uint16_t zone, net, node, point;
  uint8_t product, version, archiver;
  bool stone_age;  // packet type StoneAge instead of 2+
  bool hub;
  uint32_t via = kNoNode;                   // outbound mail for this address goes through that hub
  uint32_t areas_begin = 0, areas_end = 0;  // its areas in Log::carried_, unless a hub
};

struct Options {
  uint64_t seed = 1;
  uint64_t lines = 0, bytes = 0;
  uint64_t areas = 40, nodes = 20;
  Date start = {1996, 1, 1};
  uint64_t days = 30;
  bool lf = false;
  int hostile = 0;
  const Platform* platform = &kPlatforms[2];
  const char* output = nullptr;
};

// The counts of one area on one count line.
struct AreaCount {
  uint32_t area;  // index into Log::areas_, or one of the fixed areas below
  uint32_t toss, sent, dupes;
};

class Log {
 public:
  Log(const Options& options, Sink& sink)
      : o_(options), sink_(sink), rng_(options.seed), h_(options.hostile) {
    eol_ = o_.lf ? "\n" : "\r\n";
    start_day_ = days_from_civil(o_.start);
    period_ = static_cast<int64_t>(o_.days) * 86400;
    zone0_ = static_cast<uint16_t>(std::array<int, 5>{1, 2, 2, 2, 3}[rng_.below(5)]);
    net0_ = static_cast<uint16_t>(rng_.range(100, 5099));
    node0_ = static_cast<uint16_t>(
        std::array<int64_t, 8>{0, 1, 1, 2, 5, 10, 100, rng_.range(1, 999)}[rng_.below(8)]);
    secure_ = rng_.chance(600000) ? " (secure)" : "";
    one_pass_ = rng_.chance(600000);
    unpack_first_ = rng_.chance(200000);
    kill_dupes_ = rng_.chance(300000);
    scans_tosslog_ = rng_.chance(850000);
    links_ = rng_.chance(970000);
    old_runs_ = h_ >= 2 ? static_cast<uint64_t>(rng_.range(2, 5 * (h_ - 1))) : 0;
    set_platform(*o_.platform);
    make_nodes(std::max<uint64_t>(1, o_.nodes));
    make_areas(std::max<uint64_t>(1, o_.areas));
    make_carried();
  }

  void write() {
    const bool by_lines = o_.lines != 0;
    const uint64_t target = by_lines ? o_.lines : o_.bytes;
    int64_t t = rng_.range(0, 6 * 3600);
    uint64_t runs = 0;
    while (!sink_.done()) {
      if (h_ >= 2 && !switched_ && t > period_ / 2 && rng_.chance(300000) &&
          (platform_ == &kPlatforms[0] || platform_ == &kPlatforms[2])) {
        switched_ = true;  // the system moved to a newer build of the tosser
        set_platform(platform_ == &kPlatforms[0] ? kPlatforms[2] : kPlatforms[3]);
      }
      const int64_t end = run(t, next_kind());
      ++runs;
      // Spread the remaining runs over the remaining days, from the size of the runs so far.
      const uint64_t produced = by_lines ? sink_.lines() : sink_.bytes();
      const uint64_t per_run =
          runs >= 5 ? std::max<uint64_t>(1, produced / runs) : (by_lines ? 25 : 1500);
      const uint64_t runs_left =
          std::max<uint64_t>(1, (target - std::min(target, produced)) / per_run);
      const int64_t time_left = period_ - end;
      int64_t gap;
      if (!pending_out_.empty()) {
        gap = rng_.range(5, 90);
      } else if (time_left > 0) {
        gap = std::min(time_left, rng_.range(0, 2 * (time_left / static_cast<int64_t>(runs_left))));
      } else {
        gap = rng_.range(0, 1200);
      }
      int64_t next = end + 1 + gap;
      if (h_ > 0 && gap > 30 && rng_.chance(250000u * h_)) other_program(end, next);
      if (h_ > 0 && rng_.chance(4000u * h_)) {
        // The clock was set back: daylight saving time ended, or a wrong clock was put right.
        next =
            std::max<int64_t>(0, next - (rng_.chance(600000) ? 3600 : rng_.range(7200, 3 * 86400)));
      }
      t = next;
    }
    if (h_ >= 2 && rng_.chance(500000)) {
      sink_.write("\x1a", false);  // the DOS end-of-file mark an old editor left
    }
    sink_.flush();
  }

 private:
  enum Kind { kInOut, kIn, kOut, kSquash };

  // ---- set-up ------------------------------------------------------------------------------

  void set_platform(const Platform& p) {
    platform_ = &p;
    mem_ = rng_.range(p.mem_low, p.mem_high);
    Line l;
    if (p.pointer_style == 's') {
      l.hex(static_cast<uint64_t>(rng_.range(0x100, 0x3fff)), 4, true).c(':');
      l.hex(static_cast<uint64_t>(rng_.range(0, 0x3fff)) & 0xfff0, 4, true);
    } else if (p.pointer_style == 'f') {
      l.hex(static_cast<uint64_t>(rng_.range(0x10000, 0x9ffff)), 8, true);
    } else {
      l.s("0x").hex(static_cast<uint64_t>(rng_.range(0x8048000, 0x80a0000)), 7, false);
    }
    main_ = l.view();
    if (p.unix_paths) {
      const char* bases[] = {"/var/spool/fido", "/home/fido", "/usr/local/fido"};
      std::string base = bases[rng_.below(3)];
      sep_ = '/';
      inbound_ = base + "/inbound";
      netmail_ = base + "/msg/netmail";
      bad_ = base + "/msg/bad";
      tosslog_ = base + "/echotoss.log";
    } else {
      const char* drives[] = {"C:", "D:", "E:"};
      const char* roots[] = {"\\BINK", "\\FIDO", "\\MAIL", "\\FD"};
      const char* bases[] = {"\\BBS", "\\FIDO", "\\MSGBASE"};
      const char* ins[] = {"\\INBOUND", "\\IN", "\\FILES\\IN"};
      const char* nets[] = {"\\MSG\\NET", "\\NETMAIL", "\\NET"};
      const char* bads[] = {"\\MSG\\BAD", "\\BAD_MSGS", "\\BAD"};
      std::string drive = drives[rng_.below(3)];
      std::string base = drive + bases[rng_.below(3)];
      sep_ = '\\';
      inbound_ = drive + roots[rng_.below(4)];
      inbound_ += ins[rng_.below(3)];
      netmail_ = base + nets[rng_.below(3)];
      bad_ = base + bads[rng_.below(3)];
      tosslog_ = base + "\\ECHOTOSS.LOG";
    }
  }

  void make_nodes(uint64_t count) {
    std::unordered_set<uint64_t> seen;
    auto key = [](uint64_t z, uint64_t n, uint64_t f, uint64_t p) {
      return z << 48 | n << 32 | f << 16 | p;
    };
    seen.insert(key(zone0_, net0_, node0_, 0));
    const uint64_t hubs = count < 4 ? 1 : std::min<uint64_t>(3, 1 + count / 10);
    std::array<unsigned, std::size(kProducts)> product_weights{};
    for (size_t i = 0; i < std::size(kProducts); ++i) product_weights[i] = kProducts[i].weight;
    std::array<unsigned, std::size(kArchivers)> archiver_weights{};
    for (size_t i = 0; i < std::size(kArchivers); ++i) archiver_weights[i] = kArchivers[i].weight;
    nodes_.reserve(count);
    while (nodes_.size() < count) {
      int64_t z = zone0_, n = net0_, f, p = 0;
      const uint64_t r = rng_.below(100);
      if (nodes_.size() < hubs) {  // the uplinks
        if (rng_.chance(500000)) n = rng_.range(100, 5099);
        f = rng_.chance(500000) ? 0 : rng_.range(1, 400);
      } else if (r < 45) {  // nodes of our own net
        f = rng_.range(1, 999);
      } else if (r < 75) {  // other nets of our zone
        n = rng_.range(100, 5099);
        f = rng_.range(0, 999);
      } else if (r < 95) {  // our points
        f = node0_;
        p = rng_.range(1, 250);
      } else {  // other zones
        z = rng_.range(1, 6);
        n = rng_.range(100, 5099);
        f = rng_.range(1, 999);
      }
      if (!seen.insert(key(z, n, f, p)).second) {
        // A crowded corner of the address space: widen it rather than draw forever.
        if (rng_.chance(500000)) continue;
        z = rng_.range(1, 6);
        n = rng_.range(100, 32000);
        f = rng_.range(0, 9999);
        p = rng_.chance(200000) ? rng_.range(1, 9999) : 0;
        if (!seen.insert(key(z, n, f, p)).second) continue;
      }
      Node node{};
      node.zone = static_cast<uint16_t>(z);
      node.net = static_cast<uint16_t>(n);
      node.node = static_cast<uint16_t>(f);
      node.point = static_cast<uint16_t>(p);
      node.product = static_cast<uint8_t>(rng_.weighted(product_weights));
      node.version = static_cast<uint8_t>(rng_.below(2));
      node.stone_age = p == 0 && rng_.chance(150000);
      node.archiver = static_cast<uint8_t>(rng_.weighted(archiver_weights));
      node.hub = nodes_.size() < hubs;
      nodes_.push_back(node);
    }
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      if (node.hub) {
        hubs_.push_back(i);
      } else if (node.point == 0) {
        senders_.push_back(i);
        if (rng_.chance(150000)) node.via = static_cast<uint32_t>(rng_.below(hubs));
      } else {
        points_.push_back(i);
      }
    }
    if (senders_.empty()) senders_ = hubs_;
  }

  void make_areas(uint64_t count) {
    std::vector<std::string_view> pool(std::begin(kAreaNames), std::end(kAreaNames));
    for (size_t i = pool.size(); i > 1; --i) std::swap(pool[i - 1], pool[rng_.below(i)]);
    std::unordered_set<std::string> taken;
    for (size_t i = 0; i < pool.size() && areas_.size() < count; ++i) {
      areas_.emplace_back(pool[i]);
      taken.insert(areas_.back());
    }
    const uint64_t prefixes = std::size(kAreaPrefixes), topics = std::size(kAreaTopics);
    for (uint64_t j = rng_.below(prefixes * topics); areas_.size() < count; ++j) {
      std::string tag(kAreaPrefixes[j % prefixes]);
      tag += kSeparators[(j / 7) % 3];
      tag += kAreaTopics[(j / prefixes) % topics];
      if (j >= prefixes * topics) tag += std::to_string(j / (prefixes * topics));
      if (taken.insert(tag).second) areas_.push_back(std::move(tag));
    }
    // Traffic falls with the rank of an area (weight 1,000,000 / rank); some areas go out to
    // several links, and with --hostile some tags are written in varying case.
    cumulative_.reserve(areas_.size());
    fan_out_.reserve(areas_.size());
    odd_case_.reserve(areas_.size());
    uint64_t total = 0;
    for (size_t i = 0; i < areas_.size(); ++i) {
      total += weight(static_cast<uint32_t>(i));
      cumulative_.push_back(total);
      fan_out_.push_back(
          static_cast<uint8_t>(std::array<int, 9>{0, 1, 1, 1, 2, 2, 3, 4, 6}[rng_.below(9)]));
      odd_case_.push_back(h_ > 0 && rng_.chance(60000u * h_));
    }
  }

  // Each node that is not a hub carries a few areas: the popular ones most often, any other
  // now and then. Hubs carry every area.
  void make_carried() {
    for (Node& node : nodes_) {
      if (node.hub) continue;
      const uint64_t n = areas_.size();
      const uint64_t k = n <= 3 ? n
                                : static_cast<uint64_t>(rng_.range(
                                      3, static_cast<int64_t>(std::min<uint64_t>(n, 30))));
      node.areas_begin = static_cast<uint32_t>(carried_.size());
      uint64_t total = 0;
      for (uint64_t i = 0; i < k; ++i) {
        uint32_t area = rng_.chance(300000) ? popular_area() : static_cast<uint32_t>(rng_.below(n));
        total += weight(area);
        carried_.push_back(area);
        carried_cumulative_.push_back(total);
      }
      node.areas_end = static_cast<uint32_t>(carried_.size());
    }
  }

  static uint64_t weight(uint32_t area) { return 1000000 / (uint64_t{area} + 1); }

  uint32_t popular_area() {
    const uint64_t r = rng_.below(cumulative_.back());
    return static_cast<uint32_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), r) -
                                 cumulative_.begin());
  }

  uint32_t area_of(const Node& node) {
    if (node.hub) {
      // Hubs carry every area: mostly the popular ones, now and then any of the rest.
      return rng_.chance(600000) ? popular_area()
                                 : static_cast<uint32_t>(rng_.below(areas_.size()));
    }
    auto first = carried_cumulative_.begin() + node.areas_begin;
    auto last = carried_cumulative_.begin() + node.areas_end;
    const uint64_t r = rng_.below(*(last - 1));
    return carried_[node.areas_begin +
                    static_cast<size_t>(std::upper_bound(first, last, r) - first)];
  }

  Kind next_kind() {
    if (!pending_out_.empty()) return kOut;
    if (rng_.chance(50000)) return rng_.chance(500000) ? kInOut : kIn;
    switch (rng_.weighted(std::array<unsigned, 3>{55, 30, 15})) {
      case 0:
        return one_pass_ ? kInOut : kIn;
      case 1:
        return kOut;
      default:
        return kSquash;
    }
  }

  // ---- lines -------------------------------------------------------------------------------

  // Starts `line` as a tosser line of time t with severity mark `mark`: the message follows.
  Line& sq(Line& line, char mark, int64_t t) {
    line.clear().c(mark).c(' ');
    stamp(line, t);
    return line.s(" SQSH ");
  }

  void stamp(Line& line, int64_t t) {
    const int64_t day = t / 86400;
    while (static_cast<int64_t>(day_labels_.size()) <= day) {
      Date d = civil_from_days(start_day_ + static_cast<int64_t>(day_labels_.size()));
      std::array<char, 7> label;
      label[0] = static_cast<char>('0' + d.day / 10);
      label[1] = static_cast<char>('0' + d.day % 10);
      label[2] = ' ';
      std::memcpy(&label[3], kMonths[d.month - 1], 3);
      label[6] = ' ';
      day_labels_.push_back(label);
    }
    line.s(std::string_view(day_labels_[static_cast<size_t>(day)].data(), 7));
    const int64_t secs = t % 86400;
    line.u(static_cast<uint64_t>(secs / 3600), 2).c(':');
    line.u(static_cast<uint64_t>(secs / 60 % 60), 2).c(':');
    line.u(static_cast<uint64_t>(secs % 60), 2);
  }

  // A tosser line of a run, with the damage a hostile log suffers on the way to the disk.
  void emit(Line& line) {
    if (cut_ || sink_.done()) return;
    if (h_ > 0) {
      const unsigned h = static_cast<unsigned>(h_);
      if (rng_.chance(1500 * h)) {
        const char* blanks[] = {"", "   ", "\t", " "};
        raw(blanks[rng_.below(4)]);
      }
      if (rng_.chance(700 * h)) overlong_line();
      if (rng_.chance(150 * h)) junk_line();
      if (rng_.chance(80 * h))
        sink_.write(std::string(static_cast<size_t>(rng_.range(16, 600)), '\0'), false);
      if (rng_.chance(500 * h)) stray_bytes(line);
      if (rng_.chance(250 * h) && line.size() > 2) {
        // A crash: the line stops short, the rest of the run never reached the disk, and the
        // next line written goes on from where it stopped.
        line.truncate(static_cast<size_t>(rng_.range(1, static_cast<int64_t>(line.size()) - 1)));
        sink_.write(line.view(), false);
        cut_ = true;
        return;
      }
    }
    line.s(eol_);
    sink_.write(line.view(), true);
  }

  // A line written as it stands, line end added.
  void raw(std::string_view text) {
    Line l;
    l.s(text).s(eol_);
    sink_.write(l.view(), true);
  }

  void stray_bytes(Line& line) {
    Line junk;
    for (int64_t n = rng_.range(1, 8); n > 0; --n) junk.c(stray_byte());
    line.insert(static_cast<size_t>(rng_.below(line.size() + 1)), junk.view());
  }

  char stray_byte() {
    const uint64_t r = rng_.below(160);
    if (r < 128) return static_cast<char>(0x80 + r);
    if (r == 128) return '\0';
    const char controls[] = {'\x01', '\x02', '\x07', '\x08', '\t', '\x0b', '\x0c', '\x1a', '\x1b'};
    return controls[r % std::size(controls)];
  }

  void junk_line() {
    Line l;
    for (int64_t n = rng_.range(1, 80); n > 0; --n) l.c(stray_byte());
    l.s(eol_);
    sink_.write(l.view(), true);
  }

  // A line longer than 254 characters: an archiver command or a toss from a deep path of the
  // tosser, or a mailer's received file with a long name.
  void overlong_line() {
    const int64_t lengths[] = {253, 254, 255, 256, 257, 300, 400, 600, 1100};
    const size_t total = static_cast<size_t>(lengths[rng_.below(std::size(lengths))]);
    const uint64_t kind = rng_.below(10);
    Line l;
    if (kind < 3) {
      l.s("* ");
      stamp(l, last_t_);
      l.s(" BINK Received-Z ").s(inbound_).c(sep_);
      while (l.size() < total) l.s("LONGFILENAME");
      l.truncate(total);
      l.s(eol_);
      sink_.write(l.view(), true);
      return;
    }
    std::string_view tail = kind < 6 ? " *.pkt\"" : secure_;
    if (kind < 6) {
      sq(l, '!', last_t_).s("Archiver command was: \"").s(kArchivers[0].command).c(' ');
    } else {
      sq(l, '#', last_t_).s(one_pass_ ? "Tossing/scanning msgs from " : "Tossing msgs from ");
    }
    l.s(inbound_);
    const char* dirs[] = {"VERYLONGDIRECTORYNAME", "SUBDIR", "HPFS Long Name", "x"};
    while (l.size() + tail.size() < total) l.c(sep_).s(dirs[rng_.below(4)]);
    l.truncate(total - std::min(total, tail.size()));
    l.s(tail).s(eol_);
    sink_.write(l.view(), true);
  }

  void address(Line& l, const Node& n, bool with_zero_point) {
    l.u(n.zone).c(':').u(n.net).c('/').u(n.node);
    if (n.point != 0 || with_zero_point) l.c('.').u(n.point);
  }

  void own_address(Line& l, bool with_zero_point) {
    l.u(zone0_).c(':').u(net0_).c('/').u(node0_);
    if (with_zero_point) l.s(".0");
  }

  // An area tag as the tosser prints it; with --hostile some tags come in varying case.
  void area_tag(Line& l, uint32_t area, size_t width) {
    std::string_view tag = fixed_area(area);
    const size_t start = l.size();
    l.left(tag, width);
    if (area < areas_.size() && odd_case_[area] && rng_.chance(500000)) {
      const uint64_t style = rng_.below(3);
      for (size_t i = 0; i < tag.size(); ++i) {
        const bool lower = style == 0 || (style == 1 && i > 0) || (style == 2 && i % 2 == 1);
        if (lower) l.data()[start + i] = to_lower(l.data()[start + i]);
      }
    }
  }

  static constexpr uint32_t kNetmail = UINT32_MAX - 2, kBadMsgs = UINT32_MAX - 1,
                            kDupes = UINT32_MAX;
  std::string_view fixed_area(uint32_t area) const {
    if (area == kNetmail) return "NETMAIL";
    if (area == kBadMsgs) return "BAD_MSGS";
    if (area == kDupes) return "DUPES";
    return areas_[area];
  }

  // Count lines, one per area in the order of their tags, as the tosser writes them after a
  // packet or a scan. An older tosser wrote the counts without the parenthesis.
  void count_lines(int64_t t, std::vector<AreaCount>& counts) {
    std::sort(counts.begin(), counts.end(), [this](const AreaCount& a, const AreaCount& b) {
      return fixed_area(a.area) < fixed_area(b.area);
    });
    for (const AreaCount& c : counts) {
      Line l;
      sq(l, ':', t).s("   ");
      area_tag(l, c.area, 14);
      if (old_version_) {
        // Only the counts that are not zero, the duplicates area with its own word.
        if (c.area == kDupes) {
          l.s(" Dupe=").u(c.toss, 4);
        } else {
          l.s(" Toss=").u(c.toss, 4);
          if (c.sent != 0) l.s("  Sent=").u(c.sent, 4);
          if (c.dupes != 0) l.s("  Dupe=").u(c.dupes, 4);
        }
      } else {
        l.s(" (Toss=").u(c.toss, 4);
        if (c.sent != 0 || c.dupes != 0) l.s("  Sent=").u(c.sent, 4);
        if (c.dupes != 0) l.s("  Dupe=").u(c.dupes, 4);
        l.c(')');
      }
      emit(l);
    }
  }

  static void add_count(std::vector<AreaCount>& counts, uint32_t area, uint32_t toss, uint32_t sent,
                        uint32_t dupes) {
    for (AreaCount& c : counts) {
      if (c.area == area) {
        c.toss += toss;
        c.sent += sent;
        c.dupes += dupes;
        return;
      }
    }
    counts.push_back({area, toss, sent, dupes});
  }

  void packet_name(Line& l) {
    l.hex(rng_.next() & 0xffffffff, 8, false).s(platform_->unix_paths ? ".pkt" : ".Pkt");
  }

  // ---- a run -------------------------------------------------------------------------------

  struct RunTotals {
    uint64_t tossed = 0, sent = 0;
    std::vector<AreaCount> echo;  // echomail tossed in this run, to be scanned out
  };

  int64_t run(int64_t t, Kind kind) {
    cut_ = false;
    last_t_ = t;
    // A log that goes back far enough begins with runs of an older tosser version.
    old_version_ = runs_ < old_runs_;
    ++runs_;
    if (!sink_.done()) raw("");  // the empty line written when the tosser opens its log
    const int64_t start = t;
    const int64_t mem = begin(t);
    if (platform_->pointer_style == 's' && !platform_->unix_paths && rng_.chance(3000)) {
      low_memory_warning(t, mem);
      return t;
    }
    t += rng_.range(0, 2);
    RunTotals totals;
    std::vector<uint32_t> targets;
    bool tossed_echo = false, stopped = false;
    if (kind == kInOut || kind == kIn) {
      t = toss_phase(t, kind == kInOut, totals, stopped);
      tossed_echo = !totals.echo.empty();
      if (stopped) {
        // Too many messages for one run: bundle what is there and stop; the next run resumes.
        t = squash_phase(t + 1, targets, totals.sent);
      } else if (kind == kInOut) {
        std::vector<AreaCount> local;
        local_messages(250000, local);
        t = scan_phase(t + 1, totals, local, tossed_echo);
      } else if (tossed_echo) {
        pending_out_ = std::move(totals.echo);
      }
    } else if (kind == kOut) {
      std::vector<AreaCount> local = std::move(pending_out_);
      pending_out_.clear();
      local_messages(700000, local);
      tossed_echo = !local.empty();
      t = scan_phase(t, totals, local, false);
    }
    if (!stopped && kind != kIn) {
      t = pack_phase(t + 1, targets);
      t = squash_phase(t + 1, targets, totals.sent);
    }
    if (links_ && !stopped && (kind == kInOut || kind == kIn) && rng_.chance(900000)) {
      t = link_phase(t + 1, tossed_echo);
    }
    t += rng_.range(0, 2);
    if (h_ > 0 && rng_.chance(15000u * static_cast<unsigned>(h_))) return t;  // no end line
    const int64_t secs = std::max<int64_t>(1, t - start);
    Line l;
    sq(l, '+', t).s(old_version_ ? "End, Toss=" : "End.  Toss=").u(totals.tossed);
    l.s(" (").u(totals.tossed / static_cast<uint64_t>(secs)).s("/s), sent=").u(totals.sent);
    l.s(" (").u(totals.sent / static_cast<uint64_t>(secs)).s("/s), mem=");
    l.u(static_cast<uint64_t>(mem != 0 ? std::max(platform_->mem_low, mem - rng_.range(0, 40))
                                       : mem_));
    l.c('K');
    emit(l);
    return t;
  }

  // The begin line; returns the memory reading, 0 when the line has none.
  int64_t begin(int64_t t) {
    const Platform& p = *platform_;
    Line l;
    sq(l, '+', t).s("Begin, ").s(p.program).s(" v").s(old_version_ ? "1.01" : p.version);
    if (h_ > 0 && rng_.chance(20000u * static_cast<unsigned>(h_))) {
      emit(l);
      return 0;
    }
    const int64_t step = (p.mem_high - p.mem_low) / 40;
    mem_ = std::clamp(mem_ + rng_.range(-step, step), p.mem_low, p.mem_high);
    const int64_t mem = std::max(p.mem_low, mem_ - rng_.range(0, 2 * step));
    l.s(" (mem=").u(static_cast<uint64_t>(mem)).s("K - main=").s(main_).c(')');
    emit(l);
    return mem;
  }

  void low_memory_warning(int64_t t, int64_t mem) {
    Line l;
    const char* text[] = {"> Squish may not have enough free memory to operate properly.",
                          "> You can use the -m switch to force Squish to run anyway,",
                          "> or reduce the number of buffers and areas."};
    sq(l, '!', t).s("> Current heap memory is ").u(static_cast<uint64_t>(mem)).s("K.");
    emit(l);
    for (const char* s : text) emit(sq(l, '!', t).s(s));
  }

  // Unpacks the inbound bundles and tosses their packets. Sets `stopped` when a packet was
  // left half tossed, as when the tosser reaches its message limit.
  int64_t toss_phase(int64_t t, bool one_pass, RunTotals& totals, bool& stopped) {
    const char* verb = one_pass ? "Tossing/scanning msgs from " : "Tossing msgs from ";
    Line l;
    if (!resume_.pending && rng_.chance(30000)) {
      // The messages the tosser once put into the bad-messages area, tossed again.
      const int64_t bad = rng_.range(1, 12);
      emit(sq(l, '#', t)
               .s("Tossing from ")
               .s(bad_)
               .s(" (")
               .u(static_cast<uint64_t>(bad))
               .s(" msgs)"));
      t += 1 + bad / 5;
      std::vector<AreaCount> counts;
      for (int64_t i = rng_.range(1, 3); i > 0; --i) add_count(counts, popular_area(), 1, 0, 0);
      for (const AreaCount& c : counts) totals.tossed += c.toss;
      count_lines(t, counts);
    }
    if (resume_.pending) {
      resume_.pending = false;
      emit(sq(l, '#', t).s("Tossing messages from resumed packet"));
      t = packet(t, resume_.node, one_pass, totals, stopped, true);
    }
    const uint64_t bundles = std::array<unsigned, 6>{
        0, 1, 2, 3, 4, 6}[rng_.weighted(std::array<unsigned, 6>{8, 40, 25, 14, 8, 5})];
    std::vector<uint32_t> queued;
    for (uint64_t b = 0; b < bundles && !stopped; ++b) {
      const uint32_t from = rng_.chance(600000) ? hubs_[rng_.below(hubs_.size())]
                                                : senders_[rng_.below(senders_.size())];
      const Node& n = nodes_[from];
      sq(l, '*', t).s("Un").s(kArchivers[n.archiver].name).s("ing ");
      bundle_name(l, n, t);
      emit(l);
      t += rng_.range(1, 6);
      if (rng_.chance(5000)) {
        emit(sq(l, '!', t).s("Archiver returned errorlevel ").u(rng_.chance(500000) ? 2 : 11));
        continue;
      }
      const int64_t packets =
          1 + static_cast<int64_t>(rng_.weighted(std::array<unsigned, 3>{70, 22, 8}));
      if (unpack_first_) {
        for (int64_t i = 0; i < packets; ++i) queued.push_back(from);
        continue;
      }
      emit(sq(l, '#', t).s(verb).c('.').s(secure_));
      for (int64_t i = 0; i < packets && !stopped; ++i) {
        t = packet(t, from, one_pass, totals, stopped, false);
      }
    }
    if (!queued.empty() && !stopped) {
      emit(sq(l, '#', t).s(verb).c('.').s(secure_));
      for (size_t i = 0; i < queued.size() && !stopped; ++i) {
        t = packet(t, queued[i], one_pass, totals, stopped, false);
      }
    }
    if (!stopped && rng_.chance(350000)) {
      // Bare packets that points left in the inbound directory.
      emit(sq(l, '#', t).s(verb).s(inbound_).s(secure_));
      for (int64_t i = 1 + static_cast<int64_t>(rng_.successes(250000)); i > 0 && !stopped; --i) {
        const uint32_t from = !points_.empty() && rng_.chance(600000)
                                  ? points_[rng_.below(points_.size())]
                                  : static_cast<uint32_t>(rng_.below(nodes_.size()));
        t = packet(t, from, one_pass, totals, stopped, false);
      }
    }
    return t;
  }

  void bundle_name(Line& l, const Node& n, int64_t t) {
    const size_t start = l.size();
    l.s(inbound_).c(sep_);
    l.hex(static_cast<uint16_t>(net0_ - n.net), 4, true);
    l.hex(static_cast<uint16_t>(node0_ - n.node), 4, true).c('.');
    l.s(kBundleDays[static_cast<size_t>(((start_day_ + t / 86400) % 7 + 7) % 7)]);
    l.c(static_cast<char>('0' + rng_.below(10)));
    if (platform_->unix_paths) {
      for (size_t i = start; i < l.size(); ++i) l.data()[i] = to_lower(l.data()[i]);
    }
  }

  // One packet: its two header lines, then its count lines.
  int64_t packet(int64_t t, uint32_t from, bool one_pass, RunTotals& totals, bool& stopped,
                 bool resumed) {
    const Node& n = nodes_[from];
    Line l;
    if (resumed) {
      l = resume_.head[0];
      emit(l);
      l = resume_.head[1];
      emit(l);
      emit(sq(l, '*', t)
               .s("  Resuming toss at offset ")
               .u(static_cast<uint64_t>(rng_.range(60, 120000))));
    } else {
      packet_head(t, n);
    }
    if (!secure_.empty() && rng_.chance(5000)) {
      // A secure system refuses a packet with the wrong password and sets it aside.
      sq(l, '!', t).s("Bad password in packet from ");
      address(l, n, true);
      emit(l);
      sq(l, '!', t).s("Insecure packet from ");
      address(l, n, true);
      emit(l);
      return t + 1;
    }
    std::vector<AreaCount> counts;
    if (n.point != 0 || rng_.chance(120000)) {
      add_count(counts, kNetmail, static_cast<uint32_t>(rng_.range(1, 3)), 0, 0);
    }
    if (n.point == 0 || rng_.chance(500000)) {
      uint32_t dupes = 0;
      for (unsigned k = 1 + rng_.successes(690000); k > 0; --k) {
        const uint32_t area = area_of(n);
        const uint32_t toss = 1 + rng_.successes(890000);
        const uint32_t dupe = rng_.chance(60000) ? static_cast<uint32_t>(rng_.range(1, 6)) : 0;
        dupes += dupe;
        add_count(counts, area, toss, one_pass ? toss * fan_out_[area] : 0, dupe);
      }
      if (dupes != 0 && !kill_dupes_) add_count(counts, kDupes, dupes, 0, 0);
      if (rng_.chance(10000)) add_count(counts, kBadMsgs, 1, 0, 0);
    }
    uint64_t msgs = 0;
    for (const AreaCount& c : counts) {
      msgs += c.toss;
      totals.tossed += c.toss;
      totals.sent += c.sent;
      if (c.area < areas_.size()) add_count(totals.echo, c.area, c.toss, 0, 0);
    }
    t += 1 + static_cast<int64_t>(msgs) / rng_.range(15, 60);
    if (rng_.chance(2000)) {
      emit(sq(l, '!', t).s("Grunged message in packet, offset ").hex(rng_.below(0xfff0), 4, false));
    }
    count_lines(t, counts);
    if (!resumed && h_ > 0 && rng_.chance(10000u * static_cast<unsigned>(h_))) {
      stopped = true;
      resume_.pending = true;
      resume_.node = from;
      resume_.head[0] = last_head_[0];
      resume_.head[1] = last_head_[1];
    }
    return t;
  }

  void packet_head(int64_t t, const Node& n) {
    // The packet was made some hours before it arrived.
    const int64_t made = t - rng_.range(20, 40000);
    const Date d = civil_from_days(start_day_ + floor_div(made, 86400));
    const int64_t secs = made - floor_div(made, 86400) * 86400;
    Line& first = last_head_[0];
    Line& second = last_head_[1];
    if (old_version_) {
      // An older tosser: no " by ", both lines marked '#'.
      sq(first, '#', t).c(' ');
      packet_name(first);
      first.c(' ')
          .u(d.month, 2)
          .c('/')
          .u(d.day, 2)
          .c('/')
          .u(static_cast<uint64_t>(d.year % 100), 2);
      first.s(" Product=").s(kProducts[n.product].name);
      sq(second, '#', t).s(" Orig=");
      address(second, n, true);
    } else {
      sq(first, '*', t).c(' ');
      packet_name(first);
      first.s(", ")
          .u(d.month, 2)
          .c('/')
          .u(d.day, 2)
          .c('/')
          .u(static_cast<uint64_t>(d.year % 100), 2);
      first.s(", ").u(static_cast<uint64_t>(secs / 3600), 2).c(':');
      first.u(static_cast<uint64_t>(secs / 60 % 60), 2)
          .c(':')
          .u(static_cast<uint64_t>(secs % 60), 2);
      first.s(", by ")
          .s(kProducts[n.product].name)
          .c(' ')
          .s(kProducts[n.product].versions[n.version]);
      sq(second, '-', t).s(" Orig=");
      if (h_ > 0 && rng_.chance(10000u * static_cast<unsigned>(h_))) {
        // A packet header without the point part.
        second.u(n.zone).c(':').u(n.net).c('/').u(n.node);
      } else if (h_ > 0 && n.stone_age && rng_.chance(10000u * static_cast<unsigned>(h_))) {
        // Old point packets carried net -1, which the tosser prints unsigned.
        second.u(n.zone).s(":65535/").u(n.node).s(".0");
      } else {
        address(second, n, true);
      }
    }
    second.s(", Dest=");
    own_address(second, !(h_ > 0 && rng_.chance(5000u * static_cast<unsigned>(h_))));
    second.s(", Type=").s(n.stone_age ? "StoneAge" : "2+");
    Line copy = first;
    emit(copy);
    copy = second;
    emit(copy);
  }

  // Echomail written on this system: a few areas, a few messages each.
  void local_messages(uint64_t per_million, std::vector<AreaCount>& into) {
    if (!rng_.chance(per_million)) return;
    for (int64_t i = rng_.range(1, 3); i > 0; --i) {
      // One draw per statement: the order of a call's arguments is the compiler's choice.
      const uint32_t area = popular_area();
      add_count(into, area, static_cast<uint32_t>(rng_.range(1, 3)), 0, 0);
    }
  }

  int64_t scan_phase(int64_t t, RunTotals& totals, std::vector<AreaCount>& local,
                     bool tosslog_written) {
    Line l;
    emit(sq(l, '#', t).s(scans_tosslog_ ? "Scanning messages from echo tosslog"
                                        : "Scanning messages"));
    t += rng_.range(1, 4);
    if (local.empty()) {
      if (scans_tosslog_ && !tosslog_written) cant_read_tosslog(t);
      return t;
    }
    std::vector<AreaCount> counts;
    for (const AreaCount& c : local) {
      const uint32_t sent = c.toss * std::max<uint32_t>(1, fan_out_[c.area]);
      counts.push_back({c.area, 0, sent, 0});
      totals.sent += sent;
    }
    if (rng_.chance(10000)) {
      sq(l, '*', t).s("  Remote ").s(rng_.chance(500000) ? "delete: " : "modify: ");
      l.s(areas_[counts[0].area]).c(':').u(static_cast<uint64_t>(rng_.range(1, 3000)));
      emit(l);
    }
    t += static_cast<int64_t>(counts.size()) / 3 + rng_.range(0, 5);
    count_lines(t, counts);
    return t;
  }

  void cant_read_tosslog(int64_t t) {
    Line l;
    emit(sq(l, '#', t).s("Can't read echotoss log `").s(tosslog_).s("'; scan aborted"));
  }

  int64_t pack_phase(int64_t t, std::vector<uint32_t>& targets) {
    Line l;
    const uint64_t choice = rng_.weighted(std::array<unsigned, 3>{25, 55, 20});
    const uint64_t msgs = choice == 0 ? 0 : choice == 1 ? rng_.below(20) + 1 : rng_.below(380) + 20;
    emit(sq(l, '#', t).s("Packing from ").s(netmail_).s(" (").u(msgs).s(" msgs)"));
    t += 1;
    uint64_t packed = 0;
    if (msgs != 0 && rng_.chance(400000)) {
      packed = std::min<uint64_t>(msgs, 1 + rng_.successes(350000));
      const uint64_t first = 1 + rng_.below(msgs - packed + 1);
      for (uint64_t k = 0; k < packed; ++k) {
        const uint32_t to = static_cast<uint32_t>(rng_.below(nodes_.size()));
        if (rng_.chance(50000)) {
          sq(l, '#', t).s("  Msg#").u(first + k).s(" remapped to ");
          address(l, nodes_[to], false);
          emit(l);
        }
        if (rng_.chance(600000)) {
          sq(l, ':', t).s("  Sent/killed #").u(first + k).s(" (dest=");
          address(l, nodes_[to], false);
          emit(l.c(')'));
        }
        targets.push_back(to);
      }
    }
    sq(l, ':', t).s("  Packed=").u(packed);
    if (msgs > packed && rng_.chance(30000)) l.s("  NotSent=").u(msgs - packed);
    emit(l);
    return t;
  }

  // Outbound bundles: one line per address that mail is packed for.
  int64_t squash_phase(int64_t t, std::vector<uint32_t>& targets, uint64_t sent) {
    if (sent != 0) {
      const uint64_t k = std::min<uint64_t>({nodes_.size(), 1 + sent / 25, 12});
      for (uint64_t i = 0; i < k; ++i)
        targets.push_back(static_cast<uint32_t>(rng_.below(nodes_.size())));
    }
    Line l;
    if (rng_.chance(20000)) {
      emit(sq(l, '+', t).s("DOS command: `del ").s(inbound_).c(sep_).s("*.bad'"));
    }
    for (size_t i = 0; i < targets.size(); ++i) {
      if (std::find(targets.begin(), targets.begin() + static_cast<ptrdiff_t>(i), targets[i]) !=
          targets.begin() + static_cast<ptrdiff_t>(i)) {
        continue;
      }
      const Node& n = nodes_[targets[i]];
      if (rng_.chance(15000)) {
        sq(l, ':', t);
        address(l, n, false);
        emit(l.s(" busy - packet queued"));
        continue;
      }
      uint32_t via = n.via;
      if (via == kNoNode && n.point != 0 && rng_.chance(100000)) {
        via = static_cast<uint32_t>(rng_.below(hubs_.size()));
      }
      const Node& carrier = via == kNoNode ? n : nodes_[hubs_[via]];
      sq(l, ' ', t).s(kArchivers[carrier.archiver].name).s("ing mail for ");
      address(l, n, false);
      // Mostly small bundles, now and then a large one.
      uint64_t bytes = static_cast<uint64_t>(rng_.range(180, 900));
      bytes += 600 * rng_.successes(900000);
      l.s(" (").u(bytes).s(" bytes)");
      if (via != kNoNode) {
        l.s(", via ");
        address(l, carrier, false);
      }
      emit(l);
      t += rng_.range(0, 3);
    }
    return t;
  }

  int64_t link_phase(int64_t t, bool tossed_echo) {
    Line l;
    emit(sq(l, '#', t).s("Linking messages"));
    t += rng_.range(1, 20);
    if (!tossed_echo && scans_tosslog_) cant_read_tosslog(t);
    return t;
  }

  // ---- other programs ----------------------------------------------------------------------

  // A session of the mailer, the BBS or a control program in the gap between two runs, ending
  // shortly before the next run.
  void other_program(int64_t from, int64_t to) {
    const uint64_t kind = rng_.weighted(std::array<unsigned, 4>{40, 20, 35, 5});
    const Node& n = nodes_[rng_.below(nodes_.size())];
    const int64_t length = kind == 2 ? rng_.range(120, 2400) : rng_.range(20, 90);
    int64_t t = std::max(from + 1, to - length - rng_.range(1, 60));
    const int64_t step = std::max<int64_t>(1, length / 7);
    Line l;
    auto start = [&](char mark, std::string_view tag) -> Line& {
      l.clear().c(mark).c(' ');
      stamp(l, t);
      l.c(' ').s(tag).c(' ');
      t = std::min(to - 1, t + rng_.range(0, step));
      return l;
    };
    auto put = [&] { raw(l.view()); };
    if (kind == 0) {
      start(':', "BINK").s("Calling ");
      address(l, n, false);
      put();
      start('=', "BINK").s(rng_.chance(500000) ? "CONNECT 28800/ARQ/V34" : "CONNECT 14400/REL");
      put();
      start('+', "BINK").s("Remote Uses ").s(kProducts[n.product].name).s(" Version ");
      l.s(kProducts[n.product].versions[n.version]);
      put();
      start('*', "BINK").s("Received-Z ");
      bundle_name(l, n, t);
      put();
      start('*', "BINK").s("CPS: ").u(rng_.below(2500) + 900).s(" (").u(rng_.below(90000) + 500);
      l.s(" bytes)");
      put();
      start('+', "BINK").s("End of WaZOO/EMSI Session");
      put();
    } else if (kind == 1) {
      Line tag;
      tag.c('[').u(rng_.below(32000) + 100).c(']');
      raw("");
      start('+', tag.view()).s("BEGIN, binkd/0.9.4/OS2 -C binkd.cfg");
      put();
      start('+', tag.view()).s("call to ");
      address(l, n, false);
      put();
      start('+', tag.view()).s("rcvd: ");
      packet_name(l);
      l.s(" (").u(rng_.below(40000) + 300).s(" bytes)");
      put();
      start('+', tag.view()).s("done (to ");
      address(l, n, false);
      l.s(", OK)");
      put();
    } else if (kind == 2) {
      const char* first[] = {"John", "Mary", "Kees", "J\x94rg", "Ren\x82", "Sue", "Lars", "Ian"};
      const char* last[] = {"Smith", "de Vries", "M\x81ller", "Nilsson", "Dubois", "King"};
      Line user;
      user.s(first[rng_.below(std::size(first))]).c(' ').s(last[rng_.below(std::size(last))]);
      const std::string_view area = areas_[rng_.below(areas_.size())];
      start('+', "MAX ").s("Begin, v3.01 (task=").u(rng_.below(4) + 1).c(')');
      put();
      start('+', "MAX ").s(user.view()).s(" calling");
      put();
      start(':', "MAX ").s("Msg.area ").s(area);
      put();
      start('#', "MAX ").s("Msg to All, area ").s(area).s(", #").u(rng_.below(5000) + 1);
      put();
      start('+', "MAX ").s(user.view()).s(" off-line. Calls=").u(rng_.below(900) + 1);
      put();
      start(':', "MAX ").s("End, v3.01 (0)");
      put();
      raw("");
    } else {
      start('+', "MCP ").s("begin, Master Control Program 1.00");
      put();
      start('+', "MCP ").s("end, MCP 1.00 (usTermCode=0)");
      put();
      raw("");
    }
  }

  // ---- state ---------------------------------------------------------------------------------

  const Options& o_;
  Sink& sink_;
  Random rng_;
  const int h_;
  std::string_view eol_;
  int64_t start_day_ = 0, period_ = 0;
  std::vector<std::array<char, 7>> day_labels_;

  uint16_t zone0_, net0_, node0_;
  std::string_view secure_;
  bool one_pass_, unpack_first_, kill_dupes_, scans_tosslog_, links_;

  const Platform* platform_ = nullptr;
  std::string main_, inbound_, netmail_, bad_, tosslog_;
  char sep_ = '\\';
  int64_t mem_ = 0;
  bool switched_ = false;

  std::vector<Node> nodes_;
  std::vector<uint32_t> hubs_, senders_, points_;
  std::vector<std::string> areas_;
  std::vector<uint64_t> cumulative_;
  std::vector<uint8_t> fan_out_;
  std::vector<bool> odd_case_;
  std::vector<uint32_t> carried_;
  std::vector<uint64_t> carried_cumulative_;

  std::vector<AreaCount> pending_out_;  // echomail an inbound-only run left for the next scan
  struct {
    bool pending = false;
    uint32_t node = 0;
    Line head[2];
  } resume_;
  Line last_head_[2];
  bool cut_ = false, old_version_ = false;
  uint64_t runs_ = 0, old_runs_ = 0;
  int64_t last_t_ = 0;
};

// ---------------------------------------------------------------------------------------------

[[noreturn]] void usage_error(const char* message, const char* value) {
  std::fprintf(stderr, "logsum-gen-log: %s%s%s\n%s", message, value ? ": " : "", value ? value : "",
               kUsage);
  std::exit(2);
}

uint64_t number(const char* option, const char* text, uint64_t low, uint64_t high) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value < low || value > high) {
    std::fprintf(stderr, "logsum-gen-log: %s wants a number from %llu to %llu, not '%s'\n", option,
                 static_cast<unsigned long long>(low), static_cast<unsigned long long>(high), text);
    std::exit(2);
  }
  return value;
}

Date date(const char* text) {
  unsigned y, m, d;
  char tail;
  if (std::sscanf(text, "%4u-%2u-%2u%c", &y, &m, &d, &tail) != 3 || y < 1970 || y > 2099 || m < 1 ||
      m > 12 || d < 1 || d > 31 ||
      civil_from_days(days_from_civil({static_cast<int>(y), m, d})).day != d) {
    usage_error("--start wants a date YYYY-MM-DD from 1970 to 2099", text);
  }
  return {static_cast<int>(y), m, d};
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (arg == "--lf") {
      o.lf = true;
      continue;
    }
    if (i + 1 >= argc) usage_error("unknown option or missing value", argv[i]);
    const char* value = argv[++i];
    if (arg == "--seed") {
      o.seed = number(argv[i - 1], value, 0, UINT64_MAX);
    } else if (arg == "--lines") {
      o.lines = number(argv[i - 1], value, 1, UINT64_MAX);
    } else if (arg == "--bytes") {
      o.bytes = number(argv[i - 1], value, 1, UINT64_MAX);
    } else if (arg == "--areas") {
      o.areas = number(argv[i - 1], value, 1, 1000000);
    } else if (arg == "--nodes") {
      o.nodes = number(argv[i - 1], value, 1, 1000000);
    } else if (arg == "--days") {
      o.days = number(argv[i - 1], value, 1, 36500);
    } else if (arg == "--hostile") {
      o.hostile = static_cast<int>(number(argv[i - 1], value, 0, 3));
    } else if (arg == "--start") {
      o.start = date(value);
    } else if (arg == "--platform") {
      o.platform = nullptr;
      for (const Platform& p : kPlatforms) {
        if (value == std::string_view(p.name)) o.platform = &p;
      }
      if (o.platform == nullptr) usage_error("unknown platform", value);
    } else if (arg == "-o" || arg == "--output") {
      o.output = value;
    } else {
      usage_error("unknown option", argv[i - 1]);
    }
  }
  if (o.lines != 0 && o.bytes != 0) usage_error("give --lines or --bytes, not both", nullptr);
  if (o.lines == 0 && o.bytes == 0) o.lines = 1000;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  FILE* out = stdout;
  if (options.output != nullptr) {
    out = std::fopen(options.output, "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "logsum-gen-log: cannot write %s: %s\n", options.output,
                   std::strerror(errno));
      return 1;
    }
  }
  Sink sink(out, options.lines, options.bytes);
  Log(options, sink).write();
  if (sink.failed() || std::fflush(out) != 0 || (out != stdout && std::fclose(out) != 0)) {
    std::fprintf(stderr, "logsum-gen-log: write error: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
