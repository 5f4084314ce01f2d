#include "platform/posix/posix_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/os_error.h"
#include "platform/posix/posix_retry.h"
#include "platform/wildcard.h"

namespace pm::platform {
namespace {

class PosixFile final : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { Close(); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  IoResult Read(void* buf, std::size_t n) override {
    return Transfer(n, [&](std::size_t done) {
      return ::read(fd_, static_cast<char*>(buf) + done, n - done);
    });
  }

  IoResult Write(const void* buf, std::size_t n) override {
    return Transfer(n, [&](std::size_t done) {
      return ::write(fd_, static_cast<const char*>(buf) + done, n - done);
    }, /*writing=*/true);
  }

  IoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    return Transfer(n, [&](std::size_t done) {
      return ::pread(fd_, static_cast<char*>(buf) + done, n - done,
                     static_cast<off_t>(offset + done));
    });
  }

  IoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    return Transfer(n, [&](std::size_t done) {
      return ::pwrite(fd_, static_cast<const char*>(buf) + done, n - done,
                      static_cast<off_t>(offset + done));
    }, /*writing=*/true);
  }

  std::int64_t Seek(std::int64_t offset, Whence whence) override {
    const int how = whence == Whence::kStart ? SEEK_SET : whence == Whence::kCurrent ? SEEK_CUR : SEEK_END;
    // lseek itself refuses a target before the start (EINVAL) and leaves the
    // position where it was.
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), how);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
  }

  std::int64_t Position() const override {
    const off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
  }

  int Truncate(std::uint64_t size) override {
    if (RetryOnEintr([&] { return ::ftruncate(fd_, static_cast<off_t>(size)); }) != 0) {
      return MapErrno(errno);
    }
    return kOsOk;
  }

  std::int64_t Size(int* os_code) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      *os_code = MapErrno(errno);
      return -1;
    }
    *os_code = kOsOk;
    return static_cast<std::int64_t>(st.st_size);
  }

  int Sync() override {
    if (RetryOnEintr([&] { return ::fsync(fd_); }) != 0) return MapErrno(errno);
    return kOsOk;
  }

  int Close() override {
    if (fd_ < 0) return kOsOk;
    // Closing the descriptor drops the flock lock with it. Never retried.
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? kOsOk : MapErrno(errno);
  }

 private:
  // Moves n bytes with step(done) until all moved, end of file (reading) or
  // an error. A write that moves nothing without an error means the device
  // took no more: reported as a full disk.
  template <typename Step>
  IoResult Transfer(std::size_t n, Step step, bool writing = false) {
    IoResult result;
    while (result.bytes < n) {
      const ssize_t got = RetryOnEintr([&] { return step(result.bytes); });
      if (got < 0) {
        result.os_code = MapErrno(errno);
        break;
      }
      if (got == 0) {
        if (writing) result.os_code = kOsDiskFull;
        break;
      }
      result.bytes += static_cast<std::size_t>(got);
    }
    if (writing) StartWriteback(result.bytes);
    return result;
  }

  // Every few megabytes written, the data written so far starts on its way
  // to the disk in the background, so that the sync at a close (which a
  // table's close does) waits for the last few megabytes only, not for a
  // whole large file. Nothing about what is written changes.
  void StartWriteback(std::size_t written) {
#if defined(__linux__)
    constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;
    unstarted_ += written;
    if (unstarted_ < kWritebackBytes) return;
    unstarted_ = 0;
    ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);  // a hint: its outcome does not matter
#else
    (void)written;
#endif
  }

  int fd_;
  std::size_t unstarted_ = 0;  // bytes written since the last writeback start
};

int OpenFlags(const OpenOptions& o) {
  int flags = O_CLOEXEC;  // commands run by the program must not inherit (and hold) our locks
  if (o.read && o.write) {
    flags |= O_RDWR;
  } else if (o.write) {
    flags |= O_WRONLY;
  } else {
    flags |= O_RDONLY;
  }
  if (o.create || o.exclusive_create) flags |= O_CREAT;
  if (o.exclusive_create) flags |= O_EXCL;
  if (o.no_follow) flags |= O_NOFOLLOW;
  return flags;
}

// Closes fd after a failed step of Open and returns code.
int Abandon(int fd, int code) {
  ::close(fd);
  return code;
}

FindEntry EntryFor(const std::string& name, const struct stat& st) {
  FindEntry e;
  e.name = name;
  e.is_directory = S_ISDIR(st.st_mode);
  e.is_hidden = !name.empty() && name[0] == '.';
  e.is_system = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  e.size = static_cast<std::uint64_t>(st.st_size);
  e.write_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return e;
}

}  // namespace

std::unique_ptr<File> OpenPosixFile(const std::string& path, const OpenOptions& options,
                                    int* os_code) {
  const int fd = RetryOnEintr([&] { return ::open(path.c_str(), OpenFlags(options), options.mode); });
  if (fd < 0) {
    *os_code = MapPathErrno(errno, path);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *os_code = Abandon(fd, MapErrno(errno));
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *os_code = Abandon(fd, kOsAccessDenied);
    return nullptr;
  }
  if (options.lock != LockMode::kNone) {
    const int op = (options.lock == LockMode::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (RetryOnEintr([&] { return ::flock(fd, op); }) != 0) {
      const int err = errno;
      *os_code = Abandon(fd, err == EWOULDBLOCK ? kOsLockHeld : MapErrno(err));
      return nullptr;
    }
  }
  if (options.truncate && options.write) {
    // Replacing a file that another opener holds is refused like the open of
    // a held file: an opener that asked for no lock (or a shared one) takes
    // the exclusive lock for the moment of the cut, then goes back.
    const bool probe = options.lock != LockMode::kExclusive;
    if (probe && RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      const int err = errno;
      *os_code = Abandon(fd, err == EWOULDBLOCK ? kOsLockHeld : MapErrno(err));
      return nullptr;
    }
    if (RetryOnEintr([&] { return ::ftruncate(fd, 0); }) != 0) {
      *os_code = Abandon(fd, MapErrno(errno));
      return nullptr;
    }
    if (probe) {
      const int back = options.lock == LockMode::kShared ? LOCK_SH : LOCK_UN;
      RetryOnEintr([&] { return ::flock(fd, back); });
    }
  }
  *os_code = kOsOk;
  return std::make_unique<PosixFile>(fd);
}

int RemovePosixFile(const std::string& path) {
  // A regular file is erased only under our own exclusive lock, so that a
  // file held open by a table (exclusive) or a reader (shared), in this
  // process or another, is refused with 32 instead of vanishing under its
  // holder. The lock is checked against the entry that is unlinked: when the
  // name was replaced meanwhile, the check starts again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return MapPathErrno(errno, path);
    if (!S_ISREG(named.st_mode)) break;  // links, directories, devices: as unlink says
    const int fd = RetryOnEintr(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) break;  // not readable by us: the lock cannot be tested; unlink decides
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
      ::close(fd);
      continue;
    }
    if (RetryOnEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      const int err = errno;
      return Abandon(fd, err == EWOULDBLOCK ? kOsLockHeld : MapErrno(err));
    }
    struct stat still {};
    if (::lstat(path.c_str(), &still) != 0 || still.st_dev != opened.st_dev || still.st_ino != opened.st_ino) {
      ::close(fd);
      continue;
    }
    const int rc = ::unlink(path.c_str());
    const int err = errno;
    ::close(fd);
    return rc == 0 ? kOsOk : MapPathErrno(err, path);
  }
  if (::unlink(path.c_str()) != 0) return MapPathErrno(errno, path);
  return kOsOk;
}

int RenamePosixFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kOsOk;
  if (errno != EINVAL && errno != ENOSYS) return MapPathErrno(errno, to);
  // A file system without the no-replace form: a second name, then the
  // first one goes.
  if (::link(from.c_str(), to.c_str()) != 0) return MapPathErrno(errno, to);
  ::unlink(from.c_str());
  return kOsOk;
}

std::vector<FindEntry> FindPosixEntries(const std::string& pattern) {
  std::vector<FindEntry> found;
  const std::string dir = DirectoryPart(pattern);
  const std::string name_pattern = NamePart(pattern);
  if (name_pattern.empty() || name_pattern == "." || name_pattern == "..") return found;
  const std::string prefix = dir.empty() ? "" : dir == "/" ? "/" : dir + "/";
  struct stat st {};
  if (!HasWildcard(name_pattern)) {
    // A plain name: one stat, no directory scan. lstat so that a dangling
    // symbolic link still counts as an entry, as the directory lists it.
    if (::lstat(pattern.c_str(), &st) != 0) return found;
    if (S_ISLNK(st.st_mode)) ::stat(pattern.c_str(), &st);
    found.push_back(EntryFor(name_pattern, st));
    return found;
  }
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* ent = ::readdir(d)) {
    const std::string name = ent->d_name;
    if (name == "." || name == ".." || !WildcardMatch(name_pattern, name)) continue;
    const std::string full = prefix + name;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) ::stat(full.c_str(), &st);
    found.push_back(EntryFor(name, st));
  }
  ::closedir(d);
  std::sort(found.begin(), found.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return found;
}

bool PosixDirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace pm::platform
