#include "fidonet/address.h"

namespace logsum::fidonet {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the digits at `at` into `value`, stopping at the first other byte. More digits than a
// 16-bit part can need still count as a number (too large, said as such), however many.
bool read_part(std::string_view text, size_t& at, uint32_t& value, bool& too_large) {
  size_t start = at;
  value = 0;
  too_large = false;
  for (; at < text.size() && is_digit(text[at]); ++at) {
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    if (value > kMaxAddressPart) {
      too_large = true;
      value = kMaxAddressPart + 1;
    }
  }
  return at > start;
}

}  // namespace

std::optional<Address> parse_address(std::string_view text, std::string& error) {
  const std::string shown = "\"" + std::string(text) + "\"";
  const char* names[] = {"zone", "net", "node", "point"};
  const char separators[] = {':', '/', '.'};
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t at = 0;
  int count = 0;
  for (; count < 4; ++count) {
    bool too_large = false;
    if (!read_part(text, at, parts[count], too_large)) {
      error = shown + " is not a FidoNet address (zone:net/node or zone:net/node.point)";
      return std::nullopt;
    }
    if (too_large) {
      size_t from = at;
      while (from > 0 && is_digit(text[from - 1])) --from;
      error = std::string(names[count]) + " " + std::string(text.substr(from, at - from)) +
              " is out of range: a " + names[count] + " is at most 65535";
      return std::nullopt;
    }
    if (count == 3 || at == text.size() || text[at] != separators[count]) {
      ++count;
      break;
    }
    ++at;  // the separator
  }
  // Three parts at least; a fourth only after a dot.
  if (count < 3) {
    error = shown + " is not a FidoNet address (zone:net/node or zone:net/node.point)";
    return std::nullopt;
  }
  if (at < text.size()) {
    std::string_view domain = text.substr(at);
    bool good = domain.size() > 1 && domain[0] == '@';
    for (size_t i = 1; good && i < domain.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(domain[i]);
      good = c > ' ' && c != 0x7f;
    }
    if (!good) {
      error = shown + " is not a FidoNet address (zone:net/node or zone:net/node.point)";
      return std::nullopt;
    }
  }
  if (parts[0] < kMinZone) {
    error = "zone 0 is out of range: a zone is 1 to 65535";
    return std::nullopt;
  }
  if (parts[1] < kMinNet) {
    error = "net 0 is out of range: a net is 1 to 65535";
    return std::nullopt;
  }
  return Address{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                 static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3])};
}

std::string format_address(const Address& a) {
  std::string text = std::to_string(a.zone) + ":" + format_net_node(a);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

std::string format_net_node(const Address& a) {
  return std::to_string(a.net) + "/" + std::to_string(a.node);
}

}  // namespace logsum::fidonet
