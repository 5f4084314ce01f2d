// Creating a file that replaces an existing one, the way every text file of
// this layer is made (memo writes, copy targets, the alternate file, the
// delimited export). A file in the temporary directory, which other users may
// share, is never created through a symbolic link: the old file is erased,
// then the new one is created with O_EXCL and O_NOFOLLOW, mode 0600, so a link
// planted there makes the creation fail instead of writing elsewhere.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace pm::textio {

// Whether path names an entry directly inside the temporary directory.
bool InTempDir(platform::Env& env, const std::string& path);

// Creates path (replacing it), open for reading and writing and held
// exclusively. Returns null and sets *os_code on failure; a file that is held
// by another opener (exclusive or shared lock) is left alone and gives 32.
std::unique_ptr<platform::File> CreateReplacing(platform::Env& env, const std::string& path, int* os_code);

}  // namespace pm::textio
