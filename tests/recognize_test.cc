// Recognition of tosser lines: the first marker in the fixed order decides, wherever it stands.
#include "interpret/recognize.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "testing/recognize_in_order.h"
#include "testing/scoped_tier.h"

namespace logsum {
namespace {

// recognize_padded on `line` followed by text that would complete markers across its end, then
// the padding.
Recognition padded(std::string_view line) {
  std::string buf(line);
  buf += "in, Squish (Toss= Sent= SQSH Un";
  buf.resize(buf.size() + kLinePadding, 'x');
  return recognize_padded(std::string_view(buf.data(), line.size()));
}

struct KindCase {
  std::string line;
  LineKind kind;
};

TEST(RecognizeTest, FirstMarkerInTestOrderDecides) {
  const std::vector<KindCase> cases = {
      {"", kUnrecognised},
      {"+ 20 Jan 10:00:00 SQSH", kUnrecognised},
      {"Begin, Squish", kBegin},
      {"xBegin, Squish/2 End. End, Orig= (Toss=", kBegin},
      {"Begin, Squis", kUnrecognised},
      {"egin, Squish", kUnrecognised},
      {"begin, squish", kUnrecognised},
      {"End. ", kEndDot},
      {"x End.", kUnrecognised},
      {"End.  Toss=78 (2/s), sent=0 (0/s)", kEndDot},
      {"End, Orig=1:1/1", kEndComma},
      {"End.End, ", kEndComma},
      {"End,End. ", kEndDot},
      {"Orig=", kOrig},
      {"Orig Orig:", kUnrecognised},
      {"Orig=1:2/3.0 by FMail Tossing from", kOrig},
      {"Tossing from x by y", kTossingFrom},
      {"Scanning messages Tossing msgs by", kScanning},
      {"Scanning message", kUnrecognised},
      {"x by y Tossing msgs", kBy},
      {" by ", kBy},
      {" by", kUnrecognised},
      {"by ", kUnrecognised},
      {" by by ", kBy},
      {"Tossing msgs from .", kTossingMsgs},
      {"Tossing msgs Tossing/scanning msgs", kTossingMsgs},
      {"Tossing/scanning msgs from .", kTossScanMsgs},
      {"Tossing/scanning msgs Packing from", kTossScanMsgs},
      {"Packing from X Packed=3", kPackingFrom},
      {"Packing mail for 1:2/3", kMailFor},
      {"Linking messages", kLinking},
      {"Linking mess Packed=1", kLinking},
      {"Linking mes", kUnrecognised},
      {"  Packed=0", kPacked},
      {"Packed=1 Resuming toss", kPacked},
      {"Resuming tossing mail for 1:2/3", kResuming},
      {"Resuming tos", kUnrecognised},
      {"ZIPing mail for 1:2/3 (Toss=1)", kMailFor},
      {"ing mail fo", kUnrecognised},
      {"   AREA (Toss=1 Sent=2 Dupe=3)", kToss},
      {"   AREA Toss=1", kUnrecognised},
      {"   AREA Dupe=3 Sent=2", kSent},
      {"   AREA Dupe=3", kDupe},
      {"SQSH UnZIP Dupe=3", kDupe},
      {"SQSH UnZIP Sent=3", kSent},
      {"SQSH UnZIP", kSqshUn},
      {"SQSH un", kUnrecognised},
      {"SQSHUn", kUnrecognised},
      {"Sent/killed #1 (dest=1:1829/648)", kSentKilled},
      {"Sent/killed Sent=1", kSent},
      {"Sent/kille", kUnrecognised},
      {"Can't read echotoss.log", kCantRead},
      {"Can't read echotos", kUnrecognised},
      {"FOO remapped to BAR", kRemapped},
      {"remapped to BAR", kUnrecognised},
      {"FOO remapped to", kUnrecognised},
      {"Netmail packet queued", kPacketQueued},
      {"packet queue", kUnrecognised},
      {"Packet queued", kUnrecognised},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    EXPECT_EQ(recognize(c.line), c.kind);
    EXPECT_EQ(testing::recognize_in_order(c.line), c.kind);
  }
}

TEST(RecognizeTest, EveryMarkerIsFoundAtStartAndEndButNoPartOfOneIs) {
  for (int kind = 1; kind < kLineKinds; ++kind) {
    const std::string marker(kMarkers[kind]);
    SCOPED_TRACE(marker);
    // A marker filling the line, at its start, at its end.
    for (const std::string& line : {marker, marker + "~~~", "~~~" + marker}) {
      LineKind expected = static_cast<LineKind>(kind);
      EXPECT_EQ(recognize(line), expected);
      EXPECT_EQ(testing::recognize_in_order(line), expected);
    }
    // Every piece of a marker shorter than the marker itself matches no marker.
    for (size_t from = 0; from < marker.size(); ++from) {
      for (size_t len = 1; from + len <= marker.size() && len < marker.size(); ++len) {
        std::string line = "~" + marker.substr(from, len) + "~";
        EXPECT_EQ(recognize(line), kUnrecognised) << line;
        EXPECT_EQ(testing::recognize_in_order(line), kUnrecognised) << line;
      }
    }
  }
}

TEST(RecognizeTest, MarkerAtAnyColumnOfAStampedLineIsFound) {
  // Each marker written over a tosser line of every length up to 80, at every column where it
  // fits (so also at the very end); wherever it lands, the first marker in test order decides,
  // at every processor tier.
  const std::string base = "+ 20 Jan 10:00:00 SQSH " + std::string(60, '.');
  for (port::Tier tier : testing::supported_tiers()) {
    SCOPED_TRACE(testing::tier_name(tier));
    testing::ScopedTier scoped(tier);
    for (int kind = 1; kind < kLineKinds; ++kind) {
      const std::string marker(kMarkers[kind]);
      for (size_t length = marker.size(); length <= base.size(); ++length) {
        for (size_t column = 0; column + marker.size() <= length; ++column) {
          std::string line = base.substr(0, length);
          line.replace(column, marker.size(), marker);
          LineKind expected = testing::recognize_in_order(line);
          ASSERT_LE(expected, kind) << line;
          ASSERT_EQ(recognize(line), expected) << line;
          Recognition r = recognize_at(line);
          ASSERT_EQ(r.kind, expected) << line;
          if (expected == kind) {
            ASSERT_EQ(r.at, line.find(marker)) << line;
          }
          Recognition p = padded(line);
          ASSERT_EQ(p.kind, r.kind) << line;
          ASSERT_EQ(p.at, r.at) << line;
        }
      }
    }
  }
}

TEST(RecognizeTest, BlankLedMarkerRightAfterAWellFormedStampIsFound) {
  const std::vector<KindCase> cases = {
      {"+ 20 Jan 10:00:00 by FMail 1.02", kBy},
      {"+ 20 Jan 10:00:00 remapped to BAR", kRemapped},
      {"+ 20 Jan 10:00:00  by FMail 1.02", kBy},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(testing::recognize_in_order(c.line), c.kind);
    EXPECT_EQ(recognize(c.line), c.kind);
  }
}

TEST(RecognizeTest, PositionIsTheFirstOccurrenceOfTheDecidingMarker) {
  struct AtCase {
    std::string line;
    LineKind kind;
    size_t at;
  };
  const std::vector<AtCase> cases = {
      {"a by b by c", kBy, 1},
      {"x (Toss=1 (Toss=2", kToss, 2},
      {"Dupe=1 Sent=2 Sent=3", kSent, 7},
      {"Sent=2 (Toss=1", kToss, 7},
      {"Packed=1 Packing from Packing from", kPackingFrom, 9},
      {"ing mail for Tossing from", kTossingFrom, 13},
      {"Orig=Orig=", kOrig, 0},
      {"xxEnd. End. End, ", kEndDot, 2},
      {"End, End, End. ", kEndDot, 10},
      {"zzzzBegin, Squish", kBegin, 4},
      {"\xff\xfe Orig=", kOrig, 3},
      {"nothing here", kUnrecognised, 0},
      {"", kUnrecognised, 0},
  };
  for (const AtCase& c : cases) {
    SCOPED_TRACE(c.line);
    Recognition r = recognize_at(c.line);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.at, c.at);
  }
}

// A random line: whole markers, pieces of them, their bytes with one bit changed, blanks and
// random bytes, up to 250 bytes.
std::string random_line(std::mt19937& rng) {
  std::string line;
  const size_t length = rng() % 251;
  while (line.size() < length) {
    const std::string_view marker = kMarkers[1 + rng() % (kLineKinds - 1)];
    switch (rng() % 5) {
      case 0:
        line += marker;
        break;
      case 1: {
        size_t from = rng() % marker.size();
        line += marker.substr(from, 1 + rng() % (marker.size() - from));
        break;
      }
      case 2: {
        std::string changed(marker);
        changed[rng() % changed.size()] ^= static_cast<char>(1u << (rng() % 8));
        line += changed;
        break;
      }
      case 3:
        line += std::string(1 + rng() % 3, ' ');
        break;
      default:
        line += static_cast<char>(rng());
    }
  }
  line.resize(length);
  return line;
}

// Random lines one after the other in one text of some 100,000 bytes, as a block of the log
// holds them, and kLinePadding bytes after it.
struct RandomBlock {
  struct Line {
    size_t offset, length, end;  // end: the length of its line end
  };
  std::string text;
  size_t size = 0;  // of the text without its padding
  std::vector<Line> lines;
};

RandomBlock random_block(std::mt19937& rng) {
  RandomBlock block;
  while (block.text.size() < 100000) {
    std::string line = random_line(rng);
    // No line end: a piece cut at the reader's longest, whose text runs on into the next.
    const std::string_view ends[] = {"\r\n", "\n", "\n", ""};
    const std::string_view end = ends[rng() % 4];
    block.lines.push_back({block.text.size(), line.size(), end.size()});
    block.text += line;
    block.text += end;
  }
  block.size = block.text.size();
  block.text.append(kLinePadding, 'U');
  return block;
}

TEST(RecognizeTest, BlockOfRandomLinesIsRecognisedAsEachLineAloneAtEveryTier) {
  // Lines one after the other in one text, as a block of the log holds them: the positions
  // found over the whole text give each line the kind and place the ordered search gives it,
  // and so does recognize_padded on the line alone. Lines are asked for in order, some passed
  // over, as a block's lines that are not tosser lines are, and some with their line end, as
  // the line source asks for them; markers begun in one line and ended in the next are in
  // neither.
  std::mt19937 rng(11);
  std::mt19937 pass_over(5);
  auto positions = std::make_unique<MarkerPositions>();
  for (int round = 0; round < 20; ++round) {
    const RandomBlock block = random_block(rng);
    for (port::Tier tier : testing::supported_tiers()) {
      SCOPED_TRACE(testing::tier_name(tier));
      testing::ScopedTier scoped(tier);
      positions->find(block.text.data(), block.size);
      for (const auto& [offset, length, end] : block.lines) {
        std::string_view line(block.text.data() + offset, length);
        const LineKind expected = testing::recognize_in_order(line);
        const size_t at = expected == kUnrecognised ? 0 : line.find(kMarkers[expected]);
        const unsigned ask = pass_over() % 3;
        if (ask != 0) {
          Recognition r =
              positions->recognize(ask == 1 ? line : std::string_view(line.data(), length + end));
          ASSERT_EQ(r.kind, expected) << ::testing::PrintToString(std::string(line));
          ASSERT_EQ(r.at, at) << ::testing::PrintToString(std::string(line));
        }
        Recognition alone = recognize_padded(line);
        ASSERT_EQ(alone.kind, expected) << ::testing::PrintToString(std::string(line));
        ASSERT_EQ(alone.at, at) << ::testing::PrintToString(std::string(line));
      }
    }
  }
}

// A line of a block as recognize_each sees it, with what it was given for it.
struct BlockLine {
  size_t offset = 0, size = 0;
  bool wanted = true;
  LineKind kind = kUnrecognised;
  size_t at = 0;
  int takes = 0;  // calls of take

  // As before a walk: a kind and place no walk gives.
  void forget() {
    kind = static_cast<LineKind>(kLineKinds);
    at = 99;
    takes = 0;
  }
};

// recognize_each over all of `lines` at once.
void recognize_block(const MarkerPositions& positions, std::vector<BlockLine>& lines) {
  positions.recognize_each(
      lines.data(), lines.data() + lines.size(), [](const BlockLine& l) { return l.wanted; },
      [](const BlockLine& l) {
        return MarkerPositions::Span{l.offset, l.size};
      },
      [](BlockLine& l, LineKind kind, size_t at) {
        l.kind = kind;
        l.at = at;
        ++l.takes;
      });
}

TEST(RecognizeTest, BlockWalkGivesEachWantedLineItsOwnMarkerWhereverTheLinesLie) {
  // The pieces of a block one after the other, as the line source hands them to recognize_each:
  // some with their line end, some cut with none, some not wanted (not tosser lines) though
  // they hold markers; a marker begun in one piece and ended in the next is in neither. A
  // leading piece of every length up to 70 moves them all over every place in the words of 64,
  // so that each piece begins and ends at, before and after a word edge, and the text ends at
  // one too.
  struct PieceCase {
    std::string text;
    bool wanted;
    LineKind kind;  // of a wanted piece
    size_t at;
  };
  const std::string dots(100, '.');
  const std::vector<PieceCase> cases = {
      {"", true, kUnrecognised, 0},
      {"Sent=", true, kSent, 0},
      {" by ", true, kBy, 0},           // its fingerprint, "by ", at the last place one fits
      {"by ", true, kUnrecognised, 0},  // " by " begun in the piece before
      {dots.substr(0, 40) + "Dupe=1 Sent=2" + dots.substr(0, 20) + " by ", true, kBy, 73},
      {"Begin, Squish (Toss=1)\n", false, kUnrecognised, 0},
      {dots.substr(0, 30) + "(Toss=1) Sen", true, kToss, 30},
      {"t=5 packet queued\r\n", true, kPacketQueued, 4},  // "Sent=" in neither piece
      {"* 01 Jan 04:10:46 SQS", true, kUnrecognised, 0},
      {"H UnARJing E:\\FIDO\\IN\\F3B5FDF6.MO5\n", true, kUnrecognised, 0},
      {"Tossing from" + dots + "End, \n", true, kEndComma, 112},
      {"x by y\n", false, kUnrecognised, 0},
      {"ing mail for 1:2/3\n", true, kMailFor, 0},
      {dots.substr(0, 23) + "End. ", true, kEndDot, 23},  // ends the text
      {"", true, kUnrecognised, 0},                       // where the text ends
  };
  auto positions = std::make_unique<MarkerPositions>();
  for (size_t lead = 0; lead <= 70; ++lead) {
    SCOPED_TRACE("after " + std::to_string(lead));
    std::string text;
    for (size_t k = 0; k < lead; ++k) text += "Begin, Squish (Toss= "[k % 21];
    std::vector<BlockLine> lines = {{0, lead, false}};
    for (const PieceCase& c : cases) {
      lines.push_back({text.size(), c.text.size(), c.wanted});
      text += c.text;
    }
    const size_t n = text.size();
    // The padding would complete the last piece's "End. " as "End. Sent=", were it read.
    text += "Sent=" + std::string(kLinePadding, ' ');
    for (port::Tier tier : testing::supported_tiers()) {
      SCOPED_TRACE(testing::tier_name(tier));
      testing::ScopedTier scoped(tier);
      positions->find(text.data(), n);
      for (BlockLine& l : lines) l.forget();
      recognize_block(*positions, lines);
      EXPECT_EQ(lines[0].takes, 0);
      for (size_t k = 0; k < cases.size(); ++k) {
        const PieceCase& c = cases[k];
        const BlockLine& l = lines[k + 1];
        SCOPED_TRACE(::testing::PrintToString(c.text));
        if (!c.wanted) {
          EXPECT_EQ(l.takes, 0);
          continue;
        }
        EXPECT_GE(l.takes, 1);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.at, c.at);
      }
    }
  }
}

TEST(RecognizeTest, BlockWalkOverRandomLinesGivesWhatTheOrderedSearchGives) {
  // Random lines, of any length up to 250, one after the other, some not wanted, some with
  // their line end, some cut with none: each wanted line gets the kind and place the ordered
  // search gives it alone.
  std::mt19937 rng(23);
  auto positions = std::make_unique<MarkerPositions>();
  for (int round = 0; round < 20; ++round) {
    const RandomBlock block = random_block(rng);
    const std::string& text = block.text;
    std::vector<BlockLine> lines;
    for (const auto& [offset, length, end] : block.lines) {
      const bool wanted = rng() % 8 != 0;
      // Asked for with its line end, if any, as the line source asks.
      lines.push_back({offset, length + (rng() % 2 ? end : 0), wanted});
    }
    for (port::Tier tier : testing::supported_tiers()) {
      SCOPED_TRACE(testing::tier_name(tier));
      testing::ScopedTier scoped(tier);
      positions->find(text.data(), block.size);
      for (BlockLine& l : lines) l.forget();
      recognize_block(*positions, lines);
      for (const BlockLine& l : lines) {
        const std::string_view line(text.data() + l.offset, l.size);
        SCOPED_TRACE(::testing::PrintToString(std::string(line)));
        if (!l.wanted) {
          ASSERT_EQ(l.takes, 0);
          continue;
        }
        const LineKind expected = testing::recognize_in_order(line);
        ASSERT_EQ(l.kind, expected);
        ASSERT_EQ(l.at, expected == kUnrecognised ? 0 : line.find(kMarkers[expected]));
      }
    }
  }
}

TEST(RecognizeTest, MarkerBegunInThePieceBeforeIsNotFoundInTheLine) {
  // Pieces cut at the reader's longest follow each other with no line end between them: a
  // marker whose first bytes end the piece before, the fingerprint's offset or fewer of them,
  // is in neither piece.
  struct SplitCase {
    std::string before, line;
    LineKind kind;
    size_t at;
  };
  const std::vector<SplitCase> cases = {
      {"xx Tos", "sing from here", kUnrecognised, 0},
      {"Tos", "sing msgs (Toss=1", kToss, 10},
      {"SQS", "H Un", kUnrecognised, 0},
      {"SQSH ", "Un", kUnrecognised, 0},
      {"a ", "by b", kUnrecognised, 0},
      {"a ", "by b by c", kBy, 4},
      {"ing", " mail for 1:2/3", kUnrecognised, 0},
      {"Sent", "=5", kUnrecognised, 0},
      {"x", "Tossing from", kTossingFrom, 0},
  };
  auto positions = std::make_unique<MarkerPositions>();
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.before + "|" + c.line);
    std::string text = c.before + c.line;
    text.append(kLinePadding, 'x');
    const std::string_view line(text.data() + c.before.size(), c.line.size());
    for (port::Tier tier : testing::supported_tiers()) {
      SCOPED_TRACE(testing::tier_name(tier));
      testing::ScopedTier scoped(tier);
      positions->find(text.data(), c.before.size() + c.line.size());
      Recognition r = positions->recognize(line);
      EXPECT_EQ(r.kind, c.kind);
      EXPECT_EQ(r.at, c.at);
      EXPECT_EQ(recognize_padded(line).kind, c.kind);
    }
  }
}

TEST(RecognizeTest, LineEndingAtAWordEdgeOrTheTextsEndKeepsTheMarkerItEndsWith) {
  // The positions of a line lie in one or more words of 64; a line is placed so that it begins
  // and ends just before, at and just after word edges, last in the text or followed by another
  // line, and the bytes after it (the next line or the padding) would complete a marker that it
  // only begins. Lines shorter than the longest marker are here as well.
  struct EndCase {
    std::string line;
    LineKind kind;
    size_t at;
  };
  const std::string stamp = ": 01 Jan 04:10:55 SQSH    WEATHER  ";  // 35 bytes
  const std::vector<EndCase> cases = {
      {stamp + "(Toss=", kToss, 35},
      {stamp + "(Toss", kUnrecognised, 0},
      {stamp + "Sent/killed", kSentKilled, 35},
      {stamp + "(Toss=1 Sent/kille", kToss, 35},
      {stamp + "Orig=", kOrig, 35},
      {stamp + "x by", kUnrecognised, 0},
      {stamp + "End. ", kEndDot, 35},
      {stamp + "Tossing/scanning msgs", kTossScanMsgs, 35},
      {"Tossing/scanning msgs", kTossScanMsgs, 0},  // as long as the longest marker
      {"Tossing/scanning msg", kUnrecognised, 0},
      {"Sent=", kSent, 0},
      {"Sent", kUnrecognised, 0},
      {"SQSH Un Dupe=", kDupe, 8},
  };
  // What follows a line: the rest of markers it may end with, then a marker of its own.
  const std::string after = "=ed msgsUn, Squish (Toss=1";
  auto positions = std::make_unique<MarkerPositions>();
  for (const EndCase& c : cases) {
    for (size_t end : {127, 128, 129, 191, 192, 193}) {
      for (bool last : {true, false}) {
        SCOPED_TRACE(c.line + " ending at " + std::to_string(end) + (last ? ", last" : ""));
        // Before the line, a line of markers ending at its line feed.
        std::string text(end - c.line.size() - 1, 'x');
        for (size_t k = 0; k < text.size(); ++k) text[k] = "Begin, Squish (Toss= "[k % 21];
        text += '\n' + c.line;
        const size_t n = last ? text.size() : text.size() + 1 + after.size();
        if (!last) text += '\n';
        text += after;
        text.resize(n + kLinePadding, '=');
        const std::string_view line(text.data() + end - c.line.size(), c.line.size());
        for (port::Tier tier : testing::supported_tiers()) {
          SCOPED_TRACE(testing::tier_name(tier));
          testing::ScopedTier scoped(tier);
          positions->find(text.data(), n);
          Recognition r = positions->recognize(line);
          EXPECT_EQ(r.kind, c.kind);
          EXPECT_EQ(r.at, c.at);
        }
      }
    }
  }
}

TEST(RecognizeTest, TableAndOrderedSearchAgreeOnGeneratedLogsAtEveryTier) {
  const std::string generator = LOGSUM_GENERATOR;
  const std::vector<std::string> variants = {
      "--hostile 0 --seed 1",
      "--hostile 0 --seed 7",
      "--hostile 3 --seed 2",
      "--hostile 3 --seed 99",
      "--hostile 3 --seed 5 --platform linux --lf",
  };
  std::map<LineKind, size_t> seen;
  size_t lines = 0;
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant);
    const std::string command = "'" + generator + "' --lines 2000 " + variant;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr) << command;
    std::string log;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) log.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0) << command;
    ASSERT_GT(log.size(), 50000u);
    // The positions of the whole log as one block, found at each tier.
    const size_t size = log.size();
    ASSERT_LE(size, MarkerPositions::kMaxText);
    log.append(kLinePadding, '\0');
    std::vector<std::unique_ptr<MarkerPositions>> blocks;
    for (port::Tier tier : testing::supported_tiers()) {
      testing::ScopedTier scoped(tier);
      blocks.push_back(std::make_unique<MarkerPositions>());
      blocks.back()->find(log.data(), size);
    }
    size_t pos = 0;
    while (pos < size) {
      size_t nl = log.find('\n', pos);
      size_t stop = nl == std::string::npos || nl >= size ? size : nl;
      std::string_view line(log.data() + pos, stop - pos);
      // The interpreter's line-end removal: the line feed went with the split, then one CR.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const LineKind expected = testing::recognize_in_order(line);
      for (port::Tier tier : testing::supported_tiers()) {
        testing::ScopedTier scoped(tier);
        LineKind kind = recognize(line);
        EXPECT_EQ(kind, expected) << testing::tier_name(tier) << ": " << line;
        if (kind != kUnrecognised) {
          EXPECT_EQ(recognize_at(line).at, line.find(kMarkers[kind])) << line;
        }
        EXPECT_EQ(padded(line).kind, kind) << testing::tier_name(tier) << ": " << line;
        EXPECT_EQ(padded(line).at, recognize_at(line).at)
            << testing::tier_name(tier) << ": " << line;
        Recognition in_block = blocks[static_cast<size_t>(tier)]->recognize(line);
        EXPECT_EQ(in_block.kind, kind) << testing::tier_name(tier) << ": " << line;
        EXPECT_EQ(in_block.at, recognize_at(line).at) << testing::tier_name(tier) << ": " << line;
      }
      ++seen[expected];
      ++lines;
      pos = stop + 1;
    }
  }
  EXPECT_GT(lines, 8000u);
  for (int k = 0; k < kLineKinds; ++k) {
    EXPECT_GT(seen[static_cast<LineKind>(k)], 0u) << "kind " << k << " never generated";
  }
}

}  // namespace
}  // namespace logsum
