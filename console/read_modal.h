// The input form: runs the fields of a field list one after the other until
// the user ends it, then leaves the cursor at (MAXROW - 1, 0).
//
// Each field gets focus, takes keys until its exit state is set, and on
// leaving assigns its buffer to its variable when it was changed (not after
// Esc). The next field follows from the exit state: up, down and enter move
// by one, top goes to the first field, write and escape end the form, enter
// on the last field ends it. Up on the first field and down on the last stay
// where they are (unless the exit-at-the-ends setting is on, which ends the
// form). The cursor is shown (normal shape, or the shape the form found when
// it was not none) only while a key is awaited.
#pragma once

#include "console/get.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "core/settings.h"

namespace pm::console {

// Runs the form over getlist. Returns true when some variable was assigned.
// An empty list only moves the cursor and returns false.
bool READMODAL(GetList& getlist, Screen& screen, Keyboard& keyboard, Settings& settings);

// Applies one key code to the field being edited (the form's key table); a
// code the table does not list does nothing. Sets the field's exit state for
// the keys that leave it. Insert (22) switches settings.insert and, with the
// scoreboard on, writes "Ins" or three blanks at row 0, column 60.
void ApplyFormKey(Get& get, int key, Screen& screen, Settings& settings);

// Asks the active form to end. Nothing in this program runs while a form is
// waiting for keys, so no form is ever active when it is called: it does
// nothing and returns false.
bool READKILL(bool kill = true);

// Concerns the format routine of an active form; with no form active (always,
// as for READKILL) it does nothing.
void SYS_SETFORMAT();

}  // namespace pm::console
