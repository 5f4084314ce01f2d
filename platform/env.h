// The operating-system seam. Everything the program needs from the system
// (files, the console, commands, signals, the clock) goes through Env. The
// rest of the code never calls POSIX directly, so a second implementation
// (another OS, or the in-memory fake used by tests) drops in unchanged.
//
// Error convention: every failing call reports an OS code, already mapped to
// the program's codes by MapErrno (os_error.h): 2 not found, 3 path not found,
// 4 too many files, 5 access denied, 6 bad handle, 8 out of memory, 29 I/O
// error, 32 held by another process, 80 exists, 112 disk full. 0 means success.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace pm::platform {

// Result of a read or write: how many bytes moved, and the OS code when the
// call failed (bytes then counts what moved before the failure).
struct IoResult {
  std::size_t bytes = 0;
  int os_code = 0;
  bool ok() const { return os_code == 0; }
};

enum class Whence { kStart, kCurrent, kEnd };

enum class LockMode {
  kNone,       // no lock
  kShared,     // shared reading: other shared openers allowed
  kExclusive,  // exclusive use: a second open, from this process or another, fails with 32
};

struct OpenOptions {
  bool read = true;
  bool write = false;
  bool create = false;          // create when missing
  bool truncate = false;        // cut to zero length on open
  bool exclusive_create = false;  // fail with 80 when the file exists (O_EXCL)
  bool no_follow = false;       // refuse a symbolic link as the last component
  LockMode lock = LockMode::kNone;
  int mode = 0644;              // permissions of a created file
};

// An open file. Closed by the destructor when Close was not called.
// Not thread-safe; the program is single-threaded.
class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at the current position and moves it on. 0 bytes
  // with os_code 0 means end of file.
  virtual IoResult Read(void* buf, std::size_t n) = 0;
  // Writes n bytes at the current position and moves it on; a short write
  // has a non-zero os_code (112 for a full disk or a file-size limit).
  virtual IoResult Write(const void* buf, std::size_t n) = 0;
  // Positioned forms; they do not move the current position.
  virtual IoResult ReadAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
  virtual IoResult WriteAt(std::uint64_t offset, const void* buf, std::size_t n) = 0;
  // Moves the position; a target before the start is refused (returns -1,
  // position unchanged). Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, Whence whence) = 0;
  virtual std::int64_t Position() const = 0;
  // Sets the file's size (cuts or extends with zeros). Returns an OS code.
  virtual int Truncate(std::uint64_t size) = 0;
  // Current size in bytes, or -1 with *os_code set.
  virtual std::int64_t Size(int* os_code) = 0;
  // Forces written data to disk. Returns an OS code.
  virtual int Sync() = 0;
  // Releases the lock and closes. Returns an OS code. Idempotent.
  virtual int Close() = 0;
};

// What FindFirst reports about the first directory entry that matches.
struct FindEntry {
  std::string name;
  bool is_directory = false;
  bool is_hidden = false;   // a name starting with "."
  bool is_system = false;   // not a regular file (device, socket, fifo)
  // The entry's size and when it was last written, in the system's own
  // units: a stamp to compare with an earlier look at the same name, so that
  // a caller can tell whether the file was written (changed or replaced)
  // meanwhile.
  std::uint64_t size = 0;
  std::int64_t write_time = 0;
};

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

struct LocalDateTime {
  LocalDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The controlling terminal. Bytes in, bytes out; TerminalConsole
// (terminal_console.h) turns them into key codes and screen updates.
class Terminal {
 public:
  virtual ~Terminal() = default;
  // Whether standard input and output are a terminal at all.
  virtual bool IsTerminal() const = 0;
  // Rows and columns (TIOCGWINSZ); 25 x 80 when they cannot be read.
  virtual TerminalSize Size() = 0;
  // Switches to raw mode (no echo, no line editing, no signal keys, no flow
  // control). The first call saves the mode found then, the start-up mode;
  // later calls (after a command) keep it. Returns an OS code.
  virtual int EnterRawMode() = 0;
  // Puts back the start-up mode saved by EnterRawMode, after taking out of
  // the input any late answer to a cursor query. Safe to call more than once
  // and when EnterRawMode was never called.
  virtual void RestoreMode() = 0;
  // Writes all bytes (retrying short writes). Errors are ignored: the screen
  // cannot report failures.
  virtual void Write(std::string_view bytes) = 0;
  // Reads at most max bytes, waiting up to timeout for the first one; a
  // negative timeout waits without limit. Returns 0 on time-out or when a
  // signal interrupted the wait (the caller then looks at the signal flags).
  virtual std::size_t Read(char* buf, std::size_t max, std::chrono::milliseconds timeout) = 0;
  // Asks the terminal where its cursor is (CSI 6n) and waits up to timeout
  // for the answer. Bytes that arrive before the answer are kept for Read.
  // Row and column count from 0 (the terminal's 1;1 is 0,0); nullopt when no
  // answer came in time.
  virtual std::optional<CursorPos> QueryCursor(std::chrono::milliseconds timeout) = 0;
};

// How a command run through the command interpreter ended.
struct CommandOutcome {
  enum class End {
    kNotStarted,  // the interpreter itself could not be started; code is an OS code
    kNotFound,    // the interpreter found no such command (sh: 127, cmd.exe: 9009)
    kNotRunnable, // found but could not be run (sh: 126, not executable)
    kExited,      // ended by itself; code is its exit status
    kSignaled,    // ended by a signal; code is the signal number
  };
  End end = End::kNotStarted;
  std::int64_t code = 0;

  static CommandOutcome Exited(std::int64_t status) { return {End::kExited, status}; }
  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
  // Ended normally with status 0.
  bool Succeeded() const { return end == End::kExited && code == 0; }
};

// Flags set by signal handlers; nothing else happens in a handler.
struct SignalFlags {
  bool break_requested = false;      // SIGINT: the break key
  bool terminate_requested = false;  // SIGTERM, SIGHUP: end with exit code 1
};

class Env {
 public:
  virtual ~Env() = default;

  // --- files ---
  // Opens path with options. On failure returns null and sets *os_code. The
  // lock is taken before truncate cuts the file, so an open refused with 32
  // leaves the holder's data alone; truncating a file that another opener
  // holds (exclusive or shared lock) is refused with 32 whatever lock the
  // caller asked for. A directory is refused with 5.
  virtual std::unique_ptr<File> Open(const std::string& path, const OpenOptions& options,
                                     int* os_code) = 0;
  // Removes a file. Returns an OS code (2 when it does not exist, 32 when
  // the file is held by an exclusive or shared lock, from this process or
  // another: a held file is never erased under its holder).
  virtual int Remove(const std::string& path) = 0;
  // Gives the file at from the name to, which must not exist yet: when it
  // does, nothing changes and the code is 80. The two names lie in one
  // directory. Returns an OS code.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // First entry matching a name that may hold the wildcards * and ?, in the
  // directory part of the pattern (the current directory when none).
  // The first entry is the one whose name sorts first (byte order), so the
  // answer does not depend on the order of the directory. "." and ".." are
  // never reported; other names starting with "." are (is_hidden).
  virtual std::optional<FindEntry> FindFirst(const std::string& pattern) = 0;
  // Every entry matching pattern, sorted by name as above; empty when none or
  // when the directory cannot be read.
  virtual std::vector<FindEntry> FindAll(const std::string& pattern) = 0;
  // Whether a directory exists at path.
  virtual bool DirectoryExists(const std::string& path) = 0;

  // --- console and standard error ---
  // The screen and keyboard (opened on first use).
  virtual Console& console() = 0;
  // Writes bytes to the standard error stream, unchanged.
  virtual void WriteStderr(std::string_view bytes) = 0;

  // --- processes ---
  // Runs command_line through /bin/sh -c with PATH extended by extra_path at
  // its end, in the current directory, sharing the terminal; waits for it.
  // The caller hands the terminal over before and takes it back after.
  // While waiting, this process ignores Ctrl+C and Ctrl+\ (as system() does);
  // the command gets every signal at its default.
  // Returns how it ended: its exit status, the signal that ended it (also
  // when the shell reports one as the status 128 + n), a command the shell
  // could not find (127) or run (126), or an interpreter that could not be
  // started. On Windows the command line is the program's bytes (code page
  // 437, the names the user typed) and extra_path is in the form
  // ExecutableDir gives.
  virtual CommandOutcome RunCommand(const std::string& command_line, const std::string& extra_path) = 0;
  // Directory holding the running executable ("" when unknown).
  virtual std::string ExecutableDir() = 0;
  // The program's path as it was started (argv[0] resolved when possible).
  // The system's own bytes on POSIX; UTF-8 on Windows, so that any folder
  // name survives.
  virtual std::string ExecutablePath() = 0;
  // Value of an environment variable, or nullopt when unset (UTF-8 on
  // Windows).
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;

  // --- signals ---
  // Installs the handlers for SIGINT, SIGTERM and SIGHUP (flag only).
  virtual void InstallSignalHandlers() = 0;
  // Ignores SIGINT while an external command owns the terminal (true), or
  // restores the flag handler (false).
  virtual void IgnoreBreak(bool ignore) = 0;
  // Reads the flags; TakeBreak clears the break flag.
  virtual bool TakeBreak() = 0;
  virtual bool TerminateRequested() = 0;

  // --- clock ---
  virtual LocalDateTime Now() = 0;  // local calendar date and time
  virtual std::chrono::steady_clock::time_point Monotonic() = 0;
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// The real environment of this platform (one per process).
Env& DefaultEnv();

// The temporary directory: $TMPDIR when set and not empty, else "/tmp".
// A pure decision over the value of TMPDIR so that it can be tested.
std::string TempDirFrom(const std::optional<std::string>& tmpdir_value);
std::string TempDir(Env& env);

// The path of the engine input file (f3.txt in the temporary directory).
std::string EngineInputPath(Env& env);

}  // namespace pm::platform
