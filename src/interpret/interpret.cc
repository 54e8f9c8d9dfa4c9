#include "interpret/interpret.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "interpret/apply_inline.h"
#include "interpret/counter.h"
#include "interpret/scan.h"
#include "interpret/state.h"
#include "interpret/tables_internal.h"
#include "interpret/timestamp.h"
#include "port/bytes.h"
#include "port/cpu.h"

namespace logsum {

namespace {

constexpr size_t npos = std::string_view::npos;

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != npos;
}

// Whether line[i] is c for some i from `from` on. The rest of a line past its count is short:
// at a vector tier it is read sixteen bytes at a time (never a byte outside the line), which
// costs less than a call of memchr.
bool holds_byte(std::string_view line, size_t from, char c) {
  if (from >= line.size()) return false;
#if defined(__x86_64__)
  if (port::active_tier() != port::Tier::kPlain && line.size() >= 16) {
    const __m128i want = _mm_set1_epi8(c);
    const size_t last = line.size() - 16;  // where the last sixteen bytes begin
    for (size_t at = from;;) {
      size_t chunk = std::min(at, last);
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + chunk));
      auto bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, want)));
      bits &= ~uint32_t{0} << (at - chunk);  // the bytes before `at` were seen before
      if (bits != 0) return true;
      at = chunk + 16;
      if (at >= line.size()) return false;
    }
  }
#endif
  return line.find(c, from) != npos;
}

// Whether line[0, n) holds no '=' and no "SQSH Un" (n + 2 <= line.size()): then no count field
// and no stop of the sent count begins there. Most toss lines hold neither before their marker.
bool quiet_before(std::string_view line, size_t n) {
  const char* p = line.data();
  auto sqsh_un_at = [p](size_t u) { return u >= 5 && std::memcmp(p + u - 5, "SQSH Un", 7) == 0; };
#if defined(__x86_64__)
  if (port::active_tier() != port::Tier::kPlain && n >= 16) {
    const __m128i eq = _mm_set1_epi8('='), u = _mm_set1_epi8('U');
    for (size_t at = 0;; at += 16) {
      const size_t chunk = std::min(at, n - 16);  // the last sixteen overlap the ones before
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + chunk));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, eq)) != 0) return false;
      for (auto us = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, u))); us != 0;
           us &= us - 1) {
        if (sqsh_un_at(chunk + static_cast<size_t>(std::countr_zero(us)))) return false;
      }
      if (chunk == n - 16) return true;
    }
  }
#endif
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '=' || (p[i] == 'U' && sqsh_un_at(i))) return false;
  }
  return true;
}

// Where "Sent=" and "Dupe=" first and last occur in a line (npos: nowhere), and whether it holds
// "SQSH Un": what the count lines ask of their line, found by the '=' and 'U' bytes, of which a
// line has few. A line is looked at 64 bytes at a time: most count lines fit in one such piece.
struct CountFields {
  size_t first_sent = npos, last_sent = npos, first_dupe = npos, last_dupe = npos;
  bool sqsh_un = false;

  explicit CountFields(std::string_view line) {
    const char* p = line.data();
    const size_t size = line.size();
    // A field's '=' stands at 4 or later, the 'U' of "SQSH Un" at 5 or later. A longer line's
    // last piece ends with it and overlaps the one before, whose bytes it leaves.
    uint64_t fresh_eqs = ~uint64_t{0} << 4, fresh_us = ~uint64_t{0} << 5;
    for (size_t base = 0;;) {
      port::TwoByteBits bits = port::two_byte_bits(p + base, std::min<size_t>(size, 64), '=', 'U');
      for (uint64_t eqs = bits.a & fresh_eqs; eqs != 0; eqs &= eqs - 1) {
        note_field(p, base + static_cast<size_t>(std::countr_zero(eqs)) - 4);
      }
      for (uint64_t us = bits.b & fresh_us; us != 0 && !sqsh_un; us &= us - 1) {
        size_t u = base + static_cast<size_t>(std::countr_zero(us));
        sqsh_un = u + 2 <= size && std::memcmp(p + u - 5, "SQSH Un", 7) == 0;
      }
      if (base + 64 >= size) return;
      const size_t next = std::min(base + 64, size - 64);
      fresh_eqs = fresh_us = ~uint64_t{0} << (base + 64 - next);
      base = next;
    }
  }
  // Whether one occurs at or after `at`.
  static bool from(size_t last, size_t at) { return last != npos && last >= at; }

 private:
  void note_field(const char* p, size_t at) {
    if (std::memcmp(p + at, "Sent", 4) == 0) {
      if (first_sent == npos) first_sent = at;
      last_sent = at;
    } else if (std::memcmp(p + at, "Dupe", 4) == 0) {
      if (first_dupe == npos) first_dupe = at;
      last_dupe = at;
    }
  }
};

// Where " (" first occurs in the text (npos: nowhere). Found by its '(', of which a mail line
// has one, not by its blank, of which it has many and each would cost a search.
size_t find_space_paren(std::string_view text) {
  for (size_t i = text.find('(', 1); i != npos; i = text.find('(', i + 1)) {
    if (text[i - 1] == ' ') return i - 1;
  }
  return npos;
}

// The line from `column` on; empty when the line is shorter.
std::string_view from(std::string_view line, size_t column) {
  return column < line.size() ? line.substr(column) : std::string_view();
}

// read_plain_address for an address not met before, or in a text too short to look it up in:
// read afresh and, when `slot` is given, kept there under its spelling's words w0 and w1.
[[gnu::noinline]] bool read_address_afresh(std::string_view text, char stop, Address& address,
                                           bool& point, size_t& size, Tables::AddressSpelling* slot,
                                           uint64_t w0, uint64_t w1) {
  PlainFields in(text);
  uint64_t parts[4];
  bool has_point;
  if (!in.address(parts, has_point) || (!in.at_end() && *in.position() != stop)) return false;
  address = {address_part(parts[0]), address_part(parts[1]), address_part(parts[2]),
             has_point ? address_part(parts[3]) : int16_t{0}};
  point = has_point;
  size = static_cast<size_t>(in.position() - text.data());
  if (slot != nullptr) {
    *slot = {{w0, w1},
             {address.zone, address.net, address.node, address.point},
             static_cast<uint8_t>(size),
             has_point};
  }
  return true;
}

// The address in its usual form ("2:250/10", "2:250/10.1", parts of up to five digits) at the
// start of `text`, ended by the byte `stop` or by the end of the text: how it reads in `address`
// (its point 0 when it has none) and `point`, its size in `size`; false, and nothing set, for
// any other text. An address met before in the same spelling, ended within 16 bytes, is taken
// from the tables' spellings without reading its digits.
[[gnu::always_inline]] inline bool read_plain_address(Tables& tables, std::string_view text,
                                                      char stop, Address& address, bool& point,
                                                      size_t& size) {
  if (text.size() < 16) return read_address_afresh(text, stop, address, point, size, nullptr, 0, 0);
  if (!tables.address_spellings) [[unlikely]] {
    make_zeroed(tables.address_spellings, Tables::kAddressSpellings, "Nodes");
  }
  uint64_t w0 = words::load8(text.data()), w1 = words::load8(text.data() + 8);
  const auto c = static_cast<unsigned char>(stop);
  size_t n;
  if (uint64_t first = words::byte_bits(w0, c)) {
    n = static_cast<size_t>(std::countr_zero(first)) / 8;
    w0 = words::low_bytes(w0, n);
    w1 = 0;
  } else if (uint64_t second = words::byte_bits(w1, c)) {
    n = 8 + static_cast<size_t>(std::countr_zero(second)) / 8;
    w1 = words::low_bytes(w1, n - 8);
  } else {
    return read_address_afresh(text, stop, address, point, size, nullptr, 0, 0);
  }
  static_assert(Tables::kAddressSpellings == 65536);
  Tables::AddressSpelling& slot = tables.address_spellings[spelling_mix(w0, w1) >> 48];
  if (slot.size != n || slot.text[0] != w0 || slot.text[1] != w1) {
    return read_address_afresh(text.substr(0, n), stop, address, point, size, &slot, w0, w1);
  }
  address = {slot.parts[0], slot.parts[1], slot.parts[2], slot.parts[3]};
  point = slot.point;
  size = n;
  return true;
}

// Replaces an owned text of a node entry (out of line: mostly the entry has the text already).
[[gnu::noinline]] void replace_text(std::optional<std::string>& text, std::string_view value,
                                    const char* what) {
  try {
    if (!text) text.emplace();
    text->assign(value);
  } catch (const std::bad_alloc&) {
    throw TableMemoryError{value.size() + 1, what};
  }
}

// Makes an owned text of a node entry `value`. Mostly the entry has it already: the texts are
// short, and compared inline (an empty value may have no data, which the compare never reads).
void set_text(std::optional<std::string>& text, std::string_view value, const char* what) {
  if (text && text->size() == value.size() &&
      port::equal_short(text->data(), value.data(), value.size())) {
    return;
  }
  replace_text(text, value, what);
}

// One interpreted line: its text without line end, its time, and the state it changes.
class LineAction {
 public:
  // `at`: where the marker of the line's kind first occurs in it.
  // `key`: the line's Lookahead::key_of, or 0.
  LineAction(State& state, std::string_view line, time_t t, size_t at, uint64_t key)
      : s_(state), line_(line), t_(t), at_(at), key_(key) {}

  void begin();
  void end();
  void orig();
  void tossing_from();
  void by();
  void packed();
  void resuming();
  void mail_for();
  // A mail line's address and bytes in any form, from its marker on: out of line, as most mail
  // lines have the usual form.
  [[gnu::noinline]] void read_mail(std::string_view rest, uint64_t& bytes);
  void toss();
  // In line: a toss line that also counts sent messages (each area of a scan) calls it.
  [[gnu::always_inline]] inline void sent();
  // The usual counts after a toss line's count ("  Sent=0030)", "  Sent=0000  Dupe=0005)"),
  // counted as sent() and dupe() count them, when nothing before the marker changes what they
  // count; false, and nothing counted, for any other line.
  bool plain_counts_after(size_t after_count);
  void dupe();

 private:
  // The state this line changes.
  InterpState& in() { return s_.interp; }
  LogTotals& tot() { return s_.totals; }
  NodeEntry& cur_node() { return s_.tables.Nodes[in().CurNode]; }
  // The day that counts go to; a count before any line chose a day goes to its own day.
  DayEntry& cur_day() {
    if (in().CurDay == kNoDay) in().CurDay = choose_day();
    return s_.tables.Days[in().CurDay];
  }
  uint32_t choose_day() { return find_day(s_.tables, from(line_, 2), t_); }
  // The area named at column 26; a line that counts toss, sent and duplicate messages looks
  // it up once.
  const CountFields& fields() {
    if (!fields_) fields_.emplace(line_);
    return *fields_;
  }
  uint32_t area_at_column_26() {
    if (!have_area_) {
      area_ = find_area(s_.tables, from(line_, 26), key_);
      have_area_ = true;
    }
    return area_;
  }
  // The count right after the marker found at `at`; `pos` ends past it. In line: a call costs
  // about as much as reading the count.
  [[gnu::always_inline]] uint64_t read_count(size_t at, std::string_view marker, size_t& pos) {
    uint64_t n = 0;
    pos = at + marker.size();
    scan_number(line_, pos, n);
    return n;
  }
  [[gnu::always_inline]] uint64_t read_count(size_t at, std::string_view marker) {
    size_t pos;
    return read_count(at, marker, pos);
  }
  // The hour table's entry for this line, or null when the table is not kept.
  HourEntry* hour() {
    if (!s_.keep_hours) return nullptr;
    int h = two_digits(line_, 9);  // the stamp's hour: a dated line has two digits there
    return t_ != 0 && h >= 0 && h < 24 ? &s_.hours.Hours[h] : &s_.hours.Undated;
  }
  // Opens the toss timing; a line of unknown time leaves it closed.
  void open_toss() {
    in().Tossing = t_ != 0;
    in().TossStart = t_;
  }

  State& s_;
  std::string_view line_;
  time_t t_;
  size_t at_;
  uint64_t key_;
  bool have_area_ = false;
  std::optional<CountFields> fields_;
  uint32_t area_;  // set with have_area_
};

void LineAction::begin() {
  add_sat(tot().Runs, 1);
  if (HourEntry* h = hour()) add_sat(h->Runs, 1);
  in().RunStart = t_;
  in().Tossing = false;
  size_t mem = line_.find("(mem=");
  uint64_t m = 0;
  // Mostly the digits follow at once ("(mem=3954K"): read so, they need no general scan.
  PlainFields plain(mem != npos ? line_.substr(mem + 5) : std::string_view());
  if (mem != npos && (plain.digits<9>(m) || scan_fields<"(mem=%lu)">(line_.substr(mem), &m) == 1)) {
    add_sat(tot().MemReadings, 1);
    add_sat(tot().MemTotal, m);
    tot().MemMax = std::max(tot().MemMax, m);
    tot().MemMin = std::min(tot().MemMin, m);
  }
  in().CurDay = choose_day();
  in().CurNode = static_cast<uint32_t>(in().LocalNode);
}

void LineAction::end() {
  // A line of unknown time closes what it would close and credits nothing.
  if (in().RunStart != 0) {
    if (t_ != 0) add_duration(tot().RunSecs, t_ - in().RunStart);
    in().RunStart = 0;
  }
  if (in().LinkStart != 0) {
    if (t_ != 0) add_duration(tot().LinkSecs, t_ - in().LinkStart);
    in().LinkStart = 0;
  }
}

void LineAction::orig() {
  add_sat(tot().Pkts, 1);
  if (HourEntry* h = hour()) add_sat(h->Pkts, 1);
  open_toss();
  size_t m = at_;
  const std::string_view after = line_.substr(m + 5);  // after "Orig="
  Address address;
  bool point;
  size_t size;
  if (read_plain_address(s_.tables, after, ',', address, point, size)) {
    // What the general reading gives: three parts, or four with the point.
    const int16_t kept = in().LastAddr.point;
    in().LastAddr = address;
    if (!point) in().LastAddr.point = kept;
  } else {
    uint64_t f[4];
    int got = scan_fields<"%u:%u/%u.%u,">(after, f);
    int16_t* parts[4] = {&in().LastAddr.zone, &in().LastAddr.net, &in().LastAddr.node,
                         &in().LastAddr.point};
    for (int i = 0; i < got; ++i) *parts[i] = address_part(f[i]);
  }
  in().CurNode = find_node(s_.tables, in().LastAddr);
  add_sat(cur_node().Pkts, 1);
  in().CurDay = choose_day();
  add_sat(s_.tables.Days[in().CurDay].Pkts, 1);
  size_t type = line_.find("Type=", m);
  if (type == npos) return;
  NodeEntry& node = cur_node();
  set_text(node.LastPktType, line_.substr(type + 5), "LastPktType");
  set_text(node.LastPktProcessor, in().LastProcessor, "LastPktProcessor");
}

void LineAction::tossing_from() {
  open_toss();
  in().CurNode = static_cast<uint32_t>(in().LocalNode);
  in().CurDay = choose_day();
}

void LineAction::by() {
  std::string_view text = line_.substr(at_ + 4);
  size_t n = std::min(text.size(), sizeof in().LastProcessor - 1);
  text.copy(in().LastProcessor, n);
  in().LastProcessor[n] = '\0';
}

void LineAction::packed() {
  // The area found last, checked to be the one of that name still, which costs less than a
  // lookup; else the name with blanks after it to 16 bytes, which find_area takes from whole
  // words.
  uint32_t& area = in().netmail_area;
  if (area >= s_.tables.Areas.size() || s_.tables.Areas[area].AreaName != "NETMAIL") {
    area = find_area(s_.tables, "NETMAIL         ");
  }
  in().CurArea = area;
  uint64_t n = read_count(at_, "Packed=");
  add_sat(s_.tables.Areas[in().CurArea].MsgsOut, n);
  add_sat(cur_day().MsgsOut, n);
}

void LineAction::resuming() {
  sub_floor(tot().Pkts, 1);
  sub_floor(tot().Tosses, 1);
  sub_floor(cur_node().Pkts, 1);
  add_sat(tot().Resumes, 1);
}

// The usual mail line, from its marker on: "ing mail for 2:250/10.1 (4616 bytes)", or with
// ", via 2:250/0" after it. Sets the address the mail is credited to and its bytes, as the
// general reading would; false, and neither set, for any other form.
bool read_plain_mail(Tables& tables, std::string_view rest, Address& address, uint64_t& bytes) {
  if (rest.size() < 13 || rest[12] != ' ') return false;  // after "ing mail for"
  const std::string_view text = rest.substr(13);
  Address to;
  bool point;
  size_t size;
  if (!read_plain_address(tables, text, ' ', to, point, size)) return false;
  PlainFields in(text.substr(size));
  uint64_t count;
  if (!in.literal(" (") || !in.digits<9>(count) || !in.literal(" bytes)")) return false;
  if (!in.at_end()) {
    // Mail routed through another system is credited to the system it goes via.
    if (!in.literal(", via ")) return false;
    const std::string_view via(in.position(), static_cast<size_t>(text.end() - in.position()));
    if (!read_plain_address(tables, via, ' ', to, point, size) || size != via.size()) {
      return false;
    }
  }
  address = to;
  bytes = count;
  return true;
}

void LineAction::mail_for() {
  size_t m = at_;
  std::string_view rest = line_.substr(m);
  uint64_t bytes = 0;
  if (!read_plain_mail(s_.tables, rest, in().LastAddr, bytes)) read_mail(rest, bytes);
  in().CurNode = find_node(s_.tables, in().LastAddr);
  add_sat(cur_node().BytesOut, bytes);
  // The text in front of "ing mail for" names the archiver ("ZIP", "ARJ", ...).
  std::string_view archiver = m > 23 ? line_.substr(23, m - 23) : std::string_view();
  set_text(cur_node().OutArchiver, archiver, "OutArchiver");
}

void LineAction::read_mail(std::string_view rest, uint64_t& bytes) {
  uint64_t f[5] = {};
  int16_t* parts[4] = {&in().LastAddr.zone, &in().LastAddr.net, &in().LastAddr.node,
                       &in().LastAddr.point};
  // The ')' and '.' bytes that decide the pattern: the text from the marker on mostly fits in
  // 64 bytes, where they are found at once; a longer one is searched.
  const bool fits = rest.size() <= 64;
  const port::TwoByteBits found =
      fits ? port::two_byte_bits(rest.data(), rest.size(), ')', '.') : port::TwoByteBits{0, 0};
  auto routed = [&] {
    if (!fits) return contains(rest, "), via");
    for (uint64_t close = found.a; close != 0; close &= close - 1) {
      if (rest.substr(static_cast<size_t>(std::countr_zero(close))).starts_with("), via")) {
        return true;
      }
    }
    return false;
  };
  auto dot_from = [&](size_t at) {
    return fits ? (found.b >> at) != 0 : rest.find('.', at) != npos;
  };
  size_t paren = routed() ? find_space_paren(rest) : npos;
  if (paren != npos) {
    // Mail routed through another system is credited to the system it goes via.
    std::string_view via = rest.substr(paren);
    bool point = dot_from(paren);
    int got = point ? scan_fields<" (%lu bytes), via %u:%u/%u.%u">(via, f)
                    : scan_fields<" (%lu bytes), via %u:%u/%u">(via, f);
    if (got >= 1) bytes = f[0];
    for (int i = 1; i < got; ++i) *parts[i - 1] = address_part(f[i]);
    if (!point) in().LastAddr.point = 0;
  } else {
    bool point = dot_from(0);
    std::string_view after = rest.substr(12);  // after "ing mail for"
    int got = point ? scan_fields<" %u:%u/%u.%u (%lu bytes)">(after, f)
                    : scan_fields<" %u:%u/%u (%lu bytes)">(after, f);
    int nparts = point ? 4 : 3;
    for (int i = 0; i < std::min(got, nparts); ++i) *parts[i] = address_part(f[i]);
    if (got > nparts) bytes = f[nparts];
    if (!point) in().LastAddr.point = 0;
  }
}

void LineAction::toss() {
  size_t m = at_;
  in().CurArea = area_at_column_26();
  size_t after_count;
  uint64_t n = read_count(m, "(Toss=", after_count);
  add_sat(s_.tables.Areas[in().CurArea].MsgsIn, n);
  add_today(s_.tables, in().CurArea, n);
  add_sat(cur_node().MsgsIn, n);
  add_sat(cur_day().MsgsIn, n);
  if (HourEntry* h = hour()) add_sat(h->MsgsIn, n);
  if (in().Tossing) {
    if (t_ != 0) {
      int64_t d = t_ - in().TossStart;
      add_duration(cur_node().TossSecs, d);
      add_duration(cur_day().TossSecs, d);
    }
    in().Tossing = false;
  }
  // A "Sent=" or "Dupe=" from the marker on has its '=' past the count: most toss lines have
  // no '=' there and need no search for them, and most end with the ')' after the count.
  if (after_count + 1 == line_.size() && line_[after_count] == ')') return;
  if (plain_counts_after(after_count)) return;
  if (!holds_byte(line_, after_count, '=')) return;
  const CountFields& f = fields();
  if (CountFields::from(f.last_sent, m) || CountFields::from(f.last_dupe, m)) sent();
}

bool LineAction::plain_counts_after(size_t after_count) {
  PlainFields tail(line_.substr(after_count));
  uint64_t sent = 0, dupes = 0;
  if (!tail.literal("  Sent=") || !tail.digits<9>(sent)) return false;
  const bool dupe = tail.literal("  Dupe=");
  if ((dupe && !tail.digits<9>(dupes)) || !tail.literal(")") || !tail.at_end()) return false;
  if (!quiet_before(line_, at_)) return false;
  // As sent() and then dupe() count them.
  AreaEntry& area = s_.tables.Areas[in().CurArea];
  add_sat(area.MsgsOut, sent);
  add_sat(cur_day().MsgsOut, sent);
  if (dupe) {
    add_sat(area.Dupes, dupes);
    add_sat(cur_node().Dupes, dupes);
    add_sat(cur_day().Dupes, dupes);
  }
  return true;
}

inline void LineAction::sent() {
  size_t m = fields().first_sent;
  if (m == npos) return dupe();  // reached from a toss line without "Sent="
  in().CurArea = area_at_column_26();
  uint64_t n = read_count(m, "Sent=");
  if (fields().sqsh_un) return;
  add_sat(s_.tables.Areas[in().CurArea].MsgsOut, n);
  add_sat(cur_day().MsgsOut, n);
  if (CountFields::from(fields().last_dupe, m)) dupe();
}

void LineAction::dupe() {
  size_t m = fields().first_dupe;
  in().CurArea = area_at_column_26();
  uint64_t n = read_count(m, "Dupe=");
  add_sat(s_.tables.Areas[in().CurArea].Dupes, n);
  add_sat(cur_node().Dupes, n);
  add_sat(cur_day().Dupes, n);
}

// Runs one action of a line in a frame of its own, so that the loop that calls the actions
// saves no registers for the largest one. Returns true: the line was recognised.
template <void (LineAction::*Act)()>
[[gnu::noinline]] bool act(State& state, std::string_view line, time_t t, size_t at, uint64_t key) {
  (LineAction(state, line, t, at, key).*Act)();
  return true;
}

// The kinds that count a single total, or nothing but the line.
bool count_scan(State& state, std::string_view line, time_t t, size_t at, uint64_t key) {
  add_sat(state.totals.Scans, 1);
  return act<&LineAction::tossing_from>(state, line, t, at, key);
}
bool count_toss(State& state, std::string_view, time_t, size_t, uint64_t) {
  add_sat(state.totals.Tosses, 1);
  return true;
}
bool count_pack(State& state, std::string_view, time_t, size_t, uint64_t) {
  add_sat(state.totals.Packs, 1);
  return true;
}
bool count_link(State& state, std::string_view, time_t t, size_t, uint64_t) {
  add_sat(state.totals.LinkRuns, 1);
  state.interp.LinkStart = t;
  return true;
}
bool only_recognised(State&, std::string_view, time_t, size_t, uint64_t) {
  return true;
}
bool unrecognised(State&, std::string_view, time_t, size_t, uint64_t) {
  return false;
}

}  // namespace

const detail::LineActionFn detail::kLineActions[kLineKinds] = {
    unrecognised,                    // kUnrecognised
    act<&LineAction::begin>,         // kBegin
    act<&LineAction::end>,           // kEndDot
    act<&LineAction::end>,           // kEndComma
    act<&LineAction::orig>,          // kOrig
    act<&LineAction::tossing_from>,  // kTossingFrom
    count_scan,                      // kScanning
    act<&LineAction::by>,            // kBy
    count_toss,                      // kTossingMsgs
    count_toss,                      // kTossScanMsgs
    count_pack,                      // kPackingFrom
    count_link,                      // kLinking
    act<&LineAction::packed>,        // kPacked
    act<&LineAction::resuming>,      // kResuming
    act<&LineAction::mail_for>,      // kMailFor
    act<&LineAction::toss>,          // kToss
    act<&LineAction::sent>,          // kSent
    act<&LineAction::dupe>,          // kDupe
    only_recognised,                 // kSqshUn
    only_recognised,                 // kSentKilled
    only_recognised,                 // kCantRead
    only_recognised,                 // kRemapped
    only_recognised,                 // kPacketQueued
};

// Out of line and reached by a jump, so that the other lines need no frame to come back to
// after these calls.
[[gnu::noinline]] bool detail::apply_first_of_day(State& state, std::string_view line, time_t t,
                                                  Recognition r, uint64_t key, int day) {
  InterpState& in = state.interp;
  if (in.LocalNode == -1) {
    in.LastAddr = Address{};
    in.LocalNode = find_node(state.tables, in.LastAddr);
    in.CurNode = static_cast<uint32_t>(in.LocalNode);
  }
  if (day != state.tables.LastMday) roll_day(state.tables, day);
  return kLineActions[r.kind](state, line, t, r.at, key);
}

bool apply_line(State& state, std::string_view line, time_t t, Recognition r) {
  return apply_line_inline(state, line, t, r, 0);
}

}  // namespace logsum
