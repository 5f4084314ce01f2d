// Files and directories through the Windows file API. The share mode is the
// lock: an exclusive open shares nothing, a shared one shares reading, and a
// plain open shares reading and writing but never deletion, so that a file
// someone holds cannot be erased or replaced (32). Codes are the system's
// own (GetLastError), which are the DOS codes the messages show. File names
// are the program's bytes, code page 437 as typed on the console; they reach
// the system as the Unicode names those bytes stand for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"

namespace pm::platform {

std::unique_ptr<File> OpenWindowsFile(const std::string& path, const OpenOptions& options,
                                      int* os_code);

int RemoveWindowsFile(const std::string& path);
// Renames without replacing: 80 when to exists.
int RenameWindowsFile(const std::string& from, const std::string& to);

// Every entry FindFirstFile/FindNextFile report for pattern (the system's
// own wildcard rules: case-insensitive, short names too), without "." and
// "..", sorted by name in byte order.
std::vector<FindEntry> FindWindowsEntries(const std::string& pattern);

bool WindowsDirectoryExists(const std::string& path);

// A file name in code page 437 to the system's Unicode form and back ('?'
// for a character the code page lacks).
std::wstring FileNameToWide(const std::string& name);
std::string FileNameFromWide(const std::wstring& wide);

// The share mode an open with this lock asks for.
unsigned long ShareModeFor(LockMode lock);

}  // namespace pm::platform
