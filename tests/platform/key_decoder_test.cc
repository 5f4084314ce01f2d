// The key decoder against sequences real terminals send, grouped by family
// as the decoder's table is. Each row is fed byte by byte: every proper
// prefix must ask for more, the whole sequence must give the key.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::platform {
namespace {

using std::chrono::milliseconds;

struct Row {
  const char* family;
  std::string bytes;
  int code;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Single bytes (every terminal).
      {"byte", "a", 'a'}, {"byte", "~", '~'}, {"byte", " ", ' '},
      {"byte", "\r", 13}, {"byte", "\n", 10}, {"byte", "\t", 9},
      {"byte", "\x7F", 8}, {"byte", "\x08", 8},
      {"byte", "\x03", 3}, {"byte", "\x01", 1}, {"byte", "\x1A", 26}, {"byte", "\x13", 19},
      {"byte", "\x11", 17}, {"byte", "\x1C", 28}, {"byte", "\x1D", 29},
      {"byte", std::string(1, '\0'), ' '},
      // UTF-8 characters to code page 437 ('?' when it lacks them).
      {"utf8", "\xC3\xA9", 0x82}, {"utf8", "\xC3\xA4", 0x84}, {"utf8", "\xE2\x94\x80", 0xC4},
      {"utf8", "\xE2\x82\xAC", '?'}, {"utf8", "\xF0\x9F\x98\x80", '?'},
      // A typed character gives a byte from 32 to 255: the glyphs of the
      // control bytes (§ 21 Ctrl+U, ← 27 Esc, • 7 Delete, ⌂ 127, ☺ 1,
      // ► 16, ¶ 20) are no keys, and become "?".
      {"typed", "\xC2\xA7", '?'}, {"typed", "\xE2\x86\x90", '?'}, {"typed", "\xE2\x80\xA2", '?'},
      {"typed", "\xE2\x8C\x82", '?'}, {"typed", "\xE2\x98\xBA", '?'}, {"typed", "\xE2\x96\xBA", '?'},
      {"typed", "\xC2\xB6", '?'}, {"typed", "\x1B[167u", '?'}, {"typed", "\x1B[8592;1u", '?'},
      {"typed", "\xC3\xBC", 0x81}, {"typed", "\xE2\x96\x91", 0xB0}, {"typed", "\xC2\xA0", 0xFF},
      {"typed", "\xCE\xB1", 0xE0}, {"typed", "\x1B[252u", 0x81},
      // Alt as an ESC prefix (xterm metaSendsEscape, Linux console, tmux).
      {"alt", "\x1B" "c", 302}, {"alt", "\x1B" "C", 302}, {"alt", "\x1Bq", 272}, {"alt", "\x1Bp", 281},
      {"alt", "\x1B" "a", 286}, {"alt", "\x1Bl", 294}, {"alt", "\x1Bz", 300}, {"alt", "\x1Bm", 306},
      {"alt", "\x1B\x7F", 270}, {"alt", "\x1B\x08", 270}, {"alt", "\x1B\r", 284}, {"alt", "\x1B\t", 421},
      {"alt", "\x1B\x03", 302}, {"alt", "\x1B" "1", '1'}, {"alt", "\x1B\xC3\xA9", 0x82},
      // xterm, tmux, screen: cursor and editing keys.
      {"xterm", "\x1B[A", 5}, {"xterm", "\x1B[B", 24}, {"xterm", "\x1B[C", 4}, {"xterm", "\x1B[D", 19},
      {"xterm", "\x1BOA", 5}, {"xterm", "\x1BOB", 24}, {"xterm", "\x1BOC", 4}, {"xterm", "\x1BOD", 19},
      {"xterm", "\x1B[H", 1}, {"xterm", "\x1B[F", 6}, {"xterm", "\x1BOH", 1}, {"xterm", "\x1BOF", 6},
      {"xterm", "\x1B[2~", 22}, {"xterm", "\x1B[3~", 7}, {"xterm", "\x1B[5~", 18}, {"xterm", "\x1B[6~", 3},
      {"xterm", "\x1B[Z", 271},
      // xterm modifiers: CSI 1;m X and CSI n;m~ (2 Shift, 3 Alt, 5 Ctrl).
      {"xterm", "\x1B[1;5A", 397}, {"xterm", "\x1B[1;3A", 408}, {"xterm", "\x1B[1;2A", 5},
      {"xterm", "\x1B[1;5B", 401}, {"xterm", "\x1B[1;3B", 416}, {"xterm", "\x1B[1;5D", 26},
      {"xterm", "\x1B[1;3D", 411}, {"xterm", "\x1B[1;5C", 2}, {"xterm", "\x1B[1;3C", 413},
      {"xterm", "\x1B[1;5H", 29}, {"xterm", "\x1B[1;3H", 407}, {"xterm", "\x1B[1;5F", 23},
      {"xterm", "\x1B[1;3F", 415}, {"xterm", "\x1B[5;5~", 31}, {"xterm", "\x1B[5;3~", 409},
      {"xterm", "\x1B[6;5~", 30}, {"xterm", "\x1B[6;3~", 417}, {"xterm", "\x1B[2;5~", 402},
      {"xterm", "\x1B[2;3~", 418}, {"xterm", "\x1B[3;5~", 403}, {"xterm", "\x1B[3;3~", 419},
      {"xterm", "\x1B[1;7A", 408},  // Ctrl+Alt: Alt goes first
      // xterm function keys, plain and with Shift, Ctrl, Alt.
      {"xterm", "\x1BOP", 28}, {"xterm", "\x1BOQ", -1}, {"xterm", "\x1BOR", -2}, {"xterm", "\x1BOS", -3},
      {"xterm", "\x1B[1;2P", -10}, {"xterm", "\x1B[1;5P", -20}, {"xterm", "\x1B[1;3P", -30},
      {"xterm", "\x1B[1;2Q", -11}, {"xterm", "\x1B[1;5R", -22}, {"xterm", "\x1B[1;3S", -33},
      {"xterm", "\x1B[15~", -4}, {"xterm", "\x1B[17~", -5}, {"xterm", "\x1B[18~", -6},
      {"xterm", "\x1B[19~", -7}, {"xterm", "\x1B[20~", -8}, {"xterm", "\x1B[21~", -9},
      {"xterm", "\x1B[23~", -40}, {"xterm", "\x1B[24~", -41},
      {"xterm", "\x1B[15;2~", -14}, {"xterm", "\x1B[17;5~", -25}, {"xterm", "\x1B[21;3~", -39},
      {"xterm", "\x1B[23;2~", -42}, {"xterm", "\x1B[24;2~", -43}, {"xterm", "\x1B[23;5~", -44},
      {"xterm", "\x1B[24;5~", -45}, {"xterm", "\x1B[23;3~", -46}, {"xterm", "\x1B[24;3~", -47},
      {"xterm", "\x1BO2P", -10},  // older xterm: SS3 m P
      // xterm modifyOtherKeys and CSI u forms.
      {"xterm", "\x1B[27;5;127~", 127}, {"xterm", "\x1B[27;6;9~", 423}, {"xterm", "\x1B[27;3;27~", 257},
      {"xterm", "\x1B[27;5;13~", 10}, {"xterm", "\x1B[27;3;99~", 302}, {"xterm", "\x1B[127;5u", 127},
      {"xterm", "\x1B[99;5u", 3},
      // Keypad in application mode.
      {"xterm", "\x1BOj", 42}, {"xterm", "\x1BOk", 43}, {"xterm", "\x1BOm", 45}, {"xterm", "\x1BOo", 47},
      {"xterm", "\x1BOM", 13},
      // Mouse, SGR form: left press gives 1002 (with Ctrl too); release,
      // wheel and other buttons give nothing.
      {"mouse", "\x1B[<0;10;5M", 1002}, {"mouse", "\x1B[<16;3;4M", 1002}, {"mouse", "\x1B[<0;10;5m", 0},
      {"mouse", "\x1B[<64;1;1M", 0}, {"mouse", "\x1B[<2;1;1M", 0}, {"mouse", "\x1B[<32;1;1M", 0},
      // Linux console: F1-F5 as ESC [ [ A-E, Home/End as 1~/4~, Shift+F3
      // to Shift+F10 as 25~ ... 34~.
      {"linux", "\x1B[[A", 28}, {"linux", "\x1B[[B", -1}, {"linux", "\x1B[[C", -2},
      {"linux", "\x1B[[D", -3}, {"linux", "\x1B[[E", -4}, {"linux", "\x1B[1~", 1}, {"linux", "\x1B[4~", 6},
      {"linux", "\x1B[25~", -12}, {"linux", "\x1B[26~", -13}, {"linux", "\x1B[28~", -14},
      {"linux", "\x1B[34~", -19},
      // tmux and rxvt: Alt as ESC before a key's sequence.
      {"tmux", "\x1B\x1B[A", 408}, {"tmux", "\x1B\x1BOB", 416}, {"tmux", "\x1B\x1B[5~", 409},
      {"tmux", "\x1B\x1B[[A", -30},
      // rxvt: Home/End 7~/8~, F1-F4 as 11~-14~, Shift+arrows CSI a-d,
      // Ctrl+arrows SS3 a-d.
      {"rxvt", "\x1B[7~", 1}, {"rxvt", "\x1B[8~", 6}, {"rxvt", "\x1B[11~", 28}, {"rxvt", "\x1B[12~", -1},
      {"rxvt", "\x1B[13~", -2}, {"rxvt", "\x1B[14~", -3}, {"rxvt", "\x1B[a", 5}, {"rxvt", "\x1BOd", 26},
      {"rxvt", "\x1BOc", 2},
  };
  return rows;
}

TEST(KeyDecoder, TableFedByteByByte) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(std::string(row.family) + " row for code " + std::to_string(row.code));
    for (std::size_t n = 1; n < row.bytes.size(); ++n) {
      EXPECT_EQ(DecodeKey(std::string_view(row.bytes).substr(0, n), milliseconds(0)).status,
                DecodeStatus::kNeedMore)
          << "prefix of " << n << " bytes";
    }
    const DecodedKey key = DecodeKey(row.bytes, milliseconds(0));
    EXPECT_EQ(key.status, DecodeStatus::kOk);
    EXPECT_EQ(key.consumed, row.bytes.size());
    EXPECT_EQ(key.code, row.code);
  }
}

TEST(KeyDecoder, MousePressGivesItsCell) {
  const DecodedKey key = DecodeKey("\x1B[<0;10;5M", milliseconds(0));
  EXPECT_EQ(key.code, 1002);
  EXPECT_EQ(key.row, 4);
  EXPECT_EQ(key.col, 9);
}

TEST(KeyDecoder, AltLettersFollowThePcKeyboardRows) {
  const std::string rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  const int first[] = {272, 286, 300};
  for (int r = 0; r < 3; ++r) {
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      const char letter = rows[r][i];
      EXPECT_EQ(AltLetterCode(static_cast<unsigned char>(letter)), first[r] + static_cast<int>(i)) << letter;
      const std::string lower = {'\x1B', static_cast<char>(letter - 'A' + 'a')};
      EXPECT_EQ(DecodeKey(lower, milliseconds(0)).code, first[r] + static_cast<int>(i)) << letter;
    }
  }
  EXPECT_EQ(AltLetterCode('1'), 0);
}

TEST(KeyDecoder, EscWaitJustBelowAndAboveItsLimit) {
  const milliseconds below = kEscWait - milliseconds(1);
  struct Case {
    std::string bytes;
    DecodeStatus after;
    std::size_t consumed;
    int code;
  } cases[] = {
      {"\x1B", DecodeStatus::kOk, 1, 27},            // lone Esc
      {"\x1B\x1B", DecodeStatus::kOk, 1, 27},        // two Esc presses
      {"\x1B[", DecodeStatus::kOk, 2, '['},          // Alt+[
      {"\x1BO", DecodeStatus::kOk, 2, 280},          // Alt+O
      {"\x1B[1;5", DecodeStatus::kInvalid, 5, 0},    // cut short: dropped
      {"\x1B[[", DecodeStatus::kInvalid, 3, 0},
      {"\xC3", DecodeStatus::kInvalid, 1, 0},        // half a UTF-8 character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(DecodeKey(c.bytes, below).status, DecodeStatus::kNeedMore);
    const DecodedKey key = DecodeKey(c.bytes, kEscWait);
    EXPECT_EQ(key.status, c.after);
    EXPECT_EQ(key.consumed, c.consumed);
    EXPECT_EQ(key.code, c.code);
  }
}

TEST(KeyDecoder, GarbageIsDroppedWithoutLosingWhatFollows) {
  struct Case {
    std::string bytes;
    std::size_t consumed;
  } cases[] = {
      {"\x1B[99~", 5},          // unknown key number
      {"\x1B[12;40R", 8},       // a stray cursor position report
      {"\x1B[?1;2c", 7},        // a device attributes answer
      {"\x1B[1;5\x01", 5},      // broken sequence: the odd byte stays
      {"\xFF", 1}, {"\x80", 1}, {"\xC3(", 1},
      {std::string("\x1B[") + std::string(40, '1'), 42},  // endless parameters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const DecodedKey key = DecodeKey(c.bytes, milliseconds(0));
    EXPECT_EQ(key.status, DecodeStatus::kInvalid);
    EXPECT_EQ(key.consumed, c.consumed);
  }
}

TEST(KeyDecoder, StreamOfSeveralKeys) {
  std::string input = "a\x1B[Ab\x1B" "c\x1B[1;5P\x1B[3~\r\xC3\xA9\x1B[[A\x03";
  std::vector<int> codes;
  while (!input.empty()) {
    const DecodedKey key = DecodeKey(input, milliseconds(0));
    ASSERT_NE(key.status, DecodeStatus::kNeedMore);
    ASSERT_GT(key.consumed, 0u);
    if (key.status == DecodeStatus::kOk) codes.push_back(key.code);
    input.erase(0, key.consumed);
  }
  EXPECT_EQ(codes, (std::vector<int>{'a', 5, 'b', 302, -20, 7, 13, 0x82, 28, 3}));
}

}  // namespace
}  // namespace pm::platform
