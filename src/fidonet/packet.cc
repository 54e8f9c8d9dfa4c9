#include "fidonet/packet.h"

#include <sys/random.h>

#include <cstdio>

namespace logsum::fidonet {

namespace {

const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The serial's low bits are random; the parts of one posting count up from there. Leaving
// room below the top keeps the parts' serials within the day's block of serials.
constexpr uint32_t kSerialDayShift = 20;
constexpr uint32_t kSerialRoom = (1u << kSerialDayShift) - (kMaxParts - 1);
constexpr uint32_t kSerialDays = 1u << (32 - kSerialDayShift);

bool has_control(std::string_view text) {
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string bytes(size_t n) {
  return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

// The local time of `t`; a time the C library cannot convert (far beyond any real clock)
// becomes 1 January 1970, 00:00, so that the fields still hold a date.
struct tm local_time(time_t t) {
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) {
    tm = {};
    tm.tm_year = 70;
    tm.tm_mday = 1;
  }
  return tm;
}

void put_word(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void put_byte(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
}

// A control line: ^A, the text, CR.
void put_kludge(std::string& out, std::string_view text) {
  out += '\x01';
  out.append(text);
  out += '\r';
}

void put_field(std::string& out, std::string_view text) {
  out.append(text);
  out += '\0';
}

// FTS-4008: [-]hhmm, no sign when east of UTC or on it.
std::string utc_offset(const struct tm& tm) {
  long minutes = tm.tm_gmtoff / 60;
  bool west = minutes < 0;
  if (west) minutes = -minutes;
  char text[48];
  std::snprintf(text, sizeof text, "%s%02ld%02ld", west ? "-" : "", minutes / 60, minutes % 60);
  return text;
}

// FSC-0047's date, "30 Mar 90 11:12:34": one blank before the time, unlike the message's.
std::string split_date(const struct tm& tm) {
  char text[96];
  std::snprintf(text, sizeof text, "%02d %s %02d %02d:%02d:%02d", tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool is_utf8_charset(std::string_view charset) {
  std::string_view name = charset.substr(0, charset.find(' '));
  if (name.size() != 5) return false;
  const char want[] = "UTF-8";
  for (size_t i = 0; i < 5; ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != want[i]) return false;
  }
  return true;
}

// The subject of part `number` of `count`: marked "[n/m] " when there are several, the
// subject cut to make room. In UTF-8 the cut goes back to the start of a character.
std::string part_subject(const Posting& p, size_t number, size_t count) {
  if (count == 1) return p.subject;
  std::string mark = "[" + std::to_string(number) + "/" + std::to_string(count) + "] ";
  size_t room = kSubjectMax - mark.size();
  size_t cut = p.subject.size();
  if (cut > room) {
    cut = room;
    if (is_utf8_charset(p.charset)) {
      while (cut > 0 && (static_cast<unsigned char>(p.subject[cut]) & 0xc0) == 0x80) --cut;
    }
  }
  return mark + p.subject.substr(0, cut);
}

void put_packet_header(std::string& out, const Posting& p, const struct tm& tm) {
  const Address& from = p.from;
  const Address& to = p.packet_to;
  put_word(out, from.node);
  put_word(out, to.node);
  put_word(out, static_cast<uint32_t>(tm.tm_year + 1900));
  put_word(out, static_cast<uint32_t>(tm.tm_mon));
  put_word(out, static_cast<uint32_t>(tm.tm_mday));
  put_word(out, static_cast<uint32_t>(tm.tm_hour));
  put_word(out, static_cast<uint32_t>(tm.tm_min));
  put_word(out, static_cast<uint32_t>(tm.tm_sec));
  put_word(out, 0);  // baud: not used
  put_word(out, kPacketType);
  // A program that reads only net/node must not take a point's packet for its boss's.
  put_word(out, from.point != 0 ? kPointNet : from.net);
  put_word(out, to.net);
  put_byte(out, kProductCodeNone);
  put_byte(out, p.revision_major);
  std::string password = p.password;
  password.resize(kPasswordMax, '\0');
  out += password;
  put_word(out, from.zone);  // the zones where QMail keeps them, as FSC-0048 fills them too
  put_word(out, to.zone);
  put_word(out, from.point != 0 ? from.net : 0);  // auxNet
  put_byte(out, kCapabilityWord >> 8);            // the validation copy, bytes swapped
  put_byte(out, kCapabilityWord & 0xff);
  put_byte(out, 0);  // product code, high byte
  put_byte(out, p.revision_minor);
  put_word(out, kCapabilityWord);
  put_word(out, from.zone);
  put_word(out, to.zone);
  put_word(out, from.point);
  put_word(out, to.point);
  out.append(4, '\0');  // product data
}

void put_message(std::string& out, const Posting& p, const struct tm& tm, std::string_view part,
                 size_t number, size_t count) {
  const bool netmail = p.area.empty();
  const Address& to = netmail ? p.netmail_to : p.packet_to;
  put_word(out, kMessageType);
  put_word(out, p.from.node);
  put_word(out, to.node);
  put_word(out, p.from.net);
  put_word(out, to.net);
  put_word(out, netmail ? kAttributePrivate : 0);
  put_word(out, 0);  // cost
  std::string date = message_date(p.now);
  date.resize(kDateTimeSize - 1, '\0');  // 19 characters and the NUL, always
  put_field(out, date);
  put_field(out, p.to_name);
  put_field(out, p.from_name);
  put_field(out, part_subject(p, number, count));

  if (!netmail) out += "AREA:" + p.area + "\r";
  if (netmail) {
    put_kludge(out, "INTL " + std::to_string(to.zone) + ":" + format_net_node(to) + " " +
                        std::to_string(p.from.zone) + ":" + format_net_node(p.from));
    if (p.from.point != 0) put_kludge(out, "FMPT " + std::to_string(p.from.point));
    if (to.point != 0) put_kludge(out, "TOPT " + std::to_string(to.point));
  }
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", static_cast<unsigned>(p.serial + number - 1));
  put_kludge(out, "MSGID: " + format_address(p.from) + " " + serial);
  put_kludge(out, "PID: " + p.program);
  put_kludge(out, "TZUTC: " + utc_offset(tm));
  put_kludge(out, "CHRS: " + p.charset);
  if (count > 1) {
    // The number that ties the parts together is the first part's serial, in its 5 columns.
    char split[160];
    std::snprintf(split, sizeof split, "SPLIT: %-18s @%-11.11s %-5u %02zu/%02zu +++++++++++",
                  split_date(tm).c_str(), format_net_node(p.from).c_str(), p.serial % 100000u,
                  number, count);
    put_kludge(out, split);
  }

  size_t start = out.size();
  out.append(part);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\n') out[i] = '\r';
    if (out[i] == '\0') out[i] = ' ';
  }
  if (!part.empty() && out.back() != '\r') out += '\r';

  out += "--- " + p.program + "\r";
  out += " * Origin: " + p.origin + " (" + format_address(p.from) + ")\r";
  if (!netmail && p.from.point == 0) {
    out += "SEEN-BY: " + format_net_node(p.from) + "\r";
    put_kludge(out, "PATH: " + format_net_node(p.from));
  }
  out += '\0';
}

}  // namespace

std::string check_name(std::string_view name) {
  if (name.empty()) return "a name may not be empty";
  if (name.size() > kNameMax) {
    return bytes(name.size()) + " is too long: a name in a packed message is at most " +
           bytes(kNameMax);
  }
  if (has_control(name)) return "a name may not hold control bytes";
  return {};
}

std::string check_subject(std::string_view subject) {
  if (subject.size() > kSubjectMax) {
    return bytes(subject.size()) + " is too long: a subject in a packed message is at most " +
           bytes(kSubjectMax);
  }
  if (has_control(subject)) return "a subject may not hold control bytes";
  return {};
}

std::string check_password(std::string_view password) {
  if (password.size() > kPasswordMax) {
    return bytes(password.size()) + " is too long: a packet password is at most " +
           bytes(kPasswordMax);
  }
  if (has_control(password)) return "a packet password may not hold control bytes";
  return {};
}

std::string check_area_tag(std::string_view tag) {
  if (tag.empty()) return "an area tag may not be empty";
  for (char ch : tag) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c == 0x7f) return "an area tag may not hold blanks or control bytes";
  }
  return {};
}

std::string check_charset(std::string_view charset) {
  const char* form =
      "a character set is NAME LEVEL: a name of 1 to 8 characters, a blank and a "
      "level from 1 to 4 (CP437 2, LATIN-1 2, UTF-8 4)";
  size_t blank = charset.find(' ');
  if (blank == std::string_view::npos || blank == 0 || blank > kCharsetNameMax ||
      charset.size() != blank + 2 || charset[blank + 1] < '1' || charset[blank + 1] > '4') {
    return form;
  }
  for (char ch : charset.substr(0, blank)) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c >= 0x7f) return form;
  }
  return {};
}

std::string check_part_size(size_t part_size) {
  if (part_size < kMinPartSize || part_size > kMaxPartSize) {
    return "a part is " + std::to_string(kMinPartSize) + " to " + std::to_string(kMaxPartSize) +
           " bytes";
  }
  return {};
}

std::string check_origin(std::string_view text, const Address& from) {
  if (has_control(text)) return "an origin line may not hold control bytes";
  const size_t fixed = std::string_view(" * Origin: ").size() + 3 + format_address(from).size();
  if (fixed + text.size() > kLineMax) {
    return bytes(text.size()) + " is too long: with the address " + format_address(from) +
           " the origin line's text is at most " + bytes(kLineMax - fixed) +
           " (the line stays within " + std::to_string(kLineMax) + " columns)";
  }
  return {};
}

std::vector<std::string_view> split_text(std::string_view text, size_t part_size) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  if (part_size == 0) part_size = 1;
  for (;;) {
    if (text.size() - start <= part_size) {
      parts.push_back(text.substr(start));
      break;
    }
    size_t cut = text.rfind('\n', start + part_size - 1);
    if (cut == std::string_view::npos || cut < start) {
      // The first line alone is longer than a part: it is the part.
      cut = text.find('\n', start);
      if (cut == std::string_view::npos) {
        parts.push_back(text.substr(start));
        break;
      }
    }
    parts.push_back(text.substr(start, cut + 1 - start));
    start = cut + 1;
    if (start == text.size()) break;
  }
  return parts;
}

std::string message_date(time_t t) {
  struct tm tm = local_time(t);
  char text[96];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// A serial has to differ from every other the node sent in the years a duplicate check
// remembers (FTS-0009 asks for three). The time alone would not do: with SOURCE_DATE_EPOCH
// every run has the same "now", and two runs can share a second. Random bits alone would make
// two postings' serials equal by chance on any two days. So the day is in the top bits, which
// repeat only after 4096 days (11 years), and random bits below it: postings of different
// days never share a serial, and two of the same day do with odds of about one in 10^6.
uint32_t msgid_serial(time_t now, uint32_t random) {
  long long day = static_cast<long long>(now) / 86400;
  uint32_t block = static_cast<uint32_t>(((day % kSerialDays) + kSerialDays) % kSerialDays);
  return (block << kSerialDayShift) | (random % kSerialRoom);
}

bool random_bits(uint32_t& out) {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) return false;
  out = value;
  return true;
}

bool make_packet(const Posting& p, std::string_view text, std::string& packet, std::string& error) {
  struct Check {
    const char* field;
    std::string problem;
  };
  const Check checks[] = {
      {"from name", check_name(p.from_name)},
      {"to name", check_name(p.to_name)},
      {"subject", check_subject(p.subject)},
      {"password", check_password(p.password)},
      {"area", p.area.empty() ? std::string() : check_area_tag(p.area)},
      {"charset", check_charset(p.charset)},
      {"origin", check_origin(p.origin, p.from)},
      {"part size", check_part_size(p.part_size)},
  };
  for (const Check& c : checks) {
    if (!c.problem.empty()) {
      error = std::string(c.field) + ": " + c.problem;
      return false;
    }
  }
  std::vector<std::string_view> parts = split_text(text, p.part_size);
  if (parts.size() > kMaxParts) {
    error = "the text needs " + std::to_string(parts.size()) + " parts of at most " +
            bytes(p.part_size) + "; a message is split into at most " + std::to_string(kMaxParts) +
            " parts";
    return false;
  }
  const struct tm tm = local_time(p.now);
  packet.clear();
  packet.reserve(kPacketHeaderSize + text.size() + parts.size() * 512 + 2);
  put_packet_header(packet, p, tm);
  for (size_t i = 0; i < parts.size(); ++i)
    put_message(packet, p, tm, parts[i], i + 1, parts.size());
  put_word(packet, 0);
  return true;
}

}  // namespace logsum::fidonet
