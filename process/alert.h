// The choice box: a framed message in the middle of the screen with a row of
// buttons; returns the chosen button (1-based) or 0 for Esc. The screen, the
// cursor position and the cursor shape are exactly as before afterwards. On
// a screen of 4 rows or columns or fewer it uses the line form.
#pragma once

#include <string>
#include <vector>

#include "console/keyboard.h"
#include "console/screen.h"

namespace pm {

int ALERT(console::Screen& screen, console::Keyboard& keyboard, const std::string& message,
          const std::vector<std::string>& choices);

}  // namespace pm
