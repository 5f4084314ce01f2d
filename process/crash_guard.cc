#include "process/crash_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/operation_name.h"
#include "process/unrecoverable_report.h"

namespace pm {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// Everything the handler needs, prepared when the guard is armed.
struct ArmedState {
  const CallStack* stack = nullptr;
  char program_path[1024] = {};
  long utc_offset_seconds = 0;  // local time minus UTC at arming
  int tty_fd = -1;              // -1: no terminal mode to restore
  termios saved_mode{};
  struct sigaction previous[kSignalCount];
};

ArmedState g_armed;  // see the header: a fault handler can reach nothing else

// A fixed buffer filled without allocation.
class SafeBuffer final {
 public:
  void Add(const char* s) { Add(s, std::strlen(s)); }
  void Add(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n && used_ < sizeof data_; ++i) data_[used_++] = s[i];
  }
  void AddNumber(long v, int min_digits = 1) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    unsigned long u = negative ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && n < 24);
    while (n < min_digits && n < 24) digits[n++] = '0';
    if (negative) Add("-");
    while (n > 0) Add(&digits[--n], 1);
  }
  void WriteTo(int fd) const {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t w = ::write(fd, data_ + done, used_ - done);
      if (w <= 0) return;
      done += static_cast<std::size_t>(w);
    }
  }

 private:
  char data_[8192];
  std::size_t used_ = 0;
};

const char* FaultDescription(int sig) {
  switch (sig) {
    case SIGSEGV: return "invalid memory access (SIGSEGV)";
    case SIGBUS: return "bus error (SIGBUS)";
    case SIGFPE: return "arithmetic fault (SIGFPE)";
    case SIGILL: return "illegal instruction (SIGILL)";
    default: return "processor fault";
  }
}

void AddMessageLine(SafeBuffer& b, int sig) {
  b.Add("Unrecoverable error 6005: Exception error: ");
  b.Add(FaultDescription(sig));
}

// The lines of the report, as ActiveOperationLines makes them, without
// allocating; line_end is CR LF on the raw terminal and LF in the log.
void AddCalledFrom(SafeBuffer& b, const char* line_end) {
  if (g_armed.stack == nullptr) return;
  const auto& frames = g_armed.stack->frames();
  for (std::size_t i = frames.size(); i > 0; --i) {
    const ActiveFrame& f = frames[i - 1];
    b.Add("Called from ");
    const OperationNameParts name = OperationDisplayParts(f.name);
    b.Add(name.prefix.data(), name.prefix.size());
    b.Add(name.rest.data(), name.rest.size());
    b.Add("(");
    b.AddNumber(f.line);
    b.Add(")");
    if (!f.module.empty()) {
      b.Add(" in ");
      b.Add(f.module.data(), f.module.size());
    }
    b.Add(line_end);
  }
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the
// C library, whose time conversions are not async-signal-safe.
void CivilFromDays(long z, long& y, long& m, long& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

void AddTimestamp(SafeBuffer& b) {
  long t = static_cast<long>(std::time(nullptr)) + g_armed.utc_offset_seconds;
  long days = t / 86400;
  long secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  long y, m, d;
  CivilFromDays(days, y, m, d);
  b.AddNumber(y, 4);
  b.Add(".");
  b.AddNumber(m, 2);
  b.Add(".");
  b.AddNumber(d, 2);
  b.Add(" ");
  b.AddNumber(secs / 3600, 2);
  b.Add(":");
  b.AddNumber(secs / 60 % 60, 2);
  b.Add(":");
  b.AddNumber(secs % 60, 2);
}

void OnFault(int sig) {
  const int saved_errno = errno;
  {
    SafeBuffer err;
    err.Add("\r\n");
    AddMessageLine(err, sig);
    err.Add("\r\n");
    AddCalledFrom(err, "\r\n");
    err.WriteTo(STDERR_FILENO);
  }
  const int log = ::open(kUnrecoverableLogName, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (log >= 0) {
    SafeBuffer entry;
    entry.Add("Application Internal Error - ");
    entry.Add(g_armed.program_path);
    entry.Add("\nTerminated at: ");
    AddTimestamp(entry);
    entry.Add("\n");
    AddMessageLine(entry, sig);
    entry.Add("\n");
    AddCalledFrom(entry, "\n");
    for (int i = 0; i < 72; ++i) entry.Add("-");
    entry.Add("\n");
    entry.WriteTo(log);
    ::close(log);
  }
  if (g_armed.tty_fd >= 0) {
    ::tcsetattr(g_armed.tty_fd, TCSANOW, &g_armed.saved_mode);
    // ESC [0m: default colours; ESC [?25h: cursor visible; ESC [?1000l and
    // ESC [?1006l: mouse reporting off (it may be on under the choice box).
    static const char kReset[] = "\x1B[0m\x1B[?25h\x1B[?1000l\x1B[?1006l\r\n";
    SafeBuffer reset;
    reset.Add(kReset);
    reset.WriteTo(g_armed.tty_fd);
  }
  errno = saved_errno;
  // The handler was installed with SA_RESETHAND, so the default action is in
  // force again: a fault re-raised here (the signal stays blocked until the
  // handler returns) or the faulting instruction executed again ends the
  // process the system's way.
  ::raise(sig);
}

long LocalUtcOffset() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  if (::localtime_r(&now, &local) == nullptr || ::gmtime_r(&now, &utc) == nullptr) return 0;
  local.tm_isdst = 0;
  utc.tm_isdst = 0;
  return static_cast<long>(std::difftime(::timegm(&local), ::timegm(&utc)));
}

}  // namespace

CrashGuard::CrashGuard(const std::string& program_path, const CallStack& stack) {
  g_armed.stack = &stack;
  const std::size_t n = program_path.copy(g_armed.program_path, sizeof g_armed.program_path - 1);
  g_armed.program_path[n] = '\0';
  g_armed.utc_offset_seconds = LocalUtcOffset();
  g_armed.tty_fd = -1;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (::isatty(fd) && ::tcgetattr(fd, &g_armed.saved_mode) == 0) {
      g_armed.tty_fd = fd;
      break;
    }
  }
  struct sigaction action {};
  action.sa_handler = OnFault;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kFaultSignals[i], &action, &g_armed.previous[i]);
}

CrashGuard::~CrashGuard() {
  for (int i = 0; i < kSignalCount; ++i) ::sigaction(kFaultSignals[i], &g_armed.previous[i], nullptr);
  g_armed.stack = nullptr;
}

}  // namespace pm
