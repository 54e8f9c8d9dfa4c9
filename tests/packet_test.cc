// The packet writer against FTS-0001 and its extensions: the header and packed message field by
// field (bytes worked out from the tables), the kludges of FTS-0009, FTS-4008, FTS-5003 and
// FSC-0047, splitting, and the limits of the fields a tosser reads.
#include "fidonet/packet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "test_util.h"
#include "testing/packet_reader.h"

namespace logsum::fidonet {
namespace {

using logsum::testing::MessageText;
using logsum::testing::Packet;
using logsum::testing::read_packet;
using logsum::testing::split_message_text;
using logsum::testing::word_at;

// 2026-12-08 12:00:00 UTC, a Tuesday.
constexpr time_t kNow = 1796731200;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

Posting echo_posting() {
  Posting p;
  p.from = {2, 200, 108, 0};
  p.packet_to = {2, 200, 108, 0};
  p.area = "STATS";
  p.from_name = "Stats";
  p.to_name = "All";
  p.subject = "Week";
  p.origin = "Node";
  p.charset = "CP437 2";
  p.program = "logsum-export 1.0b";
  p.revision_major = 1;
  p.revision_minor = 0;
  p.now = kNow;
  p.serial = 0x12345678;
  return p;
}

std::string packet_of(const Posting& p, std::string_view text) {
  std::string packet, error;
  EXPECT_TRUE(make_packet(p, text, packet, error)) << error;
  return packet;
}

Packet read(const std::string& bytes) {
  Packet packet;
  std::string error;
  EXPECT_TRUE(read_packet(bytes, packet, error)) << error;
  return packet;
}

class PacketTest : public ::testing::Test {
 protected:
  void SetUp() override { logsum::testing::pin_clock("UTC", ""); }
  void TearDown() override { logsum::testing::pin_clock(); }
};

TEST_F(PacketTest, OneMessagePacketIsTheFieldsOfFts0001ByteForByte) {
  const std::string header = bytes({
      0x6c, 0x00,                                      // origNode 108
      0x6c, 0x00,                                      // destNode 108
      0xea, 0x07,                                      // year 2026
      0x0b, 0x00,                                      // month 11: December
      0x08, 0x00,                                      // day 8
      0x0c, 0x00, 0x00, 0x00, 0x00, 0x00,              // 12:00:00
      0x00, 0x00,                                      // baud
      0x02, 0x00,                                      // packet type 2
      0xc8, 0x00,                                      // origNet 200
      0xc8, 0x00,                                      // destNet 200
      0xfe, 0x01,                                      // product code FE, revision 1
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // no password
      0x02, 0x00, 0x02, 0x00,                          // zones 2 and 2 (QMail's place)
      0x00, 0x00,                                      // auxNet: not from a point
      0x00, 0x01,                                      // capability word, bytes swapped
      0x00, 0x00,                                      // product code high, revision minor
      0x01, 0x00,                                      // capability word: 2+
      0x02, 0x00, 0x02, 0x00,                          // origZone, destZone
      0x00, 0x00, 0x00, 0x00,                          // origPoint, destPoint
      0x00, 0x00, 0x00, 0x00,                          // product data
  });
  ASSERT_EQ(header.size(), kPacketHeaderSize);
  const std::string message_header = bytes({
      0x02, 0x00,  // message type 2
      0x6c, 0x00,  // origNode 108
      0x6c, 0x00,  // destNode 108
      0xc8, 0x00,  // origNet 200
      0xc8, 0x00,  // destNet 200
      0x00, 0x00,  // attribute: none for echomail
      0x00, 0x00,  // cost
  });
  const std::string strings = std::string("08 Dec 26  12:00:00\0", 20) + std::string("All\0", 4) +
                              std::string("Stats\0", 6) + std::string("Week\0", 5);
  const std::string text =
      "AREA:STATS\r"
      "\x01MSGID: 2:200/108 12345678\r"
      "\x01PID: logsum-export 1.0b\r"
      "\x01TZUTC: 0000\r"
      "\001CHRS: CP437 2\r"  // octal: \x01C would be one hex escape
      "Line one\r"
      "\r"
      "Line three\r"
      "--- logsum-export 1.0b\r"
      " * Origin: Node (2:200/108)\r"
      "SEEN-BY: 200/108\r"
      "\x01PATH: 200/108\r";
  const std::string expected =
      header + message_header + strings + text + std::string("\0", 1) + std::string("\0\0", 2);
  EXPECT_EQ(packet_of(echo_posting(), "Line one\n\nLine three\n"), expected);
}

// FSC-0048: a point's packet carries net -1 where a type 2 reader looks, and the net in
// auxNet; the point adds no SEEN-BY or PATH (those name nodes), its boss does.
TEST_F(PacketTest, PointSendsNetMinusOneWithItsNetInAuxNet) {
  Posting p = echo_posting();
  p.from = {2, 200, 108, 7};
  p.packet_to = {2, 200, 108, 0};
  Packet packet = read(packet_of(p, "x\n"));
  const std::string& h = packet.header;
  EXPECT_EQ(word_at(h, 0x14), 0xffff);  // origNet
  EXPECT_EQ(word_at(h, 0x26), 200);     // auxNet
  EXPECT_EQ(word_at(h, 0x00), 108);     // origNode
  EXPECT_EQ(word_at(h, 0x32), 7);       // origPoint
  EXPECT_EQ(word_at(h, 0x34), 0);       // destPoint
  EXPECT_EQ(word_at(h, 0x16), 200);     // destNet
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].orig_net, 200);  // the message names the real net
  MessageText t = split_message_text(packet.messages[0].text);
  EXPECT_EQ(t.kludges[0], "MSGID: 2:200/108.7 12345678");
  EXPECT_EQ(t.origin, " * Origin: Node (2:200/108.7)");
  EXPECT_TRUE(t.seen_by.empty());
  EXPECT_TRUE(t.path.empty());
}

TEST_F(PacketTest, NetmailCarriesIntlAndThePointKludges) {
  struct Case {
    Address from, to;
    std::vector<std::string> kludges;  // before MSGID
  };
  const Case cases[] = {
      {{2, 200, 108, 0}, {1, 2, 3, 0}, {"INTL 1:2/3 2:200/108"}},
      {{2, 200, 108, 0}, {2, 200, 108, 5}, {"INTL 2:200/108 2:200/108", "TOPT 5"}},
      {{2, 200, 108, 9}, {2, 201, 0, 0}, {"INTL 2:201/0 2:200/108", "FMPT 9"}},
      {{3, 10, 20, 30}, {4, 40, 50, 60}, {"INTL 4:40/50 3:10/20", "FMPT 30", "TOPT 60"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kludges[0]);
    Posting p = echo_posting();
    p.area.clear();
    p.from = c.from;
    p.packet_to = {c.from.zone, c.from.net, c.from.node, 0};
    p.netmail_to = c.to;
    Packet packet = read(packet_of(p, "report\n"));
    ASSERT_EQ(packet.messages.size(), 1u);
    const testing::PackedMessage& m = packet.messages[0];
    EXPECT_EQ(m.orig_net, c.from.net);
    EXPECT_EQ(m.orig_node, c.from.node);
    EXPECT_EQ(m.dest_net, c.to.net);
    EXPECT_EQ(m.dest_node, c.to.node);
    EXPECT_EQ(m.attribute, kAttributePrivate);
    MessageText t = split_message_text(m.text);
    EXPECT_EQ(t.area, "");
    ASSERT_GT(t.kludges.size(), c.kludges.size());
    EXPECT_EQ(std::vector<std::string>(t.kludges.begin(), t.kludges.begin() + c.kludges.size()),
              c.kludges);
    EXPECT_EQ(t.kludges[c.kludges.size()].rfind("MSGID: " + format_address(c.from) + " ", 0), 0u);
    EXPECT_EQ(t.body, "report\r");
    EXPECT_TRUE(t.seen_by.empty());
    EXPECT_TRUE(t.path.empty());
  }
}

// FTS-4008: [-]hhmm, never a plus; the dates in the header and the message are local time.
TEST_F(PacketTest, TzutcAndTheDatesFollowTheLocalZone) {
  struct Case {
    const char* tz;  // POSIX form: the offset is west of UTC, so "EST5" is UTC-5
    const char* tzutc;
    const char* date;
    int hour;
  };
  const Case cases[] = {
      {"UTC0", "0000", "08 Dec 26  12:00:00", 12},
      {"CET-1", "0100", "08 Dec 26  13:00:00", 13},
      {"EST5", "-0500", "08 Dec 26  07:00:00", 7},
      {"NST3:30", "-0330", "08 Dec 26  08:30:00", 8},
      {"NPT-5:45", "0545", "08 Dec 26  17:45:00", 17},
      {"LINT-14", "1400", "09 Dec 26  02:00:00", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    logsum::testing::pin_clock(c.tz, "");
    Packet packet = read(packet_of(echo_posting(), "x\n"));
    EXPECT_EQ(word_at(packet.header, 0x0a), c.hour);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].date, c.date);
    MessageText t = split_message_text(packet.messages[0].text);
    EXPECT_EQ(t.kludges[2], std::string("TZUTC: ") + c.tzutc);
  }
}

TEST_F(PacketTest, MessageDateIsTwoDigitFieldsWithTwoBlanksBeforeTheTime) {
  EXPECT_EQ(message_date(kNow), "08 Dec 26  12:00:00");
  EXPECT_EQ(message_date(1798761605), "01 Jan 27  00:00:05");
  EXPECT_EQ(message_date(946684799), "31 Dec 99  23:59:59");
}

TEST_F(PacketTest, TextIsSplitBetweenLinesNeverInsideOne) {
  struct Case {
    const char* name;
    std::string text;
    size_t part_size;
    std::vector<std::string> parts;
  };
  const std::string ten = "123456789\n";  // ten bytes with its line feed
  const Case cases[] = {
      {"fits whole", ten + ten, 20, {ten + ten}},
      {"one byte over", ten + ten + "x\n", 21, {ten + ten, "x\n"}},
      {"cut after the last whole line", ten + ten + ten, 25, {ten + ten, ten}},
      {"a line longer than a part is a part",
       "short\n" + std::string(30, 'x') + "\nend\n",
       10,
       {"short\n", std::string(30, 'x') + "\n", "end\n"}},
      {"long last line without a line feed",
       "a\n" + std::string(12, 'y'),
       10,
       {"a\n", std::string(12, 'y')}},
      {"no line feed at the end", ten + "tail", 12, {ten, "tail"}},
      {"empty lines count", "\n\n\n\n", 2, {"\n\n", "\n\n"}},
      {"empty text is one empty part", "", 10, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string_view> parts = split_text(c.text, c.part_size);
    std::vector<std::string> got(parts.begin(), parts.end());
    EXPECT_EQ(got, c.parts);
    std::string joined;
    for (std::string_view part : parts) joined += part;
    EXPECT_EQ(joined, c.text);
  }
}

// FSC-0047 and FTS-0009: each part is a message of its own, with a MSGID of its own, the
// subject marked with its place, and a SPLIT line in fixed columns; concatenated, the parts'
// bodies are the text.
TEST_F(PacketTest, PartsCarryTheirOwnSerialSubjectAndSplitLine) {
  Posting p = echo_posting();
  p.part_size = kMinPartSize;
  std::string text;
  for (int i = 0; text.size() < 2 * kMinPartSize + 100; ++i) {
    text += "line " + std::to_string(i) + " of the report, padded to be long enough\n";
  }
  Packet packet = read(packet_of(p, text));
  ASSERT_EQ(packet.messages.size(), 3u);
  const char* const serials[] = {"12345678", "12345679", "1234567a"};
  std::string joined;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const testing::PackedMessage& m = packet.messages[i];
    EXPECT_EQ(m.subject, "[" + std::to_string(i + 1) + "/3] Week");
    MessageText t = split_message_text(m.text);
    EXPECT_EQ(t.area, "STATS");
    ASSERT_EQ(t.kludges.size(), 5u);
    EXPECT_EQ(t.kludges[0], std::string("MSGID: 2:200/108 ") + serials[i]);
    // 0x12345678 is 305419896: the parts' common number is its last five digits.
    EXPECT_EQ(t.kludges[4], "SPLIT: 08 Dec 26 12:00:00 @200/108     19896 0" +
                                std::to_string(i + 1) + "/03 +++++++++++");
    EXPECT_LE(t.body.size(), kMinPartSize);
    EXPECT_EQ(t.tear, "--- logsum-export 1.0b");
    EXPECT_EQ(t.seen_by, std::vector<std::string>{"200/108"});
    joined += logsum::testing::body_as_text(t.body);
  }
  EXPECT_EQ(joined, text);
}

TEST_F(PacketTest, PartSubjectIsCutToFitTheMark) {
  struct Case {
    const char* name;
    std::string subject;
    std::string charset;
    std::string first_subject;  // of part 1 of 2
  };
  const std::string long_ascii(kSubjectMax, 's');
  // 64 bytes, then a two-byte UTF-8 letter on the 65th and 66th: "[1/2] " leaves 65.
  const std::string utf8 = std::string(64, 'u') + "\xc3\xa9" + "tail";
  const Case cases[] = {
      {"short stays whole", "Week", "CP437 2", "[1/2] Week"},
      {"long is cut to 71 in all", long_ascii, "CP437 2", "[1/2] " + std::string(65, 's')},
      {"UTF-8 is cut before a letter", utf8, "UTF-8 4", "[1/2] " + std::string(64, 'u')},
      {"8-bit is cut at the byte", utf8, "CP437 2", "[1/2] " + std::string(64, 'u') + "\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Posting p = echo_posting();
    p.subject = c.subject.substr(0, kSubjectMax);
    p.charset = c.charset;
    p.part_size = kMinPartSize;
    std::string text = std::string(kMinPartSize - 1, 'a') + "\n" + "second part\n";
    Packet packet = read(packet_of(p, text));
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_EQ(packet.messages[0].subject, c.first_subject);
    EXPECT_LE(packet.messages[1].subject.size(), kSubjectMax);
  }
}

// The text's line feeds are the packet's CRs; a NUL, which would end the message early and
// make the rest of the text look like a message header, is a blank; a text without a final
// line feed still has its tear line on a line of its own.
TEST_F(PacketTest, TextBytesArePassedUnchangedButLineEndsAndNul) {
  struct Case {
    std::string text;
    std::string body;
  };
  const Case cases[] = {
      {"a\nb\n", "a\rb\r"},
      {std::string("nul\0here\n", 9), "nul here\r"},
      {"no end", "no end\r"},
      {"\x8e\x99\xe1 CP437 \xb0\xdb\n", "\x8e\x99\xe1 CP437 \xb0\xdb\r"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Packet packet = read(packet_of(echo_posting(), c.text));
    ASSERT_EQ(packet.messages.size(), 1u);
    MessageText t = split_message_text(packet.messages[0].text);
    EXPECT_EQ(t.body, c.body);
    EXPECT_EQ(t.tear, "--- logsum-export 1.0b");
  }
}

TEST_F(PacketTest, PasswordFillsItsEightBytes) {
  struct Case {
    std::string password;
    std::string field;
  };
  const Case cases[] = {
      {"", std::string(8, '\0')},
      {"SECRET", std::string("SECRET\0\0", 8)},
      {"EIGHTCHR", "EIGHTCHR"},  // no room for a NUL, and none needed
  };
  for (const Case& c : cases) {
    Posting p = echo_posting();
    p.password = c.password;
    Packet packet = read(packet_of(p, "x\n"));
    EXPECT_EQ(packet.header.substr(0x1a, 8), c.field);
    EXPECT_EQ(word_at(packet.header, 0x22), 2);  // the field after it is untouched
  }
}

TEST_F(PacketTest, FieldChecksRefuseWhatAPackedMessageCannotHold) {
  struct Case {
    const char* name;
    std::string problem;  // "" when the value is good
    const char* said;     // part of the problem
  };
  const Address node{2, 200, 108, 0};
  const Address far_point{65535, 65535, 65535, 65535};
  // " * Origin: " (11) + " (" + address + ")": 23 bytes with 2:200/108, 37 with the longest.
  const Case cases[] = {
      {"name of 35 bytes", check_name(std::string(35, 'n')), ""},
      {"name of 36 bytes", check_name(std::string(36, 'n')), "at most 35 bytes"},
      {"empty name", check_name(""), "empty"},
      {"name with a control byte", check_name("a\x01b"), "control"},
      {"name with DEL", check_name("a\x7f"), "control"},
      {"8-bit name", check_name("J\x94rg"), ""},
      {"subject of 71 bytes", check_subject(std::string(71, 's')), ""},
      {"subject of 72 bytes", check_subject(std::string(72, 's')), "at most 71 bytes"},
      {"empty subject", check_subject(""), ""},
      {"subject with a CR", check_subject("a\rb"), "control"},
      {"password of 8", check_password("12345678"), ""},
      {"password of 9", check_password("123456789"), "at most 8 bytes"},
      {"password with a tab", check_password("a\tb"), "control"},
      {"area tag", check_area_tag("LOGSUM.STATS"), ""},
      {"area tag with a blank", check_area_tag("MY STATS"), "blanks"},
      {"area tag with a control byte", check_area_tag("A\x1b"), "blanks or control"},
      {"empty area tag", check_area_tag(""), "empty"},
      {"charset CP437 2", check_charset("CP437 2"), ""},
      {"charset UTF-8 4", check_charset("UTF-8 4"), ""},
      {"charset of 8", check_charset("IBMPC123 2"), ""},
      {"charset without a level", check_charset("CP437"), "NAME LEVEL"},
      {"charset level 5", check_charset("CP437 5"), "1 to 4"},
      {"charset name of 9", check_charset("ABCDEFGHI 2"), "1 to 8"},
      {"charset two blanks", check_charset("CP437  2"), "NAME LEVEL"},
      {"charset blank first", check_charset(" 2"), "NAME LEVEL"},
      {"origin filling 79", check_origin(std::string(79 - 23, 'o'), node), ""},
      {"origin over 79", check_origin(std::string(79 - 23 + 1, 'o'), node), "at most 56 bytes"},
      {"origin beside the longest address", check_origin(std::string(79 - 37, 'o'), far_point), ""},
      {"origin over beside it", check_origin(std::string(79 - 37 + 1, 'o'), far_point),
       "at most 42 bytes"},
      {"origin with a control byte", check_origin("a\nb", node), "control"},
      {"part size 1000", check_part_size(1000), ""},
      {"part size 999", check_part_size(999), "1000 to 60000"},
      {"part size 60000", check_part_size(60000), ""},
      {"part size 60001", check_part_size(60001), "1000 to 60000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (*c.said == '\0') {
      EXPECT_EQ(c.problem, "");
    } else {
      EXPECT_NE(c.problem.find(c.said), std::string::npos) << c.problem;
    }
  }
}

// The writer itself refuses what the checks refuse, and a text that needs more parts than
// FSC-0047's two digits can number.
TEST_F(PacketTest, MakePacketRefusesBadFieldsAndTooManyParts) {
  struct Case {
    const char* name;
    void (*change)(Posting&);
    const char* said;
  };
  const Case cases[] = {
      {"from name", [](Posting& p) { p.from_name = std::string(36, 'f'); }, "from name"},
      {"to name", [](Posting& p) { p.to_name = ""; }, "to name"},
      {"subject", [](Posting& p) { p.subject = std::string(72, 's'); }, "subject"},
      {"password", [](Posting& p) { p.password = "123456789"; }, "password"},
      {"area", [](Posting& p) { p.area = "A B"; }, "area"},
      {"charset", [](Posting& p) { p.charset = "CP437"; }, "charset"},
      {"origin", [](Posting& p) { p.origin = std::string(80, 'o'); }, "origin"},
      {"part size", [](Posting& p) { p.part_size = 10; }, "part size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Posting p = echo_posting();
    c.change(p);
    std::string packet, error;
    EXPECT_FALSE(make_packet(p, "x\n", packet, error));
    EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
  }
  // 99 lines of a part each fit; 100 do not.
  Posting p = echo_posting();
  p.part_size = kMinPartSize;
  const std::string line = std::string(kMinPartSize - 1, 'l') + "\n";
  std::string text;
  for (size_t i = 0; i < kMaxParts; ++i) text += line;
  std::string packet, error;
  EXPECT_TRUE(make_packet(p, text, packet, error)) << error;
  EXPECT_EQ(read(packet).messages.size(), kMaxParts);
  text += line;
  EXPECT_FALSE(make_packet(p, text, packet, error));
  EXPECT_NE(error.find("100 parts"), std::string::npos) << error;
  EXPECT_NE(error.find("at most 99"), std::string::npos) << error;
}

TEST_F(PacketTest, MsgidSerialIsTheDayAboveRandomBitsWithRoomForTheParts) {
  const uint32_t day = static_cast<uint32_t>(kNow / 86400);  // 20795, from 12:00 UTC on
  struct Case {
    time_t now;
    uint32_t random;
    uint32_t serial;
  };
  const Case cases[] = {
      {kNow, 0, (day % 4096) << 20},
      {kNow, 0x12345, ((day % 4096) << 20) | 0x12345},
      {kNow + 43199, 7, ((day % 4096) << 20) | 7},  // 23:59:59 UTC, the same day
      {kNow + 43200, 7, (((day + 1) % 4096) << 20) | 7},
      // The top random values leave room for the 98 parts after the first.
      {kNow, 0xffffffff, ((day % 4096) << 20) | (0xffffffffu % ((1u << 20) - 98))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.random);
    uint32_t serial = msgid_serial(c.now, c.random);
    EXPECT_EQ(serial, c.serial);
    EXPECT_EQ((serial + kMaxParts - 1) >> 20, serial >> 20);
  }
  // Days 4096 apart share their block, as about eleven years do.
  EXPECT_EQ(msgid_serial(kNow, 1), msgid_serial(kNow + 4096LL * 86400, 1));
  std::set<uint32_t> drawn;
  for (int i = 0; i < 8; ++i) {
    uint32_t r = 0;
    ASSERT_TRUE(random_bits(r));
    drawn.insert(r);
  }
  EXPECT_GT(drawn.size(), 1u);
}

}  // namespace
}  // namespace logsum::fidonet
