// The tail cut: removes the last 3 bytes of a file (for a delimited export,
// the final CR LF and the 0x1A end byte), through the file handle operations.
// A 2-byte file keeps its first byte; a 1-byte or empty file ends up empty; a
// file that cannot be opened is left alone. Reports nothing.
#pragma once

#include <string>

#include "textio/file_utils.h"

namespace pm::driver {

void TailCut(textio::FileUtils& files, const std::string& name);

// The end-byte test of the header file: when the last byte is 0x1A, it goes.
void DropEndByte(textio::FileUtils& files, const std::string& name);

}  // namespace pm::driver
