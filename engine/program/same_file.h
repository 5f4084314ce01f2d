// Whether two open descriptors name one file, so that the engine never
// empties its own input when the result path names it too.
#pragma once

namespace pm::engine {

// True when both descriptors are open on the same file (same device and
// file number; on Windows, same volume and file index).
bool SameFile(int fd_a, int fd_b);

}  // namespace pm::engine
