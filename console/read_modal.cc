#include "console/read_modal.h"

namespace pm::console {
namespace {

// What the form remembers between fields.
struct FormState {
  int current = 0;   // 1-based index of the field being edited; 0 before the first
  int last_pos = 0;  // the field that was entered last
  bool bumped_top = false;
  bool bumped_bottom = false;
  GetExit last_exit = GetExit::kDown;  // the form starts as if coming down
  bool updated = false;
};

// The 1-based index of the field to edit next, from the field just left and
// its exit state, or 0 when the form ends.
int ChooseNext(FormState& s, int count, bool exit_at_ends) {
  int p = s.current;
  GetExit e = s.last_exit;
  s.last_pos = p;
  s.bumped_top = false;
  s.bumped_bottom = false;
  if (e == GetExit::kEscape || e == GetExit::kWrite) return 0;

  switch (e) {
    case GetExit::kUp:
      --p;
      break;
    case GetExit::kDown:
    case GetExit::kEnter:
      ++p;
      break;
    case GetExit::kTop:
      p = 1;
      s.bumped_top = true;
      e = GetExit::kDown;
      break;
    case GetExit::kBottom:  // no key produces it; the mirror of top
      p = count;
      s.bumped_bottom = true;
      e = GetExit::kUp;
      break;
    default:
      break;
  }

  if (p == 0) {  // up from the first field
    if (exit_at_ends || s.bumped_bottom) return 0;
    s.bumped_top = true;
    p = s.last_pos;
    e = GetExit::kDown;
  }
  if (p == count + 1) {  // past the last field
    if (exit_at_ends || e == GetExit::kEnter || s.bumped_top) return 0;
    s.bumped_bottom = true;
    p = s.last_pos;
    e = GetExit::kUp;
  }
  s.last_exit = e;
  return p >= 1 && p <= count ? p : 0;
}

// Puts back the cursor shape the form found, also when a cancel key ends the
// process while a key is awaited.
class CursorShapeGuard final {
 public:
  explicit CursorShapeGuard(Screen& screen) : screen_(screen), saved_(screen.CursorShape()) {}
  ~CursorShapeGuard() { screen_.SetCursorShape(saved_); }
  CursorShapeGuard(const CursorShapeGuard&) = delete;
  CursorShapeGuard& operator=(const CursorShapeGuard&) = delete;
  int saved() const { return saved_; }

 private:
  Screen& screen_;
  int saved_;
};

void ToggleInsert(Screen& screen, Settings& settings) {
  settings.insert = !settings.insert;
  if (settings.scoreboard) {
    screen.WriteAt(0, 60, settings.insert ? "Ins" : "   ", ColorStringPair(settings.color, 0));
  }
}

}  // namespace

void ApplyFormKey(Get& get, int key, Screen& screen, Settings& settings) {
  switch (key) {
    case 5:    // Up, Ctrl+E
    case 271:  // Shift+Tab
      get.set_exit_state(GetExit::kUp);
      break;
    case 24:  // Down, Ctrl+X
    case 9:   // Tab, Ctrl+I
      get.set_exit_state(GetExit::kDown);
      break;
    case 13:  // Enter, Ctrl+M
      get.set_exit_state(GetExit::kEnter);
      break;
    case 27:  // Esc
      if (settings.escape) {
        get.Undo();
        get.set_exit_state(GetExit::kEscape);
      }
      break;
    case 18:  // Page Up, Ctrl+R
    case 3:   // Page Down, Ctrl+C
    case 23:  // Ctrl+End, Ctrl+W
      get.set_exit_state(GetExit::kWrite);
      break;
    case 29:  // Ctrl+Home
      get.set_exit_state(GetExit::kTop);
      break;
    case 21:  // Ctrl+U
      get.Undo();
      break;
    case 1:  // Home, Ctrl+A
      get.Home();
      break;
    case 6:  // End, Ctrl+F
      get.End();
      break;
    case 4:  // Right, Ctrl+D
      get.Right();
      break;
    case 19:  // Left, Ctrl+S
      get.Left();
      break;
    case 2:  // Ctrl+Right, Ctrl+B
      get.WordRight();
      break;
    case 26:  // Ctrl+Left, Ctrl+Z
      get.WordLeft();
      break;
    case 8:  // Backspace, Ctrl+H
      get.BackSpace();
      break;
    case 7:  // Delete, Ctrl+G
      get.Delete();
      break;
    case 20:  // Ctrl+T
      get.DeleteWordRight();
      break;
    case 25:  // Ctrl+Y
      get.DeleteToEnd();
      break;
    case 127:  // Ctrl+Backspace
      get.DeleteWordLeft();
      break;
    case 22:  // Insert, Ctrl+V
      ToggleInsert(screen, settings);
      break;
    default:
      if (key >= 32 && key <= 255) {
        get.TypeChar(static_cast<unsigned char>(key), settings.insert);
        if (get.type_out()) {
          if (settings.bell) screen.QQOUT("\x07");
          if (!settings.confirm) get.set_exit_state(GetExit::kEnter);
        }
      }
      break;
  }
}

bool READMODAL(GetList& getlist, Screen& screen, Keyboard& keyboard, Settings& settings) {
  ActiveOperation op(keyboard.stack(), "READMODAL");
  FormState state;
  {
    CursorShapeGuard shape(screen);
    screen.SetCursorShape(kCursorNone);
    const int awaiting_shape = shape.saved() != kCursorNone ? shape.saved() : kCursorNormal;
    const int count = static_cast<int>(getlist.size());
    for (int p = ChooseNext(state, count, settings.exit_at_ends); p != 0;
         p = ChooseNext(state, count, settings.exit_at_ends)) {
      Get& get = getlist[static_cast<std::size_t>(p - 1)];
      state.current = p;
      get.SetFocus();
      while (get.exit_state() == GetExit::kNone) {
        screen.SetCursorShape(awaiting_shape);
        screen.ShowCursorInView();
        const int key = keyboard.WaitKey();
        screen.SetCursorShape(kCursorNone);
        ApplyFormKey(get, key, screen, settings);
      }
      if (get.KillFocus()) state.updated = true;
      state.last_exit = get.exit_state();
    }
  }
  screen.SETPOS(screen.MAXROW() - 1, 0);
  return state.updated;
}

bool READKILL(bool /*kill*/) { return false; }

void SYS_SETFORMAT() {}

}  // namespace pm::console
