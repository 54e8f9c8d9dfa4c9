// A type 2+ packet (FTS-0001, with the capability word of FSC-0048) that posts one text as one
// message, or as several parts of one, into an echomail area or as netmail. Any tosser can
// import it: the node's own, from its inbound directory, or a link's.
//
// The packet, field by field (words are 16 bits, least significant byte first):
//
//   packet header, 58 bytes          packed message, once per part
//    0 origNode    2 destNode         0 type 2          2 origNode     4 destNode
//    4 year        6 month (0-11)     6 origNet         8 destNet     10 attribute
//    8 day        10 hour            12 cost           14 date and time, 20 bytes:
//   12 minute     14 second                               "DD Mon YY  HH:MM:SS" and NUL
//   16 baud       18 type 2          34 to user name, NUL ended, 36 bytes at most
//   20 origNet, 0xffff from a point     from user name, NUL ended, 36 bytes at most
//   22 destNet                          subject, NUL ended, 72 bytes at most
//   24 product code (low), revision     text, NUL ended, lines ending in CR
//   26 password, 8 bytes, NUL padded
//   34 origZone   36 destZone        after the last message: a zero word
//   38 auxNet: origNet from a point
//   40 capability word, bytes swapped
//   42 product code (high), revision (minor)
//   44 capability word (1: type 2+)
//   46 origZone   48 destZone   50 origPoint   52 destPoint   54 product data, 4 bytes
//
// The message text of each part:
//
//   AREA:TAG                          echomail only, the first line
//   ^AINTL, ^AFMPT, ^ATOPT            netmail only (FMPT and TOPT where a point is involved)
//   ^AMSGID: address serial           FTS-0009; one serial per part
//   ^APID, ^ATZUTC, ^ACHRS            program, UTC offset (FTS-4008), character set (FTS-5003)
//   ^ASPLIT: ...                      FSC-0047, when the text is in several parts
//   the part's lines
//   --- program                       tear line
//    * Origin: text (address)
//   SEEN-BY: net/node, ^APATH: net/node   echomail from a node (a point adds neither)
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fidonet/address.h"

namespace logsum::fidonet {

// Field sizes of FTS-0001.
constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kMessageHeaderSize = 14;  // the fixed words before the date
constexpr size_t kDateTimeSize = 20;       // 19 characters and a NUL
constexpr size_t kPasswordMax = 8;         // NUL padded; no NUL needed when all 8 are used
constexpr size_t kNameMax = 35;            // 36 bytes with the NUL
constexpr size_t kSubjectMax = 71;         // 72 bytes with the NUL
constexpr uint16_t kPacketType = 2;
constexpr uint16_t kMessageType = 2;
// FSC-0048: bit 0 says the sender makes type 2+ packets.
constexpr uint16_t kCapabilityWord = 0x0001;
// From a point, origNet holds this and auxNet the net.
constexpr uint16_t kPointNet = 0xffff;
// The FTSC's code for a program that has none of its own.
constexpr uint8_t kProductCodeNone = 0xfe;
constexpr uint16_t kAttributePrivate = 0x0001;
// A line that readers show whole, the origin line among them (FTS-0004).
constexpr size_t kLineMax = 79;
// FTS-5003: an identifier of at most 8 characters and a level.
constexpr size_t kCharsetNameMax = 8;
// FSC-0047 numbers the parts with two digits.
constexpr size_t kMaxParts = 99;
// The part size a user may ask for: room for a few lines of a report, and below the 64 KiB
// that older tossers and readers hold of one message.
constexpr size_t kMinPartSize = 1000;
constexpr size_t kMaxPartSize = 60000;
constexpr size_t kDefaultPartSize = 15000;

// What to post, and where. The caller checks the texts with the check_ functions below first;
// make_packet() checks them again and refuses what they refuse.
struct Posting {
  Address from;           // the posting node: origin line, MSGID, SEEN-BY, PATH
  Address packet_to;      // the packet's destination
  std::string password;   // packet password; empty: none
  std::string area;       // echomail area tag; empty: netmail
  Address netmail_to;     // netmail only: the addressee's node
  std::string from_name;  // the message's sender
  std::string to_name;    // the message's addressee
  std::string subject;    // parts get "[n/m] " in front, cut to fit kSubjectMax
  std::string origin;     // the origin line's text
  std::string charset;    // the CHRS value, "CP437 2"
  std::string program;    // the tear line and PID: "name version"
  uint8_t revision_major = 0, revision_minor = 0;  // the program's, in the packet header
  time_t now = 0;       // the packet's and the messages' date, in local time
  uint32_t serial = 0;  // MSGID serial of the first part; the next parts count up
  size_t part_size = kDefaultPartSize;
};

// Checks of the user's texts. Each returns "" when the text may be used, otherwise a phrase
// that says what is wrong and the limit, for the caller to put after the option's name.
std::string check_name(std::string_view name);          // 1 to 35 bytes, no control bytes
std::string check_subject(std::string_view subject);    // at most 71 bytes, no control bytes
std::string check_password(std::string_view password);  // at most 8 bytes, no control bytes
std::string check_area_tag(std::string_view tag);       // not empty, no blanks, no controls
std::string check_charset(std::string_view charset);    // "NAME LEVEL", NAME <= 8, level 1-4
std::string check_part_size(size_t part_size);          // kMinPartSize to kMaxPartSize
// The origin line " * Origin: TEXT (ADDRESS)" within kLineMax columns, no control bytes.
std::string check_origin(std::string_view text, const Address& from);

// The text cut into parts of at most `part_size` bytes each, between lines: a part ends after
// a line feed or with the text. A line longer than `part_size` is a part of its own (a line is
// never cut). An empty text is one empty part. The parts are views into `text`, which,
// concatenated, are the text.
std::vector<std::string_view> split_text(std::string_view text, size_t part_size);

// The date of a packed message: "07 Dec 26  12:00:00" (two blanks before the time), local time.
std::string message_date(time_t t);

// A MSGID serial for the first part of a new posting: the days since 1970 (UTC) in the top 12
// bits, `random` in the other 20, with room left for kMaxParts parts to count up without
// carrying into the day.
uint32_t msgid_serial(time_t now, uint32_t random);
// 32 random bits from the system (getrandom); false when it has none to give.
bool random_bits(uint32_t& out);

// The packet that posts `text` (lines ending in LF, written as CR; a NUL byte, which would end
// the message, is written as a blank) as one message, or as several parts of at most
// posting.part_size bytes of the text. Returns false with `error` set when a field fails its
// check or the text needs more than kMaxParts parts.
bool make_packet(const Posting& posting, std::string_view text, std::string& packet,
                 std::string& error);

}  // namespace logsum::fidonet
