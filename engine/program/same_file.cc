/*
 * Compares two open descriptors by the identity the system gives their files, so different paths
 * or links to one file still match. A failed query yields false, the same answer as for two
 * different files.
 */
#include "engine/program/same_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace pm::engine {

#ifdef _WIN32
// The C runtime's stat has no file numbers on Windows; the file index does.
bool SameFile(int fd_a, int fd_b) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const auto ha = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_a));
  const auto hb = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_b));
  if (!::GetFileInformationByHandle(ha, &a) || !::GetFileInformationByHandle(hb, &b)) return false;
  // An index is unique only within its volume, and its two halves form one number.
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}
#else
bool SameFile(int fd_a, int fd_b) {
  struct stat a {};
  struct stat b {};
  if (::fstat(fd_a, &a) != 0 || ::fstat(fd_b, &b) != 0) return false;
  // Inode numbers repeat across devices, so both must agree.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
#endif

}  // namespace pm::engine
