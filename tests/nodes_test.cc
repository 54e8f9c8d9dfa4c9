// The two address reports: their layouts, zero guards, kilobyte column and the four orders
// chosen with -n, checked on hand-built tables.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "test_util.h"

namespace logsum {
namespace {

// Runs one report on `state` and returns what it printed.
std::string print_report(State& state, void (*report)(State&)) {
  // The reports sort the node table inside `state`, which is why it is passed by a non-const
  // reference. Callers can look at the table afterwards to see the order the report left.
  return testing::printed(state, [&] { report(state); });
}

// A NodeEntry in brief: texts given as C strings, null for an absent text.
struct Row {
  // Tests fill a Row with designated initializers, which must follow the order of declaration
  // here; moving a field breaks the tables below. Fields left out keep these defaults, so `{}`
  // stands for the entry 0:0/0.0 without traffic or texts.
  int16_t Zone = 0;
  int16_t Net = 0;
  int16_t Node = 0;
  int16_t Point = 0;
  uint64_t Pkts = 0;
  uint64_t TossSecs = 0;
  uint64_t MsgsIn = 0;
  uint64_t Dupes = 0;
  uint64_t BytesOut = 0;
  const char* LastPktProcessor = nullptr;
  const char* LastPktType = nullptr;
  const char* OutArchiver = nullptr;
};

// Keeps an absent text apart from an empty one: null becomes nullopt, while "" becomes an optional
// that holds an empty string.
std::optional<std::string> text(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// Rows go into the table in the order given. Tests on tied entries depend on this, since ties must
// come out in table order.
TableVector<NodeEntry> nodes(std::initializer_list<Row> rows) {
  TableVector<NodeEntry> table;
  for (const Row& r : rows) {
    NodeEntry e;
    e.Zone = r.Zone;
    e.Net = r.Net;
    e.Node = r.Node;
    e.Point = r.Point;
    e.Pkts = r.Pkts;
    e.TossSecs = r.TossSecs;
    e.MsgsIn = r.MsgsIn;
    e.Dupes = r.Dupes;
    e.BytesOut = r.BytesOut;
    e.LastPktProcessor = text(r.LastPktProcessor);
    e.LastPktType = text(r.LastPktType);
    e.OutArchiver = text(r.OutArchiver);
    table.push_back(e);
  }
  return table;
}

// Spells an address the way the reports print it, without padding and with the point shown even
// when it is 0. The same expected lists can therefore be compared with the table and with the
// printed rows.
std::string address_of(const NodeEntry& e) {
  return std::to_string(e.Zone) + ":" + std::to_string(e.Net) + "/" + std::to_string(e.Node) + "." +
         std::to_string(e.Point);
}

std::vector<std::string> table_addresses(const State& state) {
  std::vector<std::string> list;
  for (const NodeEntry& e : state.tables.Nodes) list.push_back(address_of(e));
  return list;
}

// The whitespace-separated field `field` of every row between the two rulers.
std::vector<std::string> printed_fields(const std::string& text, size_t field) {
  // The first ruler closes the headings and the second opens the totals, so a line belongs to a
  // row exactly while one ruler has been seen. Fields count from 0. Blank columns vanish when a
  // row is split at whitespace: without an archiver, the address moves one field to the left.
  std::vector<std::string> fields;
  std::istringstream lines(text);
  std::string line;
  int rulers = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("====", 0) == 0) {
      ++rulers;
      continue;
    }
    if (rulers != 1) continue;
    std::istringstream words(line);
    std::string word;
    // The loop reads field + 1 words and needs no body, as the last word read stays in `word`. A
    // row with fewer words yields its last one, because a failed read at the end of the line
    // leaves `word` as it was.
    for (size_t i = 0; i <= field && words >> word; ++i) {
    }
    fields.push_back(word);
  }
  return fields;
}

// The headings include the first ruler. The same ruler is repeated below as a constant of its own,
// because it is printed again between the rows and the totals.
const char kPlainHead[] =
    "              A D D R E S S   R E P O R T\n\n"
    "        Msgs      % Msgs         Messages-Out\n"
    "Pkts      In   Traf /Sec  Dupes Size KB Arc'er Address\n"
    "==== ======= ====== ==== ====== ======= ====== ===============\n";
const char kPlainRuler[] = "==== ======= ====== ==== ====== ======= ====== ===============\n";

// This layout has no Dupes column and puts the packet texts after the address. The address is
// therefore one field further left here than in the plain layout, which matters to callers of
// printed_fields.
const char kPacketHead[] =
    "              A D D R E S S   R E P O R T\n\n"
    "        Msgs      % Msgs  Messages-Out                       P a c k e t\n"
    "Pkts      In   Traf /Sec Size KB Arc'er Address         Processor/Version/Type\n"
    "==== ======= ====== ==== ======= ====== =============== =======================\n";
const char kPacketRuler[] =
    "==== ======= ====== ==== ======= ====== =============== =======================\n";

class NodesReportTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::pin_clock(); }
};

TEST_F(NodesReportTest, EmptyTablePrintsHeadingsRulersAndZeroTotals) {
  State state;
  // The totals line shows a share of 100.0% even with no messages at all, while the rate falls
  // back to 0.0 because there are no toss seconds to divide by.
  EXPECT_EQ(print_report(state, report_nodes), std::string(kPlainHead) + kPlainRuler +
                                                   "   0       0 100.0%  0.0      0       0\n"
                                                   "\n\n");
  EXPECT_EQ(print_report(state, report_nodes_pkt), std::string(kPacketHead) + kPacketRuler +
                                                       "   0       0 100.0%  0.0       0\n"
                                                       "\n\n");
}

// One row with traffic, one whose archiver and address are too long for their columns, and the
// local 0:0/0.0 entry without any traffic or texts.
State three_rows() {
  State state;
  // Shares are taken from this total and not from the sum of the rows. At 80 the two agree, 60 and
  // 20 messages giving 75.0% and 25.0%.
  state.totals.TotalIn = 80;
  state.tables.Nodes = nodes({
      {.Zone = 1,
       .Net = 234,
       .Node = 5,
       .Pkts = 3,
       .TossSecs = 40,
       .MsgsIn = 60,
       .Dupes = 2,
       .BytesOut = 2048,
       .LastPktProcessor = "Squish 1.11",
       .LastPktType = "2+",
       .OutArchiver = "ZIP"},
      {.Zone = -32768,
       .Net = -32768,
       .Node = -32768,
       .Point = -32768,
       .Pkts = 1,
       .MsgsIn = 20,
       .BytesOut = 51200,
       .LastPktProcessor = "FastEcho/1.46",
       .LastPktType = "2.2",
       .OutArchiver = "ARCMAIL7"},
      {},
  });
  return state;
}

TEST_F(NodesReportTest, PlainLayoutRowsSharesRatesAndTotals) {
  State state = three_rows();
  // The first row's rate is 60 messages / 40 seconds = 1.5. The rate in the totals is worked out
  // from the sums, 80 / 40 = 2.0, not by adding the rates of the rows. Bytes are summed before
  // conversion too: 2048 + 51200 = 53248, which is 52 KB. An archiver or address wider than its
  // column is printed in full and pushes the rest of the row to the right.
  EXPECT_EQ(print_report(state, report_nodes),
            std::string(kPlainHead) +
                "   3      60  75.0%  1.5      2    2.00    ZIP 1:234/5.0      \n"
                "   1      20  25.0%  0.0      0    50.0 ARCMAIL7 -32768:-32768/-32768.-32768\n"
                "   0       0   0.0%  0.0      0    0.00        0:0/0.0        \n" +
                kPlainRuler + "   4      80 100.0%  2.0      2      52\n\n\n");
}

TEST_F(NodesReportTest, PacketLayoutRowsEndWithProcessorAndTypeOrFourBlanks) {
  State state = three_rows();
  // The last row ends in four blanks after the padded address: a separator and one blank for the
  // missing processor, then the same again for the missing type.
  EXPECT_EQ(print_report(state, report_nodes_pkt),
            std::string(kPacketHead) +
                "   3      60  75.0%  1.5    2.00    ZIP 1:234/5.0       Squish 1.11 2+\n"
                "   1      20  25.0%  0.0    50.0 ARCMAIL7 -32768:-32768/-32768.-32768 "
                "FastEcho/1.46 2.2\n"
                "   0       0   0.0%  0.0    0.00        0:0/0.0            \n" +
                kPacketRuler + "   4      80 100.0%  2.0      52\n\n\n");
}

TEST_F(NodesReportTest, NoIncomingTotalGivesZeroSharesAndNoTossTimeGivesZeroRate) {
  State state;  // TotalIn stays 0
  // Seven messages with no total and no toss time would mean two divisions by zero. Both columns
  // must show 0.0 instead, while the share in the totals line stays at 100.0%.
  state.tables.Nodes =
      nodes({{.Zone = 1, .Net = 2, .Node = 3, .Pkts = 2, .MsgsIn = 7, .Dupes = 1}});
  EXPECT_EQ(print_report(state, report_nodes),
            std::string(kPlainHead) +
                "   2       7   0.0%  0.0      1    0.00        1:2/3.0        \n" + kPlainRuler +
                "   2       7 100.0%  0.0      1       0\n\n\n");
  EXPECT_EQ(print_report(state, report_nodes_pkt),
            std::string(kPacketHead) +
                "   2       7   0.0%  0.0    0.00        1:2/3.0            \n" + kPacketRuler +
                "   2       7 100.0%  0.0       0\n\n\n");
}

TEST_F(NodesReportTest, KilobytesShowTwoOneOrNoDecimalsBySize) {
  struct Case {
    uint64_t bytes;
    const char* row;     // plain-layout row
    const char* totals;  // plain-layout totals line
  };
  // The number of decimals depends on the byte count before rounding. 10239 bytes are 9.999 KB and
  // print as 10.00, with the two decimals of sizes below 10 KB; one byte more prints as 10.0. In
  // the same way 102399 gives 100.0 and 102400 gives 100. The totals line has no decimals but
  // still rounds, so 10239 bytes count as 10 there, not 9. The last case needs more than 32 bits
  // and is wider than its column.
  const Case cases[] = {
      {0, "   0       0   0.0%  0.0      0    0.00        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0       0\n"},
      {10239, "   0       0   0.0%  0.0      0   10.00        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0      10\n"},
      {10240, "   0       0   0.0%  0.0      0    10.0        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0      10\n"},
      {102399, "   0       0   0.0%  0.0      0   100.0        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0     100\n"},
      {102400, "   0       0   0.0%  0.0      0     100        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0     100\n"},
      {1048576000, "   0       0   0.0%  0.0      0 1024000        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0 1024000\n"},
      {10485760000, "   0       0   0.0%  0.0      0 10240000        1:2/3.0        \n",
       "   0       0 100.0%  0.0      0 10240000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    State state;
    state.tables.Nodes = nodes({{.Zone = 1, .Net = 2, .Node = 3, .BytesOut = c.bytes}});
    EXPECT_EQ(print_report(state, report_nodes),
              std::string(kPlainHead) + c.row + kPlainRuler + c.totals + "\n\n");
  }
}

TEST_F(NodesReportTest, KilobytesInPacketLayoutUseTheSameBoundaries) {
  State state;
  // The falling message counts keep the rows in this order under the default sort, and with a
  // total of 10 they give round shares from 40% down to 10%.
  state.tables.Nodes = nodes({
      {.Zone = 1, .Net = 1, .Node = 1, .MsgsIn = 4, .BytesOut = 10239},
      {.Zone = 1, .Net = 1, .Node = 2, .MsgsIn = 3, .BytesOut = 10240},
      {.Zone = 1, .Net = 1, .Node = 3, .MsgsIn = 2, .BytesOut = 102399},
      {.Zone = 1, .Net = 1, .Node = 4, .MsgsIn = 1, .BytesOut = 102400},
  });
  state.totals.TotalIn = 10;
  // The total of 220 comes from the summed bytes: 225278 / 1024 = 219.998, rounded to the nearest
  // whole kilobyte.
  EXPECT_EQ(print_report(state, report_nodes_pkt),
            std::string(kPacketHead) +
                "   0       4  40.0%  0.0   10.00        1:1/1.0            \n"
                "   0       3  30.0%  0.0    10.0        1:1/2.0            \n"
                "   0       2  20.0%  0.0   100.0        1:1/3.0            \n"
                "   0       1  10.0%  0.0     100        1:1/4.0            \n" +
                kPacketRuler + "   0      10 100.0%  0.0     220\n\n\n");
}

TEST_F(NodesReportTest, CountersAbove32BitsPrintInFull) {
  State state;
  state.totals.TotalIn = 8589934592;  // 2^33
  // Each counter is at or just above 2^32, so one cut to 32 bits would print as 0 or 1. The share
  // is 2^32 / 2^33 = 50.0%, and the rate is 2^32 / 2^32 = 1.0.
  state.tables.Nodes = nodes({{.Zone = 1,
                               .Net = 2,
                               .Node = 3,
                               .Pkts = 4294967296,
                               .TossSecs = 4294967296,
                               .MsgsIn = 4294967296,
                               .Dupes = 4294967297}});
  EXPECT_EQ(print_report(state, report_nodes),
            std::string(kPlainHead) +
                "4294967296 4294967296  50.0%  1.0 4294967297    0.00        1:2/3.0        \n" +
                kPlainRuler + "4294967296 4294967296 100.0%  1.0 4294967297       0\n\n\n");
}

// Entries that only the keys of the messages order set apart, in a table order that differs
// from the result; 1:1/5.0 and 1:1/1.0 tie on every key.
TableVector<NodeEntry> messages_entries() {
  // The keys are messages, then packets, then bytes, each descending. 1:1/3.0 comes before 1:1/4.0
  // because its two packets outweigh the other's 1024 bytes. The count of 2^32 for 1:1/6.0 has to
  // be compared at full width: cut to 32 bits it would be 0, and the entry would fall from first
  // place to last.
  return nodes({
      {.Zone = 1, .Net = 1, .Node = 5, .Pkts = 1, .MsgsIn = 5},
      {.Zone = 1, .Net = 1, .Node = 1, .Pkts = 1, .MsgsIn = 5},
      {.Zone = 1, .Net = 1, .Node = 2, .MsgsIn = 9},
      {.Zone = 1, .Net = 1, .Node = 3, .Pkts = 2, .MsgsIn = 5},
      {.Zone = 1, .Net = 1, .Node = 4, .Pkts = 1, .MsgsIn = 5, .BytesOut = 1024},
      {.Zone = 1, .Net = 1, .Node = 6, .MsgsIn = 4294967296},
  });
}
const std::vector<std::string> kMessagesOrder = {"1:1/6.0", "1:1/2.0", "1:1/3.0",
                                                 "1:1/4.0", "1:1/5.0", "1:1/1.0"};

TableVector<NodeEntry> address_entries() {
  // Zone, net, node and point are compared in turn as signed numbers, ascending. Net 10 therefore
  // follows net 9, which a comparison of texts would reverse, and zone -1 comes before zone 0,
  // whereas read as unsigned it would be 65535 and come last.
  return nodes({
      {.Zone = 2, .Net = 1, .Node = 1},
      {.Zone = 1, .Net = 10, .Node = 5},
      {.Zone = 1, .Net = 9, .Node = 5, .Point = 1},
      {.Zone = 1, .Net = 9, .Node = 5},
      {},
      {.Zone = -1, .Net = 3, .Node = 3},
      {.Zone = 1, .Net = -5, .Node = 1},
      {.Zone = 1, .Net = 9, .Node = -2},
  });
}
const std::vector<std::string> kAddressOrder = {"-1:3/3.0", "0:0/0.0", "1:-5/1.0", "1:9/-2.0",
                                                "1:9/5.0",  "1:9/5.1", "1:10/5.0", "2:1/1.0"};

// Rates: 1:1/4.0 3.0; 1:1/9.0 2.05; 2.0 for 1:1/3.0 (more messages), 1:1/6.0 (more bytes),
// 1:1/5.0 (more packets), then 1:1/1.0 and 1:1/8.0 tied on every key; 0.0 for the rest.
TableVector<NodeEntry> rate_entries() {
  // An entry without toss seconds has rate 0.0 however many messages it has, so 1:1/2.0 with 9
  // messages comes after 1:1/4.0, which has 3 messages in one second. Among the zero rates the
  // message count still decides, which puts 1:1/2.0 before 1:1/7.0.
  return nodes({
      {.Zone = 1, .Net = 1, .Node = 1, .Pkts = 1, .TossSecs = 5, .MsgsIn = 10},
      {.Zone = 1, .Net = 1, .Node = 2, .MsgsIn = 9},
      {.Zone = 1, .Net = 1, .Node = 3, .TossSecs = 10, .MsgsIn = 20},
      {.Zone = 1, .Net = 1, .Node = 4, .TossSecs = 1, .MsgsIn = 3},
      {.Zone = 1, .Net = 1, .Node = 5, .Pkts = 2, .TossSecs = 5, .MsgsIn = 10},
      {.Zone = 1, .Net = 1, .Node = 6, .Pkts = 2, .TossSecs = 5, .MsgsIn = 10, .BytesOut = 100},
      {.Zone = 1, .Net = 1, .Node = 7},
      {.Zone = 1, .Net = 1, .Node = 8, .Pkts = 1, .TossSecs = 5, .MsgsIn = 10},
      {.Zone = 1, .Net = 1, .Node = 9, .TossSecs = 20, .MsgsIn = 41},
  });
}
const std::vector<std::string> kRateOrder = {"1:1/4.0", "1:1/9.0", "1:1/3.0", "1:1/6.0", "1:1/5.0",
                                             "1:1/1.0", "1:1/8.0", "1:1/2.0", "1:1/7.0"};

// Processor descending, then type descending, then address ascending; texts compared with
// A-Z folded to a-z and other bytes unsigned; a missing text counts as empty.
TableVector<NodeEntry> packet_entries() {
  // The literal for 1:1/9.0 is split because the c of "cho" is a hex digit and would otherwise be
  // taken into the \xE9 escape. Nodes 1 and 2 differ in nothing but the case of the processor
  // name, so they tie on the texts and the address decides.
  return nodes({
      {.Zone = 1, .Net = 1, .Node = 7},
      {},
      {.Zone = 1, .Net = 1, .Node = 11, .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 6, .LastPktProcessor = "_Tosser", .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 10, .LastPktProcessor = "FastEcho"},
      {.Zone = 1, .Net = 1, .Node = 5, .LastPktProcessor = "FastEcho", .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 4, .LastPktProcessor = "Squish", .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 2, .LastPktProcessor = "squish 1.11", .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 1, .LastPktProcessor = "Squish 1.11", .LastPktType = "2+"},
      {.Zone = 1, .Net = 1, .Node = 3, .LastPktProcessor = "Squish 1.11", .LastPktType = "2.2"},
      {.Zone = 1,
       .Net = 1,
       .Node = 9,
       .LastPktProcessor = "\xE9"
                           "cho",
       .LastPktType = "2+"},
  });
}
// Byte 0xE9 comes first because it counts as 233; as a signed char it would be negative. The
// underscore (0x5F) sorts below letters folded to lower case, which puts _Tosser after FastEcho;
// folding to upper case would lift it above Squish. Type 2.2 precedes 2+ because '.' is the higher
// byte and the order is descending.
const std::vector<std::string> kPacketOrder = {"1:1/9.0",  "1:1/3.0", "1:1/1.0",  "1:1/2.0",
                                               "1:1/4.0",  "1:1/5.0", "1:1/10.0", "1:1/6.0",
                                               "1:1/11.0", "0:0/0.0", "1:1/7.0"};

TEST_F(NodesReportTest, NodeSortLetterChoosesTheOrderOfBothLayouts) {
  struct Case {
    int16_t sort;
    TableVector<NodeEntry> (*entries)();
    const std::vector<std::string>* order;
  };
  // The letter counts in either case. Anything other than a, s or p, including 0 and unknown
  // letters, falls back to the messages order.
  const Case cases[] = {
      {'M', messages_entries, &kMessagesOrder}, {'m', messages_entries, &kMessagesOrder},
      {'x', messages_entries, &kMessagesOrder}, {0, messages_entries, &kMessagesOrder},
      {'d', messages_entries, &kMessagesOrder}, {'a', address_entries, &kAddressOrder},
      {'A', address_entries, &kAddressOrder},   {'s', rate_entries, &kRateOrder},
      {'S', rate_entries, &kRateOrder},         {'p', packet_entries, &kPacketOrder},
      {'P', packet_entries, &kPacketOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "NodeSort " << c.sort);
    State plain;
    plain.options.NodeSort = c.sort;
    plain.tables.Nodes = c.entries();
    std::string text = print_report(plain, report_nodes);
    EXPECT_EQ(printed_fields(text, 6), *c.order);  // no archivers: the address is the 7th field
    EXPECT_EQ(table_addresses(plain), *c.order) << "the table keeps the report's order";

    // The packet layout gets a fresh table in the original order. The first report has already
    // sorted its own, so reusing it would not show that this report sorts too.
    State packet;
    packet.options.NodeSort = c.sort;
    packet.tables.Nodes = c.entries();
    text = print_report(packet, report_nodes_pkt);
    EXPECT_EQ(printed_fields(text, 5), *c.order);
    EXPECT_EQ(table_addresses(packet), *c.order) << "the table keeps the report's order";
  }
}

TEST_F(NodesReportTest, PacketOrderPrintsMissingTextsAsBlanksAfterTheOthers) {
  State state;
  state.options.NodeSort = 'p';
  state.tables.Nodes = packet_entries();
  // A missing text prints as one blank with its separator kept, so 1:1/10.0 ends in two blanks
  // after FastEcho, and 1:1/11.0 has three blanks between the padded address and its type.
  EXPECT_EQ(print_report(state, report_nodes_pkt),
            std::string(kPacketHead) +
                "   0       0   0.0%  0.0    0.00        1:1/9.0         \xE9"
                "cho 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/3.0         Squish 1.11 2.2\n"
                "   0       0   0.0%  0.0    0.00        1:1/1.0         Squish 1.11 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/2.0         squish 1.11 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/4.0         Squish 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/5.0         FastEcho 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/10.0        FastEcho  \n"
                "   0       0   0.0%  0.0    0.00        1:1/6.0         _Tosser 2+\n"
                "   0       0   0.0%  0.0    0.00        1:1/11.0          2+\n"
                "   0       0   0.0%  0.0    0.00        0:0/0.0            \n"
                "   0       0   0.0%  0.0    0.00        1:1/7.0            \n" +
                kPacketRuler + "   0       0 100.0%  0.0       0\n\n\n");
}

TEST_F(NodesReportTest, RateOrderComparesUnroundedRates) {
  // 2.04 and 2.0 both print as 2.0, but 2.04 is the higher rate although it has fewer messages.
  State state;
  state.options.NodeSort = 's';
  // The rates are 60 / 30 = 2.0 and 51 / 25 = 2.04. If the printed values were compared they would
  // tie, and the larger message count would wrongly put 1:1/1.0 first.
  state.tables.Nodes = nodes({
      {.Zone = 1, .Net = 1, .Node = 1, .TossSecs = 30, .MsgsIn = 60},
      {.Zone = 1, .Net = 1, .Node = 2, .TossSecs = 25, .MsgsIn = 51},
  });
  state.totals.TotalIn = 111;
  EXPECT_EQ(print_report(state, report_nodes),
            std::string(kPlainHead) +
                "   0      51  45.9%  2.0      0    0.00        1:1/2.0        \n"
                "   0      60  54.1%  2.0      0    0.00        1:1/1.0        \n" +
                kPlainRuler + "   0     111 100.0%  2.0      0       0\n\n\n");
}

TEST_F(NodesReportTest, SecondReportKeepsTheSortedTableAndPrintsTheSame) {
  State state;
  // NodeSort keeps its default here, which gives the messages order. The second report sorts a
  // table that is already sorted, and the tied entries 1:1/5.0 and 1:1/1.0 must not change places.
  state.tables.Nodes = messages_entries();
  std::string first = print_report(state, report_nodes);
  std::string second = print_report(state, report_nodes);
  EXPECT_EQ(first, second);
  EXPECT_EQ(table_addresses(state), kMessagesOrder);
}

TEST_F(NodesReportTest, EntriesTheOrderCannotTellApartKeepTheirTableOrder) {
  // Forty addresses in a scrambled table order; all but two have no traffic at all, so the
  // messages and rate orders see them as equal.
  TableVector<NodeEntry> table;
  for (int i = 0; i < 40; ++i) {
    NodeEntry e;
    e.Zone = 1;
    e.Net = 1;
    // 7 and 40 have no common factor, so the node numbers run through 0 to 39 once each, starting
    // 0, 7, 14, 21, 28, 35, 2. Forty rows matter as well: an unstable sort may happen to keep ties
    // in order on a very short table.
    e.Node = static_cast<int16_t>(i * 7 % 40);
    if (e.Node == 5) e.MsgsIn = 3;
    if (e.Node == 11) e.MsgsIn = 2;
    table.push_back(e);
  }
  std::vector<std::string> expected = {"1:1/5.0", "1:1/11.0"};
  // The entries without messages are expected in table order, behind the two that have some. No
  // entry has toss seconds, so the rates are all 0.0 and the rate order falls back on the message
  // count; one list therefore serves both sort letters.
  for (const NodeEntry& e : table) {
    if (e.MsgsIn == 0) expected.push_back(address_of(e));
  }
  for (int16_t sort : {'M', 's'}) {
    SCOPED_TRACE(::testing::Message() << "NodeSort " << static_cast<char>(sort));
    State state;
    state.options.NodeSort = sort;
    state.tables.Nodes = table;
    EXPECT_EQ(printed_fields(print_report(state, report_nodes), 6), expected);
    EXPECT_EQ(table_addresses(state), expected);
    // Puts the scrambled order back, since the report above left the table sorted and the packet
    // report would otherwise have nothing to rearrange.
    state.tables.Nodes = table;
    EXPECT_EQ(printed_fields(print_report(state, report_nodes_pkt), 5), expected);
  }
}

TEST_F(NodesReportTest, TotalsStopAtTheLargestCounterInsteadOfWrapping) {
  State state;
  // Adding the second row's 1 to UINT64_MAX would wrap the totals to 0; they must stay at
  // 18446744073709551615. TotalIn is left at 0, which is why both rows show a share of 0.0%.
  state.tables.Nodes =
      nodes({{.Zone = 1, .Net = 1, .Node = 1, .Pkts = UINT64_MAX, .MsgsIn = UINT64_MAX},
             {.Zone = 1, .Net = 1, .Node = 2, .Pkts = 1, .MsgsIn = 1}});
  EXPECT_EQ(print_report(state, report_nodes),
            std::string(kPlainHead) +
                "18446744073709551615 18446744073709551615   0.0%  0.0      0    0.00        "
                "1:1/1.0        \n"
                "   1       1   0.0%  0.0      0    0.00        1:1/2.0        \n" +
                kPlainRuler +
                "18446744073709551615 18446744073709551615 100.0%  0.0      0       0\n\n\n");
}

}  // namespace
}  // namespace logsum
