/*
 * Turns errno values into the program's OS codes and splits paths at the last '/'; the path-aware
 * mapping uses that split to look closer at ENOENT and leaves every other case to the plain
 * mapping.
 */
#include "platform/os_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace pm::platform {

int MapErrno(int err) {
  switch (err) {
    case 0:
      return kOsOk;
    case ENOENT:
      return kOsNotFound;
    case ENOTDIR:
      return kOsPathNotFound;
    case EMFILE:
    case ENFILE:
      return kOsTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kOsAccessDenied;
    case EBADF:
      return kOsBadHandle;
    case ENOMEM:
      return kOsOutOfMemory;
    case EEXIST:
      return kOsExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kOsDiskFull;
    case EIO:
      return kOsIoError;
    default:
      return err;
  }
}

int MapPathErrno(int err, const std::string& path) {
  if (err == ENOENT) {
    const std::string dir = DirectoryPart(path);
    struct stat st {};
    // For "a/b.txt", ENOENT gives 3 when "a" is missing or no directory, else 2. A bare "b.txt"
    // has no directory part, so it skips the stat and gives 2.
    if (!dir.empty() && (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
      return kOsPathNotFound;
    }
  }
  return MapErrno(err);
}

std::string DirectoryPart(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NamePart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace pm::platform
