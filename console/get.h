// A text field of the input form, bound to a variable, and the field list.
//
// A field has a position (row, column of its first cell), the name of the
// variable it edits and a colour spec of four pairs: unselected, enhanced,
// caption, accelerator. While it is edited (between SetFocus and KillFocus)
// it holds a buffer as long as the variable's value, the cursor position pos
// in the buffer (1 to width; 0 while not edited), the original value, and the
// flags changed (the buffer was edited), type-out (the last key tried to move
// the cursor past either end of the buffer) and the exit state that ends the
// editing. Every position is editable; no template or check is attached.
//
// A field draws itself on the Screen it was created with; that screen must
// outlive it. The editing operations below are what the form's key table
// calls; each leaves the field redrawn with the cursor at pos.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "console/screen.h"
#include "core/settings.h"

namespace pm::console {

// The variable a field edits: a text value that can be read and assigned.
class VariableRef {
 public:
  virtual ~VariableRef() = default;
  virtual std::string Get() const = 0;
  virtual void Set(const std::string& value) = 0;
};

// Binds a field to a memory variable the caller owns and keeps alive for as
// long as the field exists.
std::unique_ptr<VariableRef> BindText(std::string& variable);

// Why the editing of a field ended; the numbers are the form's own.
enum class GetExit : int {
  kNone = 0,    // still editing
  kUp = 1,      // previous field
  kDown = 2,    // next field
  kTop = 3,     // first field
  kBottom = 4,  // last field (no key produces it)
  kEnter = 5,   // next field; after the last one the form ends
  kWrite = 6,   // end the form, keeping the edits
  kEscape = 7,  // end the form, undoing the current field
};

class Get final {
 public:
  // color_spec: four comma-separated colour pairs (unselected, enhanced,
  // caption, accelerator).
  Get(Screen& screen, int row, int col, std::string name, std::unique_ptr<VariableRef> variable,
      std::string color_spec);

  int row() const { return row_; }
  int col() const { return col_; }
  const std::string& name() const { return name_; }
  const std::string& color_spec() const { return color_spec_; }
  VariableRef& variable() { return *variable_; }

  const std::string& buffer() const { return buffer_; }
  int width() const { return static_cast<int>(buffer_.size()); }
  int pos() const { return pos_; }
  bool has_focus() const { return has_focus_; }
  bool changed() const { return changed_; }
  bool type_out() const { return type_out_; }
  const std::string& original() const { return original_; }
  GetExit exit_state() const { return exit_state_; }
  void set_exit_state(GetExit state) { exit_state_ = state; }

  // Draws the field: in the enhanced pair while edited, else in the
  // unselected pair with the buffer taken afresh from the variable; the
  // cursor goes to pos while edited, else just after the field. The cursor
  // shape is hidden while drawing.
  Get& DISPLAY();

  // Starts editing: original and buffer from the variable, pos 1, flags and
  // exit state cleared, drawn enhanced.
  void SetFocus();
  // Unless the exit state is escape, assigns a changed buffer to the
  // variable (returns true then); takes the buffer afresh from the variable;
  // ends editing (pos 0) and draws the field unselected without moving the
  // cursor.
  bool KillFocus();

  // Assigns the original value back, refills the buffer, pos 1, not changed.
  void Undo();

  // Cursor movements.
  void Home();
  void End();
  void Right();
  void Left();
  void WordRight();
  void WordLeft();

  // Edits.
  void BackSpace();
  void Delete();
  void DeleteWordRight();  // Ctrl+T
  void DeleteToEnd();      // Ctrl+Y
  void DeleteWordLeft();   // Ctrl+Backspace
  // Writes a character at pos (inserting or overwriting) and advances; at
  // the last position the cursor stays and type-out is set.
  void TypeChar(unsigned char c, bool insert);

 private:
  void Draw(bool move_cursor);
  void DeleteAtPos();
  void MoveRight();
  void MoveLeft();
  void Edited();
  bool BlankAt(int p) const { return buffer_[static_cast<std::size_t>(p - 1)] == ' '; }

  Screen* screen_;
  int row_;
  int col_;
  std::string name_;
  std::unique_ptr<VariableRef> variable_;
  std::string color_spec_;
  unsigned char unselected_attr_;
  unsigned char enhanced_attr_;

  std::string buffer_;
  std::string original_;
  int pos_ = 0;
  bool has_focus_ = false;
  bool changed_ = false;
  bool type_out_ = false;
  GetExit exit_state_ = GetExit::kNone;
};

// The field list the form runs over (GETLIST); the runtime owns one.
using GetList = std::vector<Get>;

// The colour spec of a new field from the colour setting: its fifth, second
// and first pairs and "W+/N". Missing or empty pairs take the default
// setting's pairs.
std::string FieldColorSpec(const Settings& settings);

// Creates a field at the cursor (one column further right when the
// delimiters setting is on) bound to variable, which is called name.
Get SYS_GET(Screen& screen, const Settings& settings, std::string name, std::unique_ptr<VariableRef> variable);

}  // namespace pm::console
