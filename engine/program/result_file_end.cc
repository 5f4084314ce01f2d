#include "engine/program/result_file_end.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pm::engine {

// The Windows build asks for 64-bit offsets (_FILE_OFFSET_BITS=64): without
// them off_t and stat's size hold 32 bits there, and a result or input file
// past 2 GB would be cut or sized wrong.
static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");
static_assert(sizeof(std::declval<struct stat>().st_size) == 8, "file sizes must be 64-bit");

int CutAtOffset(int fd) {
  const off_t written = ::lseek(fd, 0, SEEK_CUR);
  if (written < 0) return errno;
  if (::ftruncate(fd, written) != 0) return errno;
  return 0;
}

}  // namespace pm::engine
