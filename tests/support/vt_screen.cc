#include "tests/support/vt_screen.h"

#include <algorithm>

#include "platform/cp437.h"

namespace pm::testing {
namespace {

// ANSI colour order to PC order (the mapping is its own inverse).
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::vector<int> SplitParams(std::string_view text) {
  std::vector<int> values;
  if (text.empty()) return values;
  int v = 0;
  for (char ch : text) {
    if (ch == ';') {
      values.push_back(v);
      v = 0;
    } else if (ch >= '0' && ch <= '9') {
      v = std::min(v * 10 + (ch - '0'), 1000000);
    }
  }
  values.push_back(v);
  return values;
}

int ParamOr(const std::vector<int>& p, std::size_t i, int fallback) {
  return i < p.size() && p[i] != 0 ? p[i] : fallback;
}

}  // namespace

VtScreen::VtScreen(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)) {}

std::string VtScreen::RowText(int row) const {
  std::string text;
  for (int c = 0; c < cols_; ++c) text += static_cast<char>(At(row, c).ch);
  return text;
}

std::string VtScreen::Text() const {
  std::string all;
  for (int r = 0; r < rows_; ++r) {
    std::string line = RowText(r);
    line.erase(line.find_last_not_of(' ') + 1);
    if (r > 0) all += '\n';
    all += line;
  }
  return all;
}

bool VtScreen::Contains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    if (RowText(r).find(text) != std::string::npos) return true;
  }
  return false;
}

int VtScreen::TakeCursorQueries() {
  const int n = cursor_queries_;
  cursor_queries_ = 0;
  return n;
}

void VtScreen::LineFeed() {
  if (row_ < rows_ - 1) {
    ++row_;
    return;
  }
  std::move(cells_.begin() + cols_, cells_.end(), cells_.begin());
  std::fill(cells_.end() - cols_, cells_.end(), VtCell{});
}

void VtScreen::Print(unsigned char ch) {
  if (wrap_pending_) {
    col_ = 0;
    LineFeed();
    wrap_pending_ = false;
  }
  const int attr = (fg_ & 15) | ((bg_ & 7) << 4) | (bright_bg_ ? 128 : 0);
  cells_[Index(row_, col_)] = VtCell{ch, static_cast<unsigned char>(attr)};
  if (col_ == cols_ - 1) {
    wrap_pending_ = true;
  } else {
    ++col_;
  }
}

void VtScreen::EraseCells(int row, int from, int to) {
  const int attr = (fg_ & 15) | ((bg_ & 7) << 4) | (bright_bg_ ? 128 : 0);
  for (int c = std::max(from, 0); c <= std::min(to, cols_ - 1); ++c) {
    cells_[Index(row, c)] = VtCell{' ', static_cast<unsigned char>(attr)};
  }
}

void VtScreen::Sgr(const std::vector<int>& params) {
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

void VtScreen::Csi(std::string_view params, std::string_view intermediates, char final_byte) {
  const bool private_mode = !params.empty() && params[0] == '?';
  const std::vector<int> p = SplitParams(private_mode ? params.substr(1) : params);
  if (!intermediates.empty()) {
    if (intermediates == " " && final_byte == 'q') {
      cursor_style_ = p.empty() ? 0 : p[0];
    } else {
      unknown_.push_back(std::string(params) + std::string(intermediates) + final_byte);
    }
    return;
  }
  if (private_mode) {
    if (final_byte != 'h' && final_byte != 'l') {
      unknown_.push_back("?" + std::string(params) + final_byte);
      return;
    }
    const bool on = final_byte == 'h';
    for (int mode : p) {
      if (mode == 25) cursor_visible_ = on;
      if (mode == 1000) mouse_1000_ = on;
      if (mode == 1006) mouse_1006_ = on;
      if (mode == 1049 || mode == 47 || mode == 1047) alternate_used_ = alternate_used_ || on;
    }
    return;
  }
  const auto clamp_row = [&](int r) { return std::clamp(r, 0, rows_ - 1); };
  const auto clamp_col = [&](int c) { return std::clamp(c, 0, cols_ - 1); };
  switch (final_byte) {
    case 'H':
    case 'f':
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
    case 'n':
      if (ParamOr(p, 0, 0) == 6) ++cursor_queries_;
      return;
    default:
      unknown_.push_back(std::string(params) + final_byte);
      return;
  }
  wrap_pending_ = false;
}

void VtScreen::Feed(std::string_view bytes) {
  std::string data = partial_;
  data.append(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    const auto b = static_cast<unsigned char>(data[i]);
    if (b == 0x1B) {
      if (i + 1 >= data.size()) break;
      const char kind = data[i + 1];
      if (kind == '[') {
        std::size_t j = i + 2;
        while (j < data.size() && data[j] >= 0x30 && data[j] <= 0x3F) ++j;
        const std::size_t params_end = j;
        while (j < data.size() && data[j] >= 0x20 && data[j] <= 0x2F) ++j;
        if (j >= data.size()) break;
        Csi(std::string_view(data).substr(i + 2, params_end - i - 2),
            std::string_view(data).substr(params_end, j - params_end), data[j]);
        i = j + 1;
      } else if (kind == ']') {
        // OSC: up to BEL or ESC backslash; ignored.
        std::size_t j = i + 2;
        while (j < data.size() && data[j] != '\a' && !(data[j] == '\x1B' && j + 1 < data.size() && data[j + 1] == '\\')) ++j;
        if (j >= data.size()) break;
        i = j + (data[j] == '\a' ? 1 : 2);
      } else if (kind == '(' || kind == ')') {
        if (i + 2 >= data.size()) break;
        i += 3;  // character set designation, ignored
      } else {
        i += 2;  // ESC 7, ESC 8, ESC =, ESC > and the like, ignored
      }
      continue;
    }
    if (b < 0x20 || b == 0x7F) {
      switch (b) {
        case '\r': col_ = 0; wrap_pending_ = false; break;
        case '\n': LineFeed(); wrap_pending_ = false; break;
        case '\b': if (col_ > 0) --col_; wrap_pending_ = false; break;
        case '\a': ++bells_; break;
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
    const int len = platform::Utf8SequenceLength(b);
    if (len == 0) {
      Print('?');
      ++i;
      continue;
    }
    if (i + static_cast<std::size_t>(len) > data.size()) break;
    const auto cp = platform::DecodeUtf8(std::string_view(data).substr(i, static_cast<std::size_t>(len)));
    if (!cp) {
      Print('?');
      ++i;
      continue;
    }
    const auto byte = platform::UnicodeToCp437(*cp);
    Print(byte ? *byte : '?');
    i += static_cast<std::size_t>(len);
  }
  partial_ = data.substr(i);
}

}  // namespace pm::testing
