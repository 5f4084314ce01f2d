/*
 * Turns a byte stream into a grid of coloured cells with a cursor. Feed cuts the stream into
 * controls, escape sequences and characters; Csi carries out cursor, erase and mode sequences and
 * hands colours to Sgr, while Print and LineFeed fill and scroll the grid. What is cut off at the
 * end of a call waits in partial_ for the next one. The methods share the cursor, the current
 * colours and wrap_pending_, which means that the last column is filled but the line has not
 * wrapped yet.
 */
#include "platform/vt_cells.h"

#include <algorithm>

namespace pm::platform {
namespace {

// ANSI colour order to PC order (the mapping is its own inverse).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Empty text gives no values, while an empty field gives 0: ";5" becomes {0, 5}.
std::vector<int> SplitParams(std::string_view text) {
  std::vector<int> values;
  if (text.empty()) return values;
  int v = 0;
  for (char ch : text) {
    if (ch == ';') {
      values.push_back(v);
      v = 0;
    } else if (ch >= '0' && ch <= '9') {
      // The cap keeps a long run of digits from overflowing int, here and when a count is added to
      // the cursor position.
      v = std::min(v * 10 + (ch - '0'), 1000000);
    }
  }
  values.push_back(v);
  return values;
}

// An explicit 0 counts as missing, so a cursor move by 0 goes one step.
int ParamOr(const std::vector<int>& p, std::size_t i, int fallback) {
  return i < p.size() && p[i] != 0 ? p[i] : fallback;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot
// start one.
int Utf8Length(std::uint8_t b) {
  // C0 and C1 could only start overlong forms, and leads above F4 would pass U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// The character of a complete sequence; -1 when it is malformed.
long DecodeUtf8(std::string_view s) {
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for two, three or four
  // bytes. E2 94 80 gives 2, then 0x94, then 0x2500.
  long cp = static_cast<std::uint8_t>(s[0]) & (0x7F >> s.size());
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

}  // namespace

VtCells::VtCells(int rows, int cols, Cp437Mapping to_cp437) : rows_(0), cols_(0), to_cp437_(to_cp437) {
  Reset(rows, cols);
}

void VtCells::Reset(int rows, int cols) {
  // At least one row and one column, so that the clamps to rows_ - 1 and cols_ - 1 keep a valid
  // range. Colours, modes and the bell count survive a reset.
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  cells_.assign(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), ConsoleCell{});
  row_ = col_ = 0;
  wrap_pending_ = false;
  partial_.clear();
}

void VtCells::SetCursor(int row, int col) {
  row_ = std::clamp(row, 0, rows_ - 1);
  col_ = std::clamp(col, 0, cols_ - 1);
  wrap_pending_ = false;
}

int VtCells::TakeBells() {
  const int n = bells_;
  bells_ = 0;
  return n;
}

std::uint8_t VtCells::Attr() const {
  // Blue background (44) with bright white text (97) gives bg_ 1 and fg_ 15, so 0x1F.
  return static_cast<std::uint8_t>((fg_ & 15) | ((bg_ & 7) << 4) | (bright_bg_ ? 128 : 0));
}

void VtCells::LineFeed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  // On the bottom row the grid moves up one row and the cursor stays. The freed row gets default
  // cells, not the current colours as in EraseCells.
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), ConsoleCell{});
}

void VtCells::Print(std::uint8_t ch) {
  if (wrap_pending_) {
    col_ = 0;
    LineFeed();
    wrap_pending_ = false;
  }
  cells_[Index(row_, col_)] = ConsoleCell{ch, Attr()};
  // The wrap is put off until the next character, so filling the last cell of the bottom row does
  // not scroll the grid.
  if (col_ == cols_ - 1) {
    wrap_pending_ = true;
  } else {
    ++col_;
  }
}

// Both ends are inclusive and are cut to the row; the blanks take the current colours.
void VtCells::EraseCells(int row, int from, int to) {
  for (int c = std::max(from, 0); c <= std::min(to, cols_ - 1); ++c) {
    cells_[Index(row, c)] = ConsoleCell{' ', Attr()};
  }
}

void VtCells::Sgr(const std::vector<int>& params) {
  if (params.empty()) {
    fg_ = 7;
    bg_ = 0;
    bright_bg_ = false;
    return;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int p = params[i];
    if (p == 0) {
      fg_ = 7;
      bg_ = 0;
      bright_bg_ = false;
    } else if (p == 1) {
      fg_ |= 8;
    } else if (p == 22) {
      fg_ &= 7;
    } else if (p >= 30 && p <= 37) {
      // Red, 31, has ANSI index 1 and becomes PC colour 4.
      fg_ = kAnsiToPc[p - 30];
    } else if (p >= 90 && p <= 97) {
      fg_ = kAnsiToPc[p - 90] + 8;
    } else if (p == 39) {
      fg_ = 7;
    } else if (p >= 40 && p <= 47) {
      bg_ = kAnsiToPc[p - 40];
      bright_bg_ = false;
    } else if (p >= 100 && p <= 107) {
      bg_ = kAnsiToPc[p - 100];
      bright_bg_ = true;
    } else if (p == 49) {
      bg_ = 0;
      bright_bg_ = false;
    } else if (p == 38 || p == 48) {
      // 256-colour and direct colour forms: skip their arguments.
      if (i + 1 < params.size()) i += params[i + 1] == 5 ? 2 : 4;
    }
  }
}

void VtCells::Csi(std::string_view params, std::string_view intermediates, char final_byte) {
  const bool private_mode = !params.empty() && params[0] == '?';
  const std::vector<int> p = SplitParams(private_mode ? params.substr(1) : params);
  // Sequences with intermediate bytes end here, so that their final byte is not taken for a plain
  // command such as H or J.
  if (!intermediates.empty()) {
    if (intermediates == " " && final_byte == 'q') cursor_style_ = p.empty() ? 0 : p[0];
    return;
  }
  if (private_mode) {
    if (final_byte != 'h' && final_byte != 'l') return;
    const bool on = final_byte == 'h';
    for (int mode : p) {
      if (mode == 25) cursor_visible_ = on;
      if (mode == 1000) mouse_1000_ = on;
      if (mode == 1006) mouse_1006_ = on;
    }
    return;
  }
  const auto clamp_row = [&](int r) { return std::clamp(r, 0, rows_ - 1); };
  const auto clamp_col = [&](int c) { return std::clamp(c, 0, cols_ - 1); };
  switch (final_byte) {
    case 'H':
    case 'f':
      // Positions in the sequence count from 1, the grid from 0: "5;10H" goes to row 4, column 9.
      row_ = clamp_row(ParamOr(p, 0, 1) - 1);
      col_ = clamp_col(ParamOr(p, 1, 1) - 1);
      break;
    case 'A': row_ = clamp_row(row_ - ParamOr(p, 0, 1)); break;
    case 'B': row_ = clamp_row(row_ + ParamOr(p, 0, 1)); break;
    case 'C': col_ = clamp_col(col_ + ParamOr(p, 0, 1)); break;
    case 'D': col_ = clamp_col(col_ - ParamOr(p, 0, 1)); break;
    case 'G': col_ = clamp_col(ParamOr(p, 0, 1) - 1); break;
    case 'd': row_ = clamp_row(ParamOr(p, 0, 1) - 1); break;
    case 'J': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 0) {
        EraseCells(row_, col_, cols_ - 1);
        for (int r = row_ + 1; r < rows_; ++r) EraseCells(r, 0, cols_ - 1);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) EraseCells(r, 0, cols_ - 1);
        EraseCells(row_, 0, col_);
      } else {
        for (int r = 0; r < rows_; ++r) EraseCells(r, 0, cols_ - 1);
      }
      break;
    }
    case 'K': {
      const int mode = p.empty() ? 0 : p[0];
      if (mode == 0) EraseCells(row_, col_, cols_ - 1);
      if (mode == 1) EraseCells(row_, 0, col_);
      if (mode == 2) EraseCells(row_, 0, cols_ - 1);
      break;
    }
    case 'm': Sgr(p); return;  // colours do not touch the wrap state
    default: return;
  }
  // Reached after a cursor move or an erase: the next character then prints at the cursor instead
  // of wrapping first.
  wrap_pending_ = false;
}

void VtCells::Feed(std::string_view bytes) {
  // An unfinished sequence is parsed again from its first byte, so no parser state besides these
  // bytes is kept between calls.
  std::string data = partial_;
  data.append(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto b = static_cast<std::uint8_t>(data[i]);
    if (b == 0x1B) {
      if (i + 1 >= data.size()) break;
      const char kind = data[i + 1];
      if (kind == '[') {
        std::size_t j = i + 2;
        while (j < data.size() && data[j] >= 0x30 && data[j] <= 0x3F) ++j;
        const std::size_t params_end = j;
        while (j < data.size() && data[j] >= 0x20 && data[j] <= 0x2F) ++j;
        // The final byte has not arrived. Leaving i on the ESC makes the code after the loop save
        // the whole sequence.
        if (j >= data.size()) break;
        Csi(std::string_view(data).substr(i + 2, params_end - i - 2),
            std::string_view(data).substr(params_end, j - params_end), data[j]);
        i = j + 1;
      } else if (kind == ']') {
        // OSC: up to BEL or ESC backslash; skipped.
        std::size_t j = i + 2;
        while (j < data.size() && data[j] != '\a' &&
               !(data[j] == '\x1B' && j + 1 < data.size() && data[j + 1] == '\\')) {
          ++j;
        }
        if (j >= data.size()) break;
        i = j + (data[j] == '\a' ? 1 : 2);
      } else if (kind == '(' || kind == ')') {
        if (i + 2 >= data.size()) break;
        i += 3;  // character set designation, skipped
      } else {
        i += 2;  // ESC 7, ESC 8, ESC = and the like, skipped
      }
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      switch (b) {
        case '\r': col_ = 0; wrap_pending_ = false; break;
        // The column stays; only CR returns to the left edge.
        case '\n': LineFeed(); wrap_pending_ = false; break;
        case '\b': if (col_ > 0) --col_; wrap_pending_ = false; break;
        case '\a': ++bells_; break;
        // Stops lie at every eighth column: from column 3 to 8, from 8 to 16, but not past the
        // last column.
        case '\t': col_ = std::min((col_ / 8 + 1) * 8, cols_ - 1); break;
        default: break;
      }
      ++i;
      continue;
    }
    if (b < 0x80) {
      Print(b);
      ++i;
      continue;
    }
    const int len = Utf8Length(b);
    if (len == 0) {
      Print('?');
      ++i;
      continue;
    }
    if (i + static_cast<std::size_t>(len) > data.size()) break;
    const long cp = DecodeUtf8(std::string_view(data).substr(i, static_cast<std::size_t>(len)));
    const std::uint8_t byte = cp < 0 ? 0 : to_cp437_(static_cast<char32_t>(cp));
    // Only the lead byte is dropped and the next byte is read afresh: C3 41 shows "?" and then
    // "A".
    if (cp < 0) {
      Print('?');
      ++i;
      continue;
    }
    Print(byte != 0 ? byte : '?');
    i += static_cast<std::size_t>(len);
  }
  // Empty when the loop consumed everything, since i then equals the size.
  partial_ = data.substr(i);
}

}  // namespace pm::platform
