// FidoNet addresses: zone:net/node, and .point for a point under a node. A packet and a packed
// message store each part as an unsigned 16-bit word, so every part is at most 65535. Zone and
// net 0 name no place in the network (a zone's coordinator is zone:zone/0, a net's host
// zone:net/0, so node 0 is a real node); point 0 is the node itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace logsum::fidonet {

constexpr uint32_t kMaxAddressPart = 65535;
constexpr uint32_t kMinZone = 1;
constexpr uint32_t kMinNet = 1;

struct Address {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;

  bool operator==(const Address&) const = default;
};

// Reads "zone:net/node", "zone:net/node.point", either followed by "@domain" (a domain that is
// not empty and holds no blank or control byte; accepted and dropped: a packet has no room for
// it). Parts are decimal digits only, no sign, no blanks anywhere. Returns the address, or
// nothing with `error` set to a phrase that says what is wrong and the limits ("zone 0 is out
// of range: a zone is 1 to 65535"), for the caller to put after the option's name.
std::optional<Address> parse_address(std::string_view text, std::string& error);

// "2:200/108", or "2:200/108.7" for a point: the form MSGID and the origin line carry.
std::string format_address(const Address& a);

// "200/108": the form of SEEN-BY and PATH, which name nodes within a zone.
std::string format_net_node(const Address& a);

}  // namespace logsum::fidonet
