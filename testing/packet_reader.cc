#include "testing/packet_reader.h"

namespace logsum::testing {

namespace {

constexpr size_t kHeaderSize = 58;
constexpr size_t kFixedWords = 14;  // type, nodes, nets, attribute, cost
constexpr size_t kDateSize = 20;

// A NUL-ended field of at most `max` bytes with its NUL, at `at`; false when the NUL is not
// within them.
bool read_field(std::string_view bytes, size_t& at, size_t max, std::string& out) {
  size_t end = bytes.find('\0', at);
  if (end == std::string_view::npos || end - at + 1 > max) return false;
  out.assign(bytes.substr(at, end - at));
  at = end + 1;
  return true;
}

}  // namespace

uint16_t word_at(std::string_view bytes, size_t offset) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                               static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

bool read_packet(std::string_view bytes, Packet& packet, std::string& error) {
  packet = Packet{};
  if (bytes.size() < kHeaderSize + 2) {
    error = "shorter than a header and the end";
    return false;
  }
  packet.header.assign(bytes.substr(0, kHeaderSize));
  size_t at = kHeaderSize;
  for (;;) {
    if (at + 2 > bytes.size()) {
      error = "no end word at " + std::to_string(at);
      return false;
    }
    uint16_t type = word_at(bytes, at);
    if (type == 0) {
      at += 2;
      break;
    }
    if (type != 2 || at + kFixedWords + kDateSize > bytes.size()) {
      error = "no message of type 2 at " + std::to_string(at);
      return false;
    }
    PackedMessage m;
    m.orig_node = word_at(bytes, at + 2);
    m.dest_node = word_at(bytes, at + 4);
    m.orig_net = word_at(bytes, at + 6);
    m.dest_net = word_at(bytes, at + 8);
    m.attribute = word_at(bytes, at + 10);
    m.cost = word_at(bytes, at + 12);
    at += kFixedWords;
    if (bytes[at + kDateSize - 1] != '\0') {
      error = "the date at " + std::to_string(at) + " does not end in its 20th byte";
      return false;
    }
    m.date.assign(bytes.substr(at, kDateSize));
    m.date.resize(m.date.find('\0'));
    at += kDateSize;
    if (!read_field(bytes, at, 36, m.to) || !read_field(bytes, at, 36, m.from) ||
        !read_field(bytes, at, 72, m.subject)) {
      error = "a name or subject over its length at message " +
              std::to_string(packet.messages.size() + 1);
      return false;
    }
    if (!read_field(bytes, at, bytes.size(), m.text)) {
      error = "a text without its NUL";
      return false;
    }
    packet.messages.push_back(std::move(m));
  }
  if (at != bytes.size()) {
    error = std::to_string(bytes.size() - at) + " bytes after the end";
    return false;
  }
  return true;
}

MessageText split_message_text(const std::string& text) {
  MessageText m;
  std::vector<std::string> lines;  // without their CR
  std::vector<size_t> starts;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\r', at);
    if (end == std::string::npos) end = text.size();
    starts.push_back(at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  size_t first = 0;
  if (!lines.empty() && lines[0].rfind("AREA:", 0) == 0) {
    m.area = lines[0].substr(5);
    first = 1;
  }
  while (first < lines.size() && !lines[first].empty() && lines[first][0] == '\x01') {
    m.kludges.push_back(lines[first].substr(1));
    ++first;
  }
  // The trailer: from the end back over PATH and SEEN-BY to the origin and the tear line.
  size_t last = lines.size();
  while (last > first && lines[last - 1].rfind("\x01PATH: ", 0) == 0) --last;
  while (last > first && lines[last - 1].rfind("SEEN-BY: ", 0) == 0) --last;
  for (size_t i = last; i < lines.size(); ++i) {
    if (lines[i][0] == '\x01') {
      m.path.push_back(lines[i].substr(7));
    } else {
      m.seen_by.push_back(lines[i].substr(9));
    }
  }
  if (last >= first + 2 && lines[last - 1].rfind(" * Origin: ", 0) == 0 &&
      lines[last - 2].rfind("--- ", 0) == 0) {
    m.origin = lines[last - 1];
    m.tear = lines[last - 2];
    last -= 2;
  }
  size_t body_start = first < starts.size() ? starts[first] : text.size();
  size_t body_end = last < starts.size() ? starts[last] : text.size();
  m.body = text.substr(body_start, body_end - body_start);
  return m;
}

std::string body_as_text(const std::string& body) {
  std::string text = body;
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  return text;
}

}  // namespace logsum::testing
