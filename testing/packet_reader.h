// Reads a type 2 packet back, the way a tosser takes it apart, for the tests of the packet
// writer and of the command that writes one. Written from FTS-0001's tables on its own, not
// from the writer: a field the writer put in the wrong place shows as a wrong value here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace logsum::testing {

struct PackedMessage {
  uint16_t orig_node = 0, dest_node = 0, orig_net = 0, dest_net = 0;
  uint16_t attribute = 0, cost = 0;
  std::string date, to, from, subject;
  std::string text;  // as packed: lines end in CR; without the NUL that ends it
};

struct Packet {
  std::string header;  // the 58 bytes of the packet header
  std::vector<PackedMessage> messages;
};

// The 16-bit word at `offset` of `bytes`, least significant byte first.
uint16_t word_at(std::string_view bytes, size_t offset);

// Reads `bytes` as a packet. False, with `error` saying where, when it is not one: shorter
// than its header, a message type other than 2 or the zero word that ends the packet, a date
// that is not 20 bytes with the NUL last, a name over 36 bytes or a subject over 72 bytes with
// their NUL, a text without its NUL, or bytes after the end.
bool read_packet(std::string_view bytes, Packet& packet, std::string& error);

// A message text taken apart as a reader shows it: the AREA line, the kludges (^A lines,
// without the ^A and the CR), the body, then the tear line, the origin line and the SEEN-BY
// and PATH lines (each without its CR; PATH without its ^A). The body is every byte between
// the last kludge line and the tear line, CRs and all.
struct MessageText {
  std::string area;  // the tag; empty for netmail
  std::vector<std::string> kludges;
  std::string body;
  std::string tear, origin;
  std::vector<std::string> seen_by, path;
};
MessageText split_message_text(const std::string& text);

// The body with its CRs as line feeds again: the text the packet was made from.
std::string body_as_text(const std::string& body);

}  // namespace logsum::testing
