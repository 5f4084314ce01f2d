// Key codes the platform layer itself names. Every other key arrives as the
// number of the key table (key_decoder.cc), which console/keyboard.h names.
#pragma once

namespace pm::platform {

// A left-button press; its cell comes with it (ConsoleInput).
inline constexpr int kKeyMouseLeftDown = 1002;

}  // namespace pm::platform
