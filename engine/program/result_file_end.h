// Ends the result file after this run's results. The results are written in
// order from the start, so they end at the file offset; whatever another
// writer left beyond them goes. Offsets are 64-bit on every platform: results
// at paper scale pass 2 GB (about 110 bytes a unit).
#pragma once

namespace pm::engine {

// Cuts the open file `fd` at its current offset. Returns 0 or the errno.
int CutAtOffset(int fd);

}  // namespace pm::engine
