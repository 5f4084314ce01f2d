/*
 * Edits a fixed-width text field held in a buffer that is drawn on a Screen and written back to a
 * bound variable. SetFocus copies the variable into original_ and buffer_, the editing operations
 * change buffer_ and pos_ and redraw through Draw, and KillFocus assigns a changed buffer back.
 * SetFocus must come before the edits, because without focus Draw refills the buffer from the
 * variable and pos_ is 0. The width stays constant during editing: each removed character is made
 * up by a trailing blank, and each inserted one pushes the last one out.
 */
#include "console/get.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace pm::console {
namespace {

constexpr std::string_view kDefaultColors = "W/N,N/W,N/N,N/N,N/W";

class TextVariable final : public VariableRef {
 public:
  explicit TextVariable(std::string& value) : value_(value) {}
  std::string Get() const override { return value_; }
  void Set(const std::string& value) override { value_ = value; }

 private:
  std::string& value_;
};

// The index-th (0-based) comma-separated pair of a colour string, "" when
// there is none.
std::string_view PairAt(std::string_view colors, int index) {
  for (int i = 0; i < index; ++i) {
    const std::size_t comma = colors.find(',');
    if (comma == std::string_view::npos) return {};
    colors.remove_prefix(comma + 1);
  }
  return colors.substr(0, colors.find(','));
}

// The fallback goes by position: index 4 of "W+/B" has no pair and yields "N/W". The result is a
// view, so the string behind colors must outlive it.
std::string_view PairOrDefault(std::string_view colors, int index) {
  const std::string_view pair = PairAt(colors, index);
  return pair.empty() ? PairAt(kDefaultColors, index) : pair;
}

}  // namespace

std::unique_ptr<VariableRef> BindText(std::string& variable) { return std::make_unique<TextVariable>(variable); }

// An empty setting gives "N/W,N/W,W/N,W+/N".
std::string FieldColorSpec(const Settings& settings) {
  std::string spec(PairOrDefault(settings.color, 4));
  spec += ',';
  spec += PairOrDefault(settings.color, 1);
  spec += ',';
  spec += PairOrDefault(settings.color, 0);
  spec += ",W+/N";
  return spec;
}

Get SYS_GET(Screen& screen, const Settings& settings, std::string name, std::unique_ptr<VariableRef> variable) {
  const int col = screen.COL() + (settings.delimiters ? 1 : 0);
  return Get(screen, screen.ROW(), col, std::move(name), std::move(variable), FieldColorSpec(settings));
}

// Members initialise in declaration order, so variable_ and color_spec_ are ready before the
// attributes and buffer_ read them; the moved-from parameters must not be used there.
Get::Get(Screen& screen, int row, int col, std::string name, std::unique_ptr<VariableRef> variable,
         std::string color_spec)
    : screen_(&screen),
      row_(row),
      col_(col),
      name_(std::move(name)),
      variable_(std::move(variable)),
      color_spec_(std::move(color_spec)),
      unselected_attr_(ParseColorPair(PairOrDefault(color_spec_, 0))),
      enhanced_attr_(ParseColorPair(PairOrDefault(color_spec_, 1))),
      buffer_(variable_->Get()) {}

Get& Get::DISPLAY() {
  Draw(true);
  return *this;
}

void Get::Draw(bool move_cursor) {
  const int saved_shape = screen_->CursorShape();
  screen_->SetCursorShape(kCursorNone);
  // With focus the buffer holds edits not yet assigned, and a refill would lose them.
  if (!has_focus_) buffer_ = variable_->Get();
  screen_->WriteAt(row_, col_, buffer_, has_focus_ ? enhanced_attr_ : unselected_attr_);
  screen_->SetCursorShape(saved_shape);
  if (move_cursor) screen_->SETPOS(row_, col_ + (has_focus_ ? pos_ - 1 : width()));
}

void Get::SetFocus() {
  original_ = variable_->Get();
  buffer_ = original_;
  pos_ = 1;
  changed_ = false;
  type_out_ = false;
  exit_state_ = GetExit::kNone;
  has_focus_ = true;
  Draw(true);
}

bool Get::KillFocus() {
  bool assigned = false;
  // The assignment must precede the final Draw, which rereads the variable once focus is gone.
  if (exit_state_ != GetExit::kEscape && changed_) {
    variable_->Set(buffer_);
    assigned = true;
  }
  has_focus_ = false;
  pos_ = 0;
  Draw(false);  // takes the buffer afresh from the variable
  return assigned;
}

void Get::Undo() {
  variable_->Set(original_);
  buffer_ = variable_->Get();
  pos_ = 1;
  changed_ = false;
  type_out_ = false;
  Draw(true);
}

// Every key starts a fresh movement: type-out tells whether this key's
// movement was stopped at an end of the buffer, so a Left at position 1
// followed by a character does not end the field.
void Get::MoveRight() {
  if (pos_ < width()) {
    ++pos_;
  } else {
    type_out_ = true;
  }
}

void Get::MoveLeft() {
  if (pos_ > 1) {
    --pos_;
  } else {
    type_out_ = true;
  }
}

// The flag records that an edit happened, not that the text differs: overtyping "a" with "a" sets
// it too.
void Get::Edited() { changed_ = true; }

void Get::Home() {
  type_out_ = false;
  pos_ = 1;
  Draw(true);
}

void Get::End() {
  type_out_ = false;
  if (width() > 0) {
    int last_non_blank = width();
    while (last_non_blank > 0 && BlankAt(last_non_blank)) --last_non_blank;
    const int target = std::min(last_non_blank + 1, width());
    // In "ab   " the first End goes to 3, just after the text, and a second one to 5. A full
    // buffer gives 5 at once, a blank one 1 first.
    pos_ = pos_ == target ? width() : target;
  }
  Draw(true);
}

void Get::Right() {
  type_out_ = false;
  MoveRight();
  Draw(true);
}

void Get::Left() {
  type_out_ = false;
  MoveLeft();
  Draw(true);
}

void Get::WordRight() {
  type_out_ = false;
  if (width() > 0) {
    int p = pos_;
    while (p <= width() && !BlankAt(p)) ++p;
    while (p <= width() && BlankAt(p)) ++p;
    // The scan can stop at width + 1 when no further word follows, hence the limit.
    pos_ = std::min(p, width());
  }
  Draw(true);
}

void Get::WordLeft() {
  type_out_ = false;
  // From inside a word this reaches the start of the previous word: in "ab cd ef" position 8 goes
  // to 4.
  int p = pos_ - 1;
  while (p >= 1 && !BlankAt(p)) --p;
  if (p < 1) {
    pos_ = 1;  // no blank to the left
  } else {
    while (p >= 1 && BlankAt(p)) --p;
    while (p >= 1 && !BlankAt(p)) --p;
    pos_ = p + 1;
  }
  Draw(true);
}

// Leaves drawing and type_out_ to the callers, which may delete repeatedly. "abc" at 2 becomes "ac
// ".
void Get::DeleteAtPos() {
  if (pos_ < 1 || pos_ > width()) return;
  buffer_.erase(static_cast<std::size_t>(pos_ - 1), 1);
  buffer_.push_back(' ');
  Edited();
}

void Get::BackSpace() {
  type_out_ = false;
  if (pos_ > 1) {
    --pos_;
    DeleteAtPos();
  }
  Draw(true);
}

void Get::Delete() {
  type_out_ = false;
  DeleteAtPos();
  Draw(true);
}

void Get::DeleteWordRight() {
  type_out_ = false;
  if (pos_ >= 1 && pos_ < width()) {
    // Each delete shifts a blank in at the end, so a blank reaches pos.
    while (!BlankAt(pos_)) DeleteAtPos();
    // The blank after the word goes too: "ab cd" at 1 becomes "cd   ".
    DeleteAtPos();
  }
  Draw(true);
}

void Get::DeleteToEnd() {
  type_out_ = false;
  if (pos_ >= 1 && pos_ <= width()) {
    buffer_.replace(static_cast<std::size_t>(pos_ - 1), std::string::npos,
                    static_cast<std::size_t>(width() - pos_ + 1), ' ');
    Edited();
  }
  Draw(true);
}

void Get::DeleteWordLeft() {
  type_out_ = false;
  if (pos_ >= 1 && pos_ <= width()) {
    if (!BlankAt(pos_)) {
      if (pos_ > 1 && BlankAt(pos_ - 1)) {
        --pos_;
        DeleteAtPos();
      } else {
        // Moves to the blank before the next word, so that the word is deleted backwards from its
        // end: "ab cd ef" at 5 becomes "ab ef   " with pos_ 4.
        WordRight();
        MoveLeft();
      }
    }
    if (BlankAt(pos_)) DeleteAtPos();
    while (pos_ > 1 && !BlankAt(pos_ - 1)) {
      --pos_;
      DeleteAtPos();
    }
    // MoveLeft above may have set the flag, as in a one-character field.
    type_out_ = false;
  }
  Draw(true);
}

void Get::TypeChar(unsigned char c, bool insert) {
  type_out_ = false;
  if (pos_ >= 1 && pos_ <= width()) {
    const auto at = static_cast<std::size_t>(pos_ - 1);
    if (insert) {
      buffer_.insert(at, 1, static_cast<char>(c));
      // Drops the last character, blank or not: inserting "x" at 2 in "abc" leaves "axb".
      buffer_.pop_back();
    } else {
      buffer_[at] = static_cast<char>(c);
    }
    Edited();
    MoveRight();
  } else {
    type_out_ = true;  // a field without positions takes no character
  }
  Draw(true);
}

}  // namespace pm::console
