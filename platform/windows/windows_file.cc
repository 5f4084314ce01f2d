/*
 * Opens, reads, writes, renames, removes and lists files through the wide Windows calls,
 * converting each name from code page 437 on the way in and found names back on the way out.
 * OpenWindowsFile turns the options into access, share mode and disposition, then hands the handle
 * to a WindowsFile, which owns it until Close. Read and Write are ReadAt and WriteAt at the
 * object's own position, which they then advance. Failures come back as system error codes, except
 * in the listing and the directory test, which just report nothing found.
 */
#include "platform/windows/windows_file.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/os_error.h"

namespace pm::platform {
namespace {

// Reads and writes go through explicit offsets (an OVERLAPPED on a
// synchronous handle), so the file keeps its own position and the positioned
// forms leave it alone.
class WindowsFile final : public File {
 public:
  // Takes over h, which must be an open handle; the destructor closes it, and copying is deleted
  // so that no handle is closed twice.
  explicit WindowsFile(HANDLE h) : h_(h) {}
  ~WindowsFile() override { Close(); }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  IoResult Read(void* buf, std::size_t n) override {
    const IoResult r = ReadAt(static_cast<std::uint64_t>(pos_), buf, n);
    // Advances by the bytes really transferred, even if an error stopped the read part-way, so the
    // next Read continues right after them.
    pos_ += static_cast<std::int64_t>(r.bytes);
    return r;
  }

  IoResult Write(const void* buf, std::size_t n) override {
    const IoResult r = WriteAt(static_cast<std::uint64_t>(pos_), buf, n);
    pos_ += static_cast<std::int64_t>(r.bytes);
    return r;
  }

  IoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) override {
    IoResult result;
    while (result.bytes < n) {
      DWORD got = 0;
      OVERLAPPED ov = At(offset + result.bytes);
      if (!::ReadFile(h_, static_cast<char*>(buf) + result.bytes, Chunk(n - result.bytes), &got,
                      &ov)) {
        const DWORD err = ::GetLastError();
        // With an explicit offset, reading at or past the end fails with ERROR_HANDLE_EOF. That is
        // an ordinary end of file, so the caller sees a short count and no error code.
        if (err != ERROR_HANDLE_EOF) result.os_code = static_cast<int>(err);
        break;
      }
      if (got == 0) break;  // end of file
      result.bytes += got;
    }
    return result;
  }

  IoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n) override {
    IoResult result;
    while (result.bytes < n) {
      DWORD put = 0;
      OVERLAPPED ov = At(offset + result.bytes);
      if (!::WriteFile(h_, static_cast<const char*>(buf) + result.bytes, Chunk(n - result.bytes),
                       &put, &ov)) {
        result.os_code = static_cast<int>(::GetLastError());
        break;
      }
      // A successful write of zero bytes would loop forever; it is reported as a full disk
      // instead.
      if (put == 0) {
        result.os_code = ERROR_DISK_FULL;
        break;
      }
      result.bytes += put;
    }
    return result;
  }

  std::int64_t Seek(std::int64_t offset, Whence whence) override {
    std::int64_t base = 0;
    if (whence == Whence::kCurrent) {
      base = pos_;
    } else if (whence == Whence::kEnd) {
      int code = 0;
      base = Size(&code);
      if (base < 0) return -1;
    }
    const std::int64_t target = base + offset;
    // A failed seek leaves pos_ as it was. There is no upper check, so a target beyond the end is
    // accepted: in a 100-byte file, 20 from kEnd gives 120.
    if (target < 0) return -1;
    pos_ = target;
    return pos_;
  }

  std::int64_t Position() const override { return pos_; }

  // Sets the file's length either way, so a larger size extends the file. pos_ is not adjusted and
  // may end up beyond the new end.
  int Truncate(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(h_, FileEndOfFileInfo, &info, sizeof info)) {
      return static_cast<int>(::GetLastError());
    }
    return kOsOk;
  }

  std::int64_t Size(int* os_code) override {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(h_, &size)) {
      *os_code = static_cast<int>(::GetLastError());
      return -1;
    }
    *os_code = kOsOk;
    return size.QuadPart;
  }

  int Sync() override {
    if (!::FlushFileBuffers(h_)) return static_cast<int>(::GetLastError());
    return kOsOk;
  }

  int Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return kOsOk;
    const BOOL ok = ::CloseHandle(h_);
    // Marks the object closed even if CloseHandle failed, so a second Close, or the destructor
    // after an explicit one, does nothing and returns kOsOk.
    h_ = INVALID_HANDLE_VALUE;
    return ok ? kOsOk : static_cast<int>(::GetLastError());
  }

 private:
  static OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED ov{};
    // The 64-bit offset travels as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh
    // 1.
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
  }
  static DWORD Chunk(std::size_t left) {
    // One call takes a 32-bit count, and a plain cast of 4 GiB would give 0. With the cap at 1
    // GiB, a transfer of 2.5 GiB goes as 1, 1 and 0.5.
    return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
  }

  HANDLE h_;
  std::int64_t pos_ = 0;
};

DWORD Disposition(const OpenOptions& o) {
  // Tested first because exclusive_create wins over create: an existing file must make the open
  // fail, where OPEN_ALWAYS would accept it.
  if (o.exclusive_create) return CREATE_NEW;
  if (o.create) return OPEN_ALWAYS;
  return OPEN_EXISTING;
}

bool IsDotOrDotDot(const wchar_t* name) {
  // The tests run left to right and stop at the first mismatch, so nothing is read past the NUL.
  // Names such as ".x" or "..x" do not match.
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

std::wstring FileNameToWide(const std::string& name) {
  // The conversion call rejects a zero length, so empty names are answered here. Otherwise the
  // first call measures and the second fills.
  if (name.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(437, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(437, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  return wide;
}

std::string FileNameFromWide(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = ::WideCharToMultiByte(437, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      "?", nullptr);
  std::string name(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(437, 0, wide.data(), static_cast<int>(wide.size()), name.data(), n, "?",
                        nullptr);
  return name;
}

unsigned long ShareModeFor(LockMode lock) {
  switch (lock) {
    case LockMode::kExclusive:
      return 0;
    case LockMode::kShared:
      return FILE_SHARE_READ;
    case LockMode::kNone:
      break;
  }
  // The system checks sharing in both directions: a kShared open also fails while another handle
  // to the file has write access.
  return FILE_SHARE_READ | FILE_SHARE_WRITE;
}

std::unique_ptr<File> OpenWindowsFile(const std::string& path, const OpenOptions& options,
                                      int* os_code) {
  DWORD access = 0;
  // Options that ask for neither reading nor writing still get read access.
  if (options.read || !options.write) access |= GENERIC_READ;
  if (options.write) access |= GENERIC_WRITE;
  // The handle is not inheritable: a command the program runs must not hold
  // its tables open. A directory is refused by the system itself with 5.
  HANDLE h = ::CreateFileW(FileNameToWide(path).c_str(), access, ShareModeFor(options.lock), nullptr,
                           Disposition(options), FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *os_code = static_cast<int>(::GetLastError());
    return nullptr;
  }
  auto file = std::make_unique<WindowsFile>(h);
  // The share mode was settled when the handle was granted, so cutting the
  // file now can never destroy the data of someone who holds it.
  if (options.truncate && options.write) {
    // On failure the early return destroys file, which closes the handle, so the caller gets a
    // code and no open file.
    if (const int code = file->Truncate(0); code != kOsOk) {
      *os_code = code;
      return nullptr;
    }
  }
  *os_code = kOsOk;
  return file;
}

int RemoveWindowsFile(const std::string& path) {
  if (!::DeleteFileW(FileNameToWide(path).c_str())) return static_cast<int>(::GetLastError());
  return kOsOk;
}

std::vector<FindEntry> FindWindowsEntries(const std::string& pattern) {
  std::vector<FindEntry> found;
  WIN32_FIND_DATAW data{};
  HANDLE h = ::FindFirstFileW(FileNameToWide(pattern).c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still runs and the
    // skipped entry is not seen again.
    if (IsDotOrDotDot(data.cFileName)) continue;
    FindEntry e;
    e.name = FileNameFromWide(data.cFileName);
    e.is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Names with a leading dot count as hidden even without the attribute.
    e.is_hidden = (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0 || e.name[0] == '.';
    e.is_system = (data.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) != 0;
    // Sizes and times arrive as two 32-bit halves. The high half must be widened before the shift,
    // or its bits would be lost.
    e.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    e.write_time = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                             data.ftLastWriteTime.dwLowDateTime);
    found.push_back(std::move(e));
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  std::sort(found.begin(), found.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name < b.name; });
  return found;
}

int RenameWindowsFile(const std::string& from, const std::string& to) {
  if (::MoveFileW(FileNameToWide(from).c_str(), FileNameToWide(to).c_str())) return kOsOk;
  const DWORD code = ::GetLastError();
  // MoveFileW reports an existing target as ERROR_ALREADY_EXISTS, which is mapped to the one code
  // callers test for; other codes pass unchanged.
  return code == ERROR_ALREADY_EXISTS ? kOsExists : static_cast<int>(code);
}

bool WindowsDirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(FileNameToWide(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would pass
  // for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace pm::platform
