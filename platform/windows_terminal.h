// The Windows console behind the byte-level Terminal the console layer uses
// today. Output bytes (the renderer's escape sequences and UTF-8 glyphs) are
// interpreted into cells (VtCells) and only the cells that changed are
// written, with WriteConsoleOutput, as code-page-437 bytes; the cursor, its
// shape and visibility go through the console API. Key and mouse events come
// back as the bytes a terminal sends for them (KeyEventBytes), which the key
// decoder reads. Code page 437 for input and output while the program owns
// the console; the code pages, modes and cursor found are put back at every
// end. After a command has run, the cells are read back from the console.
//
// The console is CONIN$/CONOUT$ (so redirected standard handles do not
// matter); a program started without one attaches to its parent's console or
// allocates one, and IsTerminal() is false when neither works.
#pragma once

#include <memory>

#include "platform/env.h"

namespace pm::platform {

std::unique_ptr<Terminal> OpenWindowsConsole();

// The code-page-437 byte of a Unicode character (as the console's own
// table has it, the glyphs of 0x01-0x1F and 0x7F included); 0 when the code
// page lacks it.
std::uint8_t UnicodeToCp437(char32_t c);

}  // namespace pm::platform
