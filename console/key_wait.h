// The key wait: line output of CR LF and a prompt, then one key without a
// time limit. A character key (32 to 255) is echoed directly after the prompt
// and returned as a one-character text; any other key echoes nothing and
// gives the empty text.
#pragma once

#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/screen.h"

namespace pm::console {

inline constexpr std::string_view kWaitPrompt = "Press any key to continue...";

std::string SYS_WAIT(Screen& screen, Keyboard& keyboard, std::string_view prompt = kWaitPrompt);

}  // namespace pm::console
