// Files and directories on POSIX. Used by PosixEnv only; tests reach these
// through DefaultEnv().
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace pm::platform {

// Opens path as options say. The lock is taken before the file is cut to
// zero length, so an open that loses the race for a held file (code 32)
// never destroys the holder's data. A directory is refused with code 5.
std::unique_ptr<File> OpenPosixFile(const std::string& path, const OpenOptions& options,
                                    int* os_code);

int RemovePosixFile(const std::string& path);
// Renames without replacing: 80 when to exists.
int RenamePosixFile(const std::string& from, const std::string& to);

std::vector<FindEntry> FindPosixEntries(const std::string& pattern);

bool PosixDirectoryExists(const std::string& path);

}  // namespace pm::platform
