// The program's OS codes, and the one place where errno becomes one of them.
// Messages show these codes ("(DOS Error n)") and the failure reporter treats
// kOsLockHeld specially, so every platform reports the same numbers.
#pragma once

#include <string>

namespace pm::platform {

inline constexpr int kOsOk = 0;
inline constexpr int kOsNotFound = 2;       // ENOENT
inline constexpr int kOsPathNotFound = 3;   // ENOTDIR, a missing directory in the path
inline constexpr int kOsTooManyFiles = 4;   // EMFILE, ENFILE
inline constexpr int kOsAccessDenied = 5;   // EACCES, EPERM, EROFS, EISDIR
inline constexpr int kOsBadHandle = 6;      // EBADF
inline constexpr int kOsOutOfMemory = 8;    // ENOMEM
inline constexpr int kOsIoError = 29;       // EIO
inline constexpr int kOsLockHeld = 32;      // a lock held by another opener
inline constexpr int kOsExists = 80;        // EEXIST
inline constexpr int kOsDiskFull = 112;     // ENOSPC, EDQUOT, EFBIG

// Maps an errno value to the program's OS code; values without an entry in
// the table above pass through unchanged. 0 stays 0.
int MapErrno(int err);

// MapErrno for a call that named path: ENOENT becomes kOsPathNotFound when
// the directory part of path does not exist (the file itself could not be
// the missing piece).
int MapPathErrno(int err, const std::string& path);

// The directory part of path: "" when path has no '/', "/" for "/name".
std::string DirectoryPart(const std::string& path);
// The name after the last '/'.
std::string NamePart(const std::string& path);

}  // namespace pm::platform
